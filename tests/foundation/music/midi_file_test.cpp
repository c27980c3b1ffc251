// The Standard MIDI file reader: whole files written byte by byte, the event rules, and
// files that lie about their lengths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/music/midi_file.h"
#include "foundation/music/midi_test_support.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"

namespace VMusic {
namespace {

using miditest::Bytes;
using miditest::MidiFile;
using miditest::Track;

std::vector<std::string> Describe(VPattern* pattern) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    texts.emplace_back(pattern->notes->At(i)->Description().CString());
  }
  return texts;
}

VPattern* PatternOf(VScore* score, int32_t part) {
  VPart* found = score->PartAtIndex(part);
  if (found == nullptr || found->patterns->Count() != 1) return nullptr;
  return found->patterns->At(0);
}

class MidiFileTest : public miditest::MusicTest {
 protected:
  void TearDown() override {
    if (m_score != nullptr) m_score->Release();
    m_reader->Release();
    miditest::MusicTest::TearDown();
  }

  // Loads the bytes through a file on disk, as the score view does.
  VScore* Load(const Bytes& bytes) {
    miditest::WriteFileBytes(ScratchPath(), bytes);
    if (m_score != nullptr) m_score->Release();
    m_score = m_reader->LoadScore(ScratchPath().string().c_str());
    return m_score;
  }

  VMidiFile* m_reader = new VMidiFile();
  VScore* m_score = nullptr;
};

// A format-1 file: a tempo track (name, time signature, two tempo events, the second after
// 384 ticks) and two note tracks (a sysex, running status, a note on with velocity 0 as a
// note off, a controller change; a drum track on channel 10).
const Bytes kFormat1File = {
    'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    1,    0,    3,    0,    96,   'M',  'T',
    'r',  'k',  0,    0,    0,    0x24, 0x00, 0xFF, 0x03, 0x05, 'T',  'e',  'm',  'p',  'o',  0x00,
    0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83, 0x00,
    0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x2F, 0x00, 'M',  'T',  'r',  'k',  0,    0,
    0,    0x27, 0x00, 0xFF, 0x03, 0x05, 'P',  'i',  'a',  'n',  'o',  0x00, 0xF0, 0x05, 0x7E, 0x7F,
    0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x40, 0x50, 0x60, 0x3C, 0x00, 0x30, 0x80, 0x40,
    0x00, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00, 'M',  'T',  'r',  'k',  0,    0,    0,
    0x0D, 0x00, 0x99, 0x24, 0x70, 0x81, 0x40, 0x89, 0x24, 0x00, 0x00, 0xFF, 0x2F, 0x00,
};

TEST_F(MidiFileTest, Format1FileReadsToTheExpectedScore) {
  VScore* score = Load(kFormat1File);
  ASSERT_NE(score, nullptr);
  EXPECT_DOUBLE_EQ(score->tempo, 100.0);  // 600000 us per quarter, the last tempo read
  EXPECT_EQ(score->timeSignature.numerator, 6);
  EXPECT_EQ(score->timeSignature.denominator, 8);
  ASSERT_EQ(score->PartCount(), 3);

  EXPECT_EQ(score->PartAtIndex(0)->channel, 65535);
  ASSERT_NE(PatternOf(score, 0), nullptr);
  EXPECT_STREQ(PatternOf(score, 0)->GetName(), "Tempo");
  EXPECT_EQ(PatternOf(score, 0)->notes->Count(), 0);

  EXPECT_EQ(score->PartAtIndex(1)->channel, 0);
  VPattern* piano = PatternOf(score, 1);
  ASSERT_NE(piano, nullptr);
  EXPECT_STREQ(piano->GetName(), "Piano");
  EXPECT_TRUE(piano->autoSort);
  EXPECT_EQ(Describe(piano), (std::vector<std::string>{
                                 "noteDur    [t:0.000 k:060 v:100.000 d:1.000]",
                                 "noteDur    [t:0.000 k:064 v:80.000 d:1.500]",
                                 "noteUpdate [t:1.500 cc:007 cv:100.000]",
                             }));
  EXPECT_EQ(piano->notes->At(0)->number1, 1);
  EXPECT_EQ(piano->notes->At(1)->number1, 2);

  EXPECT_EQ(score->PartAtIndex(2)->channel, 9);
  VPattern* drums = PatternOf(score, 2);
  ASSERT_NE(drums, nullptr);
  EXPECT_EQ(Describe(drums),
            (std::vector<std::string>{"noteDur    [t:0.000 k:036 v:112.000 d:2.000]"}));
  EXPECT_EQ(drums->notes->At(0)->number1, 3);  // serial numbers go on across tracks
}

TEST_F(MidiFileTest, Format0FileGivesOnePartWithTheChannelOfItsFirstNote) {
  const Bytes file = MidiFile(0, 96,
                              {Track()
                                   .Meta(0, 0x51, {0x07, 0xA1, 0x20})
                                   .Event(96, {0x93, 60, 100})
                                   .Event(0, {0x95, 67, 90})  // another channel: no change
                                   .Event(48, {0x83, 60, 64})
                                   .Event(48, {0x85, 67, 64})
                                   .End()});
  VScore* score = Load(file);
  ASSERT_NE(score, nullptr);
  EXPECT_DOUBLE_EQ(score->tempo, 120.0);
  ASSERT_EQ(score->PartCount(), 1);
  EXPECT_EQ(score->PartAtIndex(0)->channel, 3);
  EXPECT_EQ(Describe(PatternOf(score, 0)), (std::vector<std::string>{
                                               "noteDur    [t:1.000 k:060 v:100.000 d:0.500]",
                                               "noteDur    [t:1.000 k:067 v:90.000 d:1.000]",
                                           }));
}

TEST_F(MidiFileTest, EventRulesShapeTheNotes) {
  struct Case {
    const char* what;
    Track track;
    std::vector<std::string> notes;
    int channel;
  };
  const Case cases[] = {
      {"a channel prefix fixes the channel",
       Track().Meta(0, 0x20, {5}).Event(0, {0x92, 60, 100}).Event(96, {0x82, 60, 0}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:1.000]"},
       5},
      {"a note off ends the latest open note of its key",
       Track()
           .Event(0, {0x90, 60, 100})
           .Event(96, {0x90, 60, 90})
           .Event(96, {0x80, 60, 0})
           .Event(96, {0x80, 60, 0}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:3.000]",
        "noteDur    [t:1.000 k:060 v:90.000 d:1.000]"},
       0},
      {"running status gives one note per key and velocity pair",
       Track()
           .Event(0, {0x91, 60, 100})
           .Event(0, {62, 101})
           .Event(0, {64, 102})
           .Event(96, {0x81, 60, 0})
           .Event(0, {62, 0})
           .Event(0, {64, 0}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:1.000]",
        "noteDur    [t:0.000 k:062 v:101.000 d:1.000]",
        "noteDur    [t:0.000 k:064 v:102.000 d:1.000]"},
       1},
      {"the delta-time of a meta event moves later events",
       Track()
           .Event(0, {0x90, 60, 100})
           .Meta(96, 0x51, {0x07, 0xA1, 0x20})
           .Event(48, {0x80, 60, 0}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:1.500]"},
       0},
      {"a note without an end keeps the duration -1; a stray note off is ignored",
       Track().Event(0, {0x80, 61, 0}).Event(0, {0x90, 60, 100}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:-1.000]"},
       0},
      {"pressure, program, pitch bend and system events are skipped",
       Track()
           .Event(0, {0xC0, 5})
           .Event(0, {0xD0, 7})
           .Event(0, {0xA0, 60, 9})
           .Event(0, {0xE0, 0, 64})
           .Event(0, {0xF6})
           .Event(0, {0x90, 60, 100})
           .Event(0, {0xF7, 0x01, 0x00})
           .Event(96, {0x80, 60, 0}),
       {"noteDur    [t:0.000 k:060 v:100.000 d:1.000]"},
       0},
      {"a control change is a noteUpdate at its time",
       Track().Event(96, {0xB4, 7, 100}).Event(0, {10, 64}),
       {"noteUpdate [t:1.000 cc:007 cv:100.000]", "noteUpdate [t:1.000 cc:010 cv:64.000]"},
       0},
  };
  for (const Case& c : cases) {
    VScore* score = Load(MidiFile(0, 96, {c.track}));
    ASSERT_NE(score, nullptr) << c.what;
    ASSERT_EQ(score->PartCount(), 1) << c.what;
    EXPECT_EQ(Describe(PatternOf(score, 0)), c.notes) << c.what;
    EXPECT_EQ(score->PartAtIndex(0)->channel, c.channel) << c.what;
  }
}

TEST_F(MidiFileTest, TempoAndTimeSignatureEvents) {
  struct Case {
    Bytes tempo;
    double bpm;
    Bytes signature;
    int numerator;
    int denominator;
  };
  const Case cases[] = {
      {{0x07, 0xA1, 0x20}, 120.0, {6, 3, 24, 8}, 6, 8},
      {{0x09, 0x27, 0xC0}, 100.0, {3, 2}, 3, 4},
      // Ignored: a tempo of 0 (an infinite rate), a tempo of the wrong length, a signature
      // too short to hold a denominator or whose power of two does not fit.
      {{0, 0, 0}, 120.0, {7}, 4, 4},
      {{0x07, 0xA1}, 120.0, {7, 200}, 4, 4},
  };
  for (const Case& c : cases) {
    VScore* score =
        Load(MidiFile(0, 96, {Track().Meta(0, 0x51, c.tempo).Meta(0, 0x58, c.signature).End()}));
    ASSERT_NE(score, nullptr);
    EXPECT_DOUBLE_EQ(score->tempo, c.bpm);
    EXPECT_EQ(score->timeSignature.numerator, c.numerator);
    EXPECT_EQ(score->timeSignature.denominator, c.denominator);
  }
}

TEST_F(MidiFileTest, FilesThatAreNotReadableScoresGiveNull) {
  const Bytes track = miditest::Chunk("MTrk", Track().Event(0, {0x90, 60, 100}).End().Data());
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"another chunk first", miditest::Chunk("RIFF", {0, 0, 0, 1, 0, 96})},
      {"division 0", MidiFile(0, 0, {Track().Event(0, {0x90, 60, 100})})},
      {"header too short to hold a division", miditest::Chunk("MThd", {0, 0, 0, 1})},
      {"another chunk where a track is expected",
       [&] {
         Bytes b = MidiFile(1, 96, {}, 2);
         b.insert(b.end(), track.begin(), track.end());
         const Bytes alien = miditest::Chunk("XTrk", {0, 0xFF, 0x2F, 0});
         b.insert(b.end(), alien.begin(), alien.end());
         return b;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.bytes), nullptr) << c.what;
  EXPECT_EQ(m_reader->LoadScore("/nonexistent/folder/song.mid"), nullptr);
  EXPECT_EQ(m_reader->LoadScore(nullptr), nullptr);
  EXPECT_EQ(m_reader->LoadScore(ScratchPath().parent_path().string().c_str()),
            nullptr);  // a folder
}

TEST_F(MidiFileTest, AnnouncedTrackCountsAndLengthsNeedNotMatchTheFile) {
  // No tracks announced: a score without parts.
  VScore* score = Load(MidiFile(0, 96, {}));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->PartCount(), 0);

  // More tracks announced than the file holds: the tracks it holds.
  const Track notes = Track().Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
  score = Load(MidiFile(1, 96, {notes, notes}, 5));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->PartCount(), 2);

  // A header chunk longer than its three values: the rest is skipped.
  Bytes longHeader = miditest::Chunk("MThd", {0, 0, 0, 1, 0, 96, 0xAA, 0xBB});
  const Bytes chunk = miditest::Chunk("MTrk", notes.Data());
  longHeader.insert(longHeader.end(), chunk.begin(), chunk.end());
  score = Load(longHeader);
  ASSERT_NE(score, nullptr);
  ASSERT_EQ(score->PartCount(), 1);
  EXPECT_EQ(Describe(PatternOf(score, 0)),
            (std::vector<std::string>{"noteDur    [t:0.000 k:060 v:100.000 d:1.000]"}));

  // A track whose length claims more than the file holds is read to the end of the file.
  const Bytes overlong = miditest::SeedFiles()[2].second;
  score = Load(overlong);
  ASSERT_NE(score, nullptr);
  ASSERT_EQ(score->PartCount(), 1);
  EXPECT_EQ(Describe(PatternOf(score, 0)),
            (std::vector<std::string>{"noteDur    [t:0.000 k:060 v:100.000 d:1.000]"}));
}

// Lengths and quantities that run past the track's data end the track there; nothing past
// the data is read (the address sanitizer watches the reads of each exact-size copy).
TEST_F(MidiFileTest, EventsRunningPastTheDataEndTheTrack) {
  const Bytes tails[] = {
      {0x00, 0xFF, 0x03, 0x7F, 'x'},               // meta event longer than the data
      {0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x7F},  // the largest meta length
      {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1},     // sysex longer than the data
      {0x00, 0xFF},                                // meta event without its type
      {0x00, 0xFF, 0x51, 0x83},                    // length cut inside its quantity
      {0x81, 0x80},                                // delta-time cut inside its quantity
      {0x00, 0xB0, 0x07},                          // control change without its value
      {0x00, 0x90},                                // note on without its key
      {0x00, 0xE0, 0x01},                          // pitch bend without its second byte
  };
  for (const Bytes& tail : tails) {
    const Bytes file = MidiFile(0, 96, {Track().Event(0, {0x90, 60, 100}).Raw(tail)});
    auto exact = std::make_unique<uint8_t[]>(file.size());
    std::copy(file.begin(), file.end(), exact.get());
    VScore* score = m_reader->LoadScoreFromBytes(exact.get(), file.size());
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(score->PartCount(), 1);
    EXPECT_EQ(Describe(PatternOf(score, 0)),
              (std::vector<std::string>{"noteDur    [t:0.000 k:060 v:100.000 d:-1.000]"}));
    EXPECT_DOUBLE_EQ(score->tempo, 120.0);
    score->Release();
  }
}

// A track longer than 2^32 ticks keeps counting (a wrapped count would end a note before
// its start), and a note ended at its start tick gets the duration 0 even when its start,
// rounded to single precision, lies a hair after that tick.
TEST_F(MidiFileTest, NotesGetAnEndFarIntoATrackAndAtTheirStartTick) {
  Track far;
  for (int i = 0; i < 16; ++i) far.Meta(0x0FFFFFFF, 0x01, {});  // 16 * (2^28 - 1) ticks
  far.Event(15, {0x90, 60, 100}).Event(32767, {0x80, 60, 0});
  VScore* score = Load(MidiFile(0, 32767, {far}));
  ASSERT_NE(score, nullptr);
  VNote* note = PatternOf(score, 0)->notes->At(0);
  ASSERT_NE(note, nullptr);
  EXPECT_NEAR(note->time, 4294967295.0 / 32767, 0.01);
  EXPECT_NEAR(note->duration, 1.0, 0.01);

  score = Load(MidiFile(0, 3, {Track().Event(1, {0x90, 60, 100}).Event(0, {0x80, 60, 0})}));
  ASSERT_NE(score, nullptr);
  note = PatternOf(score, 0)->notes->At(0);
  ASSERT_NE(note, nullptr);
  ASSERT_GT(note->time, 1.0 / 3);  // the rounded start
  EXPECT_EQ(note->duration, 0.0);
}

TEST_F(MidiFileTest, ReaderCanBeReusedAndNumbersNotesFromOneOnEveryLoad) {
  const Bytes file = MidiFile(0, 96, {Track().Event(0, {0x90, 60, 100}).Event(0, {0x90, 62, 100})});
  for (int load = 0; load < 2; ++load) {
    VScore* score = Load(file);
    ASSERT_NE(score, nullptr);
    VPattern* pattern = PatternOf(score, 0);
    ASSERT_EQ(pattern->notes->Count(), 2);
    EXPECT_EQ(pattern->notes->At(0)->number1, 1);
    EXPECT_EQ(pattern->notes->At(1)->number1, 2);
  }
}

// The seeds of the MIDI fuzz target are made here; VELMORIN_WRITE_MIDI_SEEDS=1 rewrites
// them, otherwise the stored ones must match and read to a score.
TEST_F(MidiFileTest, FuzzSeedsAreTheFilesMadeHere) {
  const bool write = std::getenv("VELMORIN_WRITE_MIDI_SEEDS") != nullptr;
  for (const auto& [name, bytes] : miditest::SeedFiles()) {
    const auto path = miditest::SeedFolder() / name;
    if (write) miditest::WriteFileBytes(path, bytes);
    EXPECT_EQ(miditest::ReadFileBytes(path), bytes) << path;
    VScore* score = m_reader->LoadScoreFromBytes(bytes.data(), bytes.size());
    EXPECT_NE(score, nullptr) << name;
    if (score != nullptr) score->Release();
  }
}

}  // namespace
}  // namespace VMusic
