// VData: the framework's byte buffer, with a length and an owned flag. Storage this class
// allocates is aligned to 16 bytes and freed by the data when replaced and at destruction.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/types.h"

namespace VFoundation {

class VRange;

class VData : public VObject {
  VDECLARE_CLASS(VData)

  // Length 0 gives no storage; otherwise owned storage of that many bytes, all zero.
  // A negative length gives no storage.
  explicit VData(int32_t length = 0);
  // An owned copy of `length` bytes from `bytes` (all zero when bytes is null).
  VData(const void* bytes, int32_t length);
  // Copies the bytes into owned storage.
  VData(const VData& other);
  VData& operator=(const VData& other);
  ~VData() override;

  // A new data holding an owned copy of the bytes.
  VObject* Copy() override;
  // Writing: the length as a 64-bit value (high half 0), then the bytes. Reading: a 64-bit
  // length, SetLength(low 32 bits, without keeping), then that many bytes. A stored length
  // that is negative, or larger than what is left of the file (or, reading chunk-bounded,
  // of the chunk) is refused: false, and the data is unchanged.
  bool SerializeBinary(IAIFile* file) override;
  // "[%s] Length: %li  Ptr: 0x%08X  Owned: %s"
  VString Description() override;
  // False for an object of another class; else IsEqualToData.
  bool IsEqual(VObject* other) override;
  // False when the lengths differ; true when both use the same storage (also both none);
  // false when only one has storage; else true when all bytes are equal.
  virtual bool IsEqualToData(VData* other);

  int32_t GetLength() const { return m_length; }
  void* GetPtr() const { return m_bytes; }
  uint8_t* GetBytePtr() const { return static_cast<uint8_t*>(m_bytes); }
  bool IsOwned() const { return m_owned; }

  // A length equal to the current one changes nothing; otherwise new storage of the new
  // length replaces the old (keeping the first min(old, new) bytes when asked; the rest is
  // not cleared); the data then owns its storage. False, with nothing changed, when memory
  // cannot be had or the length is negative.
  bool SetLength(int32_t length, bool keepContents);
  // Copies count bytes from the given offset; nothing when the range is not inside the data.
  void GetBytes(void* destination, int32_t offset, int32_t count) const;
  // Copies `length` bytes from source to the storage at `location`. False for a null source
  // or a range not inside the data; true at once for an empty range.
  bool ReplaceBytesInRange(int32_t location, int32_t length, const void* source);
  // The same for the range's location and length.
  bool ReplaceBytesInRange(const VRange& range, const void* source);
  // SetLength(other's length, keeping) and a copy of the other's bytes (empty for null).
  void SetData(const VData* other);
  // Hands storage to the data: it replaces the current storage (freed when owned). With
  // `owned`, the data frees the block later with VFreeAligned: it must come from
  // VAllocAligned (or std::malloc).
  void SetBytesNoCopy(void* bytes, int32_t length, bool owned);
  // The bytes alone, no length: writing writes `length` bytes; reading reads `length`
  // bytes into the existing storage. True when the stream moved them all.
  bool SerializeBytes(IAIFile* file);
  // Decodes a tagged file's contents in place: the first four bytes are the tag (a zero
  // byte ends it early), the byte at offset 4 the key; the bytes from offset 5 become the
  // data, each decreased by the key. Writes the tag (up to 4 characters and a terminator)
  // to outTag and answers it; data shorter than five bytes is left unchanged and the tag is
  // empty.
  const char* Unscramble(char outTag[5]);

 private:
  void FreeStorage();

  void* m_bytes;
  int32_t m_length;
  bool m_owned;
};

}  // namespace VFoundation
