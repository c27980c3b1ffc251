// Tagged files: an XML document stored behind a four-character tag and a key byte, with
// every byte of the XML text raised by the key (modulo 256). Skins ("SKIN") and machine
// definitions ("QOR ") come in this form. VXMLFile::OpenTaggedFile reads them (and plain XML
// files); the framework itself never writes them, but tools and tests do, through the
// helpers below (header-only, so that a tool needs nothing else of the library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VFoundation {

// Length of a tag and of the whole header (tag and key byte).
constexpr size_t kTaggedFileTagLength = 4;
constexpr size_t kTaggedFileHeaderLength = 5;

// Whether `bytes` (of `length` bytes) begin with `tag`: the first four bytes compared as a
// text of at most four characters (a zero byte in the tag ends it). False for a null tag or
// fewer than four bytes.
inline bool VHasTaggedFileTag(const void* bytes, size_t length, const char* tag) {
  if (bytes == nullptr || tag == nullptr || length < kTaggedFileTagLength) return false;
  return std::strncmp(static_cast<const char*>(bytes), tag, kTaggedFileTagLength) == 0;
}

// The bytes of a tagged file holding `body`: the tag (exactly four characters), the key,
// then every body byte plus the key. Empty when the tag is not four characters long.
inline std::vector<uint8_t> VScrambleTaggedFile(const char* tag, uint8_t key, const void* body,
                                                size_t length) {
  std::vector<uint8_t> out;
  if (tag == nullptr || std::strlen(tag) != kTaggedFileTagLength) return out;
  if (body == nullptr) length = 0;
  out.reserve(kTaggedFileHeaderLength + length);
  out.insert(out.end(), tag, tag + kTaggedFileTagLength);
  out.push_back(key);
  const uint8_t* in = static_cast<const uint8_t*>(body);
  for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(in[i] + key));
  return out;
}

// Writes VScrambleTaggedFile's bytes to `path`. False when the tag is not four characters
// long or the file cannot be written.
inline bool VWriteTaggedFile(const char* path, const char* tag, uint8_t key, const void* body,
                             size_t length) {
  if (path == nullptr) return false;
  const std::vector<uint8_t> bytes = VScrambleTaggedFile(tag, key, body, length);
  if (bytes.empty()) return false;
  FILE* stream = std::fopen(path, "wb");
  if (stream == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  const bool closed = std::fclose(stream) == 0;
  return written && closed;
}

}  // namespace VFoundation
