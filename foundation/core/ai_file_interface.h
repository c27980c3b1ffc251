// The interface of chunked binary files, the one every class's SerializeBinary takes: typed
// reads and writes in a chosen byte order, and nested chunks in the manner of IFF (a
// four-character tag, a 32-bit size, the payload). VAIFile (foundation/io) implements it over
// a C file.
//
// Chunk layout: tag (4 bytes, first character first), size (4 bytes, the file's byte order),
// payload, and, when padding is on, a zero byte when the payload ends on an odd offset (the
// stored size counts it). In memory a tag is the number whose most significant byte is the
// first character: "VArc" is 0x56417263.
//
// Nothing read from a file is trusted: a chunk, string or value that claims more bytes than
// its enclosing chunk (or the file) still holds is refused with kErrorTruncated and nothing
// past the data is read.
#pragma once

#include <bit>
#include <cstdint>

#include "foundation/core/object.h"

namespace VFoundation {

// The host's byte order (fixed by the build).
constexpr bool VHostIsBigEndian() { return std::endian::native == std::endian::big; }

constexpr uint16_t VSwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t VSwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr uint64_t VSwapBytes64(uint64_t v) {
  return (static_cast<uint64_t>(VSwapBytes32(static_cast<uint32_t>(v))) << 32) |
         VSwapBytes32(static_cast<uint32_t>(v >> 32));
}
// The value in big-endian byte order (swapped on a little-endian host).
constexpr uint32_t VHostToBigEndian32(uint32_t v) {
  return VHostIsBigEndian() ? v : VSwapBytes32(v);
}

// A four-character code as a tag number: VMakeTag("VArc") == 0x56417263.
constexpr uint32_t VMakeTag(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

class IAIFile {
 public:
  // Flags of Open.
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;
  static constexpr uint32_t kChunkBounded = 4;  // reads never pass the innermost chunk's end
  static constexpr uint32_t kLittleEndian = 8;
  static constexpr uint32_t kPadChunks = 16;  // chunks padded to even length

  // Last error codes.
  static constexpr int32_t kErrorNone = 0;
  static constexpr int32_t kErrorCannotOpen = 1;
  static constexpr int32_t kErrorNotOpen = 6;
  static constexpr int32_t kErrorNoPath = 7;
  static constexpr int32_t kErrorTooDeep = 8;       // more than 16 nested chunks
  static constexpr int32_t kErrorNoChunkToEnd = 9;  // EndChunk while writing with none open
  static constexpr int32_t kErrorTruncated = 10;  // a chunk or string claims more bytes than remain

  static constexpr int32_t kMaxChunkDepth = 16;

  virtual ~IAIFile() = default;

  // Element writes answer 1 when the value was written completely, else 0; multi-byte values
  // are written in the file's byte order.
  virtual int32_t WriteUInt8(const uint8_t* value) = 0;
  virtual int32_t WriteUInt16(const uint16_t* value) = 0;
  virtual int32_t WriteUInt32(const uint32_t* value) = 0;
  virtual int32_t WriteUInt64(const uint64_t* value) = 0;
  // Element reads convert from the file's byte order; a short read leaves the value as the
  // read left it.
  virtual void ReadUInt8(uint8_t* value) = 0;
  virtual void ReadUInt16(uint16_t* value) = 0;
  virtual void ReadUInt32(uint32_t* value) = 0;
  virtual void ReadUInt64(uint64_t* value) = 0;
  // Big-endian whatever the file's byte order.
  virtual void ReadUInt32BigEndian(uint32_t* value) = 0;
  virtual int32_t WriteUInt32BigEndian(const uint32_t* value) = 0;

  virtual bool Open(const char* path, uint32_t flags) = 0;
  virtual bool Close() = 0;
  virtual bool IsWriting() const = 0;
  virtual bool IsReading() const = 0;
  virtual bool IsChunkBounded() const = 0;
  virtual bool IsLittleEndian() const = 0;
  // The file position; -1 when closed.
  virtual int32_t Tell() const = 0;
  virtual void SetLittleEndian(bool little) = 0;
  // Origin 0 from the current position, 1 from the start, 2 from the end.
  virtual bool Seek(int32_t offset, int32_t origin) = 0;
  // Reads count bytes; chunk-bounded, a short chunk zeroes the buffer and reads what is left.
  virtual bool Read(void* buffer, int32_t count) = 0;
  virtual bool Write(const void* buffer, int32_t count) = 0;
  virtual bool IsAtEnd() const = 0;
  // Reads a chunk header and opens the chunk.
  virtual bool ReadChunkHeader(uint32_t* tag, uint32_t* size) = 0;
  // Closes the innermost chunk's bookkeeping and moves back over its header.
  virtual bool UnreadChunkHeader() = 0;
  virtual uint32_t BytesLeftInChunk() const = 0;
  // Writes a chunk header with a zero size, fixed by EndChunk.
  virtual bool BeginChunk(uint32_t tag) = 0;
  virtual bool BeginChunkNamed(const char* code) = 0;
  // Reading: skips what is left of the innermost chunk. Writing: fixes its size.
  virtual bool EndChunk() = 0;
  virtual uint32_t FileSize() const = 0;
  virtual uint32_t ChunkSize() const = 0;

  // Writers.
  virtual IAIFile& operator<<(const char* text) = 0;  // 16-bit length (with the zero), bytes
  virtual IAIFile& operator<<(VObject* object) = 0;   // the object's SerializeBinary
  virtual IAIFile& operator<<(bool value) = 0;        // one byte, 1 or 0
  virtual IAIFile& operator<<(int64_t value) = 0;
  virtual IAIFile& operator<<(int32_t value) = 0;
  virtual IAIFile& operator<<(uint64_t value) = 0;
  virtual IAIFile& operator<<(double value) = 0;
  virtual IAIFile& operator<<(uint32_t value) = 0;
  virtual IAIFile& operator<<(float value) = 0;
  virtual IAIFile& operator<<(int16_t value) = 0;
  virtual IAIFile& operator<<(uint16_t value) = 0;
  virtual IAIFile& operator<<(int8_t value) = 0;
  virtual IAIFile& operator<<(uint8_t value) = 0;

  // Readers. Chunk-bounded, a value that does not fit in what is left of the chunk reads as
  // 0 (an empty string, false) and nothing is read.
  // The string reader frees the previous string (null, or one made by this reader, with
  // delete[]) and stores a new block that the caller frees with delete[].
  virtual IAIFile& operator>>(char*& text) = 0;
  virtual IAIFile& operator>>(VObject* object) = 0;
  virtual IAIFile& operator>>(bool& value) = 0;  // true when the byte is above 0 as signed
  virtual IAIFile& operator>>(int64_t& value) = 0;
  virtual IAIFile& operator>>(int32_t& value) = 0;
  virtual IAIFile& operator>>(uint32_t& value) = 0;
  virtual IAIFile& operator>>(uint64_t& value) = 0;
  virtual IAIFile& operator>>(double& value) = 0;
  virtual IAIFile& operator>>(float& value) = 0;
  virtual IAIFile& operator>>(int16_t& value) = 0;
  virtual IAIFile& operator>>(uint16_t& value) = 0;  // only inside an open chunk; 0 outside
  virtual IAIFile& operator>>(int8_t& value) = 0;
  virtual IAIFile& operator>>(uint8_t& value) = 0;
};

}  // namespace VFoundation
