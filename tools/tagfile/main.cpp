// tagfile: stores a plain XML file in the tagged, scrambled form that skins and machine
// definitions use: the four-character tag, the key byte, then every byte of the XML text
// raised by the key.
//
//   tagfile TAG KEY in.xml out.file
//
// TAG is exactly four characters (quote "QOR " for its trailing space); KEY is a number from
// 0 to 255 (decimal, or hexadecimal with 0x).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/core/xml_file_io_tiny_xml.h"
#include "foundation/io/tagged_file.h"
#include "platform/atomic_file.h"

namespace {

int Usage(std::FILE* stream = stderr, int status = 2) {
  std::fprintf(stream,
               "usage: tagfile TAG KEY in.xml out.file\n"
               "  TAG  four characters, e.g. \"QOR \" or SKIN\n"
               "  KEY  key byte, 0..255 (decimal or 0x hexadecimal)\n");
  return status;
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

// Writes every byte to the replacement: straight to its descriptor, or through the named
// device when the output is one.
bool WriteAll(const platform::AtomicFile& out, const std::vector<uint8_t>& bytes) {
  int fd = out.Descriptor();
  const bool own = fd < 0;
  if (own) fd = ::open(out.WritePath().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (own) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout, 0);
  }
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

  // Only a regular file is opened: a FIFO would wait for a writer.
  std::error_code error;
  if (!std::filesystem::is_regular_file(argv[3], error)) {
    std::fprintf(stderr, "tagfile: cannot read %s: not a regular file\n", argv[3]);
    return 1;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tagfile: cannot read %s\n", argv[3]);
    return 1;
  }
  const std::vector<char> body((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "tagfile: cannot read %s\n", argv[3]);
    return 1;
  }

  // Only a document that parses is wrapped: a tagged file of broken XML would fail later,
  // where the plug-in or the installer reads it.
  {
    VFoundation::VXMLFileIOTinyXml check;
    if (body.size() > static_cast<size_t>(INT32_MAX) ||
        !check.OpenForReadingFromMemory(argv[3], body.data(), static_cast<int32_t>(body.size()))) {
      std::fprintf(stderr, "tagfile: %s is not a well-formed XML document\n", argv[3]);
      return 1;
    }
    check.Close();
  }

  // The tagged file is written beside the output and renamed over it only when complete, so
  // a full disk or an interruption never leaves a truncated file in place of a good one (the
  // input and the output may be the same file).
  platform::AtomicFile out;
  if (!out.Begin(argv[4])) {
    std::fprintf(stderr, "tagfile: cannot write %s: %s\n", argv[4], out.Error().c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes =
      VFoundation::VScrambleTaggedFile(tag, static_cast<uint8_t>(key), body.data(), body.size());
  if (!WriteAll(out, bytes)) {
    const int code = errno;
    out.Abandon();
    std::fprintf(stderr, "tagfile: cannot write %s: %s\n", argv[4], std::strerror(code));
    return 1;
  }
  if (!out.Commit()) {
    std::fprintf(stderr, "tagfile: cannot write %s: %s\n", argv[4], out.Error().c_str());
    return 1;
  }
  return 0;
}
