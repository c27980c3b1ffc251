// The cue sheet parser, the "-S" seek point lists, and both in the encode road: a cue sheet
// stored in the stream, its index points in the seek table, and a decode of one cue range.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/frontend/cuesheet.h"
#include "installer/ploven/frontend/encode.h"
#include "installer/ploven/frontend/frontend_fixture.h"
#include "installer/ploven/frontend/pcm_files.h"

using namespace ploven::codec;

namespace ploven_test {
namespace {

// Lets a unique_ptr free a block through MetadataObject::Delete, the counterpart of the New that
// SeekTable uses below; a plain delete would bypass it.
struct BlockDeleter {
  void operator()(StreamMetadata* b) const { MetadataObject::Delete(b); }
};
using BlockPtr = std::unique_ptr<StreamMetadata, BlockDeleter>;

// The outcome of one parse. A refusal leaves block null and error set; line is the reader's line
// counter when it returned, set on success as well.
struct Parsed {
  BlockPtr block;
  std::string error;
  unsigned line = 0;
};

// Takes the text by value because fmemopen wants a writable buffer, and closes the stream before
// that buffer goes away. The default lead-out of 441000 is ten seconds at 44100 Hz.
Parsed Parse(std::string text, bool is_cdda, uint64_t lead_out = 441000) {
  Parsed p;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  // fmemopen may refuse a buffer of size zero, so an empty sheet is read from an empty temporary
  // file.
  if (text.empty()) f = std::tmpfile();
  const char* error = nullptr;
  p.block.reset(ploven::CueSheet::Read(f, &error, &p.line, is_cdda, lead_out));
  std::fclose(f);
  // The message is copied only when no block came back, so an empty error means the sheet was
  // accepted.
  if (error != nullptr && !p.block) p.error = error;
  return p;
}

// The expected line counts from 1 and is where the reader stopped. For a rule checked at the end
// of the text that is the last line, and for an empty text it is 0.
struct ErrorCase {
  const char* text;
  bool is_cdda;
  const char* error;
  unsigned line;
};

TEST(CueSheetParser, RefusesWhatBreaksTheRules) {
  // Each text breaks one rule and the exact message is compared. A last line without a line feed
  // is reported as "line too long", the same as an overlong one. An offset of MM:SS:FF has 75
  // frames to the second, so a frame is 44100 / 75 = 588 samples; that is why a lead-in of 100 is
  // refused. The lead-out case fails because 1000 differs from the 441000 passed in.
  const ErrorCase cases[] = {
      {"INDEX 01 00:00:00\n", false, "found INDEX before any TRACK", 1},
      {"TRACK 01 AUDIO\nINDEX 01 00:02:00\n", true,
       "first INDEX of first TRACK must have an offset of 00:00:00", 2},
      {"TRACK 01 AUDIO\nISRC US-S1Z-99-0000X\n", false, "invalid ISRC number", 2},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00", false, "line too long", 2},
      {"CATALOG 1234567890123\nCATALOG 1234567890123\n", false, "found multiple CATALOG commands",
       2},
      {"CATALOG 12345\n", true, "CD-DA CATALOG number must be 13 decimal digits", 1},
      {"CATALOG \"unterminated\n", false, "CATALOG is missing catalog number", 1},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nFLAGS PRE\n", false,
       "FLAGS command must come after TRACK but before INDEX", 3},
      {"TRACK 0 AUDIO\n", false, "TRACK number must be greater than 0", 1},
      {"TRACK x1 AUDIO\n", false, "TRACK has invalid track number", 1},
      {"TRACK 01\n", false, "TRACK is missing a track type after the track number", 1},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n", true,
       "CD-DA TRACK numbers must be sequential", 3},
      {"TRACK 01 AUDIO\nTRACK 02 AUDIO\n", false, "previous TRACK must specify at least one INDEX",
       2},
      {"TRACK 01 AUDIO\nINDEX 00 00:00:00\n", true,
       "previous TRACK must specify at least one INDEX 01", 2},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:01:00\n", false,
       "INDEX numbers must be sequential", 3},
      {"TRACK 01 AUDIO\nINDEX 02 00:00:00\n", false, "first INDEX number of a TRACK must be 0 or 1",
       2},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", true,
       "CD-DA INDEX offsets must increase in time", 4},
      {"TRACK 01 AUDIO\nINDEX 01 00:60:00\n", true,
       "illegal INDEX offset (not of the form MM:SS:FF)", 2},
      {"TRACK 01 AUDIO\nINDEX 01 12x\n", false, "illegal INDEX offset", 2},
      {"TRACK 01 AUDIO\nINDEX 01\n", false, "INDEX is missing an offset after the index number", 2},
      {"TRACK 01 AUDIO\nINDEX 01 5000\nINDEX 02 100\n", false,
       "INDEX offset is before the first INDEX of its TRACK", 3},
      {"REM PLOVEN__lead-in 100\n", true,
       "illegal CD-DA PLOVEN__lead-in offset, must be even multiple of 588 samples", 1},
      {"REM PLOVEN__lead-out 2 1000\n", false,
       "PLOVEN__lead-out offset does not match end-of-stream offset", 1},
      {"REM nothing to see\n", false, "there must be at least one TRACK command", 1},
      {"", false, "there must be at least one TRACK command", 0},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = Parse(c.text, c.is_cdda);
    EXPECT_EQ(p.block, nullptr);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.line, c.line);
  }
  // A zero byte inside a line leaves it without its line feed.
  const Parsed p = Parse(std::string("TRACK 01 AUDIO\nINDEX 01 0\0 tail\n", 32), false);
  // The length of 32 is given explicitly because a string built from the literal alone would stop
  // at the zero byte and lose " tail" and the line feed.
  EXPECT_EQ(p.block, nullptr);
  EXPECT_EQ(p.error, "line too long");
  EXPECT_EQ(p.line, 2u);
}

TEST(CueSheetParser, ReadsTracksIndicesAndTheLeadOut) {
  Parsed p = Parse("TRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, 441000);
  ASSERT_NE(p.block, nullptr) << p.error;
  const auto& cs = p.block->data.cue_sheet;
  EXPECT_TRUE(cs.is_cd);
  // With no lead-in given, CD rules supply two seconds: 2 * 44100 = 88200 samples.
  EXPECT_EQ(cs.lead_in, 88200u);
  // The count includes the lead-out, which is stored as a last track. On a CD its number is 170,
  // and its offset is the stream length passed to the reader.
  ASSERT_EQ(cs.num_tracks, 2u);
  EXPECT_EQ(cs.tracks[0].offset, 0u);
  EXPECT_EQ(cs.tracks[1].number, 170);
  EXPECT_EQ(cs.tracks[1].offset, 441000u);

  // Mixed on purpose: commands in either case, leading spaces, a CR LF line end, a quoted catalog
  // number, and offsets given both as times and as plain sample numbers. The lead-out in the REM
  // line must equal the 700000 passed in.
  p = Parse(
      "catalog \"0123456789012\"\r\n  track 1 audio\n flags dcp PRE\n"
      "isrc US-S1Z-99-00001\nINDEX 01 00:02:00\nINDEX 02 00:03:01\n"
      "TRACK 2 MODE1/2352\nINDEX 1 500000\nREM PLOVEN__lead-out 9 700000\n",
      false, 700000);
  ASSERT_NE(p.block, nullptr) << p.error;
  const auto& c2 = p.block->data.cue_sheet;
  EXPECT_STREQ(c2.media_catalog_number, "0123456789012");
  // The two-second lead-in is a CD rule; without it the field stays 0.
  EXPECT_EQ(c2.lead_in, 0u);
  ASSERT_EQ(c2.num_tracks, 3u);
  // A track's offset is that of its first INDEX: 00:02:00 is 2 * 44100 = 88200.
  EXPECT_EQ(c2.tracks[0].offset, 88200u);
  // The dashes of the ISRC are dropped, which leaves its 12 characters.
  EXPECT_STREQ(c2.tracks[0].isrc, "USS1Z9900001");
  EXPECT_EQ(c2.tracks[0].pre_emphasis, 1u);
  ASSERT_EQ(c2.tracks[0].num_indices, 2);
  // Index offsets are kept relative to their track. 00:03:01 is 3 * 44100 + 588 = 132888, less the
  // track's 88200 gives 44688.
  EXPECT_EQ(c2.tracks[0].indices[1].offset, 44100u + 588u);
  EXPECT_EQ(c2.tracks[1].type, 1u);
  EXPECT_EQ(c2.tracks[1].offset, 500000u);
  // The number 9 comes from the REM line; without that line it would be the track count, as the
  // next case shows.
  EXPECT_EQ(c2.tracks[2].number, 9);
  EXPECT_EQ(c2.tracks[2].offset, 700000u);

  // Without CD-DA rules the lead-out takes the track count as its number.
  p = Parse("TRACK 7 AUDIO\nINDEX 01 00:02:00\n", false);
  ASSERT_NE(p.block, nullptr);
  EXPECT_EQ(p.block->data.cue_sheet.tracks[1].number, 1);
}

TEST(CueSheetParser, TrackAndIndexCountsStayWithinTheirFields) {
  std::string text;
  // With the lead-out, 255 tracks would make 256 entries. The offsets rise by 10 and end at 2550,
  // well before the lead-out at 100000, so no other rule gets in first.
  for (int t = 1; t <= 255; ++t)
    text += "TRACK " + std::to_string(t) + " AUDIO\nINDEX 01 " + std::to_string(t * 10) + "\n";
  const Parsed p = Parse(text, false, 100000);
  EXPECT_EQ(p.block, nullptr);
  EXPECT_EQ(p.error, "too many TRACK commands");
  std::string indices = "TRACK 1 AUDIO\n";
  // Numbers 0 to 256 make 257 INDEX commands. They start at 0, run in sequence and have rising
  // offsets, so the count is the one thing wrong.
  for (int i = 0; i <= 256; ++i)
    indices += "INDEX " + std::to_string(i) + " " + std::to_string(i) + "\n";
  EXPECT_EQ(Parse(indices, false).error, "too many INDEX commands in one TRACK");
}

// An empty seek table together with a way to list its sample numbers in stored order. Points add
// up in the block, so each spec needs a fresh one.
struct SeekTable {
  BlockPtr block{MetadataObject::New(PLOVEN__METADATA_TYPE_SEEKTABLE)};
  std::vector<uint64_t> Samples() const {
    std::vector<uint64_t> s;
    for (uint32_t i = 0; i < block->data.seek_table.num_points; ++i) {
      s.push_back(block->data.seek_table.points[i].sample_number);
    }
    return s;
  }
};

TEST(SeekPointList, AddsPlaceholdersCountsIntervalsAndSamples) {
  constexpr uint64_t kPlaceholder = PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
  struct Case {
    const char* spec;
    bool only_placeholders;
    uint64_t total;
    std::vector<uint64_t> samples;
    bool real;
  };
  // Items end with a semicolon: "X" is a placeholder, "10s" a point every ten seconds, "3x" three
  // points spread evenly, a bare number one sample. With 441000 samples "10s" gives only sample 0,
  // because the next point would fall on the end. Without a total, intervals can't be placed, but
  // plain sample numbers can. Points come out sorted and without duplicates, placeholders last.
  const Case cases[] = {
      {"X;10s;", false, 441000, {0, kPlaceholder}, true},
      {"X;10s;", false, 0, {kPlaceholder}, false},
      {"3x;", false, 300, {0, 100, 200}, true},
      {"100;50;100;;", false, 0, {50, 100}, true},
      {"X;5x;100;", true, 1000, {kPlaceholder}, true},
      {"0s;-5;", false, 1000, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    SeekTable t;
    bool real = false;
    ASSERT_TRUE(ploven::SeekpointsFromSpec(c.spec, c.only_placeholders, c.total, 44100,
                                           t.block.get(), &real));
    EXPECT_EQ(t.Samples(), c.samples);
    // The flag tells whether the spec asked for real points, not whether any were added: it is
    // true for "5x" and "100" when only placeholders are wanted, and for "0s" and "-5", which add
    // nothing.
    EXPECT_EQ(real, c.real);
  }
}

// More points than a seek table can hold are refused instead of allocated.
TEST(SeekPointList, HugeRequestsAreRefused) {
  // At 44100 Hz a step of 0.000001 s is 0.0441 samples, less than one sample per point over a
  // stream of 10^12. The second spec asks for four thousand million points outright.
  for (const char* spec : {"0.000001s;", "4000000000x;"}) {
    SeekTable t;
    EXPECT_FALSE(
        ploven::SeekpointsFromSpec(spec, false, 1000000000000ull, 44100, t.block.get(), nullptr));
  }
  // An ordinary request still works with a null flag pointer: one second is 1000 samples, and the
  // point at 2000 would be the end of the stream.
  SeekTable t;
  ASSERT_TRUE(ploven::SeekpointsFromSpec("1s;", false, 2000, 1000, t.block.get(), nullptr));
  EXPECT_EQ(t.Samples(), (std::vector<uint64_t>{0, 1000}));
}

TEST_F(FrontEndTest, CueSheetIsStoredIndexedAndDecodable) {
  const Channels pcm = MakeSignal(2, 48000, 16);
  WriteFileBytes(Path("song.wav"), ExpectedWave(pcm, 16, 48000));
  const std::string cue = Path("song.cue");
  // Track 1 has index 1 at sample 0; track 2 has index 0 at 20000 and index 1 at 30000. Offsets
  // are plain sample numbers, since this 48000 Hz input is not CD audio.
  WriteFileBytes(cue, std::vector<uint8_t>(
                          {'T', 'R', 'A', 'C', 'K', ' ', '1', ' ', 'A', 'U',  'D', 'I', 'O', '\n',
                           'I', 'N', 'D', 'E', 'X', ' ', '1', ' ', '0', '\n', 'T', 'R', 'A', 'C',
                           'K', ' ', '2', ' ', 'A', 'U', 'D', 'I', 'O', '\n', 'I', 'N', 'D', 'E',
                           'X', ' ', '0', ' ', '2', '0', '0', '0', '0', '\n', 'I', 'N', 'D', 'E',
                           'X', ' ', '1', ' ', '3', '0', '0', '0', '0', '\n'}));
  // The usual seek table is switched off, so the points found below can come only from the cue
  // sheet.
  ASSERT_EQ(Run({"-s", "--no-seektable", "--cuesheet=" + cue, Path("song.wav")}), 0);
  const std::vector<Block> blocks = ReadBlocks(ReadFileBytes(Path("song.ploven")));
  // Block type 5 is the cue sheet and type 3 the seek table.
  ASSERT_NE(FindBlock(blocks, 5), nullptr);
  // The index points (not the lead-out) became seek points, filled with their frames.
  const Block* table = FindBlock(blocks, 3);
  ASSERT_NE(table, nullptr);
  const std::vector<SeekPointFields> points = SeekPoints(*table);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].sample_number, 0u);
  // A seek point holds the first sample of the frame that contains its target, so both indices
  // move back: to 18432 = 4 * 4608 and to 27648 = 6 * 4608.
  EXPECT_EQ(points[1].sample_number, 18432u);  // the frame that holds sample 20000
  EXPECT_EQ(points[2].sample_number, 27648u);  // and 30000

  // A range without an end runs to the end of the stream, so the output starts at track 2, index
  // 1, sample 30000.
  ASSERT_EQ(Run({"--totally-silent", "-d", "--cue=2.1", "-o", Path("t2.wav"), Path("song.ploven")}),
            0);
  Channels track2(2);
  for (int c = 0; c < 2; ++c) track2[c].assign(pcm[c].begin() + 30000, pcm[c].end());
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print both files byte by byte.
  EXPECT_TRUE(ReadFileBytes(Path("t2.wav")) == ExpectedWave(track2, 16, 48000));
}

TEST_F(FrontEndTest, CdAudioCueSheetNeedsWholeSectors) {
  const std::string cue = Path("cd.cue");
  const std::string text = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n";
  WriteFileBytes(cue, std::vector<uint8_t>(text.begin(), text.end()));
  // 58800 samples are exactly 100 sectors. The second track starts at 50 * 588 = 29400, inside the
  // stream.
  WriteFileBytes(Path("cd.wav"), ExpectedWave(MakeSignal(2, 588 * 100, 16), 16, 44100));
  ASSERT_EQ(Run({"-s", "--cuesheet=" + cue, Path("cd.wav")}), 0);
  const Block* sheet = FindBlock(ReadBlocks(ReadFileBytes(Path("cd.ploven"))), 5);
  ASSERT_NE(sheet, nullptr);

  // A CD track list must end on a sector boundary; the refusal says so.
  WriteFileBytes(Path("odd.wav"), ExpectedWave(MakeSignal(2, 588 * 100 + 1, 16), 16, 44100));
  testing::internal::CaptureStderr();
  // One sample more than 100 sectors leaves a remainder of 1, so the same cue sheet is now
  // refused.
  EXPECT_EQ(Run({"-s", "--cuesheet=" + cue, Path("odd.wav")}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("evenly divisible by 588"), std::string::npos) << err;
  EXPECT_FALSE(FileExists(Path("odd.ploven")));

  // The good run's output has to go first, or the check at the end would find that file and not
  // one left by the failing run.
  std::remove(Path("cd.ploven").c_str());
  const std::string bad = "TRACK 01 AUDIO\nINDEX 01 00:02:00\n";
  WriteFileBytes(cue, std::vector<uint8_t>(bad.begin(), bad.end()));
  testing::internal::CaptureStderr();
  // This first offset is allowed without CD rules, as the parser test above shows. The refusal
  // proves that a 16-bit stereo input at 44100 Hz is held to them.
  EXPECT_EQ(Run({"-s", "--cuesheet=" + cue, Path("cd.wav")}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "cd.wav: ERROR parsing cuesheet \"" + cue +
                "\" on line 2: first INDEX of first TRACK must have an offset of 00:00:00"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Path("cd.ploven")));
}

TEST_F(FrontEndTest, CueSheetNeedsAKnownLength) {
  const std::string cue = Path("p.cue");
  const std::string text = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  WriteFileBytes(cue, std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<uint8_t> bytes = ExpectedRaw(MakeSignal(2, 100, 16), 16, false, false);
  ploven::EncodeOptions options;
  options.channels = 2;
  options.bps = 16;
  options.sample_rate = 44100;
  options.blocksize = 1152;
  options.cuesheet_filename = cue.c_str();
  options.until_point.is_relative = true;
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(in, nullptr);
  // EncodeRawFile is called directly, without the command line that would set the message level,
  // so the level is set here for the error to be printed.
  ploven::g_verbosity = 1;
  testing::internal::CaptureStderr();
  const std::string out = Path("p.ploven");
  // The size of -1 stands for an unknown length, as with a pipe. A cue sheet needs the length for
  // its lead-out, so the call must fail before any output exists.
  EXPECT_EQ(ploven::EncodeRawFile(in, -1, "pipe", out.c_str(), nullptr, 0, options), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "pipe: ERROR cannot import cuesheet when the number of input samples to encode "
                "is unknown"),
            std::string::npos);
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace ploven_test
