// The front end's small helpers: file facts, text conversion, skip/until and cue values,
// the tag option, output naming and the extended-float sample rate of AIFF headers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/decoder/pcm_format.h"
#include "installer/ploven/frontend/frontend.h"
#include "installer/ploven/frontend/test_md5.h"

using namespace ploven::codec;

namespace {

using namespace ploven;

// mkdtemp fills in the X characters in place, so the pattern must be a writable array. Each call
// makes a new directory, which lets tests reuse simple file names without clashing.
std::string TempDir() {
  char pattern[] = "/tmp/ploven_utils_XXXXXX";
  const char* dir = mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  return dir;
}

// A slash anywhere decides the split; backslashes count only in a path without one, which is why
// the second case keeps its backslash.
TEST(FileUtils, BaseNameTakesTextAfterLastSlashElseBackslash) {
  EXPECT_STREQ(FileBaseName("C:\\data\\take.ploven"), "take.ploven");
  EXPECT_STREQ(FileBaseName("a/b\\c"), "b\\c");
  EXPECT_STREQ(FileBaseName("dir/sub/x.ploven"), "x.ploven");
  EXPECT_STREQ(FileBaseName("plain"), "plain");
}

// The two results let a caller tell a missing file from an empty one.
TEST(FileUtils, SizeOfMissingFileIsMinusOneAndOfEmptyFileZero) {
  const std::string dir = TempDir();
  EXPECT_EQ(FileSize((dir + "/missing").c_str()), -1);
  const std::string empty = dir + "/empty";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  EXPECT_EQ(FileSize(empty.c_str()), 0);
}

TEST(FileUtils, CopyAttributesCarriesModeAndTimes) {
  const std::string dir = TempDir();
  const std::string src = dir + "/src", dst = dir + "/dst";
  std::fclose(std::fopen(src.c_str(), "wb"));
  std::fclose(std::fopen(dst.c_str(), "wb"));
  // Entry 0 is the access time and entry 1 the modification time; they differ so that a swapped
  // copy would fail below.
  struct timespec times[2] = {{1000000, 0}, {2000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_EQ(chmod(src.c_str(), 0444), 0);
  FileCopyAttributes(src.c_str(), dst.c_str());
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000);
  // Even with false as its argument the call adds write permission, for the owner alone: 0444
  // becomes 0644.
  EXPECT_TRUE(FileSetWritable(dst.c_str(), false));
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileUtils, LocalToUtf8KeepsValidUtf8AndRefusesEmptyOrMalformedText) {
  char* out = nullptr;
  ASSERT_EQ(LocalToUtf8("ARTIST=\xC3\xA4", &out), 0);
  EXPECT_STREQ(out, "ARTIST=\xC3\xA4");
  std::free(out);
  // out still holds the freed pointer here, so the null check shows that a refused call clears it.
  EXPECT_EQ(LocalToUtf8("", &out), -1);
  EXPECT_EQ(out, nullptr);
  // E4 opens a three-byte sequence but a space follows it; in the next case E2 82 lacks its third
  // byte.
  EXPECT_EQ(LocalToUtf8("bad \xE4 byte", &out), -1);
  EXPECT_EQ(LocalToUtf8("cut \xE2\x82", &out), -1);
}

// One row of the parser table. samples is compared only when is_samples is true, seconds only when
// it is false, and neither when ok is false.
struct SkipCase {
  const char* text;
  bool ok;
  bool relative;
  bool is_samples;
  int64_t samples;
  double seconds;
};

// A sign makes the value relative, even for -0, and a colon makes it a time: 1:30.5 is 60 + 30.5 =
// 90.5 seconds, and 2: is 120. A fraction without a colon is refused, and so is a time with
// nothing before the colon.
TEST(SkipUntil, ParsesCountsTimesAndSigns) {
  const SkipCase cases[] = {
      {"90", true, false, true, 90, 0},
      {"-0", true, true, true, 0, 0},
      {"+100", true, true, true, 100, 0},
      {"-2000", true, true, true, -2000, 0},
      {"1:30.5", true, false, false, 0, 90.5},
      {"-0:01", true, true, false, 0, -1.0},
      {"2:", true, false, false, 0, 120.0},
      {"1.5", false, false, false, 0, 0},
      {"", false, false, false, 0, 0},
      {"1:2.3.4", false, false, false, 0, 0},
      {":30", false, false, false, 0, 0},
      {"12a", false, false, false, 0, 0},
      {"99999999999999999999", false, false, false, 0, 0},  // beyond 63 bits
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.text);
    SkipUntilSpec spec;
    ASSERT_EQ(ParseSkipUntil(c.text, &spec), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(spec.is_relative, c.relative);
    EXPECT_EQ(spec.value_is_samples, c.is_samples);
    if (c.is_samples) {
      EXPECT_EQ(spec.samples, c.samples);
    } else {
      EXPECT_DOUBLE_EQ(spec.seconds, c.seconds);
    }
  }
  // Null text is accepted and leaves an absolute position of zero.
  SkipUntilSpec none;
  EXPECT_TRUE(ParseSkipUntil(nullptr, &none));
  EXPECT_FALSE(none.is_relative);
  EXPECT_EQ(none.samples, 0);
}

// 90.5 s at 44100 Hz is exactly 3991050 samples. The second value comes to -0.441 samples, which
// must give 0, where rounding down would give -1.
TEST(SkipUntil, TimeBecomesSamplesTruncatedTowardZero) {
  SkipUntilSpec spec;
  ASSERT_TRUE(ParseSkipUntil("1:30.5", &spec));
  SkipUntilToSamples(&spec, 44100);
  EXPECT_TRUE(spec.value_is_samples);
  EXPECT_EQ(spec.samples, 3991050);
  ASSERT_TRUE(ParseSkipUntil("-0:00.00001", &spec));
  SkipUntilToSamples(&spec, 44100);
  EXPECT_EQ(spec.samples, 0);
}

// Either side of the dash may be left out, but a point that is given needs both track and index,
// so a bare 2 is refused. Rows that must fail list only the text and leave the other members at
// their defaults, which are not compared.
TEST(CueRange, ParsesTrackIndexPairs) {
  struct Case {
    const char* text;
    bool ok = false, has_start = false, has_end = false;
    unsigned st = 0, si = 0, et = 0, ei = 0;
  } cases[] = {
      {"1.1-2.1", true, true, true, 1, 1, 2, 1},
      {"3.0", true, true, false, 3, 0, 0, 0},
      {"-5.1", true, false, true, 0, 0, 5, 1},
      {"1.1-", true, true, false, 1, 1, 0, 0},
      {"2"},
      {"2.-3.1"},
      {"1.1-x"},
      {".1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CueRangeSpec spec;
    ASSERT_EQ(ParseCueRange(c.text, &spec), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(spec.has_start_point, c.has_start);
    EXPECT_EQ(spec.has_end_point, c.has_end);
    if (c.has_start) {
      EXPECT_EQ(spec.start_track, c.st);
      EXPECT_EQ(spec.start_index, c.si);
    }
    if (c.has_end) {
      EXPECT_EQ(spec.end_track, c.et);
      EXPECT_EQ(spec.end_index, c.ei);
    }
  }
}

TEST(CueRange, ResolvesAgainstCuePoints) {
  // Points 1.0 at 0, 1.1 at 150 and 2.1 at 30000 (track 2 starts at 29000, index 1 +1000).
  StreamMetadata::CueSheetIndex track1[] = {{0, 0}, {150, 1}};
  StreamMetadata::CueSheetIndex track2[] = {{1000, 1}};
  // The sheet only points at these local arrays, so they must outlive it and it must not go to
  // MetadataObject::Delete.
  StreamMetadata::CueSheetTrack tracks[2] = {};
  tracks[0].offset = 0;
  tracks[0].number = 1;
  tracks[0].num_indices = 2;
  tracks[0].indices = track1;
  tracks[1].offset = 29000;
  tracks[1].number = 2;
  tracks[1].num_indices = 1;
  tracks[1].indices = track2;
  StreamMetadata sheet{};
  sheet.type = PLOVEN__METADATA_TYPE_CUESHEET;
  sheet.data.cue_sheet.num_tracks = 2;
  sheet.data.cue_sheet.tracks = tracks;

  // A start that names no point falls back to the one before it: 2.0 sorts between 1.1 and 2.1 and
  // gives 150, and 3.1 gives 30000. An end past the last point, such as 9.9, gives the total of
  // 100000, as an open end does.
  struct Case {
    const char* text;
    int64_t skip, until;
  } cases[] = {{"1.1-2.1", 150, 30000}, {"3.1", 30000, 100000}, {"-1.1", 0, 150},
               {"1.0", 0, 100000},      {"2.0", 150, 100000},   {"1.1-9.9", 150, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CueRangeSpec spec;
    ASSERT_TRUE(ParseCueRange(c.text, &spec));
    SkipUntilSpec skip, until;
    CueRangeToSamples(spec, sheet, 100000, &skip, &until);
    EXPECT_EQ(skip.samples, c.skip);
    EXPECT_EQ(until.samples, c.until);
    EXPECT_FALSE(skip.is_relative);
    EXPECT_FALSE(until.is_relative);
  }
}

// An empty field name and a space in a name are accepted; a tilde and bytes beyond ASCII are not.
// The final count shows that refused entries leave the block unchanged.
TEST(TagOption, AddsEntriesAndNamesTheViolation) {
  StreamMetadata* block = MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
  ASSERT_NE(block, nullptr);
  const char* violation = nullptr;
  EXPECT_TRUE(AddTagOption(block, "ARTIST=x", &violation));
  EXPECT_TRUE(AddTagOption(block, "=x", &violation));
  EXPECT_TRUE(AddTagOption(block, "A B=x", &violation));
  ASSERT_EQ(block->data.vorbis_comment.num_comments, 3u);
  const auto& first = block->data.vorbis_comment.comments[0];
  // The entry is compared through its stored length, so the check does not depend on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first.entry), first.length), "ARTIST=x");
  EXPECT_FALSE(AddTagOption(block, "ARTIST", &violation));
  EXPECT_STREQ(violation, "field contains no '=' character");
  EXPECT_FALSE(AddTagOption(block, "AR~IST=x", &violation));
  EXPECT_STREQ(violation, "field name contains invalid character");
  EXPECT_FALSE(AddTagOption(block, "T\xC3\xA4=x", &violation));
  EXPECT_STREQ(violation, "field name contains invalid character");
  EXPECT_EQ(block->data.vorbis_comment.num_comments, 3u);
  MetadataObject::Delete(block);
}

// The result is the full source length, so a value not below the buffer size means the text was
// cut: 6 against 4 leaves three characters and the terminator. With size 0 nothing is written, and
// the earlier text stays.
TEST(BoundedCopy, CutsAndAlwaysTerminates) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(BoundedCopy(buffer, "abcdef", sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(BoundedCopy(buffer, "ab", sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(BoundedCopy(buffer, "zz", 0), 2u);
  EXPECT_STREQ(buffer, "ab");
}

// Sets up and releases the global g_options around each test, because the tests change it and must
// not see each other's settings.
class OutputNameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitOptions()); }
  void TearDown() override { FreeOptions(); }
};

// When the new name would equal the input, _new keeps the output off the input file; the
// comparison is case-sensitive, so SONG.WAV becomes SONG.wav. The last dot counts even inside a
// folder name, and a lone dash stays as it is.
TEST_F(OutputNameTest, ReplacesTheLastSuffix) {
  struct Case {
    const char* input;
    const char* suffix;
    const char* expected;
  } cases[] = {{"a.ploven", ".wav", "a.wav"},        {"song.wav", ".wav", "song_new.wav"},
               {"my.folder/song", ".wav", "my.wav"}, {"noext", ".aiff", "noext.aiff"},
               {"SONG.WAV", ".wav", "SONG.wav"},     {"-", ".wav", "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_STREQ(MakeOutputName(c.input, c.suffix), c.expected);
  }
}

TEST_F(OutputNameTest, PrefixForcedNameAndLength) {
  g_options.output_prefix = "out/";
  EXPECT_STREQ(MakeOutputName("a.ploven", ".wav"), "out/a.wav");
  // Prefix and suffix add 4 characters each, making 4098, which is too long; without the prefix
  // this name would fit.
  const std::string long_name(4090, 'n');
  EXPECT_EQ(MakeOutputName(long_name.c_str(), ".wav"), nullptr);
  g_options.output_prefix = nullptr;
  // 4091 characters and ".wav" fill 4095 bytes and the terminator: the largest name.
  EXPECT_NE(MakeOutputName(std::string(4091, 'n').c_str(), ".wav"), nullptr);
  EXPECT_EQ(MakeOutputName(std::string(4092, 'n').c_str(), ".wav"), nullptr);
  g_options.cmdline_forced_outfilename = "forced.name";
  EXPECT_STREQ(MakeOutputName("a.ploven", ".wav"), "forced.name");
  // Cleared first, so that the dash below comes from the stdout flag alone.
  g_options.cmdline_forced_outfilename = nullptr;
  g_options.force_to_stdout = true;
  EXPECT_STREQ(MakeOutputName("a.ploven", ".wav"), "-");
}

// The flags are never reset between checks, so each step also shows precedence: raw wins over
// AIFF, and analysis over raw. The encoded name ignores them all.
TEST_F(OutputNameTest, DecodedSuffixFollowsTheMode) {
  EXPECT_STREQ(BuildDecodedOutputName("x.ploven"), "x.wav");
  g_options.force_aiff_format = true;
  EXPECT_STREQ(BuildDecodedOutputName("x.ploven"), "x.aiff");
  g_options.force_raw_format = true;
  EXPECT_STREQ(BuildDecodedOutputName("x.ploven"), "x.raw");
  g_options.analyze = true;
  EXPECT_STREQ(BuildDecodedOutputName("x.ploven"), "x.ana");
  EXPECT_STREQ(BuildEncodedOutputName("x.wav"), "x.ploven");
}

// The first two bytes are 16383 plus the position of the rate's top set bit. 262143 has its top
// bit at 17, giving 4010 in hex, and its 18 set bits fill FF FF C0.
TEST(PcmFormat, Extended80OfCommonRatesAndZeroRefused) {
  struct Case {
    uint32_t rate;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
      {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
      {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {262143, {0x40, 0x10, 0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    ASSERT_TRUE(WriteExtended80(f, c.rate));
    // open_memstream brings data and size up to date on a flush or close, so the stream is closed
    // before they are read; the buffer is then the caller's to free.
    std::fclose(f);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), c.bytes);
    std::free(data);
  }
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  // Zero has no top set bit to normalise on, so the call must fail without writing a byte.
  EXPECT_FALSE(WriteExtended80(f, 0));
  std::fclose(f);
  EXPECT_EQ(size, 0u);
  std::free(data);
}

// Samples go out one frame at a time, left before right, and the result is the byte count: 2
// channels * 2 frames * 3 bytes = 12. The layout's members are the width, big-endian order and
// unsigned output.
TEST(PcmFormat, PacksInterleavedInEveryLayout) {
  const int32_t left[] = {-1, 2};
  const int32_t right[] = {0x123456, -0x800000};
  const int32_t* channels[] = {left, right};
  uint8_t out[16];
  ASSERT_EQ(PackSamples(channels, 2, 2, {24, false, false}, out), 12u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x02, 0, 0, 0, 0, 0x80}));
  ASSERT_EQ(PackSamples(channels, 2, 2, {24, true, false}, out), 12u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0, 0, 0x02, 0x80, 0, 0}));
  const int32_t bytes8[] = {-128, 0, 127};
  const int32_t* mono[] = {bytes8};
  // Unsigned output adds half the range: -128, 0 and 127 become 0, 128 and 255.
  ASSERT_EQ(PackSamples(mono, 1, 3, {8, false, true}, out), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x00, 0x80, 0xFF}));
  const int32_t words[] = {-32768, 1};
  const int32_t* mono16[] = {words};
  ASSERT_EQ(PackSamples(mono16, 1, 2, {16, true, true}, out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x01}));
  const int32_t wordsLeft[] = {-32768, 0x1234};
  const int32_t wordsRight[] = {32767, -2};
  const int32_t* stereo16[] = {wordsLeft, wordsRight};
  ASSERT_EQ(PackSamples(stereo16, 2, 2, {16, false, false}, out), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0xFE, 0xFF}));
  // At 32 bits the full sample is written, so -2 fills its upper bytes with FF.
  const int32_t longs[] = {-2, 0x01020304};
  const int32_t* mono32[] = {longs};
  ASSERT_EQ(PackSamples(mono32, 1, 2, {32, true, false}, out), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04}));
}

// Checks the digest code that WriteStream relies on. The first and last bytes come from opposite
// ends of the state, so a wrong output byte order would show. The empty input runs on one block of
// padding alone.
TEST(TestSupport, Md5MatchesKnownDigests) {
  const auto empty = ploven_test::Md5({});
  EXPECT_EQ(empty[0], 0xd4);
  EXPECT_EQ(empty[15], 0x7e);
  const auto abc = ploven_test::Md5({'a', 'b', 'c'});
  EXPECT_EQ(abc[0], 0x90);
  EXPECT_EQ(abc[15], 0x72);
}

}  // namespace
