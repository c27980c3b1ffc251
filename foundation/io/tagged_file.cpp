#include "foundation/io/tagged_file.h"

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
  if (length >= 0 && VHasTaggedFileTag(data->GetPtr(), static_cast<size_t>(length), tag)) {
    char foundTag[5];
    data->Unscramble(foundTag);
    return file->OpenForReadingFromMemory(path, data->GetPtr(), data->GetLength(), "root");
  }
  return file->OpenForReading(path, "root");
}

bool VXMLFile::OpenTaggedFile(VXMLFile* file, const VString& path, const char* tag) {
  return OpenTaggedFile(file, path.CString(), tag);
}

}  // namespace VFoundation
