// Writes or reads a document whose root is "root" through a callback, for tests of the XML
// forms of lists and arrays.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/core/xml_file.h"

namespace xmltest {

// The document's text after `write` ran on a file opened for writing.
template <class Write>
std::string WriteDocument(Write write) {
  char path[] = "/tmp/velmorin_xml_text_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  auto* file = new VFoundation::VXMLFile();
  file->OpenForWriting(path, "root");
  write(*file);
  file->Close();
  file->Release();
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path);
  return text;
}

// What `read` answers on the document `xml` opened for reading (false when it does not open).
template <class Read>
bool ReadDocument(const std::string& xml, Read read) {
  auto* file = new VFoundation::VXMLFile();
  bool ok =
      file->OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()), "root");
  ok = ok && read(*file);
  file->Close();
  file->Release();
  return ok;
}

// The text with every line break and indentation removed, for comparing element layouts.
inline std::string Squeezed(const std::string& text) {
  std::string out;
  bool lineStart = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      lineStart = true;
      continue;
    }
    if (lineStart && (c == ' ' || c == '\t')) continue;
    lineStart = false;
    out += c;
  }
  return out;
}

}  // namespace xmltest
