/*
 * Writes an object to a temporary XML file and returns its text, or reads an object from XML text
 * held in memory.
 */
#include "foundation/support/xml_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/core/xml_file.h"

namespace VFoundation::xmltest {

std::string WriteXML(VObject* object) {
  char path[] = "/tmp/velmorin_xml_XXXXXX";
  const int fd = mkstemp(path);
  // An empty text tells the caller that no temporary file could be made.
  if (fd < 0) return "";
  // Only the reserved name is needed, since the writer opens the path itself.
  close(fd);
  VXMLFile* file = new VXMLFile();
  file->OpenForWriting(path, "root");
  file->WriteObject(nullptr, object);
  file->Close();
  file->Release();
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path);
  return text;
}

bool ReadXML(const std::string& xml, VObject* object) {
  VXMLFile* file = new VXMLFile();
  bool ok =
      file->OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()), "root");
  // A failed open skips the read, but the file is still closed and released.
  ok = ok && file->ReadObject(nullptr, object);
  file->Close();
  file->Release();
  return ok;
}

}  // namespace VFoundation::xmltest
