// Arbitrary bytes as an object XML document: parsed, navigated, every attribute reader
// tried and every element's objects created by class name and written back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_xml_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kRegistered = fuzzxml::RegisterClasses();
  (void)kRegistered;
  if (size > (1u << 20)) return 0;
  VFoundation::VXMLFile file;
  const bool root = file.OpenForReadingFromMemory("fuzz", data, static_cast<int32_t>(size), "root");
  fuzzxml::ReadDocument(file, root);
  file.Close();
  return 0;
}
