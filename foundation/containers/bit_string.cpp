/*
 * Keeps a set of bits as a byte buffer plus a separate bit count. The buffer may be longer than
 * the count needs, so the count decides which bits are meaningful and the buffer length is checked
 * before single bytes are touched. Construction, assignment and reading set a nonzero count only
 * once the buffer is known to cover it.
 */
#include "foundation/containers/bit_string.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/ai_file_interface.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VBitString, VObject)

VBitString::VBitString(uint32_t bitCount, VClass* cls)
    : VObject(cls ? cls : GetClass()), m_data(0), m_bitCount(0) {
  // 10 bits need (10 + 7) / 8 = 2 bytes. If the buffer cannot be had, the count stays 0 and the
  // bit string is empty.
  const int64_t bytes = BytesForBits(bitCount);
  if (bytes <= INT32_MAX && m_data.SetLength(static_cast<int32_t>(bytes), false)) {
    VZeroMemory(m_data.GetPtr(), static_cast<size_t>(bytes));
    m_bitCount = bitCount;
  }
}

bool VBitString::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << m_bitCount;
    return m_data.SerializeBinary(file);
  }
  if (!file->IsReading()) return false;
  uint32_t bitCount = 0;
  *file >> bitCount;
  // Read into a local buffer, so that a failed read or a short length returns before a member
  // changes.
  VData data;
  if (!data.SerializeBinary(file)) return false;
  if (data.GetLength() < BytesForBits(bitCount)) return false;  // shorter than declared
  m_data.SetData(&data);
  m_bitCount = bitCount;
  return true;
}

bool VBitString::SerializeBinaryFixed(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    // 128 bytes hold 1024 bits; 1025 bits need 129 bytes and are refused before anything is
    // written.
    if (BytesForBits(m_bitCount) > kFixedFormBytes) return false;
    *file << m_bitCount;
    // A zero-padded copy: the bytes past the data are never left to chance.
    VData fixed(kFixedFormBytes);
    fixed.ReplaceBytesInRange(0, std::min(m_data.GetLength(), kFixedFormBytes), m_data.GetPtr());
    return fixed.SerializeBinary(file);
  }
  if (!file->IsReading()) return false;
  uint32_t bitCount = 0;
  *file >> bitCount;
  VData data;
  if (!data.SerializeBinary(file)) return false;
  const int64_t needed = BytesForBits(bitCount);
  if (data.GetLength() < needed) return false;  // shorter than declared
  // 128 bits or fewer keep 16 bytes, 200 bits keep 25.
  const int32_t kept = static_cast<int32_t>(std::max<int64_t>(kFixedKeptBytes, needed));
  const int32_t stored = data.GetLength();
  if (!data.SetLength(kept, true)) return false;
  // Stored data can cover the count and still be under 16 bytes: with 2 bytes for 10 bits, the 14
  // bytes gained by growing are cleared here.
  if (kept > stored) VZeroMemory(data.GetBytePtr() + stored, static_cast<size_t>(kept - stored));
  m_data.SetData(&data);
  m_bitCount = bitCount;
  return true;
}

bool VBitString::IsEqual(VObject* other) {
  // The exact class match is what makes the cast below valid.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  const VBitString* bits = static_cast<const VBitString*>(other);
  if (bits->m_bitCount != m_bitCount) return false;
  if (m_bitCount == 0) return true;
  if (!IsConsistent() || !bits->IsConsistent()) return false;
  const uint32_t fullBytes = m_bitCount / 8;
  if (std::memcmp(m_data.GetPtr(), bits->m_data.GetPtr(), fullBytes) != 0) return false;
  const uint32_t rest = m_bitCount % 8;
  if (rest == 0) return true;
  // For 10 bits, byte 0 is compared whole and rest is 2, so the mask is 3 and only the two lowest
  // bits of byte 1 matter.
  const uint8_t mask = static_cast<uint8_t>((1u << rest) - 1);
  return (m_data.GetBytePtr()[fullBytes] & mask) == (bits->m_data.GetBytePtr()[fullBytes] & mask);
}

VBitString* VBitString::Assign(VBitString* other) {
  if (other != nullptr && other != this) {
    m_data.SetData(&other->m_data);
    // If the buffer came out too short, the count drops to 0 so that no index reaches past the
    // data.
    m_bitCount = m_data.GetLength() >= BytesForBits(other->m_bitCount) ? other->m_bitCount : 0;
  }
  return this;
}

void VBitString::SetAllBits() {
  // This also sets the spare bits past the bit count, which IsEqual leaves out.
  if (m_data.GetLength() > 0)
    std::memset(m_data.GetPtr(), 0xFF, static_cast<size_t>(m_data.GetLength()));
}

void VBitString::ClearAllBits() {
  if (m_data.GetLength() > 0) VZeroMemory(m_data.GetPtr(), static_cast<size_t>(m_data.GetLength()));
}

bool VBitString::GetBit(uint32_t index) const {
  if (index >= m_bitCount || static_cast<int64_t>(index / 8) >= m_data.GetLength()) return false;
  // Bit 10 is read from byte 1, shifted right by 2.
  return (m_data.GetBytePtr()[index / 8] >> (index % 8)) & 1u;
}

bool VBitString::SetBit(uint32_t index, bool value) {
  if (index >= m_bitCount || static_cast<int64_t>(index / 8) >= m_data.GetLength()) return false;
  uint8_t& byte = m_data.GetBytePtr()[index / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
  byte = value ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
  return true;
}

}  // namespace VFoundation
