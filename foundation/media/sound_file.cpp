/*
 * Reads and writes WAV and AIFF files through two independent classes. The reader takes a
 * descriptor or a memory block, walks the chunks once to find the sample format and the start of
 * the samples, and then serves reads at any frame by converting small blocks through a stack
 * buffer. Integers are first scaled to 32 bits and floats go through double, so one template
 * covers the four destination types. The writer puts out a header for zero frames, appends
 * converted samples, and on closing writes a header of the same length over the first. It keeps
 * its first error number, which blocks further writes until the next open.
 */
#include "foundation/media/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace VAudio {

namespace {

// The largest value a 32-bit size field can hold. Write keeps header and samples together within
// it.
constexpr uint64_t kMaxChunkedSize = 0xFFFFFFFFull;
// The tail of the WAVE_FORMAT_EXTENSIBLE sub-format identifiers after their first two bytes
// (which hold the plain format tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The tags for plain integer and float samples. In the extensible form the same values appear as
// the first two bytes of the sub-format identifier, so ParseWav can treat both forms alike once it
// has the tag.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The Le and Be helpers build values byte by byte, so the result depends neither on the host's
// byte order nor on the alignment of p.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint64_t Be64(const uint8_t* p) {
  return (static_cast<uint64_t>(Be32(p)) << 32) | static_cast<uint64_t>(Be32(p + 4));
}

// The Put helpers move the caller's pointer past what they write. Calls in file order therefore
// lay out a header, and the pointer's distance from the start is its length. They check no bounds,
// so the buffer must have room.
void PutLe16(uint8_t*& p, uint32_t v) {
  *p++ = static_cast<uint8_t>(v);
  *p++ = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t*& p, uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p, v >> 16);
}
void PutBe16(uint8_t*& p, uint32_t v) {
  *p++ = static_cast<uint8_t>(v >> 8);
  *p++ = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t*& p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p, v & 0xFFFF);
}
void PutId(uint8_t*& p, const char* id) {
  std::memcpy(p, id, 4);
  p += 4;
}

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The 80-bit extended float of an AIFF sample rate; 0 for a negative, zero or unusable one.
double ExtendedToDouble(const uint8_t* p) {
  // The format is a sign bit and 15 exponent bits, then a 64-bit mantissa whose top bit is the
  // explicit integer bit.
  const uint16_t signExponent = Be16(p);
  const uint64_t mantissa = Be64(p + 2);
  if ((signExponent & 0x8000) != 0 || mantissa == 0) return 0.0;
  const int exponent = signExponent & 0x7FFF;
  if (exponent == 0x7FFF) return 0.0;  // infinity or NaN
  // 16383 is the exponent bias, and 63 makes up for reading the mantissa as a whole number. For
  // 44100 the exponent is 16398 and the mantissa 44100 * 2^48, so the power is 16398 - 16383 - 63
  // = -48 and the result 44100.
  return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

// A positive whole sample rate as an 80-bit extended float.
void PutExtended(uint8_t*& p, uint32_t value) {
  // Starts as if bit 31 of value were its top bit, then shifts until the top mantissa bit is set,
  // lowering the exponent each time. 44100 needs 16 shifts, giving 16383 + 31 - 16 = 16398. A
  // value of 0 would never end the loop; OpenDescriptor refuses that rate before a header is made.
  int exponent = 16383 + 31;
  uint64_t mantissa = static_cast<uint64_t>(value) << 32;
  while ((mantissa & 0x8000000000000000ull) == 0) {
    mantissa <<= 1;
    --exponent;
  }
  PutBe16(p, static_cast<uint32_t>(exponent));
  PutBe32(p, static_cast<uint32_t>(mantissa >> 32));
  PutBe32(p, static_cast<uint32_t>(mantissa));
}

bool IsFloat(SampleEncoding e) {
  return e == SampleEncoding::kFloat32 || e == SampleEncoding::kFloat64;
}

// Callers pass 1 to 4, having checked the range first, so the default case stands for 4 bytes.
SampleEncoding PcmOfBytes(uint32_t bytes) {
  switch (bytes) {
    case 1:
      return SampleEncoding::kPcm8;
    case 2:
      return SampleEncoding::kPcm16;
    case 3:
      return SampleEncoding::kPcm24;
    default:
      return SampleEncoding::kPcm32;
  }
}

// One sample as the file holds it: an integer scaled to 32 bits, or a float.
struct Decoded {
  bool isFloat;
  int32_t full;
  double real;
};

// Converts an integer sample already moved to the top of 32 bits, so one scale fits all file
// widths. A 16-bit 16384 arrives as 1073741824 and becomes 0.5 as a float, or 16384 again as a
// 16-bit integer.
template <typename T>
T FromFull(int32_t full);
template <>
float FromFull<float>(int32_t full) {
  // A float holds 24 significant bits, so large 32-bit values are rounded here; 2147483647 comes
  // out as exactly 1.0.
  return static_cast<float>(full) * (1.0f / 2147483648.0f);
}
template <>
double FromFull<double>(int32_t full) {
  return full / 2147483648.0;
}
template <>
int16_t FromFull<int16_t>(int32_t full) {
  // Keeps the high half and drops the rest without rounding or dither.
  return static_cast<int16_t>(full >> 16);
}
template <>
int32_t FromFull<int32_t>(int32_t full) {
  return full;
}

// A real value as an integer of the given full scale, clipped; NaN is 0.
int64_t Quantise(double value, double scale, int64_t low, int64_t high) {
  // NaN has to be caught first, since the clamp would let it through and llrint has no defined
  // result for it.
  if (std::isnan(value)) return 0;
  // Clipping comes before rounding, so infinities and oversized values end at the limits instead
  // of overflowing the integer. With scale 32768, 0.5 gives 16384, -1.0 gives -32768, and 1.0
  // gives 32768, which is clipped to 32767.
  const double scaled =
      std::clamp(value * scale, static_cast<double>(low), static_cast<double>(high));
  return std::llrint(scaled);
}

template <typename T>
T FromReal(double value);
template <>
float FromReal<float>(double value) {
  // Finite doubles beyond the float range are held at its largest value; infinities and NaN pass
  // through unchanged.
  if (std::isfinite(value))
    value = std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
  return static_cast<float>(value);
}
template <>
double FromReal<double>(double value) {
  return value;
}
template <>
int16_t FromReal<int16_t>(double value) {
  return static_cast<int16_t>(Quantise(value, 32768.0, INT16_MIN, INT16_MAX));
}
template <>
int32_t FromReal<int32_t>(double value) {
  return static_cast<int32_t>(Quantise(value, 2147483648.0, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t SampleEncodingBytes(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kPcm8:
      return 1;
    case SampleEncoding::kPcm16:
      return 2;
    case SampleEncoding::kPcm24:
      return 3;
    case SampleEncoding::kPcm32:
    case SampleEncoding::kFloat32:
      return 4;
    case SampleEncoding::kFloat64:
      return 8;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

VSoundFileReader::~VSoundFileReader() { Close(); }

bool VSoundFileReader::Open(const char* path) {
  // Close also clears the error text, so it must run before a new message is set, here and in the
  // failure paths below.
  Close();
  if (path == nullptr) return Fail("no file name");
  m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    m_error = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  // The size found here bounds all later reads. Input that cannot seek, such as a pipe, is refused
  // at this point. The file position left at the end does no harm because ReadAt uses pread.
  const off_t end = ::lseek(m_fd, 0, SEEK_END);
  if (end < 0) {
    // Closing the descriptor may change errno, so the cause is saved first.
    const int cause = errno;
    Close();
    m_error = std::string("cannot read the file: ") + std::strerror(cause);
    return false;
  }
  m_size = static_cast<uint64_t>(end);
  return FinishOpen();
}

bool VSoundFileReader::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  // A null pointer with size 0 is let through and then fails in ParseHeader as too short for a
  // header.
  if (data == nullptr && size != 0) return Fail("no data");
  m_memory = data;
  m_size = size;
  return FinishOpen();
}

bool VSoundFileReader::FinishOpen() {
  if (!ParseHeader()) {
    // Close wipes m_error, so the message is copied out and put back. m_open is set only after a
    // successful parse, and Read relies on it.
    const std::string error = m_error;
    Close();
    m_error = error;
    return false;
  }
  m_open = true;
  return true;
}

// Returns the reader to its initial state and may be called repeatedly. Memory given to OpenMemory
// is only forgotten, not freed, as the caller owns it.
void VSoundFileReader::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_memory = nullptr;
  m_size = 0;
  m_open = false;
  m_bigEndian = false;
  m_unsigned8 = false;
  m_dataOffset = 0;
  m_info = SoundFileInfo();
  m_error.clear();
}

bool VSoundFileReader::Fail(const char* message) {
  m_error = message;
  return false;
}

bool VSoundFileReader::ReadAt(uint64_t offset, void* destination, size_t size) const {
  // Written as a subtraction after the offset check because offset + size could wrap around for
  // sizes taken from a damaged header.
  if (offset > m_size || size > m_size - offset) return false;
  if (m_memory != nullptr) {
    std::memcpy(destination, m_memory + offset, size);
    return true;
  }
  auto* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so the loop goes on until the request is filled. A
    // result of 0 means the file has become shorter than m_size, which counts as failure.
    const ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Both supported families start with a 4-byte container id, a 4-byte size and a 4-byte form type.
// The size is not used; the chunk walk is bounded by the real file size.
bool VSoundFileReader::ParseHeader() {
  uint8_t head[12];
  if (!ReadAt(0, head, sizeof(head))) return Fail("not a WAV or AIFF file");
  if (IdIs(head + 8, "WAVE") && IdIs(head, "RIFF")) return ParseWav(false);
  if (IdIs(head + 8, "WAVE") && IdIs(head, "RF64")) return ParseWav(true);
  if (IdIs(head, "FORM") && IdIs(head + 8, "AIFF")) return ParseAiff(false);
  if (IdIs(head, "FORM") && IdIs(head + 8, "AIFC")) return ParseAiff(true);
  return Fail("not a WAV or AIFF file");
}

// Calls visit(id, body offset, size) for each chunk after the 12-byte header, in order,
// until it answers kDone or kFailed, the file ends or a chunk claims more than the file has
// (that chunk is the last one visited). visit may change size (a 64-bit size given
// elsewhere). Sizes are big-endian in AIFF, little-endian in WAV. False when visit failed.
template <typename Visit>
bool VSoundFileReader::WalkChunks(bool bigEndian, Visit visit) {
  uint64_t offset = 12;
  while (offset <= m_size && m_size - offset >= 8) {
    uint8_t chunk[8];
    if (!ReadAt(offset, chunk, sizeof(chunk))) break;
    const uint64_t body = offset + 8;
    // Held in 64 bits although the field has 32, so that visit can put an RF64 size in its place.
    uint64_t size = bigEndian ? Be32(chunk + 4) : Le32(chunk + 4);
    const ChunkStep step = visit(chunk, body, size);
    if (step == ChunkStep::kFailed) return false;
    if (step == ChunkStep::kDone) break;
    // Besides ending the walk at a truncated chunk, this keeps the next sum from wrapping when a
    // 64-bit size is absurdly large.
    if (size > m_size - std::min(body, m_size)) break;  // the last chunk there is
    // Chunk bodies are padded to even length, but the size field leaves the pad byte out. A body
    // at 20 with size 5 puts the next chunk at 26.
    offset = body + size + (size & 1);
  }
  return true;
}

// Takes the first format chunk and the first data chunk in either order and stops once it has
// both. A walk that merely runs out of chunks still succeeds, so both flags are checked
// afterwards.
bool VSoundFileReader::ParseWav(bool rf64) {
  bool haveFormat = false;
  bool haveData = false;
  bool haveDs64 = false;
  uint64_t ds64DataSize = 0;
  uint64_t dataSize = 0;
  uint32_t frameBytes = 0;
  m_info.type = rf64 ? SoundFileType::kRf64 : SoundFileType::kWav;
  const bool walked = WalkChunks(false, [&](const uint8_t* chunk, uint64_t body, uint64_t& size) {
    // The ds64 chunk holds the 64-bit RIFF size and then the 64-bit data size, hence offset 8. It
    // takes effect only if it comes before the data chunk.
    if (IdIs(chunk, "ds64") && rf64 && size >= 24) {
      uint8_t ds64[24];
      if (!ReadAt(body, ds64, sizeof(ds64))) return Failed("the file is cut short");
      ds64DataSize = Le64(ds64 + 8);
      haveDs64 = true;
    } else if (IdIs(chunk, "fmt ") && !haveFormat) {
      if (size < 16) return Failed("the format chunk is too short");
      // Zero-filled because the chunk may be as short as 16 bytes; only the bytes present are read
      // over it.
      uint8_t fmt[40] = {};
      const size_t have = static_cast<size_t>(std::min<uint64_t>(size, sizeof(fmt)));
      if (!ReadAt(body, fmt, have)) return Failed("the file is cut short");
      uint16_t tag = Le16(fmt);
      const uint16_t channels = Le16(fmt + 2);
      const uint32_t rate = Le32(fmt + 4);
      const uint16_t blockAlign = Le16(fmt + 12);
      const uint16_t bits = Le16(fmt + 14);
      if (tag == kTagExtensible) {
        // The extensible form needs the full 40 bytes and an extension of at least 22. The
        // identifier's tail must match before its first two bytes can be taken as a format tag.
        if (have < 40 || Le16(fmt + 16) < 22 ||
            std::memcmp(fmt + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
          return Failed("unknown WAVE_FORMAT_EXTENSIBLE sub-format");
        tag = Le16(fmt + 24);
        if (!rf64) m_info.type = SoundFileType::kWavExtensible;
      }
      if (channels == 0) return Failed("the file has no channels");
      if (rate == 0) return Failed("the file has no sample rate");
      // The container size per sample comes from the block alignment; a header whose
      // alignment is no multiple of its channels is read by its bits.
      uint32_t bytes = blockAlign / channels;
      // A block alignment of 6 with 2 channels gives 3 bytes per sample. With alignment 0 and 12
      // bits, (12 + 7) / 8 gives 2.
      if (blockAlign == 0 || blockAlign % channels != 0) bytes = (bits + 7u) / 8u;
      if (tag == kTagPcm && bytes >= 1 && bytes <= 4) {
        m_info.encoding = PcmOfBytes(bytes);
        // One-byte WAV samples are unsigned with their midpoint at 128, unlike the wider ones.
        m_unsigned8 = bytes == 1;
      } else if (tag == kTagFloat && bytes == 4) {
        m_info.encoding = SampleEncoding::kFloat32;
      } else if (tag == kTagFloat && bytes == 8) {
        m_info.encoding = SampleEncoding::kFloat64;
      } else {
        return Failed("unsupported WAV sample format");
      }
      m_info.channels = channels;
      m_info.sampleRate = rate;
      frameBytes = bytes * channels;
      haveFormat = true;
    } else if (IdIs(chunk, "data") && !haveData) {
      // RF64 marks a size held in ds64 with all ones. Writing the real size back through the
      // reference also lets WalkChunks step over the data to a format chunk that follows it.
      if (rf64 && haveDs64 && size == 0xFFFFFFFFu) size = ds64DataSize;
      m_dataOffset = body;
      // Limits the data to what the file holds, so a truncated recording still opens.
      dataSize = std::min(size, m_size - std::min(body, m_size));
      haveData = true;
    }
    return haveFormat && haveData ? ChunkStep::kDone : ChunkStep::kNext;
  });
  if (!walked) return false;
  if (!haveFormat) return Fail("the WAV file has no format chunk");
  if (!haveData) return Fail("the WAV file has no data chunk");
  m_bigEndian = false;
  // frameBytes cannot be 0 here, since a format was accepted only with at least one channel and
  // one byte per sample. An incomplete last frame is dropped: 1003 bytes at 4 per frame give 250
  // frames.
  m_info.frames = dataSize / frameBytes;
  return true;
}

// Works like ParseWav, with common and sound data chunks in either order, but the frame count also
// has to agree with the one the header declares.
bool VSoundFileReader::ParseAiff(bool aiffc) {
  bool haveCommon = false;
  bool haveData = false;
  uint64_t dataSize = 0;
  uint32_t declaredFrames = 0;
  uint32_t frameBytes = 0;
  m_info.type = aiffc ? SoundFileType::kAiffC : SoundFileType::kAiff;
  const bool walked = WalkChunks(true, [&](const uint8_t* chunk, uint64_t body, uint64_t& size) {
    if (IdIs(chunk, "COMM") && !haveCommon) {
      // The AIFF-C form adds a 4-byte compression id after the 18 common bytes. The name that
      // follows it is not read.
      if (size < (aiffc ? 22u : 18u)) return Failed("the common chunk is too short");
      uint8_t comm[22] = {};
      if (!ReadAt(body, comm, aiffc ? 22 : 18)) return Failed("the file is cut short");
      const uint16_t channels = Be16(comm);
      declaredFrames = Be32(comm + 2);
      const uint16_t bits = Be16(comm + 6);
      const double rate = ExtendedToDouble(comm + 8);
      if (channels == 0) return Failed("the file has no channels");
      // The 0 that ExtendedToDouble gives for an unusable rate fails this test too.
      if (!(rate >= 1.0 && rate <= 1.0e9)) return Failed("the file has no usable sample rate");
      bool isFloat = false;
      // Big-endian is the rule for AIFF; only "sowt" below switches it.
      m_bigEndian = true;
      if (aiffc) {
        const uint8_t* id = comm + 18;
        if (IdIs(id, "sowt")) {
          m_bigEndian = false;
        } else if (IdIs(id, "fl32") || IdIs(id, "FL32")) {
          isFloat = true;
          m_info.encoding = SampleEncoding::kFloat32;
        } else if (IdIs(id, "fl64") || IdIs(id, "FL64")) {
          isFloat = true;
          m_info.encoding = SampleEncoding::kFloat64;
        } else if (!IdIs(id, "NONE") && !IdIs(id, "twos")) {
          return Failed("unsupported AIFF-C compression");
        }
      }
      if (!isFloat) {
        if (bits < 1 || bits > 32) return Failed("unsupported AIFF sample size");
        // Odd bit depths are read by their container, in which AIFF keeps samples left-justified.
        // A 12-bit sample takes (12 + 7) / 8 = 2 bytes and is read as 16-bit at the right level.
        m_info.encoding = PcmOfBytes((bits + 7u) / 8u);
      }
      m_unsigned8 = false;
      m_info.channels = channels;
      m_info.sampleRate = rate;
      frameBytes = static_cast<uint32_t>(SampleEncodingBytes(m_info.encoding)) * channels;
      haveCommon = true;
    } else if (IdIs(chunk, "SSND") && !haveData) {
      if (size < 8) return Failed("the sound data chunk is too short");
      uint8_t ssnd[4];
      if (!ReadAt(body, ssnd, sizeof(ssnd))) return Failed("the file is cut short");
      // The samples follow two 4-byte fields, an offset and a block size, plus as many bytes as
      // the offset says.
      const uint64_t start = body + 8 + Be32(ssnd);
      const uint64_t end = std::min(body + size, m_size);
      m_dataOffset = start;
      // An offset pointing past the chunk or the file gives no data instead of a wrapped-around
      // size.
      dataSize = start < end ? end - start : 0;
      haveData = true;
    }
    return haveCommon && haveData ? ChunkStep::kDone : ChunkStep::kNext;
  });
  if (!walked) return false;
  if (!haveCommon) return Fail("the AIFF file has no common chunk");
  // A file without sound data has no frames, whatever its common chunk says.
  if (!haveData) dataSize = 0;
  // The smaller count wins: 1000 declared frames with 2000 bytes at 4 per frame give 500.
  m_info.frames = std::min<uint64_t>(declaredFrames, dataSize / frameBytes);
  return true;
}

// The common body of the four public reads. It keeps no position between calls, so frames may be
// asked for in any order. destination must have room for frameCount times the channel count.
template <typename T>
uint64_t VSoundFileReader::Read(uint64_t firstFrame, uint64_t frameCount, T* destination) {
  if (!m_open || destination == nullptr || frameCount == 0 || firstFrame >= m_info.frames) return 0;
  const uint64_t frames = std::min(frameCount, m_info.frames - firstFrame);
  const auto bytes = static_cast<uint32_t>(SampleEncodingBytes(m_info.encoding));
  const uint64_t samples = frames * m_info.channels;
  uint64_t at = m_dataOffset + firstFrame * m_info.channels * bytes;
  uint8_t raw[8192];
  // Rounded down to whole samples, so none is split between blocks: 24-bit data uses 2730 samples,
  // or 8190 of the 8192 bytes. A frame may be split, which is why a failed read divides done by
  // the channel count.
  const uint64_t chunkSamples = sizeof(raw) / bytes;
  uint64_t done = 0;
  while (done < samples) {
    const uint64_t count = std::min(chunkSamples, samples - done);
    // A file cut short since it was opened gives the whole frames read before.
    if (!ReadAt(at, raw, static_cast<size_t>(count * bytes))) return done / m_info.channels;
    const uint8_t* p = raw;
    for (uint64_t i = 0; i < count; ++i, p += bytes) {
      T& out = destination[done + i];
      switch (m_info.encoding) {
        case SampleEncoding::kPcm8:
          // Both forms end up signed in the top byte. Unsigned 0 becomes -128 * 2^24 and 128
          // becomes 0. Multiplying avoids a left shift of a negative number.
          out = FromFull<T>(m_unsigned8 ? (p[0] - 128) * (1 << 24)
                                        : static_cast<int8_t>(p[0]) * (1 << 24));
          break;
        case SampleEncoding::kPcm16:
          out = FromFull<T>(
              static_cast<int32_t>(static_cast<uint32_t>(m_bigEndian ? Be16(p) : Le16(p)) << 16));
          break;
        case SampleEncoding::kPcm24: {
          // The three bytes are joined in the low 24 bits; the shift by 8 then brings the sample's
          // sign bit to bit 31.
          const uint32_t v = m_bigEndian ? (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]
                                         : (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
          out = FromFull<T>(static_cast<int32_t>(v << 8));
          break;
        }
        case SampleEncoding::kPcm32:
          out = FromFull<T>(static_cast<int32_t>(m_bigEndian ? Be32(p) : Le32(p)));
          break;
        case SampleEncoding::kFloat32: {
          // The bits are put in order as an integer and then copied into the float, which avoids
          // aliasing and alignment trouble.
          const uint32_t v = m_bigEndian ? Be32(p) : Le32(p);
          float f;
          std::memcpy(&f, &v, sizeof(f));
          out = FromReal<T>(f);
          break;
        }
        case SampleEncoding::kFloat64: {
          const uint64_t v = m_bigEndian ? Be64(p) : Le64(p);
          double d;
          std::memcpy(&d, &v, sizeof(d));
          out = FromReal<T>(d);
          break;
        }
      }
    }
    done += count;
    at += count * bytes;
  }
  return frames;
}

uint64_t VSoundFileReader::ReadFloat(uint64_t firstFrame, uint64_t frameCount, float* destination) {
  return Read(firstFrame, frameCount, destination);
}
uint64_t VSoundFileReader::ReadDouble(uint64_t firstFrame, uint64_t frameCount,
                                      double* destination) {
  return Read(firstFrame, frameCount, destination);
}
uint64_t VSoundFileReader::ReadInt16(uint64_t firstFrame, uint64_t frameCount,
                                     int16_t* destination) {
  return Read(firstFrame, frameCount, destination);
}
uint64_t VSoundFileReader::ReadInt32(uint64_t firstFrame, uint64_t frameCount,
                                     int32_t* destination) {
  return Read(firstFrame, frameCount, destination);
}

// ---------------------------------------------------------------------------------------------
// Writing

VSoundFileWriter::~VSoundFileWriter() { Close(); }

bool VSoundFileWriter::Open(const char* path, SoundFileType type, SampleEncoding encoding,
                            uint16_t channels, uint32_t sampleRate) {
  // Finishes a file still open, then clears the error number so that an earlier failure does not
  // block the new file.
  Close();
  m_errno = 0;
  if (path == nullptr) {
    m_errno = EINVAL;
    return false;
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    m_errno = errno;
    return false;
  }
  return OpenDescriptor(fd, true, type, encoding, channels, sampleRate);
}

bool VSoundFileWriter::OpenDescriptor(int fd, bool closeDescriptor, SoundFileType type,
                                      SampleEncoding encoding, uint16_t channels,
                                      uint32_t sampleRate) {
  Close();
  m_errno = 0;
  // Plain AIFF has no field to say its samples are floats, so they need AIFF-C.
  const bool usable = fd >= 0 && type != SoundFileType::kRf64 && channels > 0 && sampleRate >= 1 &&
                      !(type == SoundFileType::kAiff && IsFloat(encoding));
  if (!usable) {
    // A descriptor handed over is closed on refusal as well, so the caller must not close it
    // again.
    if (fd >= 0 && closeDescriptor) ::close(fd);
    m_errno = EINVAL;
    return false;
  }
  m_fd = fd;
  m_closeDescriptor = closeDescriptor;
  m_type = type;
  m_encoding = encoding;
  m_channels = channels;
  m_sampleRate = sampleRate;
  m_frames = 0;
  uint8_t header[96];
  // This header describes zero frames and reserves the space. Its length depends only on type and
  // encoding, which lets Close replace it without moving the samples.
  const size_t size = MakeHeader(header);
  if (!WriteAll(header, size)) {
    const int cause = m_errno;
    Close();
    m_errno = cause;
    return false;
  }
  return true;
}

// Called at opening, before each block of frames for its length, and at closing. The longest
// result is 80 bytes, for extensible WAV with float samples, so buffers of 96 suffice.
size_t VSoundFileWriter::MakeHeader(uint8_t* header) const {
  const auto bytes = static_cast<uint32_t>(SampleEncodingBytes(m_encoding));
  const uint32_t frameBytes = bytes * m_channels;
  // The cast loses nothing because Write refuses frames that would take the file past 32 bits.
  const auto dataBytes = static_cast<uint32_t>(m_frames * frameBytes);
  const uint32_t pad = dataBytes & 1;
  uint8_t* p = header;
  if (m_type == SoundFileType::kAiff || m_type == SoundFileType::kAiffC) {
    const bool aiffc = m_type == SoundFileType::kAiffC;
    const uint32_t commSize = aiffc ? 24 : 18;
    // Counts everything after the first 8 bytes. Ten stereo 16-bit frames in AIFF give 4 + 8 + 18
    // + 16 + 40 = 86, for a file of 94 bytes.
    const uint32_t formSize = 4 + (aiffc ? 12 : 0) + 8 + commSize + 16 + dataBytes + pad;
    PutId(p, "FORM");
    PutBe32(p, formSize);
    PutId(p, aiffc ? "AIFC" : "AIFF");
    if (aiffc) {
      PutId(p, "FVER");
      PutBe32(p, 4);
      PutBe32(p, 0xA2805140u);  // the AIFF-C version 1 stamp
    }
    PutId(p, "COMM");
    PutBe32(p, commSize);
    PutBe16(p, m_channels);
    PutBe32(p, static_cast<uint32_t>(m_frames));
    PutBe16(p, bytes * 8);
    PutExtended(p, m_sampleRate);
    if (aiffc) {
      PutId(p, m_encoding == SampleEncoding::kFloat32   ? "fl32"
               : m_encoding == SampleEncoding::kFloat64 ? "fl64"
                                                        : "NONE");
      PutBe16(p, 0);  // an empty name, padded to even length
    }
    PutId(p, "SSND");
    // Covers the two fields below and the samples, but not the pad byte, which only the outer size
    // includes.
    PutBe32(p, 8 + dataBytes);
    PutBe32(p, 0);  // offset
    PutBe32(p, 0);  // block size
    return static_cast<size_t>(p - header);
  }
  const bool extensible = m_type == SoundFileType::kWavExtensible;
  const bool isFloat = IsFloat(m_encoding);
  // 16 bytes for plain PCM, 18 with an empty extension size for floats, 40 with the full
  // extension. The fields written below must add up to this figure.
  const uint32_t fmtSize = extensible ? 40 : (isFloat ? 18 : 16);
  const uint32_t factSize = isFloat ? 12 : 0;
  const uint32_t riffSize = 4 + 8 + fmtSize + factSize + 8 + dataBytes + pad;
  const uint16_t tag = isFloat ? kTagFloat : kTagPcm;
  PutId(p, "RIFF");
  PutLe32(p, riffSize);
  PutId(p, "WAVE");
  PutId(p, "fmt ");
  PutLe32(p, fmtSize);
  PutLe16(p, extensible ? kTagExtensible : tag);
  PutLe16(p, m_channels);
  PutLe32(p, m_sampleRate);
  PutLe32(p, m_sampleRate * frameBytes);
  PutLe16(p, frameBytes);
  PutLe16(p, bytes * 8);
  if (extensible) {
    PutLe16(p, 22);
    PutLe16(p, bytes * 8);                                          // valid bits
    // Mono is marked front centre and stereo front left and right; for more channels no positions
    // are assigned.
    PutLe32(p, m_channels == 1 ? 0x4 : m_channels == 2 ? 0x3 : 0);  // speakers
    PutLe16(p, tag);
    std::memcpy(p, kSubFormatTail, sizeof(kSubFormatTail));
    p += sizeof(kSubFormatTail);
  } else if (isFloat) {
    PutLe16(p, 0);
  }
  if (isFloat) {
    PutId(p, "fact");
    PutLe32(p, 4);
    PutLe32(p, static_cast<uint32_t>(m_frames));
  }
  PutId(p, "data");
  PutLe32(p, dataBytes);
  return static_cast<size_t>(p - header);
}

// Repeats after short writes and interrupted calls. Only the first failure is recorded, with EIO
// when write accepts nothing without giving a cause.
bool VSoundFileWriter::WriteAll(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (m_errno == 0) m_errno = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Common to both public writes. Samples pass through double, which holds any float exactly, and
// are converted a block at a time. After a failure it refuses further frames until the writer is
// opened anew.
template <typename T>
bool VSoundFileWriter::Write(const T* frames, uint64_t frameCount) {
  if (m_fd < 0 || m_errno != 0) return false;
  if (frameCount == 0) return true;
  if (frames == nullptr) {
    m_errno = EINVAL;
    return false;
  }
  const auto bytes = static_cast<uint32_t>(SampleEncodingBytes(m_encoding));
  const uint64_t frameBytes = static_cast<uint64_t>(bytes) * m_channels;
  uint8_t header[96];
  const uint64_t headerBytes = MakeHeader(header);
  // The chunk sizes are 32-bit: the whole file, padding included, must stay below 4 GB.
  const uint64_t room = (kMaxChunkedSize - headerBytes) / frameBytes;
  // Tested in two steps because m_frames + frameCount could wrap. For 16-bit stereo WAV the room
  // is (4294967295 - 44) / 4 = 1073741812 frames.
  if (frameCount > room || m_frames > room - frameCount) {
    m_errno = EFBIG;
    return false;
  }
  const bool big = m_type == SoundFileType::kAiff || m_type == SoundFileType::kAiffC;
  const uint64_t samples = frameCount * m_channels;
  uint8_t out[8192];
  const uint64_t chunkSamples = sizeof(out) / bytes;
  const uint64_t startFrames = m_frames;
  for (uint64_t done = 0; done < samples;) {
    const uint64_t count = std::min(chunkSamples, samples - done);
    uint8_t* p = out;
    for (uint64_t i = 0; i < count; ++i) {
      const double value = static_cast<double>(frames[done + i]);
      switch (m_encoding) {
        case SampleEncoding::kPcm8: {
          const int64_t v = Quantise(value, 128.0, INT8_MIN, INT8_MAX);
          *p++ = static_cast<uint8_t>(big ? v : v + 128);  // WAV's 8-bit samples are unsigned
          break;
        }
        case SampleEncoding::kPcm16: {
          // Converting a negative value to unsigned keeps its two's complement bits, and the Put
          // helpers take the low ones: -1 is stored as FF FF.
          const auto v = static_cast<uint32_t>(Quantise(value, 32768.0, INT16_MIN, INT16_MAX));
          big ? PutBe16(p, v) : PutLe16(p, v);
          break;
        }
        case SampleEncoding::kPcm24: {
          const auto v = static_cast<uint32_t>(Quantise(value, 8388608.0, -8388608, 8388607));
          if (big) {
            *p++ = static_cast<uint8_t>(v >> 16);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v);
          } else {
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
          }
          break;
        }
        case SampleEncoding::kPcm32: {
          const auto v = static_cast<uint32_t>(Quantise(value, 2147483648.0, INT32_MIN, INT32_MAX));
          big ? PutBe32(p, v) : PutLe32(p, v);
          break;
        }
        case SampleEncoding::kFloat32: {
          const float f = FromReal<float>(value);
          uint32_t v;
          std::memcpy(&v, &f, sizeof(v));
          big ? PutBe32(p, v) : PutLe32(p, v);
          break;
        }
        case SampleEncoding::kFloat64: {
          uint64_t v;
          // Doubles are stored bit for bit, without clipping, so infinities and NaN survive.
          std::memcpy(&v, &value, sizeof(v));
          if (big) {
            PutBe32(p, static_cast<uint32_t>(v >> 32));
            PutBe32(p, static_cast<uint32_t>(v));
          } else {
            PutLe32(p, static_cast<uint32_t>(v));
            PutLe32(p, static_cast<uint32_t>(v >> 32));
          }
          break;
        }
      }
    }
    if (!WriteAll(out, static_cast<size_t>(p - out))) return false;
    done += count;
    // Whole frames written so far count, so a failed write leaves a consistent header.
    m_frames = startFrames + done / m_channels;
  }
  return true;
}

bool VSoundFileWriter::WriteFloat(const float* frames, uint64_t frameCount) {
  return Write(frames, frameCount);
}

bool VSoundFileWriter::WriteDouble(const double* frames, uint64_t frameCount) {
  return Write(frames, frameCount);
}

bool VSoundFileWriter::Close() {
  // A second call, or one on a writer that was never opened, just repeats the recorded outcome.
  if (m_fd < 0) return m_errno == 0;
  const uint64_t dataBytes =
      m_frames * m_channels * static_cast<uint64_t>(SampleEncodingBytes(m_encoding));
  // The pad byte goes out at the current position, straight after the samples, and makes the data
  // chunk even as the header's outer size expects.
  if (m_errno == 0 && (dataBytes & 1) != 0) {
    const uint8_t zero = 0;
    WriteAll(&zero, 1);
  }
  if (m_errno == 0) {
    uint8_t header[96];
    const size_t size = MakeHeader(header);
    size_t done = 0;
    while (done < size) {
      // pwrite addresses the start of the file directly, so this needs the descriptor to have been
      // at offset 0 when it was handed in.
      const ssize_t n = ::pwrite(m_fd, header + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == ESPIPE) break;  // a pipe keeps the header it was given
      if (n <= 0) {
        m_errno = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  // Closing can report a delayed write error, which counts unless an earlier one is already
  // recorded. A descriptor that was not handed over stays open for its owner.
  if (m_closeDescriptor && ::close(m_fd) != 0 && m_errno == 0) m_errno = errno;
  m_fd = -1;
  m_closeDescriptor = false;
  return m_errno == 0;
}

}  // namespace VAudio
