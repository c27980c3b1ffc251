// VBitString: a fixed-length set of bits (the note filters keep one bit per MIDI note).
// Bit i lives in byte i / 8 at bit position i mod 8, least significant bit first. A new bit
// string has every bit clear.
#pragma once

#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/core/object.h"

namespace VFoundation {

class VBitString : public VObject {
  VDECLARE_CLASS(VBitString)

  // Bytes of the fixed binary form's data.
  static constexpr int32_t kFixedFormBytes = 128;
  // Bytes kept after reading the fixed form (enough for one bit per MIDI note).
  static constexpr int32_t kFixedKeptBytes = 16;

  // (bitCount + 7) / 8 bytes, all bits clear.
  explicit VBitString(uint32_t bitCount = 0, VClass* cls = nullptr);
  VBitString(const VBitString&) = delete;
  VBitString& operator=(const VBitString&) = delete;

  // The bit count as an unsigned 32-bit value, then the data in its own binary form. When
  // reading, data shorter than the bit count needs is refused: the result is false and the
  // bit string is left as it was.
  bool SerializeBinary(IAIFile* file) override;
  // False for another class or another bit count; true when both are empty; else whether
  // every bit below the bit count is equal (bits past it in the last byte are ignored).
  bool IsEqual(VObject* other) override;

  // The bit count, then the data padded with zeros to 128 bytes in the data's binary form.
  // Reading takes the stored data and keeps 16 bytes of it (more when the bit count needs
  // more). Data shorter than the bit count needs is refused as in SerializeBinary; a bit
  // count beyond what 128 bytes hold cannot be written (false).
  virtual bool SerializeBinaryFixed(IAIFile* file);
  // Takes over the other's data and bit count; null changes nothing.
  virtual VBitString* Assign(VBitString* other);

  // Every byte of the data becomes 0xFF.
  void SetAllBits();
  // Every byte of the data becomes 0.
  void ClearAllBits();
  // False at or beyond the bit count.
  bool GetBit(uint32_t index) const;
  // Sets or clears one bit; an index at or beyond the bit count changes nothing (false).
  bool SetBit(uint32_t index, bool value);
  uint32_t GetBitCount() const { return m_bitCount; }
  const VData& GetData() const { return m_data; }

  // Bytes needed for a bit count.
  static int64_t BytesForBits(uint32_t bitCount) {
    return (static_cast<int64_t>(bitCount) + 7) / 8;
  }

 private:
  // Whether the data holds every byte the bit count needs.
  bool IsConsistent() const { return m_data.GetLength() >= BytesForBits(m_bitCount); }

  VData m_data;
  uint32_t m_bitCount;
};

}  // namespace VFoundation
