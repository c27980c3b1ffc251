/*
 * Turns the bytes of impulse-response files into floats, for a headerless form and for RIFF/WAVE.
 * Both readers share the helpers at the top, which assemble values byte by byte so that the result
 * does not depend on the host's byte order. Open must succeed before Read delivers anything, since
 * it measures the file and leaves the stream at the first sample. Each Read continues where the
 * last one stopped, and opening again first closes the previous stream. The two Read methods count
 * differently: one answers bytes, the other samples.
 */
#include "dsp/engine/fir_file.h"

#include <cstring>

#include "platform/regular_file.h"

namespace VDSP {

namespace {

// The array reference admits only four-character literals plus their terminator. The first
// character lands in the top byte, so "RIFF" gives 0x52494646, the same order that ReadTag builds
// from the file.
constexpr uint32_t Tag(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// A short read counts as failure, though the bytes that did arrive have been consumed.
bool ReadBytes(std::FILE* file, uint8_t* bytes, size_t n) {
  return std::fread(bytes, 1, n, file) == n;
}

bool ReadU32(std::FILE* file, uint32_t* value) {
  uint8_t b[4];
  if (!ReadBytes(file, b, 4)) return false;
  *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// A 16-bit field, sign-extended.
int32_t Signed16(const uint8_t* b) {
  // The cast through int16_t makes the sign: bytes FE FF form 0xFFFE and give -2.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

int32_t Signed32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

float LittleFloat(const uint8_t* b) {
  const uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  float value;
  // Copying the bits reinterprets them without breaking the aliasing rules; bytes 00 00 80 3F form
  // 0x3F800000, which is 1.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The size of an open file, or -1 when it cannot be measured or exceeds the 32-bit range.
long FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  // This limit is what lets both readers keep byte counts in int32_t.
  if (size < 0 || size > 0x7FFFFFFFL) return -1;
  // Measuring left the stream at the end; the callers read from byte 0 next.
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The format tags of integer and floating-point samples.
constexpr int32_t kFormatInteger = 1;
constexpr int32_t kFormatFloat = 3;

// Samples are converted in pieces of this many through a small stack buffer.
constexpr int32_t kPiece = 1024;

}  // namespace

FIRPcmReader::~FIRPcmReader() {
  if (m_file != nullptr) std::fclose(m_file);
}

bool FIRPcmReader::Open(const char* path) {
  // Cleared before anything can fail, so a failed reopening reports 0 bytes instead of the
  // previous file's size.
  m_byteCount = 0;
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  if (path == nullptr) return false;
  m_file = platform::OpenRegularFileStream(path);
  if (m_file == nullptr) return false;
  const long size = FileSize(m_file);
  if (size < 0) {
    std::fclose(m_file);
    m_file = nullptr;
    return false;
  }
  m_byteCount = static_cast<int32_t>(size);
  return true;
}

int32_t FIRPcmReader::Read(float* samples, int32_t n) {
  if (m_file == nullptr || samples == nullptr || n <= 0) return 0;
  uint8_t bytes[kPiece * 4];
  int32_t total = 0;
  while (n > 0) {
    const int32_t piece = n < kPiece ? n : kPiece;
    const size_t got = std::fread(bytes, 1, static_cast<size_t>(piece) * 4, m_file);
    const int32_t whole = static_cast<int32_t>(got / 4);
    for (int32_t i = 0; i < whole; ++i) samples[i] = LittleFloat(bytes + 4 * i);
    // Bytes are counted, including those of an incomplete last sample that is not stored. With 10
    // bytes left and n = 4, two samples are written and 10 is returned.
    total += static_cast<int32_t>(got);
    if (got < static_cast<size_t>(piece) * 4) break;
    samples += piece;
    n -= piece;
  }
  return total;
}

FIRWavReader::~FIRWavReader() { Close(); }

void FIRWavReader::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  // The null pointer makes a second Close harmless, as when the destructor follows a failed Open.
  m_file = nullptr;
}

bool FIRWavReader::ReadTag(uint32_t* tag) {
  uint8_t b[4];
  if (!ReadBytes(m_file, b, 4)) return false;
  *tag = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
  return true;
}

bool FIRWavReader::Open(const char* path) {
  m_dataSize = 0;
  m_dataLeft = 0;
  Close();
  if (path == nullptr) return false;
  m_file = platform::OpenRegularFileStream(path);
  if (m_file == nullptr) return false;
  const long fileSize = FileSize(m_file);
  uint32_t tag = 0;
  uint32_t size = 0;
  // The RIFF size field is read only to step over it; the limits below come from the measured file
  // size.
  if (fileSize < 0 || !ReadTag(&tag) || tag != Tag("RIFF") || !ReadU32(m_file, &size) ||
      !ReadTag(&tag) || tag != Tag("WAVE")) {
    Close();
    return false;
  }
  // `position` mirrors the stream's offset, starting after the 12 bytes of "RIFF", size and
  // "WAVE". With a 16-byte "fmt " chunk directly followed by "data" it goes 12, 20, 36, 44, and
  // the samples start at 44.
  long position = 12;
  bool haveFormat = false;
  for (;;) {
    if (!ReadTag(&tag) || !ReadU32(m_file, &size)) break;
    position += 8;
    const long remaining = fileSize - position;
    if (tag == Tag("data")) {
      // The samples must follow a usable format description and lie inside the file.
      if (!haveFormat || static_cast<long>(size) > remaining || size > 0x7FFFFFFFu) break;
      // Set only on success, together with m_dataLeft, which Read counts down while m_dataSize
      // stays as the total.
      m_dataSize = static_cast<int32_t>(size);
      m_dataLeft = m_dataSize;
      return true;
    }
    if (tag == Tag("fmt ")) {
      if (size < 16 || static_cast<long>(size) > remaining) break;
      uint8_t body[16];
      if (!ReadBytes(m_file, body, 16)) break;
      m_formatTag = Signed16(body);
      m_channelCount = Signed16(body + 2);
      m_sampleRate = Signed32(body + 4);
      m_blockAlign = Signed16(body + 12);
      m_bitsPerSample = Signed16(body + 14);
      // Only body sizes of 16 and 18 pass. The two extra bytes are read to move the stream on, and
      // their value is ignored. Both sizes are even, so no pad byte has to be skipped here.
      if (size > 16) {
        uint8_t extension[2];
        if (size != 18 || !ReadBytes(m_file, extension, 2)) break;
      }
      position += static_cast<long>(size);
      const int32_t sampleBytes = m_bitsPerSample / 8;
      // Integer samples of 16 or 32 bits, or 32-bit floats.
      const bool known =
          (m_formatTag == kFormatInteger && (m_bitsPerSample == 16 || m_bitsPerSample == 32)) ||
          (m_formatTag == kFormatFloat && m_bitsPerSample == 32);
      // The sample formats accepted here are what Read relies on when it picks 2 or 4 bytes per
      // sample.
      haveFormat = known && m_blockAlign >= sampleBytes;
      if (!haveFormat) break;
      continue;
    }
    // Any other chunk is skipped with its pad byte.
    const long skip = static_cast<long>(size) + static_cast<long>(size & 1u);
    // The range check is needed because fseek may succeed beyond the end of a file. A chunk of 5
    // bytes skips 6.
    if (skip > remaining || std::fseek(m_file, skip, SEEK_CUR) != 0) break;
    position += skip;
  }
  // Every break above ends here. The format fields are not reset, so after a failure they may hold
  // values from this file or an earlier one.
  m_dataSize = 0;
  Close();
  return false;
}

int32_t FIRWavReader::Read(float* samples, int32_t n) {
  if (m_file == nullptr || samples == nullptr || n <= 0) return 0;
  const int32_t sampleBytes = m_bitsPerSample == 32 ? 4 : 2;
  const int32_t available = m_dataLeft / sampleBytes;
  // Keeps chunks that follow the data from being read as samples. With 7 bytes left at 16 bits, at
  // most 3 samples are read.
  if (n > available) n = available;
  uint8_t bytes[kPiece * 4];
  int32_t total = 0;
  while (n > 0) {
    const int32_t piece = n < kPiece ? n : kPiece;
    const size_t got =
        std::fread(bytes, 1, static_cast<size_t>(piece) * static_cast<size_t>(sampleBytes), m_file);
    const int32_t whole = static_cast<int32_t>(got / static_cast<size_t>(sampleBytes));
    for (int32_t i = 0; i < whole; ++i) {
      if (sampleBytes == 2) {
        // The factor is 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
        samples[i] = static_cast<float>(Signed16(bytes + 2 * i)) * 3.0517578e-5f;
      } else if (m_formatTag == kFormatFloat) {
        samples[i] = LittleFloat(bytes + 4 * i);
      } else {
        // The range is -1.0 to 1.0 inclusive, as the largest integer, 2147483647, rounds up to 1.0
        // in a float.
        samples[i] =
            static_cast<float>(static_cast<double>(Signed32(bytes + 4 * i)) * (1.0 / 2147483648.0));
      }
    }
    total += whole;
    // Reduced by the bytes consumed, so the next call's limit matches the stream's position.
    m_dataLeft -= static_cast<int32_t>(got);
    if (whole < piece) break;
    samples += piece;
    n -= piece;
  }
  return total;
}

}  // namespace VDSP
