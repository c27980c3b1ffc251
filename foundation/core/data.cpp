/*
 * Implements a byte buffer whose block is either owned, and freed by the data, or borrowed from a
 * caller. Pointer, length and owned flag change together: FreeStorage clears all three, and the
 * methods that replace the block call it before storing new values. SetLength is the common path
 * for resizing, used by SetData and by reading from a file. Where a new block is needed it is
 * allocated before the old one goes, so a failed allocation leaves the contents intact.
 */
#include "foundation/core/data.h"

#include <cstring>
#include <new>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VData, VObject)

VData::VData(int32_t length) : VObject(GetClass()), m_bytes(nullptr), m_length(0), m_owned(false) {
  if (length > 0) {
    m_bytes = VAllocAlignedZeroed(static_cast<size_t>(length));
    // When memory cannot be had the length stays 0, so callers detect the failure by checking
    // GetLength.
    if (m_bytes != nullptr) {
      m_length = length;
      m_owned = true;
    }
  }
}

VData::VData(const void* bytes, int32_t length) : VData(length) {
  if (bytes != nullptr && m_bytes != nullptr)
    std::memcpy(m_bytes, bytes, static_cast<size_t>(m_length));
}

VData::VData(const VData& other) : VData(other.m_bytes, other.m_length) {}

VData& VData::operator=(const VData& other) {
  if (&other != this) SetData(&other);
  return *this;
}

VData::~VData() { FreeStorage(); }

void VData::FreeStorage() {
  // A borrowed block is just forgotten; its provider remains responsible for freeing it.
  if (m_owned) VFreeAligned(m_bytes);
  m_bytes = nullptr;
  m_length = 0;
  m_owned = false;
}

VObject* VData::Copy() { return new (std::nothrow) VData(m_bytes, m_length); }

bool VData::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << static_cast<uint64_t>(static_cast<uint32_t>(m_length));
    return m_length == 0 || file->Write(m_bytes, m_length);
  }
  if (!file->IsReading()) return false;
  uint64_t stored = 0;
  *file >> stored;
  // The low 32 bits alone count: a stored 0xFFFFFFFF becomes -1 and is refused below.
  const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(stored));
  // A length read from a file is not trusted: refuse one that is negative or larger than
  // what is left of the file rather than allocate it.
  int64_t left = static_cast<int64_t>(file->FileSize()) - file->Tell();
  // The tighter bound wins: with 100 bytes left in the file but 20 in the chunk, a length of 21 is
  // refused.
  if (file->IsChunkBounded() && file->BytesLeftInChunk() < left) left = file->BytesLeftInChunk();
  if (length < 0 || length > left) return false;
  if (!SetLength(length, false)) return false;
  return length == 0 || file->Read(m_bytes, length);
}

VString VData::Description() {
  const char* name = GetObjectClass() ? GetClassName() : "<nil>";
  VString text;
  text.Format("[%s] Length: %li  Ptr: 0x%08lX  Owned: %s", name, static_cast<long>(m_length),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_bytes)),
              m_owned ? "yes" : "no");
  return text;
}

bool VData::IsEqual(VObject* other) {
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return IsEqualToData(static_cast<VData*>(other));
}

bool VData::IsEqualToData(VData* other) {
  if (other == nullptr || other->m_length != m_length) return false;
  // Lengths already match here, so a shared pointer settles it, including two empty buffers with
  // null pointers.
  if (other->m_bytes == m_bytes) return true;
  if (other->m_bytes == nullptr || m_bytes == nullptr) return false;
  return std::memcmp(other->m_bytes, m_bytes, static_cast<size_t>(m_length)) == 0;
}

bool VData::SetLength(int32_t length, bool keepContents) {
  // An equal length keeps the current block and its owned flag, so a borrowed block stays
  // borrowed.
  if (length == m_length) return true;
  if (length < 0) return false;
  void* storage = nullptr;
  if (length > 0) {
    storage = VAllocAligned(static_cast<size_t>(length));
    if (storage == nullptr) return false;
    if (keepContents && m_bytes != nullptr) {
      // Copies the shorter of the two lengths: growing from 4 to 10 keeps 4 bytes and leaves the
      // other 6 uninitialised.
      std::memcpy(storage, m_bytes, static_cast<size_t>(length < m_length ? length : m_length));
    }
  }
  FreeStorage();
  m_bytes = storage;
  m_length = length;
  m_owned = storage != nullptr;
  return true;
}

void VData::GetBytes(void* destination, int32_t offset, int32_t count) const {
  if (destination == nullptr || m_bytes == nullptr || offset < 0 || count <= 0) return;
  // Subtracting instead of adding offset and count avoids integer overflow. With 10 bytes and
  // offset 8, a count of 3 exceeds the remaining 2 and nothing is copied.
  if (count > m_length - offset) return;
  std::memcpy(destination, GetBytePtr() + offset, static_cast<size_t>(count));
}

bool VData::ReplaceBytesInRange(int32_t location, int32_t length, const void* source) {
  if (source == nullptr) return false;
  // An empty range succeeds before the location is looked at, so even a negative location passes.
  if (length == 0) return true;
  if (location < 0 || length < 0 || m_bytes == nullptr || length > m_length - location) {
    return false;
  }
  // memmove allows the source to lie inside this buffer and overlap the target.
  std::memmove(GetBytePtr() + location, source, static_cast<size_t>(length));
  return true;
}

bool VData::ReplaceBytesInRange(const VRange& range, const void* source) {
  return ReplaceBytesInRange(range.location, range.length, source);
}

void VData::SetData(const VData* other) {
  if (other == this) return;
  const int32_t length = other ? other->m_length : 0;
  if (!SetLength(length, true)) return;
  if (length > 0 && other->m_bytes != nullptr) {
    std::memcpy(m_bytes, other->m_bytes, static_cast<size_t>(length));
  }
}

void VData::SetBytesNoCopy(void* bytes, int32_t length, bool owned) {
  // Handing back the block already held must not free it, so just the length and ownership are
  // updated.
  if (bytes == m_bytes) {
    m_length = bytes ? (length > 0 ? length : 0) : 0;
    m_owned = bytes != nullptr && owned;
    return;
  }
  FreeStorage();
  if (bytes == nullptr || length <= 0) {
    // Ownership passed with the call, so a block without a usable length is freed at once rather
    // than kept.
    if (owned) VFreeAligned(bytes);
    return;
  }
  m_bytes = bytes;
  m_length = length;
  m_owned = owned;
}

bool VData::SerializeBytes(IAIFile* file) {
  if (file == nullptr) return false;
  if (m_length == 0) return true;
  if (file->IsWriting()) return file->Write(m_bytes, m_length);
  if (file->IsReading()) return file->Read(m_bytes, m_length);
  return false;
}

const char* VData::Unscramble(char outTag[5]) {
  outTag[0] = '\0';
  if (m_length < 5 || m_bytes == nullptr) return outTag;
  const uint8_t* bytes = GetBytePtr();
  for (int i = 0; i < 4; ++i) outTag[i] = static_cast<char>(bytes[i]);
  outTag[4] = '\0';  // a zero byte inside the tag ends it early by itself
  const uint8_t key = bytes[4];
  // Four tag bytes and one key byte are dropped: 12 bytes leave a body of 7, and exactly 5 leave
  // the data empty.
  const int32_t length = m_length - 5;
  uint8_t* body = nullptr;
  if (length > 0) {
    body = static_cast<uint8_t*>(VAllocAligned(static_cast<size_t>(length)));
    if (body == nullptr) {
      outTag[0] = '\0';
      return outTag;
    }
    // The subtraction wraps modulo 256, so a byte of 3 with key 5 decodes to 254.
    for (int32_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(bytes[5 + i] - key);
  }
  // The old block is freed after decoding, because bytes still points into it during the loop.
  FreeStorage();
  m_bytes = body;
  m_length = length;
  m_owned = body != nullptr;
  return outTag;
}

}  // namespace VFoundation
