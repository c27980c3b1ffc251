// Archives: a list of file descriptions and a list of byte buffers packed into one chunked
// binary stream.
//
//   "VArc"
//     "Info"  "ARAY" count, then one "elem" chunk per VFileInfo (path string, folder flag)
//     "Data"  "ARAY" count, then one "elem" chunk per VData (64-bit length, bytes)
//
// Archives are read with chunk-bounded reading (VAIFile flags kRead | kChunkBounded) so that
// the chunk sizes limit what each element reads.
#pragma once

#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/io/ai_file.h"
#include "foundation/io/file_manager.h"

namespace VFoundation {

namespace detail {
// A new, empty element to read into.
template <class T>
T* NewElement() {
  return new T();
}
template <>
inline VFileInfo* NewElement<VFileInfo>() {
  VFileInfo* info = VFileInfo::NewFileInfo();
  info->Clear();
  return info;
}
}  // namespace detail

// A typed object array that writes and reads its elements as nested chunks: one "ARAY"
// chunk holding the count and one "elem" chunk per element. Its deep copy is the plain
// typed array's.
template <class T>
class VObjectArrayTmplSerializeable : public VObjectArrayTmpl<T> {
 public:
  // Writes or reads one "ARAY" chunk; the result is that of its EndChunk.
  bool SerializeBinary(IAIFile* file) override {
    if (file == nullptr) return false;
    if (!file->IsReading()) {
      file->BeginChunk(VMakeTag("ARAY"));
      const int32_t count = this->Count();
      *file << count;
      for (int32_t i = 0; i < count; ++i) {
        file->BeginChunk(VMakeTag("elem"));
        if (T* element = this->At(i)) element->SerializeBinary(file);
        file->EndChunk();
      }
      return file->EndChunk();
    }
    this->RemoveAllObjects();
    uint32_t tag = 0;
    uint32_t size = 0;
    if (!file->ReadChunkHeader(&tag, &size)) return false;
    if (tag == VMakeTag("ARAY")) {
      int32_t count = 0;
      *file >> count;  // informative only: the chunks decide how many elements follow
      while (file->BytesLeftInChunk() > 0) {
        if (!file->ReadChunkHeader(&tag, &size)) break;
        if (tag == VMakeTag("elem")) {
          T* element = detail::NewElement<T>();
          element->SerializeBinary(file);
          this->Add(element);
          element->Release();
        }
        file->EndChunk();
      }
    }
    return file->EndChunk();
  }
};

class VArchive : public VObject {
  VDECLARE_CLASS(VArchive)

  VArchive();
  ~VArchive() override;
  VArchive(const VArchive&) = delete;
  VArchive& operator=(const VArchive&) = delete;

  // Writes or reads the archive by the file's mode; the result is that of the last EndChunk.
  // A stream whose first chunk is not "VArc" leaves both lists empty.
  bool SerializeBinary(IAIFile* file) override;

  VObjectArrayTmplSerializeable<VFileInfo>& Infos() { return m_infos; }
  VObjectArrayTmplSerializeable<VData>& Datas() { return m_datas; }

 private:
  VObjectArrayTmplSerializeable<VFileInfo> m_infos;
  VObjectArrayTmplSerializeable<VData> m_datas;
};

}  // namespace VFoundation
