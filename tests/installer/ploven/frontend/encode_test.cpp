// The encode road: PCM files in, Ploven streams out, decoded back and compared byte for byte;
// the readers' handling of odd and broken WAVE and AIFF files; skip, until and sector
// alignment; tags and seek points in the written stream.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/frontend/encode.h"
#include "installer/ploven/frontend/frontend_fixture.h"
#include "installer/ploven/frontend/pcm_files.h"
#include "installer/ploven/frontend/test_md5.h"

using namespace ploven::codec;

namespace ploven_test {
namespace {

enum class Kind { kTone, kNoise, kSilence };

Channels MakePcm(Kind kind, unsigned channels, size_t samples, unsigned bps) {
  switch (kind) {
    case Kind::kTone:
      return MakeSignal(channels, samples, bps);
    case Kind::kNoise:
      return FullScaleNoise(channels, samples, bps);
    default:
      return Silence(channels, samples);
  }
}

struct RoundTripCase {
  unsigned channels;
  unsigned bps;
  unsigned sample_rate;
  size_t samples;
  Kind kind;
  std::vector<std::string> extra;
};

const RoundTripCase kRoundTrips[] = {
    {1, 8, 44100, 1, Kind::kNoise, {}},
    {2, 16, 44100, 10007, Kind::kTone, {}},
    {2, 16, 44100, 3001, Kind::kTone, {"-m"}},
    {3, 24, 96000, 4609, Kind::kNoise, {}},
    {16, 16, 44100, 1500, Kind::kNoise, {}},
    {6, 24, 48000, 2000, Kind::kSilence, {}},
    {2, 16, 44100, 3001, Kind::kTone, {"--lax", "-b", "1001"}},
    {1, 24, 8000, 500, Kind::kNoise, {"--lax", "-b", "17"}},
    {5, 8, 22050, 777, Kind::kTone, {"-V"}},
    {9, 24, 44100, 1200, Kind::kTone, {"-V", "--lax", "-b", "333"}},
};

class LevelRoundTripTest : public FrontEndTest, public ::testing::WithParamInterface<int> {};

// Every compression level turns generated PCM into a stream that decodes to the same bytes,
// with the digest of the samples in STREAMINFO.
TEST_P(LevelRoundTripTest, DecodesToTheInputBytes) {
  const std::string level = "-" + std::to_string(GetParam());
  int n = 0;
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.channels << " channels, " << c.bps
                                    << " bits, " << c.samples << " samples");
    const std::string in = Path("in" + std::to_string(n) + ".wav");
    const std::string out = Path("out" + std::to_string(n) + ".ploven");
    const std::string back = Path("back" + std::to_string(n) + ".wav");
    ++n;
    const Channels pcm = MakePcm(c.kind, c.channels, c.samples, c.bps);
    const std::vector<uint8_t> wave = ExpectedWave(pcm, c.bps, c.sample_rate);
    WriteFileBytes(in, wave);
    std::vector<std::string> args = {"-s", level};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-o", out, in});
    ASSERT_EQ(Run(args), 0);
    const StreamInfoFields si = ReadStreamInfo(ReadFileBytes(out));
    EXPECT_EQ(si.channels, c.channels);
    EXPECT_EQ(si.bps, c.bps);
    EXPECT_EQ(si.sample_rate, c.sample_rate);
    EXPECT_EQ(si.total_samples, c.samples);
    EXPECT_EQ(si.md5, Md5(Md5Input(pcm, c.bps)));
    ASSERT_EQ(InstallerDecode(out, back), 0);
    EXPECT_TRUE(ReadFileBytes(back) == wave);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRoundTripTest, ::testing::Range(0, 9));

TEST_F(FrontEndTest, AiffAndRawInputsRoundTrip) {
  const Channels pcm = MakeSignal(2, 2345, 16);
  WriteFileBytes(Path("a.aiff"), ExpectedAiff(pcm, 16, 32000));
  ASSERT_EQ(Run({"-s", Path("a.aiff")}), 0);
  ASSERT_EQ(InstallerDecode(Path("a.ploven"), Path("a.wav")), 0);
  EXPECT_TRUE(ReadFileBytes(Path("a.wav")) == ExpectedWave(pcm, 16, 32000));

  struct RawCase {
    unsigned bps;
    bool big_endian, is_unsigned;
  };
  for (const RawCase& r : {RawCase{16, true, false}, RawCase{8, false, true},
                           RawCase{24, false, false}, RawCase{24, true, true}}) {
    SCOPED_TRACE(r.bps);
    const Channels raw_pcm = MakeSignal(3, 1111, r.bps);
    WriteFileBytes(Path("r.raw"), ExpectedRaw(raw_pcm, r.bps, r.big_endian, r.is_unsigned));
    ASSERT_EQ(Run({"-s", "-f", "--force-raw-format", r.big_endian ? "--endian=big" : "--endian=l",
                   r.is_unsigned ? "--sign=u" : "--sign=s", "--channels=3",
                   "--bps=" + std::to_string(r.bps), "--sample-rate=16000", Path("r.raw")}),
              0);
    ASSERT_EQ(InstallerDecode(Path("r.ploven"), Path("r.wav")), 0);
    EXPECT_TRUE(ReadFileBytes(Path("r.wav")) == ExpectedWave(raw_pcm, r.bps, 16000));
  }
}

TEST_F(FrontEndTest, RawInputNeedsItsLayoutAndAMisnamedWaveIsRaw) {
  WriteFileBytes(Path("x.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("x.wav")}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not a WAVE file; treating as a raw file"), std::string::npos) << err;
  EXPECT_NE(err.find("you must specify a value for --endian, --sign, --channels, --bps, and "
                     "--sample-rate"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Path("x.ploven")));
}

// The stream format's own limits: more than 16 channels or a rate above 18 bits are refused
// with a message that names them, and nothing is left behind.
TEST_F(FrontEndTest, InputsBeyondTheFormatAreRefusedClearly) {
  struct Case {
    unsigned channels, sample_rate;
    const char* message;
  };
  for (const Case& c : {Case{17, 44100, "has 17 channels; a Ploven stream holds at most 16"},
                        Case{32, 44100, "has 32 channels"},
                        Case{2, 384000,
                             "sample rate is 384000 Hz; a Ploven stream holds at most "
                             "262143 Hz"}}) {
    const Channels pcm = MakeSignal(c.channels, 100, 16);
    WriteFileBytes(Path("big.wav"), ExpectedWave(pcm, 16, c.sample_rate));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"--lax", Path("big.wav")}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(FileExists(Path("big.ploven")));
  }
}

struct BrokenInput {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<BrokenInput> BrokenInputs() {
  const Channels pcm = MakeSignal(2, 50, 16);
  const std::vector<uint8_t> data = WaveData(pcm, 16);
  std::vector<uint8_t> bad_align = FmtBody(2, 44100, 16);
  bad_align[12] = 3;
  std::vector<uint8_t> tag3 = FmtBody(2, 44100, 16);
  tag3[0] = 3;
  std::vector<uint8_t> negative_rate = CommBody(2, 50, 16, 44100);
  negative_rate[8] |= 0x80;
  std::vector<uint8_t> ssnd_block = SsndBody(pcm, 16);
  ssnd_block[7] = 1;
  std::vector<uint8_t> truncated = RiffWave({{"fmt ", FmtBody(2, 44100, 16)}});
  truncated.resize(20);
  std::vector<uint8_t> half_id = RiffWave({{"fmt ", FmtBody(2, 44100, 16)}});
  half_id.insert(half_id.end(), {'d', 'a'});
  std::vector<uint8_t> aiff_half_id = FormAiff({{"COMM", CommBody(2, 50, 16, 44100)}});
  aiff_half_id.push_back('S');
  return {
      {"short fmt", RiffWave({{"fmt ", std::vector<uint8_t>(14, 1)}}),
       "found non-standard 'fmt ' sub-chunk which has length = 14"},
      {"float", RiffWave({{"fmt ", tag3}, {"data", data}}), "unsupported compression type 3"},
      {"no channels", RiffWave({{"fmt ", FmtBody(0, 44100, 16)}}), "unsupported number channels 0"},
      {"33 channels", RiffWave({{"fmt ", FmtBody(33, 44100, 16)}}),
       "unsupported number channels 33"},
      {"rate 0", RiffWave({{"fmt ", FmtBody(2, 0, 16)}}), "unsupported sample rate 0"},
      {"12 bits", RiffWave({{"fmt ", FmtBody(2, 44100, 12)}}), "unsupported bits-per-sample 12"},
      {"alignment", RiffWave({{"fmt ", bad_align}}), "unsupported block alignment (3)"},
      {"data first", RiffWave({{"data", data}, {"fmt ", FmtBody(2, 44100, 16)}}),
       "got 'data' sub-chunk before 'fmt' sub-chunk"},
      {"cut header", truncated, "unexpected EOF"},
      {"half id", half_id, "unexpected EOF"},
      {"short COMM", FormAiff({{"COMM", std::vector<uint8_t>(10, 0)}}),
       "non-standard 'COMM' chunk has length = 10"},
      {"SSND first", FormAiff({{"SSND", SsndBody(pcm, 16)}, {"COMM", CommBody(2, 50, 16, 44100)}}),
       "got 'SSND' chunk before 'COMM' chunk"},
      {"negative rate", FormAiff({{"COMM", negative_rate}}), "invalid floating-point value"},
      {"block size", FormAiff({{"COMM", CommBody(2, 50, 16, 44100)}, {"SSND", ssnd_block}}),
       "block size is 1; must be 0"},
      {"SSND size", FormAiff({{"COMM", CommBody(2, 60, 16, 44100)}, {"SSND", SsndBody(pcm, 16)}}),
       "SSND chunk size inconsistent with sample frame count"},
      {"no SSND", FormAiff({{"COMM", CommBody(2, 50, 16, 44100)}}), "missing SSND chunk"},
      {"AIFF half id", aiff_half_id, "incomplete chunk identifier"},
  };
}

// Broken headers end with a message and result 1, never a crash, and leave no output.
TEST_F(FrontEndTest, BrokenHeadersFailCleanly) {
  for (const BrokenInput& b : BrokenInputs()) {
    SCOPED_TRACE(b.name);
    const bool aiff = b.bytes[0] == 'F';
    const std::string in = Path(aiff ? "b.aiff" : "b.wav");
    WriteFileBytes(in, b.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-f", in}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(b.message), std::string::npos) << err;
    EXPECT_FALSE(FileExists(Path("b.ploven")));
  }
}

TEST_F(FrontEndTest, WaveSubChunksOfOddSizesAreSkippedInPlace) {
  const Channels pcm = MakeSignal(1, 333, 8);  // odd data length: a pad byte follows
  struct Case {
    unsigned fmt_extra;
    bool warns_fmt;
  };
  for (const Case& c : {Case{2, false}, Case{4, true}}) {
    WriteFileBytes(Path("s.wav"), RiffWave({{"fmt ", FmtBody(1, 44100, 8, c.fmt_extra)},
                                            {"LIST", std::vector<uint8_t>(7, 'x')},
                                            {"data", WaveData(pcm, 8)},
                                            {"junk", {1, 2, 3}}}));
    testing::internal::CaptureStderr();
    ASSERT_EQ(Run({"--no-silent", "-f", Path("s.wav")}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("non-standard 'fmt '") != std::string::npos, c.warns_fmt) << err;
    EXPECT_NE(err.find("skipping unknown sub-chunk 'LIST'"), std::string::npos);
    EXPECT_NE(err.find("skipping unknown sub-chunk 'junk'"), std::string::npos);
    ASSERT_EQ(InstallerDecode(Path("s.ploven"), Path("s_back.wav")), 0);
    EXPECT_TRUE(ReadFileBytes(Path("s_back.wav")) == ExpectedWave(pcm, 8, 44100));
  }
}

// A data chunk that ends early (even inside a sample frame) encodes the frames that are there.
TEST_F(FrontEndTest, TruncatedDataEncodesWhatWasReadAndWarns) {
  const Channels pcm = MakeSignal(2, 1000, 16);
  std::vector<uint8_t> file =
      RiffWave({{"fmt ", FmtBody(2, 44100, 16)}, {"data", WaveData(pcm, 16)}});
  file.resize(44 + 600 * 4 + 3);
  WriteFileBytes(Path("t.wav"), file);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run({Path("t.wav")}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: unexpected EOF; expected 1000 samples, got 600 samples"),
            std::string::npos)
      << err;
  ASSERT_EQ(InstallerDecode(Path("t.ploven"), Path("t_back.wav")), 0);
  Channels first(2);
  for (int c = 0; c < 2; ++c) first[c].assign(pcm[c].begin(), pcm[c].begin() + 600);
  EXPECT_TRUE(ReadFileBytes(Path("t_back.wav")) == ExpectedWave(first, 16, 44100));
}

// Le32 of a value, for hand-made chunk headers.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A WAVE file with a lying header gives no audio: the run fails with a message that says why,
// and neither the input (even with --delete-input-file) nor an older output of the name is
// touched.
TEST_F(FrontEndTest, WaveThatGivesNoAudioFailsAndKeepsInputAndOldOutput) {
  const Channels pcm = MakeSignal(2, 500, 16);
  const std::vector<uint8_t> fmt = FmtBody(2, 44100, 16);
  const std::vector<uint8_t> data = WaveData(pcm, 16);
  auto with_raw_chunk = [&](const char* id, uint32_t claimed, const std::vector<uint8_t>& body,
                            bool data_after) {
    std::vector<uint8_t> file = RiffWave({{"fmt ", fmt}});
    file.insert(file.end(), id, id + 4);
    const std::vector<uint8_t> size = Le32(claimed);
    file.insert(file.end(), size.begin(), size.end());
    file.insert(file.end(), body.begin(), body.end());
    if (data_after) {
      const std::vector<uint8_t> tail = RiffWave({{"data", data}});
      file.insert(file.end(), tail.begin() + 12, tail.end());
    }
    return file;
  };
  // A 'fmt ' chunk that claims 0xFFFFFFFF bytes, with its 16 real bytes and data after them.
  std::vector<uint8_t> huge_fmt = {'R', 'I', 'F', 'F', 0,   0,   0,    0,    'W',  'A',
                                   'V', 'E', 'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0xFF};
  huge_fmt.insert(huge_fmt.end(), fmt.begin(), fmt.end());
  const std::vector<uint8_t> data_chunk = RiffWave({{"data", data}});
  huge_fmt.insert(huge_fmt.end(), data_chunk.begin() + 12, data_chunk.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"no data chunk", RiffWave({{"fmt ", fmt}, {"LIST", std::vector<uint8_t>(0xFF)}}),
       "ERROR: no 'data' sub-chunk found"},
      {"fmt length 0xFFFFFFFF", huge_fmt,
       "ERROR: the 'fmt ' sub-chunk of 4294967295 bytes runs past the end of the file"},
      {"chunk before data past the end", with_raw_chunk("big ", 0xFFFFFFF0u, {1, 2}, false),
       "ERROR: the 'big ' sub-chunk of 4294967280 bytes runs past the end of the file"},
      {"LIST of 0x7FFFFFF0 bytes before data",
       with_raw_chunk("LIST", 0x7FFFFFF0u, {'I', 'N', 'F', 'O'}, true),
       "ERROR: the 'LIST' sub-chunk of 2147483632 bytes runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path("e.wav"), c.bytes);
    WriteFileBytes(Path("e.ploven"), {'o', 'l', 'd'});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-f", "--delete-input-file", Path("e.wav")}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(ReadFileBytes(Path("e.wav")) == c.bytes);
    EXPECT_TRUE(ReadFileBytes(Path("e.ploven")) == std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"e.ploven", "e.wav"}));
  }
}

// An input whose data ends early is encoded as far as it goes, but it is not deleted: the
// output does not hold all of it.
TEST_F(FrontEndTest, InputCutShortIsNotDeleted) {
  const Channels pcm = MakeSignal(2, 1000, 16);
  std::vector<uint8_t> cut =
      RiffWave({{"fmt ", FmtBody(2, 44100, 16)}, {"data", WaveData(pcm, 16)}});
  cut.resize(44 + 600 * 4);
  std::vector<uint8_t> raw = WaveData(pcm, 16);
  raw.resize(raw.size() - 1);  // a partial last sample
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {"t.wav", cut, {}, "WARNING: unexpected EOF"},
      {"t.raw",
       raw,
       {"--endian=little", "--sign=signed", "--channels=2", "--bps=16", "--sample-rate=44100"},
       "WARNING: the input ends with 3 bytes of a partial sample, which are not encoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path(c.name), c.bytes);
    std::vector<std::string> args = {"-f", "--delete-input-file"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path(c.name));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING: not deleting the input"), std::string::npos) << err;
    EXPECT_TRUE(ReadFileBytes(Path(c.name)) == c.bytes);
    EXPECT_TRUE(FileExists(Path("t.ploven")));
  }
}

// A cue sheet whose INDEX lies at or past the end of the audio is refused; one inside it is
// stored.
TEST_F(FrontEndTest, CueSheetIndexPastTheEndOfTheAudioIsRefused) {
  WriteFileBytes(Path("c.wav"), ExpectedWave(MakeSignal(2, 44100, 16), 16, 44100));  // 1 s
  struct Case {
    const char* second_index;
    int result;
  };
  for (const Case& c : {Case{"00:00:50", 0}, Case{"00:01:00", 1}, Case{"00:05:00", 1}}) {
    SCOPED_TRACE(c.second_index);
    std::string sheet =
        "FILE \"c.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 ";
    sheet += c.second_index;
    sheet += "\n";
    WriteFileBytes(Path("c.cue"), std::vector<uint8_t>(sheet.begin(), sheet.end()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-f", "--cuesheet=" + Path("c.cue"), Path("c.wav")}), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("track 2 index 1 is at sample") != std::string::npos, c.result == 1) << err;
    EXPECT_EQ(FileExists(Path("c.ploven")), c.result == 0);
    std::filesystem::remove(Path("c.ploven"));
  }
}

TEST(EncodeReaders, SampleConversionOfEveryLayout) {
  int32_t a[4], b[4];
  int32_t* const out[2] = {a, b};
  const uint8_t eight[] = {0x00, 0xFF, 0x80, 0x7F};
  ploven::ConvertSamples(eight, out, 2, false, true, 2, 8);
  EXPECT_EQ(a[0], -128);
  EXPECT_EQ(b[0], 127);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(b[1], -1);
  const uint8_t twenty_four_le[] = {0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  ploven::ConvertSamples(twenty_four_le, out, 2, false, false, 1, 24);
  EXPECT_EQ(a[0], -8388607);
  EXPECT_EQ(a[1], 8388607);
  const uint8_t twenty_four_be_unsigned[] = {0x00, 0x00, 0x00, 0x80, 0x00, 0x01};
  ploven::ConvertSamples(twenty_four_be_unsigned, out, 2, true, true, 1, 24);
  EXPECT_EQ(a[0], -8388608);
  EXPECT_EQ(a[1], 1);
  const uint8_t sixteen_be[] = {0x80, 0x00, 0x12, 0x34};
  ploven::ConvertSamples(sixteen_be, out, 1, true, false, 2, 16);
  EXPECT_EQ(a[0], -32768);
  EXPECT_EQ(b[0], 0x1234);
}

TEST(EncodeReaders, ExtendedSampleRates) {
  uint32_t rate = 0;
  const uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(ploven::DecodeExtendedRate(r44100, &rate));
  EXPECT_EQ(rate, 44100u);
  const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ploven::DecodeExtendedRate(negative, &rate));
  const uint8_t too_big[10] = {0x40, 0x4F, 0x80, 0, 0, 0, 0, 0, 0, 0};  // 2^80
  EXPECT_FALSE(ploven::DecodeExtendedRate(too_big, &rate));
  // 2^32 + 44100 must not wrap around to a rate that looks valid.
  const uint8_t wide[10] = {0x40, 0x1F, 0x80, 0x00, 0xAC, 0x44, 0, 0, 0, 0};
  ASSERT_TRUE(ploven::DecodeExtendedRate(wide, &rate));
  EXPECT_EQ(rate, UINT32_MAX);
}

TEST_F(FrontEndTest, SkipAndUntilSelectTheEncodedSamples) {
  const Channels pcm = MakeSignal(2, 5000, 16);
  WriteFileBytes(Path("k.wav"), ExpectedWave(pcm, 16, 44100));
  ASSERT_EQ(Run({"-s", "--skip=100", "--until=-200", Path("k.wav")}), 0);
  ASSERT_EQ(InstallerDecode(Path("k.ploven"), Path("k_back.wav")), 0);
  Channels middle(2);
  for (int c = 0; c < 2; ++c) middle[c].assign(pcm[c].begin() + 100, pcm[c].end() - 200);
  EXPECT_TRUE(ReadFileBytes(Path("k_back.wav")) == ExpectedWave(middle, 16, 44100));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {Case{{"--skip=5000"}, "--skip more samples than in input"},
                        Case{{"--until=6000"}, "--until value is after end of input"},
                        Case{{"--skip=300", "--until=+0:00.001"}, ""},
                        Case{{"--skip=300", "--until=200"}, "--until value is before --skip point"},
                        Case{{"--until=-6000"}, "--until value is before beginning of input"}}) {
    std::vector<std::string> args = {"--no-silent", "-f"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Path("k.wav"));
    testing::internal::CaptureStderr();
    const int rc = Run(args);
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message == '\0') {
      EXPECT_EQ(rc, 0) << err;
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

// Raw samples of unknown length (a pipe) take the whole input, and refuse an until point.
TEST_F(FrontEndTest, RawInputOfUnknownLength) {
  const Channels pcm = MakeSignal(2, 3000, 16);
  std::vector<uint8_t> bytes = ExpectedRaw(pcm, 16, false, false);
  ploven::EncodeOptions options;
  options.channels = 2;
  options.bps = 16;
  options.sample_rate = 44100;
  options.blocksize = 4608;
  options.max_lpc_order = 8;
  options.min_residual_partition_order = options.max_residual_partition_order = 3;
  options.until_point.is_relative = true;
  options.num_requested_seek_points = 0;
  const std::string out = Path("p.ploven");
  FILE* in = fmemopen(bytes.data() + 12, bytes.size() - 12, "rb");
  ASSERT_NE(in, nullptr);
  ploven::g_verbosity = 1;
  ASSERT_EQ(ploven::EncodeRawFile(in, -1, "pipe", out.c_str(), bytes.data(), 12, options), 0);
  ASSERT_EQ(InstallerDecode(out, Path("p.wav")), 0);
  EXPECT_TRUE(ReadFileBytes(Path("p.wav")) == ExpectedWave(pcm, 16, 44100));

  options.until_point.is_relative = false;
  options.until_point.samples = 1000;
  in = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(in, nullptr);
  ploven::g_verbosity = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ploven::EncodeRawFile(in, -1, "pipe", out.c_str(), nullptr, 0, options), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "pipe: ERROR, cannot use --until when input length is unknown"),
            std::string::npos);
}

// Three stereo files of 1000 samples: 588 encoded and 412 carried; 412 + 1000 - 236 encoded
// and 236 carried; 236 + 1000 encoded and 528 zeros appended. A middle file too short to
// complete a sector passes everything on. Together the files hold the input.
TEST_F(FrontEndTest, SectorAlignmentCarriesSamplesAcrossFiles) {
  struct Case {
    size_t lengths[3];
    size_t encoded[3];
    const char* messages[3];
  };
  const Case cases[] = {
      {{1000, 1000, 1000},
       {588, 1176, 1764},
       {"part0.wav: INFO: sector alignment causing 412 samples to be carried over",
        "part1.wav: INFO: sector alignment causing 236 samples to be carried over",
        "part2.wav: INFO: sector alignment causing 528 zero samples to be appended"}},
      {{1000, 100, 1000},
       {588, 0, 1764},
       {"part0.wav: INFO: sector alignment causing 412 samples to be carried over",
        "part1.wav: INFO: sector alignment causing 512 samples to be carried over",
        "part2.wav: INFO: sector alignment causing 252 zero samples to be appended"}},
      {{588, 588, 588}, {588, 588, 588}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengths[1]);
    std::vector<Channels> parts;
    std::vector<std::string> args = {"--no-silent", "-f", "--sector-align"};
    for (int i = 0; i < 3; ++i) {
      parts.push_back(MakeSignal(2, c.lengths[i], 16, 10 + i));
      const std::string name = Path("part" + std::to_string(i) + ".wav");
      WriteFileBytes(name, ExpectedWave(parts.back(), 16, 44100));
      args.push_back(name);
    }
    testing::internal::CaptureStderr();
    ASSERT_EQ(Run(args), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << m << "\n" << err;
    if (*c.messages[2] == '\0') {
      EXPECT_EQ(err.find("sector alignment"), std::string::npos) << err;
    }
    Channels all(2);
    for (const Channels& p : parts) {
      for (int ch = 0; ch < 2; ++ch) all[ch].insert(all[ch].end(), p[ch].begin(), p[ch].end());
    }
    for (int ch = 0; ch < 2; ++ch) all[ch].resize(c.encoded[0] + c.encoded[1] + c.encoded[2], 0);
    std::vector<uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
      const std::string out = Path("part" + std::to_string(i) + ".ploven");
      EXPECT_EQ(ReadStreamInfo(ReadFileBytes(out)).total_samples, c.encoded[i]);
      ASSERT_EQ(InstallerDecode(out, Path("back.wav")), 0);
      const std::vector<uint8_t> wave = ReadFileBytes(Path("back.wav"));
      joined.insert(joined.end(), wave.begin() + 44, wave.end());
    }
    EXPECT_TRUE(joined == ExpectedRaw(all, 16, false, false));
  }
}

// Settings the encoder refuses are reported with the encoder's state and a hint; an output
// that cannot be created is reported with the reason before the encoder starts.
TEST_F(FrontEndTest, EncoderRefusalsAreReported) {
  WriteFileBytes(Path("in.wav"), ExpectedWave(MakeSignal(2, 3000, 16), 16, 44100));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool from_encoder;
  };
  const Case cases[] = {
      {{"-b", "1001"}, "Add --lax to the command-line", true},
      {{"--lax", "-l", "32", "-b", "16"},
       "PLOVEN__STREAM_ENCODER_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER",
       true},
      {{"-o", Path("missing/dir/out.ploven")},
       "ERROR: can't open output file " + std::string(Path("missing/dir/out.ploven")) +
           ": can't create a file in " + Path("missing/dir") + ": No such file or directory",
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-silent", "-f"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Path("in.wav"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("in.wav: ERROR initializing encoder") != std::string::npos, c.from_encoder)
        << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(FileExists(Path("in.ploven")));
  }
}

// A disk that fills up while the last bytes are written: the encode fails and leaves no
// partial file, even when the failure shows only when the file is closed; the output of the
// earlier run stays as it was.
TEST_F(FrontEndTest, OutputCutShortAtTheEndIsAFailure) {
  WriteFileBytes(Path("d.wav"), ExpectedWave(MakeSignal(2, 20000, 16), 16, 44100));
  ASSERT_EQ(Run({"-s", Path("d.wav")}), 0);
  const std::vector<uint8_t> good = ReadFileBytes(Path("d.ploven"));
  const size_t full = good.size();
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore = {}, old_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  for (size_t cut : {size_t{10}, full / 2}) {
    struct rlimit limit = old_limit;
    limit.rlim_cur = full - cut;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    const int rc = Run({"-s", "-f", Path("d.wav")});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1) << cut << err;
    EXPECT_TRUE(ReadFileBytes(Path("d.ploven")) == good) << cut;
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"d.ploven", "d.wav"})) << cut;
  }
  sigaction(SIGXFSZ, &old_action, nullptr);
}

TEST_F(FrontEndTest, OutputRulesExistingSameAndDeletedInput) {
  const Channels pcm = MakeSignal(1, 100, 16);
  WriteFileBytes(Path("o.wav"), ExpectedWave(pcm, 16, 44100));
  WriteFileBytes(Path("o.ploven"), {1, 2, 3});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("o.wav")}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("already exists, use -f to override"),
            std::string::npos);
  EXPECT_TRUE(ReadFileBytes(Path("o.ploven")) == std::vector<uint8_t>({1, 2, 3}));
  // The output named as the input would be truncated before it is read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"-f", "-o", Path("o.wav"), Path("o.wav")}), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ReadFileBytes(Path("o.wav")) == ExpectedWave(pcm, 16, 44100));
  EXPECT_EQ(Run({"-s", "-f", "--delete-input-file", Path("o.wav")}), 0);
  EXPECT_FALSE(FileExists(Path("o.wav")));
  EXPECT_GT(ReadFileBytes(Path("o.ploven")).size(), 3u);
}

TEST_F(FrontEndTest, TagsAndDefaultSeekPointsAreInTheStream) {
  const Channels pcm = MakeSignal(1, 25 * 8000, 16);
  WriteFileBytes(Path("m.wav"), ExpectedWave(pcm, 16, 8000));
  ASSERT_EQ(Run({"-s", "-T", "ARTIST=Zo\xC3\xAB \xF0\x9F\x8E\xB5", "-T", "A B=c", Path("m.wav")}),
            0);
  const std::vector<Block> blocks = ReadBlocks(ReadFileBytes(Path("m.ploven")));
  const Block* comments = FindBlock(blocks, 4);
  ASSERT_NE(comments, nullptr);
  EXPECT_EQ(VorbisComments(*comments),
            (std::vector<std::string>{"ARTIST=Zo\xC3\xAB \xF0\x9F\x8E\xB5", "A B=c"}));
  // One point every 10 seconds: 25 seconds give two, at samples 0 and 100000, each filled
  // in with the frame that holds it.
  const Block* table = FindBlock(blocks, 3);
  ASSERT_NE(table, nullptr);
  const std::vector<SeekPointFields> points = SeekPoints(*table);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].sample_number, 0u);
  EXPECT_EQ(points[0].stream_offset, 0u);
  EXPECT_EQ(points[1].sample_number, 100000u - 100000u % 4608u);
  EXPECT_GT(points[1].stream_offset, 0u);
  EXPECT_EQ(points[1].frame_samples, 4608u);
  EXPECT_EQ(FindBlock(blocks, 1)->body.size(), 4096u);  // padding
  ASSERT_EQ(InstallerDecode(Path("m.ploven"), Path("m_back.wav")), 0);
  EXPECT_TRUE(ReadFileBytes(Path("m_back.wav")) == ExpectedWave(pcm, 16, 8000));
}

TEST_F(FrontEndTest, EncodingToStandardOutputDecodes) {
  const Channels pcm = MakeSignal(2, 30000, 16);
  WriteFileBytes(Path("c.wav"), ExpectedWave(pcm, 16, 44100));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = Run({"-c", "-S", "X", "-S", "10x", Path("c.wav")});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(rc, 0) << err;
  EXPECT_NE(err.find("WARNING, cannot write back seekpoints when encoding to stdout"),
            std::string::npos);
  const std::vector<uint8_t> bytes(out.begin(), out.end());
  // Only the placeholder: the real points could not be filled in.
  const std::vector<Block> blocks = ReadBlocks(bytes);
  ASSERT_NE(FindBlock(blocks, 3), nullptr);
  EXPECT_EQ(SeekPoints(*FindBlock(blocks, 3)).size(), 1u);
  WriteFileBytes(Path("c.ploven"), bytes);
  ASSERT_EQ(InstallerDecode(Path("c.ploven"), Path("c_back.wav")), 0);
  EXPECT_TRUE(ReadFileBytes(Path("c_back.wav")) == ExpectedWave(pcm, 16, 44100));
}

TEST_F(FrontEndTest, EncodingLeavesTheLocaleAlone) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  WriteFileBytes(Path("l.wav"), ExpectedWave(MakeSignal(1, 10, 16), 16, 44100));
  ASSERT_EQ(Run({"-s", "--replay-gain", Path("l.wav")}), 0);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

}  // namespace
}  // namespace ploven_test
