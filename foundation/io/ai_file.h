// VAIFile: the chunked binary file of IAIFile (foundation/core/IAIFile.h) over a C file
// opened for reading or writing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/object.h"

namespace VFoundation {

class VAIFile : public IAIFile, public VObject {
  VDECLARE_CLASS(VAIFile)

  explicit VAIFile(VClass* cls = nullptr);
  ~VAIFile() override;
  VAIFile(const VAIFile&) = delete;
  VAIFile& operator=(const VAIFile&) = delete;

  int32_t WriteUInt8(const uint8_t* value) override;
  int32_t WriteUInt16(const uint16_t* value) override;
  int32_t WriteUInt32(const uint32_t* value) override;
  int32_t WriteUInt64(const uint64_t* value) override;
  void ReadUInt8(uint8_t* value) override;
  void ReadUInt16(uint16_t* value) override;
  void ReadUInt32(uint32_t* value) override;
  void ReadUInt64(uint64_t* value) override;
  void ReadUInt32BigEndian(uint32_t* value) override;
  int32_t WriteUInt32BigEndian(const uint32_t* value) override;

  // Closes an open file first. A null path: error 7; an empty path or a file that does not
  // open: error 1. kRead opens with "rb", else kWrite with "wb"; with neither nothing is
  // opened and the result is true.
  bool Open(const char* path, uint32_t flags) override;
  // Takes over an open stream (for example one made by fmemopen) as Open would open a file;
  // the file closes it. False (the stream closed) when neither kRead nor kWrite is given.
  bool OpenStream(FILE* stream, uint32_t flags);
  bool Close() override;
  bool IsWriting() const override { return (m_flags & kWrite) != 0; }
  bool IsReading() const override { return (m_flags & kRead) != 0; }
  bool IsChunkBounded() const override { return (m_flags & kChunkBounded) != 0; }
  bool IsLittleEndian() const override { return (m_flags & kLittleEndian) != 0; }
  int32_t Tell() const override;
  void SetLittleEndian(bool little) override;
  bool Seek(int32_t offset, int32_t origin) override;
  bool Read(void* buffer, int32_t count) override;
  bool Write(const void* buffer, int32_t count) override;
  bool IsAtEnd() const override;
  bool ReadChunkHeader(uint32_t* tag, uint32_t* size) override;
  bool UnreadChunkHeader() override;
  uint32_t BytesLeftInChunk() const override;
  bool BeginChunk(uint32_t tag) override;
  bool BeginChunkNamed(const char* code) override;
  bool EndChunk() override;
  uint32_t FileSize() const override;
  uint32_t ChunkSize() const override;

  IAIFile& operator<<(const char* text) override;
  IAIFile& operator<<(VObject* object) override;
  IAIFile& operator<<(bool value) override;
  IAIFile& operator<<(int64_t value) override;
  IAIFile& operator<<(int32_t value) override;
  IAIFile& operator<<(uint64_t value) override;
  IAIFile& operator<<(double value) override;
  IAIFile& operator<<(uint32_t value) override;
  IAIFile& operator<<(float value) override;
  IAIFile& operator<<(int16_t value) override;
  IAIFile& operator<<(uint16_t value) override;
  IAIFile& operator<<(int8_t value) override;
  IAIFile& operator<<(uint8_t value) override;

  IAIFile& operator>>(char*& text) override;
  IAIFile& operator>>(VObject* object) override;
  IAIFile& operator>>(bool& value) override;
  IAIFile& operator>>(int64_t& value) override;
  IAIFile& operator>>(int32_t& value) override;
  IAIFile& operator>>(uint32_t& value) override;
  IAIFile& operator>>(uint64_t& value) override;
  IAIFile& operator>>(double& value) override;
  IAIFile& operator>>(float& value) override;
  IAIFile& operator>>(int16_t& value) override;
  IAIFile& operator>>(uint16_t& value) override;
  IAIFile& operator>>(int8_t& value) override;
  IAIFile& operator>>(uint8_t& value) override;

  int32_t GetLastError() const { return m_lastError; }
  uint32_t GetFlags() const { return m_flags; }
  int32_t GetLevel() const { return m_level; }

 private:
  bool SwapNeeded() const { return IsLittleEndian() == VHostIsBigEndian(); }
  // Bytes the file holds after the current position (reading).
  uint32_t BytesLeftInFile() const;
  // Chunk-bounded reading: whether `count` more bytes fit in the innermost chunk.
  bool FitsInChunk(uint32_t count) const;
  void ResetChunks();

  // Open chunks, innermost last. Reading: the declared payload size and the offset just
  // after the header; what a chunk has used is the distance from there to the position,
  // so every read (and every skip of a nested chunk) counts. Writing: the offset just after
  // the header, where EndChunk later stores the size.
  uint32_t m_chunkSizes[kMaxChunkDepth];
  uint32_t m_chunkStarts[kMaxChunkDepth];
  uint32_t m_flags;
  int32_t m_lastError;
  FILE* m_file;
  int32_t m_level;
  uint32_t m_fileSize;  // the length at opening, when reading
};

}  // namespace VFoundation
