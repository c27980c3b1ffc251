// WAV and AIFF files: the reader over hand-made files of every container and encoding, its
// refusals of malformed headers, the conversions of its reads, and the writer's files read
// back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "foundation/media/sound_file.h"

namespace VAudio {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Takes ints so that the tables can write 0x80 or 0xFF without a cast; each value is cut to its
// low eight bits.
Bytes B(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}
// The left side is taken by value and extended, so a chain of + builds a file from left to right
// without changing its named parts.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Copies exactly four characters, so an identifier must have at least four: the format chunk is
// written with its trailing space.
Bytes Id(const char* id) { return Bytes(id, id + 4); }
// Only the low 16 bits are kept, low byte first. The shift binds tighter than the mask, so the
// second byte is (v >> 8) & 0xFF.
Bytes Le16(uint32_t v) { return B({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF)}); }
// The low half goes first: 44100, which is 0xAC44, becomes 44 AC 00 00.
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
Bytes Be16(uint32_t v) { return B({static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)}); }
// Here the high half goes first, so 44100 becomes 00 00 AC 44.
Bytes Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// A chunk with its size (or the size given) and its pad byte.
Bytes WavChunk(const char* id, const Bytes& body, int64_t size = -1) {
  // A negative size means the body's own; any other value is written as it stands, so a test can
  // make the field lie. The parameter is 64 bits wide so that 0xFFFFFFF0 still counts as a given
  // size.
  Bytes b = Id(id) + Le32(size < 0 ? static_cast<uint32_t>(body.size()) : size) + body;
  // The pad byte is not counted in the size: a body of 3 bytes says 3 but takes 4, and a reader
  // has to step over the extra one to find the next chunk.
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}
Bytes AiffChunk(const char* id, const Bytes& body, int64_t size = -1) {
  // The same layout as a WAV chunk, but with the size high byte first.
  Bytes b = Id(id) + Be32(size < 0 ? static_cast<uint32_t>(body.size()) : size) + body;
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}
Bytes Riff(const Bytes& chunks) {
  // The outer size counts the four bytes of the form type and the chunks, not the eight bytes
  // before them.
  return Id("RIFF") + Le32(static_cast<uint32_t>(chunks.size() + 4)) + Id("WAVE") + chunks;
}
Bytes Form(const char* kind, const Bytes& chunks) {
  return Id("FORM") + Be32(static_cast<uint32_t>(chunks.size() + 4)) + Id(kind) + chunks;
}
// The body is the plain 16 bytes. The byte rate is derived from the arguments: 44100 frames of 4
// bytes give 176400.
Bytes Fmt(int tag, int channels, uint32_t rate, int blockAlign, int bits) {
  return WavChunk("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) +
                              Le16(blockAlign) + Le16(bits));
}
// The WAVE_FORMAT_EXTENSIBLE format chunk of a plain format tag.
Bytes FmtExtensible(int tag, int channels, uint32_t rate, int blockAlign, int bits, int validBits) {
  // The two bytes of the format tag followed by these 14 make up the 16-byte sub-format
  // identifier.
  const Bytes guidTail =
      B({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  // The 22 is the size of the extension that follows it: 2 bytes of valid bits, 4 of channel mask
  // and 16 of identifier. The whole body is 40 bytes.
  return WavChunk("fmt ", Le16(0xFFFE) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) +
                              Le16(blockAlign) + Le16(bits) + Le16(22) + Le16(validBits) + Le32(0) +
                              Le16(tag) + guidTail);
}
// AIFF stores its sample rate as a ten-byte extended float, high byte first. The whole number
// 44100 is visible in it as 0xAC44.
const Bytes kRate44100 = B({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
// The body is 2 + 4 + 2 + 10 = 18 bytes. The count is in frames, so a stereo file with four
// samples declares 2.
Bytes Comm(int channels, uint32_t frames, int bits, const Bytes& rate = kRate44100) {
  return AiffChunk("COMM", Be16(channels) + Be32(frames) + Be16(bits) + rate);
}
// AIFF-C adds the compression type and its name to the common chunk. The two zero bytes are an
// empty counted string and its pad, which brings the body to 24 bytes.
Bytes CommC(int channels, uint32_t frames, int bits, const char* compression) {
  return AiffChunk("COMM", Be16(channels) + Be32(frames) + Be16(bits) + kRate44100 +
                               Id(compression) + B({0, 0}));
}
// The data is preceded by an offset and a block size. The offset says how many bytes to skip
// before the first frame.
Bytes Ssnd(const Bytes& data, uint32_t offset = 0) {
  return AiffChunk("SSND", Be32(offset) + Be32(0) + data);
}

// The smallest step of a 16-bit and of a 24-bit sample when full scale is 1. The largest positive
// sample is one step below 1.
constexpr double kMin16 = 1.0 / 32768;
constexpr double kMin24 = 1.0 / 8388608;

// One file and what the reader must say of it. There is no frame count, because the number of
// samples has to equal frames times channels.
struct Fixture {
  const char* name;
  Bytes bytes;
  SoundFileType type;
  SampleEncoding encoding;
  uint16_t channels;
  double rate;
  std::vector<double> samples;  // every frame, interleaved
};

// The expected samples are exact in a double and are compared without a tolerance. WAV keeps 8-bit
// samples unsigned around 128, so 0xC0 is (192 - 128) / 128 = 0.5, while AIFF keeps them signed
// and writes 0.5 as 0x40.
std::vector<Fixture> Fixtures() {
  // Three samples, low byte first: 0x800000 is -1, 0x400000 is 0.5 and 0xFFFFFF is one step below
  // zero.
  const Bytes pcm24 = B({0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF});
  // Some entries have sizes that disagree with their data. In the RF64 file ds64 gives 4 bytes of
  // data, so two frames are read and the last two bytes are left alone. The AIFF file that
  // declares 1000 frames holds one after its offset. The WAV cut short claims 100 bytes but has 3,
  // which make one whole 16-bit frame; the odd byte is dropped.
  return {
      {"wav 8-bit unsigned",
       Riff(Fmt(1, 1, 8000, 1, 8) + WavChunk("data", B({0x00, 0x80, 0xC0, 0xFF}))),
       SoundFileType::kWav,
       SampleEncoding::kPcm8,
       1,
       8000,
       {-1.0, 0.0, 0.5, 127.0 / 128}},
      {"wav 16-bit stereo after an odd chunk",
       Riff(WavChunk("LIST", B({1, 2, 3})) + Fmt(1, 2, 44100, 4, 16) +
            WavChunk("data", B({0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0xFF, 0xFF}))),
       SoundFileType::kWav,
       SampleEncoding::kPcm16,
       2,
       44100,
       {-1.0, 1.0 - kMin16, 0.5, -kMin16}},
      {"wav 24-bit",
       Riff(Fmt(1, 1, 48000, 3, 24) + WavChunk("data", pcm24)),
       SoundFileType::kWav,
       SampleEncoding::kPcm24,
       1,
       48000,
       {-1.0, 0.5, -kMin24}},
      {"wav 32-bit",
       Riff(Fmt(1, 1, 48000, 4, 32) + WavChunk("data", B({0, 0, 0, 0x80, 0, 0, 0, 0x40}))),
       SoundFileType::kWav,
       SampleEncoding::kPcm32,
       1,
       48000,
       {-1.0, 0.5}},
      {"wav float 32",
       Riff(Fmt(3, 1, 96000, 4, 32) + WavChunk("data", B({0, 0, 0x80, 0x3E, 0, 0, 0x80, 0xBF}))),
       SoundFileType::kWav,
       SampleEncoding::kFloat32,
       1,
       96000,
       {0.25, -1.0}},
      {"wav float 64",
       Riff(Fmt(3, 1, 22050, 8, 64) + WavChunk("data", B({0, 0, 0, 0, 0, 0, 0xD0, 0x3F}))),
       SoundFileType::kWav,
       SampleEncoding::kFloat64,
       1,
       22050,
       {0.25}},
      {"wav extensible 20 bits in 24",
       Riff(FmtExtensible(1, 1, 44100, 3, 24, 20) + WavChunk("data", pcm24)),
       SoundFileType::kWavExtensible,
       SampleEncoding::kPcm24,
       1,
       44100,
       {-1.0, 0.5, -kMin24}},
      {"wav extensible float",
       Riff(FmtExtensible(3, 1, 44100, 4, 32, 32) + WavChunk("data", B({0, 0, 0x80, 0x3E}))),
       SoundFileType::kWavExtensible,
       SampleEncoding::kFloat32,
       1,
       44100,
       {0.25}},
      {"rf64 sized by ds64, not by what follows",
       Id("RF64") + Le32(0xFFFFFFFF) + Id("WAVE") +
           WavChunk("ds64", Le32(40) + Le32(0) + Le32(4) + Le32(0) + Le32(2) + Le32(0) + Le32(0)) +
           Fmt(1, 1, 8000, 2, 16) + Id("data") + Le32(0xFFFFFFFF) +
           B({0x00, 0x40, 0x00, 0xC0, 0x11, 0x22}),
       SoundFileType::kRf64,
       SampleEncoding::kPcm16,
       1,
       8000,
       {0.5, -0.5}},
      {"aiff 16-bit stereo after an odd chunk",
       Form("AIFF", AiffChunk("NAME", B({'a'})) + Comm(2, 2, 16) +
                        Ssnd(B({0x80, 0x00, 0x7F, 0xFF, 0x40, 0x00, 0xFF, 0xFF}))),
       SoundFileType::kAiff,
       SampleEncoding::kPcm16,
       2,
       44100,
       {-1.0, 1.0 - kMin16, 0.5, -kMin16}},
      {"aiff 8-bit signed",
       Form("AIFF", Comm(1, 4, 8) + Ssnd(B({0x80, 0x00, 0x40, 0x7F}))),
       SoundFileType::kAiff,
       SampleEncoding::kPcm8,
       1,
       44100,
       {-1.0, 0.0, 0.5, 127.0 / 128}},
      {"aiff 24-bit, sound data before the common chunk",
       Form("AIFF", Ssnd(B({0x80, 0, 0, 0x40, 0, 0})) + Comm(1, 2, 24)),
       SoundFileType::kAiff,
       SampleEncoding::kPcm24,
       1,
       44100,
       {-1.0, 0.5}},
      {"aiff 12-bit samples in two bytes",
       Form("AIFF", Comm(1, 1, 12) + Ssnd(B({0x40, 0x00}))),
       SoundFileType::kAiff,
       SampleEncoding::kPcm16,
       1,
       44100,
       {0.5}},
      {"aiff sound data at an offset, fewer frames than declared",
       Form("AIFF", Comm(1, 1000, 16) + Ssnd(B({0x11, 0x22, 0x40, 0x00}), 2)),
       SoundFileType::kAiff,
       SampleEncoding::kPcm16,
       1,
       44100,
       {0.5}},
      {"aiff-c sowt",
       Form("AIFC", CommC(1, 2, 16, "sowt") + Ssnd(B({0x00, 0x40, 0x00, 0xC0}))),
       SoundFileType::kAiffC,
       SampleEncoding::kPcm16,
       1,
       44100,
       {0.5, -0.5}},
      {"aiff-c NONE",
       Form("AIFC", CommC(1, 1, 32, "NONE") + Ssnd(B({0xC0, 0, 0, 0}))),
       SoundFileType::kAiffC,
       SampleEncoding::kPcm32,
       1,
       44100,
       {-0.5}},
      {"aiff-c fl32",
       Form("AIFC", CommC(1, 1, 32, "fl32") + Ssnd(B({0x3E, 0x80, 0, 0}))),
       SoundFileType::kAiffC,
       SampleEncoding::kFloat32,
       1,
       44100,
       {0.25}},
      {"aiff-c FL64",
       Form("AIFC", CommC(1, 1, 64, "FL64") + Ssnd(B({0x3F, 0xD0, 0, 0, 0, 0, 0, 0}))),
       SoundFileType::kAiffC,
       SampleEncoding::kFloat64,
       1,
       44100,
       {0.25}},
      {"wav cut short",
       Riff(Fmt(1, 1, 8000, 2, 16)) + Id("data") + Le32(100) + B({0x00, 0x40, 0x00}),
       SoundFileType::kWav,
       SampleEncoding::kPcm16,
       1,
       8000,
       {0.5}},
  };
}

TEST(SoundFileReader, ReadsEveryContainerAndEncoding) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    VSoundFileReader reader;
    ASSERT_TRUE(reader.OpenMemory(f.bytes.data(), f.bytes.size())) << reader.Error();
    const SoundFileInfo& info = reader.Info();
    EXPECT_EQ(info.type, f.type);
    EXPECT_EQ(info.encoding, f.encoding);
    EXPECT_EQ(info.channels, f.channels);
    EXPECT_EQ(info.sampleRate, f.rate);
    // This has to stop the test on a mismatch, because the buffer below is sized from the expected
    // samples.
    ASSERT_EQ(info.frames * info.channels, f.samples.size());
    // One extra element holding 99 stands guard behind the last sample.
    std::vector<double> read(f.samples.size() + 1, 99.0);
    // The request goes 5 frames past the end; the reader must deliver the frames that exist and
    // return their number.
    EXPECT_EQ(reader.ReadDouble(0, info.frames + 5, read.data()), info.frames);
    EXPECT_EQ(read.back(), 99.0);  // nothing past the last frame
    read.pop_back();
    EXPECT_EQ(read, f.samples);
  }
}

TEST(SoundFileReader, RefusesMalformedHeaders) {
  const Bytes data = WavChunk("data", B({0, 0}));
  Bytes unknownSubFormat = Riff(FmtExtensible(1, 1, 8000, 2, 16, 16) + data);
  // The offset is 12 bytes of RIFF header, 8 of chunk header and 26 into the body, where the tag
  // at 24 and 25 has just ended. Flipping a byte there leaves a valid tag under an identifier that
  // is not the usual one.
  unknownSubFormat[12 + 8 + 26] ^= 0xFF;  // in the identifier's fixed tail
  // Most entries are a readable file with a single fault, so the refusal can be laid to that
  // fault. The LIST chunk with size 0xFFFFFFF0 reaches far beyond the file, so the format chunk
  // behind it is never found. The AIFF-C file with an 18-byte common chunk has no room for a
  // compression type.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"RIFF of no WAVE", Id("RIFF") + Le32(4) + Id("AVI ") + Fmt(1, 1, 8000, 2, 16) + data},
      {"big-endian RIFX", Id("RIFX") + Le32(4) + Id("WAVE") + Fmt(1, 1, 8000, 2, 16) + data},
      {"no format chunk", Riff(data)},
      {"no data chunk", Riff(Fmt(1, 1, 8000, 2, 16))},
      {"short format chunk", Riff(WavChunk("fmt ", Le16(1) + Le16(1) + Le32(8000)) + data)},
      {"no channels", Riff(Fmt(1, 0, 8000, 2, 16) + data)},
      {"no sample rate", Riff(Fmt(1, 1, 0, 2, 16) + data)},
      {"ADPCM", Riff(Fmt(2, 1, 8000, 2, 16) + data)},
      {"24-bit float", Riff(Fmt(3, 1, 8000, 3, 24) + data)},
      {"40-bit PCM", Riff(Fmt(1, 1, 8000, 5, 40) + data)},
      {"extensible of an unknown sub-format", unknownSubFormat},
      {"extensible without its extension", Riff(Fmt(0xFFFE, 1, 8000, 2, 16) + data)},
      {"a huge chunk hides the format",
       Riff(WavChunk("LIST", B({1, 2}), 0xFFFFFFF0) + Fmt(1, 1, 8000, 2, 16) + data)},
      {"FORM of no AIFF", Form("8SVX", Comm(1, 1, 16) + Ssnd(B({0, 0})))},
      {"no common chunk", Form("AIFF", Ssnd(B({0, 0})))},
      {"zero sample rate",
       Form("AIFF", Comm(1, 1, 16, B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) + Ssnd(B({0, 0})))},
      {"negative sample rate",
       Form("AIFF",
            Comm(1, 1, 16, B({0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})) + Ssnd(B({0, 0})))},
      {"infinite sample rate",
       Form("AIFF", Comm(1, 1, 16, B({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})) + Ssnd(B({0, 0})))},
      {"zero bits", Form("AIFF", Comm(1, 1, 0) + Ssnd(B({0, 0})))},
      {"33 bits", Form("AIFF", Comm(1, 1, 33) + Ssnd(B({0, 0, 0, 0, 0})))},
      {"no channels in AIFF", Form("AIFF", Comm(0, 1, 16) + Ssnd(B({0, 0})))},
      {"u-law AIFF-C", Form("AIFC", CommC(1, 1, 16, "ulaw") + Ssnd(B({0, 0})))},
      {"AIFF-C common chunk of AIFF's size", Form("AIFC", Comm(1, 1, 16) + Ssnd(B({0, 0})))},
  };
  for (const auto& c : cases) {
    VSoundFileReader reader;
    // A refusal has to leave a message and a closed reader.
    EXPECT_FALSE(reader.OpenMemory(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_FALSE(reader.Error().empty()) << c.name;
    EXPECT_FALSE(reader.IsOpen()) << c.name;
    float sample = 0.0f;
    // Reading after a failed open is allowed and delivers no frames.
    EXPECT_EQ(reader.ReadFloat(0, 1, &sample), 0u) << c.name;
  }
}

TEST(SoundFileReader, ConvertsOnRead) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes floats;
  for (float v : {2.0f, -3.0f, nan, 0.5f}) {
    // The bits are copied into an integer and written by Le32, so the file is little-endian
    // whatever the order of the machine.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    floats = floats + Le32(bits);
  }
  const Bytes floatWav = Riff(Fmt(3, 1, 8000, 4, 32) + WavChunk("data", floats));
  const Bytes pcm8 = Riff(Fmt(1, 1, 8000, 1, 8) + WavChunk("data", B({0xC0, 0x00})));
  // The second sample is 0x8001, which is -32767. It was chosen one above the minimum so that a
  // wrong scale or a clip would show.
  const Bytes pcm16 = Riff(Fmt(1, 1, 8000, 2, 16) + WavChunk("data", B({0x00, 0x40, 0x01, 0x80})));
  // 0x1234FF as 16 bits must give 0x1234: the low byte is cut off, where rounding would give
  // 0x1235. As 32 bits the sample moves up by one byte to 0x1234FF00.
  const Bytes pcm24 =
      Riff(Fmt(1, 1, 8000, 3, 24) + WavChunk("data", B({0xFF, 0x34, 0x12, 0x00, 0x00, 0x80})));
  // The bytes are held by reference, so the files above must stay alive as long as this table.
  // Each case gives the same samples in three forms; as integers 0.5 is 16384 or 1 << 30.
  const struct {
    const char* name;
    const Bytes& bytes;
    std::vector<int16_t> int16;
    std::vector<int32_t> int32;
    std::vector<float> floats;
  } cases[] = {
      // Floats beyond full scale clip; NaN is silence as an integer.
      {"float",
       floatWav,
       {32767, -32768, 0, 16384},
       {INT32_MAX, INT32_MIN, 0, 1 << 30},
       {2.0f, -3.0f, nan, 0.5f}},
      {"8-bit", pcm8, {16384, -32768}, {1 << 30, INT32_MIN}, {0.5f, -1.0f}},
      {"16-bit in the high half",
       pcm16,
       {16384, -32767},
       {1 << 30, -32767 * 65536},
       {0.5f, -32767.0f / 32768}},
      {"24-bit keeps its high 16 bits",
       pcm24,
       {0x1234, -32768},
       {0x1234FF00, INT32_MIN},
       {static_cast<float>(0x1234FF / 8388608.0), -1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VSoundFileReader reader;
    ASSERT_TRUE(reader.OpenMemory(c.bytes.data(), c.bytes.size())) << reader.Error();
    // All these files are mono, so the number of samples is also the number of frames.
    const uint64_t n = c.int16.size();
    std::vector<int16_t> i16(n);
    std::vector<int32_t> i32(n);
    std::vector<float> f(n);
    EXPECT_EQ(reader.ReadInt16(0, n, i16.data()), n);
    EXPECT_EQ(reader.ReadInt32(0, n, i32.data()), n);
    EXPECT_EQ(reader.ReadFloat(0, n, f.data()), n);
    EXPECT_EQ(i16, c.int16);
    EXPECT_EQ(i32, c.int32);
    for (uint64_t i = 0; i < n; ++i) {
      // NaN is not equal to itself, so it needs its own check. It passes through a float read
      // unchanged in kind, although the integer reads turn it into 0.
      if (std::isnan(c.floats[i])) {
        EXPECT_TRUE(std::isnan(f[i]));
      } else {
        EXPECT_EQ(f[i], c.floats[i]) << i;
      }
    }
    // A read from a later frame starts there.
    int32_t last = 0;
    // Ten frames are asked for but only one is left, so a single integer is enough room.
    EXPECT_EQ(reader.ReadInt32(n - 1, 10, &last), 1u);
    EXPECT_EQ(last, c.int32.back());
    // Starting exactly at the end is not an error; it delivers nothing.
    EXPECT_EQ(reader.ReadInt32(n, 1, &last), 0u);
  }
}

// Each test writes into its own temporary folder, which is removed afterwards together with
// whatever a failed test left there.
class SoundFileWriting : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp changes these characters in place, so the name has to be an array.
    char pattern[] = "/tmp/velmorin_sound_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  fs::path m_dir;
};

TEST_F(SoundFileWriting, EveryKindReadsBackAsWritten) {
  const SoundFileType types[] = {SoundFileType::kWav, SoundFileType::kWavExtensible,
                                 SoundFileType::kAiff, SoundFileType::kAiffC};
  const SampleEncoding encodings[] = {SampleEncoding::kPcm8,    SampleEncoding::kPcm16,
                                      SampleEncoding::kPcm24,   SampleEncoding::kPcm32,
                                      SampleEncoding::kFloat32, SampleEncoding::kFloat64};
  // Steps of 1/128 are exact in every encoding; 1.5 and -1.5 clip in the integer ones. Three
  // channels of 8 bits give frames of an odd size, whose data chunk is padded.
  const std::vector<double> written = {-1.0, -0.5, 0.0,       0.25,      127.0 / 128,
                                       1.5,  -1.5, 3.0 / 128, -5.0 / 128};
  for (SoundFileType type : types) {
    for (SampleEncoding encoding : encodings) {
      const std::string path = (m_dir / ("f" + std::to_string(static_cast<int>(type)) +
                                         std::to_string(static_cast<int>(encoding))))
                                   .string();
      SCOPED_TRACE(path);
      VSoundFileWriter writer;
      const bool isFloat =
          encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
      if (type == SoundFileType::kAiff && isFloat) {
        // Plain AIFF has no float samples.
        EXPECT_FALSE(writer.Open(path.c_str(), type, encoding, 3, 22050));
        EXPECT_EQ(writer.ErrorNumber(), EINVAL);
        continue;
      }
      ASSERT_TRUE(writer.Open(path.c_str(), type, encoding, 3, 22050));
      // Counts are in frames, not samples. The first call writes three values and the second goes
      // on from the fourth, which shows that separate writes join without a gap.
      ASSERT_TRUE(writer.WriteDouble(written.data(), 1));
      ASSERT_TRUE(writer.WriteDouble(written.data() + 3, 2));
      ASSERT_TRUE(writer.Close());
      // With 8-bit samples the data is 3 * 3 = 9 bytes, so the file comes out even only if the pad
      // byte was written.
      EXPECT_EQ(fs::file_size(path) % 2, 0u);

      VSoundFileReader reader;
      ASSERT_TRUE(reader.Open(path.c_str())) << reader.Error();
      EXPECT_EQ(reader.Info().type, type);
      EXPECT_EQ(reader.Info().encoding, encoding);
      EXPECT_EQ(reader.Info().channels, 3);
      EXPECT_EQ(reader.Info().sampleRate, 22050.0);
      // The pad byte must not be taken for sound: the reader finds three frames in every encoding.
      ASSERT_EQ(reader.Info().frames, 3u);
      std::vector<double> read(9);
      EXPECT_EQ(reader.ReadDouble(0, 3, read.data()), 3u);
      const double bits = SampleEncodingBytes(encoding) * 8.0;
      for (size_t i = 0; i < written.size(); ++i) {
        // The largest integer sample is one step below 1: for 16 bits 1 - 2^-15, that is 32767 /
        // 32768, and for 8 bits 127 / 128. The bound of 1e9 for floats is wide enough to leave 1.5
        // and -1.5 as they are.
        const double largest = isFloat ? 1e9 : 1.0 - std::ldexp(1.0, 1 - static_cast<int>(bits));
        // In the integer encodings 1.5 must come back as that largest value and -1.5 as -1; the
        // other values come back unchanged.
        EXPECT_EQ(read[i], std::clamp(written[i], isFloat ? -1e9 : -1.0, largest)) << i;
      }
    }
  }
}

TEST_F(SoundFileWriting, WavHeaderIsTheCanonicalOne) {
  const std::string path = (m_dir / "canonical.wav").string();
  VSoundFileWriter writer;
  ASSERT_TRUE(writer.Open(path.c_str(), SoundFileType::kWav, SampleEncoding::kPcm16, 2, 44100));
  // One frame with its left and right samples interleaved. They become 0x4000 and 0xC000, stored
  // low byte first.
  const float frame[2] = {0.5f, -0.5f};
  ASSERT_TRUE(writer.WriteFloat(frame, 1));
  ASSERT_TRUE(writer.Close());
  // The expected file is 12 bytes of RIFF header, 24 of format chunk and 12 of data chunk, 48 in
  // all, with no other chunks.
  const Bytes expected =
      Riff(Fmt(1, 2, 44100, 4, 16) + WavChunk("data", B({0x00, 0x40, 0x00, 0xC0})));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The buffer is larger than the expected file, so surplus bytes at the end would show up as a
  // difference.
  Bytes actual(100);
  actual.resize(std::fread(actual.data(), 1, actual.size(), file));
  std::fclose(file);
  EXPECT_EQ(actual, expected);
}

TEST_F(SoundFileWriting, FailuresAreReported) {
  const std::string path = (m_dir / "x.wav").string();
  // One writer serves all the attempts below, so a refused open must leave it fit to be opened
  // again.
  VSoundFileWriter writer;
  // Formats that cannot be written.
  EXPECT_FALSE(writer.Open(path.c_str(), SoundFileType::kRf64, SampleEncoding::kPcm16, 1, 8000));
  EXPECT_EQ(writer.ErrorNumber(), EINVAL);
  EXPECT_FALSE(writer.Open(path.c_str(), SoundFileType::kWav, SampleEncoding::kPcm16, 0, 8000));
  EXPECT_FALSE(writer.Open(path.c_str(), SoundFileType::kWav, SampleEncoding::kPcm16, 1, 0));
  EXPECT_FALSE(writer.Open((m_dir / "no" / "x.wav").c_str(), SoundFileType::kWav,
                           SampleEncoding::kPcm16, 1, 8000));
  EXPECT_EQ(writer.ErrorNumber(), ENOENT);
  // A full disk.
  EXPECT_FALSE(writer.Open("/dev/full", SoundFileType::kWav, SampleEncoding::kPcm16, 1, 8000));
  EXPECT_EQ(writer.ErrorNumber(), ENOSPC);
  // More than the 32-bit sizes hold is refused before anything is written.
  ASSERT_TRUE(
      writer.Open(path.c_str(), SoundFileType::kWav, SampleEncoding::kFloat64, 65535, 8000));
  const double sample = 0.0;
  // The data would be 10000 * 65535 * 8 = 5242800000 bytes, more than the 4294967295 a 32-bit size
  // can hold. Only one sample exists behind the pointer, so the size must be checked before the
  // samples are touched.
  EXPECT_FALSE(writer.WriteDouble(&sample, 10000));
  EXPECT_EQ(writer.ErrorNumber(), EFBIG);
  // Close reports failure after a refused write, so a caller that checks only Close still learns
  // that the file is incomplete.
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(fs::file_size(path), 58u);  // the header alone: RIFF, fmt, fact and data
}

TEST_F(SoundFileWriting, APipeGetsTheStreamWithoutSizes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  VSoundFileWriter writer;
  // A pipe cannot be rewound, so the sizes in the header cannot be filled in after the samples.
  // Writing and closing must succeed all the same.
  ASSERT_TRUE(
      writer.OpenDescriptor(fds[1], true, SoundFileType::kWav, SampleEncoding::kPcm16, 1, 8000));
  const float samples[3] = {0.5f, 0.0f, -0.5f};
  ASSERT_TRUE(writer.WriteFloat(samples, 3));
  EXPECT_TRUE(writer.Close());
  Bytes got(200);
  // The 50 bytes fit in the pipe's own buffer, so the writer can finish before anything is read
  // and one thread is enough.
  got.resize(static_cast<size_t>(read(fds[0], got.data(), got.size())));
  close(fds[0]);
  // The header takes 44 bytes and three 16-bit samples take 6. Only the length is compared, not
  // the size fields.
  EXPECT_EQ(got.size(), 44u + 6u);
}

}  // namespace
}  // namespace VAudio
