// tagfile: stores a plain XML file in the tagged, scrambled form that skins and machine
// definitions use: the four-character tag, the key byte, then every byte of the XML text
// raised by the key.
//
//   tagfile TAG KEY in.xml out.file
//
// TAG is exactly four characters (quote "QOR " for its trailing space); KEY is a number from
// 0 to 255 (decimal, or hexadecimal with 0x).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/io/VTaggedFile.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tagfile TAG KEY in.xml out.file\n"
               "  TAG  four characters, e.g. \"QOR \" or SKIN\n"
               "  KEY  key byte, 0..255 (decimal or 0x hexadecimal)\n");
  return 2;
}

bool ParseKey(const char* text, unsigned* key) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value > 255 || text[0] == '-') return false;
  *key = static_cast<unsigned>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const char* tag = argv[1];
  if (std::strlen(tag) != VFoundation::kTaggedFileTagLength) {
    std::fprintf(stderr, "tagfile: the tag must be exactly four characters: \"%s\"\n", tag);
    return Usage();
  }
  unsigned key = 0;
  if (!ParseKey(argv[2], &key)) {
    std::fprintf(stderr, "tagfile: the key must be a number from 0 to 255: \"%s\"\n", argv[2]);
    return Usage();
  }

  std::error_code error;
  std::ifstream in(argv[3], std::ios::binary);
  if (!std::filesystem::is_regular_file(argv[3], error) || !in) {
    std::fprintf(stderr, "tagfile: cannot read %s\n", argv[3]);
    return 1;
  }
  const std::vector<char> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "tagfile: cannot read %s\n", argv[3]);
    return 1;
  }

  if (!VFoundation::VWriteTaggedFile(argv[4], tag, static_cast<uint8_t>(key), body.data(),
                                     body.size())) {
    std::fprintf(stderr, "tagfile: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
