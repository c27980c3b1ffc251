/*
 * Opens an XML document for a VXMLFile, whether it is plain or stored behind a tag and key byte.
 * Both routes test the tag first: on a match the decoded text is parsed from memory, otherwise the
 * path itself is opened as plain XML. One route loads the file, the other takes bytes the caller
 * already holds.
 */
#include "foundation/io/tagged_file.h"

#include <cstdint>
#include <vector>

#include "foundation/core/data.h"
#include "foundation/core/log.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"

namespace VFoundation {

bool VXMLFile::OpenTaggedFile(VXMLFile* file, const char* path, const char* tag) {
  if (file == nullptr) return false;
  // A VException (contents that cannot reach memory) passes through to the caller.
  VObjectRef<VData> data = VFileManager::ContentsAtPath(path);
  if (data.Get() == nullptr) {
    VLog::Printf("Velmorin::LoadEditorRootCtrlSkin - skin returned null VData\n");
    return false;
  }
  const int32_t length = data->GetLength();
  // The sign is tested before the cast, as a negative length would turn into a huge size_t.
  if (length >= 0 && VHasTaggedFileTag(data->GetPtr(), static_cast<size_t>(length), tag)) {
    char foundTag[5];
    data->Unscramble(foundTag);
    // Pointer and length are read again here, after Unscramble, instead of reusing the earlier
    // length.
    return file->OpenForReadingFromMemory(path, data->GetPtr(), data->GetLength(), "root");
  }
  return file->OpenForReading(path, "root");
}

bool VXMLFile::OpenTaggedBytes(VXMLFile* file, const char* path, const void* bytes, size_t length,
                               const char* tag) {
  if (file == nullptr) return false;
  if (!VHasTaggedFileTag(bytes, length, tag)) return file->OpenForReading(path, "root");
  // A tag without its key byte leaves no text, as OpenTaggedFile finds it.
  const size_t textLength = length > kTaggedFileHeaderLength ? length - kTaggedFileHeaderLength : 0;
  // The reader takes its length as a signed 32-bit number.
  if (textLength > static_cast<size_t>(INT32_MAX)) return false;
  std::vector<char> text;
  if (textLength > 0) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const uint8_t key = in[kTaggedFileTagLength];
    text.resize(textLength);
    for (size_t i = 0; i < textLength; ++i) {
      // The subtraction wraps modulo 256: with key 200, a stored 4 becomes 60, which is '<'.
      text[i] = static_cast<char>(static_cast<uint8_t>(in[kTaggedFileHeaderLength + i] - key));
    }
  }
  return file->OpenForReadingFromMemory(path, textLength > 0 ? text.data() : nullptr,
                                        static_cast<int32_t>(textLength), "root");
}

bool VXMLFile::OpenTaggedFile(VXMLFile* file, const VString& path, const char* tag) {
  return OpenTaggedFile(file, path.CString(), tag);
}

}  // namespace VFoundation
