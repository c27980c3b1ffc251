// Arbitrary bytes as a tagged machine-definition file ("QOR ", key, scrambled XML) or, when
// the tag is not there, a plain XML file: opened from disk and read as objects.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_xml_common.h"

namespace {

std::string ScratchPath() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  path += "/velmorin_fuzz_tagged_" + std::to_string(::getpid()) + ".qor";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kRegistered = fuzzxml::RegisterClasses();
  static const std::string kPath = ScratchPath();
  (void)kRegistered;
  if (size > (1u << 20)) return 0;
  FILE* stream = std::fopen(kPath.c_str(), "wb");
  if (stream == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, stream) == size;
  std::fclose(stream);
  if (written) {
    VFoundation::VXMLFile file;
    const bool root = VFoundation::VXMLFile::OpenTaggedFile(&file, kPath.c_str(), "QOR ");
    fuzzxml::ReadDocument(file, root);
    file.Close();
  }
  std::remove(kPath.c_str());
  return 0;
}
