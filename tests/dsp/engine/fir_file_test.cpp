/*
 * Builds WAV and raw float files byte by byte, writes them to a temporary file and checks what
 * FIRWavReader and FIRPcmReader make of them. The Put functions append little-endian fields,
 * Format and Pcm16 make chunk bodies, and Chunk and Riff wrap those with tags and sizes. Since
 * each layout is assembled by hand, a test can also break one field and expect Open to fail. The
 * fixture holds the path, so a test calls Write first and then opens Path() with a fresh reader.
 */
#include "dsp/engine/fir_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using VDSP::FIRPcmReader;
using VDSP::FIRWavReader;

// Copies exactly four characters, so a shorter tag must be padded by the caller, as "fmt " is with
// its blank.
void Put(Bytes& b, const char* text) { b.insert(b.end(), text, text + 4); }
// Low byte first; a negative value keeps its two's complement bits, so -16384 (0xC000) becomes
// 0x00, 0xC0.
void Put16(Bytes& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The bit pattern goes in unchanged, so the tests can compare floats read back with ==.
void PutFloat(Bytes& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(b, bits);
}

// The size field leaves out the pad byte: a body of 3 bytes is stored as size 3 but takes 8 + 3 +
// 1 = 12 bytes.
Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes b;
  Put(b, tag);
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

// Without extra the body has 16 bytes. An extra of 0 or more adds a two-byte zero field and that
// many zero bytes, so 0 gives 18 and 22 gives 40. An align of -1 derives the block size, 2
// channels of 16 bits giving 4; any value from 0 up is stored as it is, which lets a test write a
// wrong one.
Bytes Format(int32_t tag, int32_t channels, int32_t bits, int32_t align = -1, int extra = -1) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, 44100);
  Put32(b, 44100u * static_cast<uint32_t>(channels * bits / 8));
  Put16(b, align >= 0 ? align : channels * bits / 8);
  Put16(b, bits);
  if (extra >= 0) {
    Put16(b, 0);
    b.insert(b.end(), static_cast<size_t>(extra), 0);
  }
  return b;
}

// The RIFF size counts the WAVE tag and the chunks but not its own 8-byte header: a 16-byte format
// and 4 bytes of data give 4 + 24 + 12 = 40 in a file of 48 bytes.
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  Put(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  Put(b, "RIFF");
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Pcm16(const std::vector<int32_t>& samples) {
  Bytes b;
  for (int32_t s : samples) Put16(b, s);
  return b;
}

// The path carries the suite and test name, so two tests do not write over each other's file.
class FIRFileTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // A slash, which gtest puts into the names of parameterized tests, would be taken as a
    // directory separator in the path.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    m_path = std::filesystem::temp_directory_path() / ("velmorin_fir_" + name + ".bin");
  }
  void TearDown() override { std::filesystem::remove(m_path); }

  // Replaces the whole file, so a test can write several in turn. The stream closes on return,
  // before a reader opens the path.
  void Write(const Bytes& bytes) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::string Path() const { return m_path.string(); }

  std::filesystem::path m_path;
};

// This reader's Read takes a number of floats but answers bytes: 300 are asked for, the file has
// 250, and the result is 250 * 4 = 1000.
TEST_F(FIRFileTest, PcmReaderCountsBytesAndReadsFloats) {
  Bytes bytes;
  for (int i = 0; i < 250; ++i) PutFloat(bytes, 0.25f * static_cast<float>(i) - 3.0f);
  Write(bytes);
  FIRPcmReader reader;
  ASSERT_TRUE(reader.Open(Path().c_str()));
  EXPECT_EQ(reader.GetByteCount(), 1000);
  std::vector<float> samples(300, 7.0f);
  EXPECT_EQ(reader.Read(samples.data(), 300), 1000);  // short at the end of the file
  EXPECT_EQ(samples[0], -3.0f);
  EXPECT_EQ(samples[249], 0.25f * 249.0f - 3.0f);
  EXPECT_EQ(samples[250], 7.0f);  // what could not be read keeps its value

  // A size that is no multiple of 4 does not make Open fail; the count is still in bytes.
  Write(Bytes{1, 2, 3});
  FIRPcmReader shortFile;
  ASSERT_TRUE(shortFile.Open(Path().c_str()));
  EXPECT_EQ(shortFile.GetByteCount(), 3);

  FIRPcmReader missing;
  EXPECT_FALSE(missing.Open((Path() + ".absent").c_str()));
  EXPECT_EQ(missing.GetByteCount(), 0);
  EXPECT_EQ(missing.Read(samples.data(), 4), 0);
}

// Unlike the PCM reader, Read answers the number of samples here, while GetDataSize stays in
// bytes. 16-bit values are divided by 32768, so 16384 gives 0.5 and 32767 stays just below 1.
TEST_F(FIRFileTest, WavReaderReadsSixteenBitFloatAndStereoSamples) {
  Write(Riff({Chunk("fmt ", Format(1, 1, 16)), Chunk("data", Pcm16({0, 16384, -32768, 32767}))}));
  FIRWavReader mono;
  ASSERT_TRUE(mono.Open(Path().c_str()));
  EXPECT_EQ(mono.GetBlockAlign(), 2);
  EXPECT_EQ(mono.GetDataSize(), 8);
  float s[4];
  EXPECT_EQ(mono.Read(s, 4), 4);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.5f);
  EXPECT_EQ(s[2], -1.0f);
  EXPECT_FLOAT_EQ(s[3], 32767.0f / 32768.0f);

  // Format tag 3 marks float samples, which come through unscaled and unclipped, as -2.5 shows.
  Bytes floats;
  for (float f : {0.1f, -2.5f, 1e-7f}) PutFloat(floats, f);
  Write(Riff({Chunk("fmt ", Format(3, 1, 32)), Chunk("data", floats)}));
  FIRWavReader floatFile;
  ASSERT_TRUE(floatFile.Open(Path().c_str()));
  float f[3];
  EXPECT_EQ(floatFile.Read(f, 3), 3);
  EXPECT_EQ(f[0], 0.1f);
  EXPECT_EQ(f[1], -2.5f);
  EXPECT_EQ(f[2], 1e-7f);

  // 32-bit integers are scaled to -1..1, not taken as floats.
  Bytes ints;
  // Divided by 2^31, 0x40000000 gives 0.5; the same bits taken as a float would be 2.0.
  for (uint32_t v : {0x40000000u, 0xC0000000u, 0x80000000u}) Put32(ints, v);
  Write(Riff({Chunk("fmt ", Format(1, 1, 32)), Chunk("data", ints)}));
  FIRWavReader intFile;
  ASSERT_TRUE(intFile.Open(Path().c_str()));
  EXPECT_EQ(intFile.Read(f, 3), 3);
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[1], -0.5f);
  EXPECT_EQ(f[2], -1.0f);

  // Read counts single values, not frames: 8 bytes with a block size of 4 are 2 frames, yet 4
  // interleaved values are returned.
  Write(Riff({Chunk("fmt ", Format(1, 2, 16)), Chunk("data", Pcm16({100, -100, 200, -200}))}));
  FIRWavReader stereo;
  ASSERT_TRUE(stereo.Open(Path().c_str()));
  EXPECT_EQ(stereo.GetDataSize() / stereo.GetBlockAlign(), 2);
  EXPECT_EQ(stereo.Read(s, 4), 4);
  EXPECT_EQ(s[0], 100.0f / 32768.0f);
  EXPECT_EQ(s[1], -100.0f / 32768.0f);
  EXPECT_EQ(s[3], -200.0f / 32768.0f);
}

// If the pad byte after the 3-byte LIST body were not skipped, the search for the data tag would
// start one byte early. The format chunk here has 18 bytes, the other accepted size.
TEST_F(FIRFileTest, WavReaderSkipsOtherChunksWithTheirPadByte) {
  Write(Riff({Chunk("fmt ", Format(1, 1, 16, -1, 0)), Chunk("LIST", Bytes{1, 2, 3}),
              Chunk("data", Pcm16({-16384})), Chunk("junk", Pcm16({1234, 5678}))}));
  FIRWavReader reader;
  ASSERT_TRUE(reader.Open(Path().c_str()));
  float s[3] = {9.0f, 9.0f, 9.0f};
  // Reading stops at the end of the data chunk: the chunk after it is not sample data.
  EXPECT_EQ(reader.Read(s, 3), 1);
  EXPECT_EQ(s[0], -0.5f);
  EXPECT_EQ(s[1], 9.0f);
}

// Every file here must be refused, never opened with a layout the caller would divide by or
// read past.
TEST_F(FIRFileTest, WavReaderRefusesBrokenFiles) {
  const Bytes data = Chunk("data", Pcm16({1, 2}));
  Bytes cut = Riff({Chunk("fmt ", Format(1, 1, 16)), data});
  // Leaves 28 of 48 bytes, which ends the file 8 bytes into the format body.
  cut.resize(cut.size() - 20);
  Bytes longData = Riff({Chunk("fmt ", Format(1, 1, 16)), data});
  // The low byte of the data size lies 8 bytes before the end, ahead of the 4 sample bytes.
  longData[longData.size() - 8] = 0xFF;  // the data chunk claims 255 bytes, the file has 4
  Bytes wrongRiff = Riff({Chunk("fmt ", Format(1, 1, 16)), data});
  wrongRiff[0] = 'X';
  Bytes wrongWave = Riff({Chunk("fmt ", Format(1, 1, 16)), data});
  // Byte 8 is the first after the RIFF tag and size, where the WAVE tag starts.
  wrongWave[8] = 'X';
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"fmt chunk of 40 bytes", Riff({Chunk("fmt ", Format(1, 1, 16, -1, 22)), data})},
      {"fmt chunk of 14 bytes", Riff({Chunk("fmt ", Bytes(14, 1)), data})},
      {"data before fmt", Riff({data, Chunk("fmt ", Format(1, 1, 16))})},
      {"no fmt at all", Riff({data})},
      {"block alignment 0", Riff({Chunk("fmt ", Format(1, 1, 16, 0)), data})},
      {"block alignment below a sample", Riff({Chunk("fmt ", Format(3, 1, 32, 2)), data})},
      {"8-bit samples", Riff({Chunk("fmt ", Format(1, 1, 8)), data})},
      {"24-bit samples", Riff({Chunk("fmt ", Format(1, 1, 24)), data})},
      {"16-bit float samples", Riff({Chunk("fmt ", Format(3, 1, 16)), data})},
      {"unknown format tag", Riff({Chunk("fmt ", Format(2, 1, 16)), data})},
      {"no data chunk", Riff({Chunk("fmt ", Format(1, 1, 16))})},
      {"cut inside its chunks", cut},
      {"data longer than the file", longData},
      {"wrong RIFF tag", wrongRiff},
      {"wrong WAVE tag", wrongWave},
      {"empty file", Bytes{}},
  };
  // A refused file must also leave the reader empty: size 0, nothing read and the caller's buffer
  // unchanged.
  for (const Case& c : cases) {
    Write(c.file);
    FIRWavReader reader;
    EXPECT_FALSE(reader.Open(Path().c_str())) << c.name;
    EXPECT_EQ(reader.GetDataSize(), 0) << c.name;
    float s[2] = {3.0f, 3.0f};
    EXPECT_EQ(reader.Read(s, 2), 0) << c.name;
    EXPECT_EQ(s[0], 3.0f) << c.name;
  }
  FIRWavReader missing;
  EXPECT_FALSE(missing.Open((Path() + ".absent").c_str()));
}

}  // namespace
