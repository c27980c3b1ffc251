// Pattern processors: transposing, filtering by key and limiting durations, into another
// pattern and into the source itself, and their stored settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/bit_string.h"
#include "foundation/io/ai_file.h"
#include "foundation/music/midi_test_support.h"
#include "foundation/music/note.h"
#include "foundation/music/pattern_processor.h"

namespace VMusic {
namespace {

using ProcessorTest = miditest::MusicTest;

// Each test builds a source pattern with Note and PatternWith, runs a processor's Process into a
// second pattern or back into the source, and compares the result through Keys or Describe.
// Processing into another pattern must leave the source as it was, while processing in place must
// replace its content without handling a note twice. Settings such as `transpose` or `minDuration`
// are set on the processor before Process is called. The stored-settings tests write bytes to a
// scratch file and let SerializeBinary read them, since the open mode of the file decides the
// direction.
VNote* Note(int32_t type, double time, double key, double duration = 1.0) {
  VNote* note = VNote::New();
  note->type = type;
  note->time = time;
  note->key = key;
  note->velocity = 100;
  if (type == VNote::noteDur) note->duration = duration;
  return note;
}

// The pattern ends up with the only reference to each note, and the caller owns the pattern. Auto
// sort is on in a new pattern, so the list is in time order whatever the order of the arguments.
VPattern* PatternWith(const std::vector<VNote*>& notes) {
  VPattern* pattern = VPattern::New();
  for (VNote* note : notes) {
    pattern->AddNote(note);
    note->Release();
  }
  return pattern;
}

// Text snapshots stay valid after the notes change or go away, and they compare the fields that
// are shown instead of addresses.
std::vector<std::string> Describe(VPattern* pattern) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    texts.emplace_back(pattern->notes->At(i)->Description().CString());
  }
  return texts;
}

// The type and key of every note, in list order (an update's key is its value).
std::vector<std::pair<int32_t, double>> Keys(VPattern* pattern) {
  std::vector<std::pair<int32_t, double>> keys;
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    keys.emplace_back(pattern->notes->At(i)->type, pattern->notes->At(i)->key);
  }
  return keys;
}

// Keys are shifted without clamping (60 and 120 by +12 give 72 and 132), so transposing up
// and back down gives the pattern back.
TEST_F(ProcessorTest, TransposerShiftsKeyedNotesWithoutClamping) {
  VPattern* source = PatternWith({Note(VNote::noteDur, 0, 60), Note(VNote::noteOn, 1, 120),
                                  Note(VNote::noteOff, 2, 5), VNote::SetNoteUpdate(3, 7, 100),
                                  Note(VNote::noteInfo, 4, 60)});
  // Taken before any processing, this serves twice: to show that the source stays unchanged and as
  // the expected result of the way back.
  const std::vector<std::string> before = Describe(source);
  constexpr int32_t kDur = VNote::noteDur, kOn = VNote::noteOn, kOff = VNote::noteOff,
                    kUpdate = VNote::noteUpdate;
  struct Case {
    int32_t semitones;
    std::vector<std::pair<int32_t, double>> notes;
  };
  // Each row has four notes for five in the source, because the transposer does not carry the
  // noteInfo over. With -10 the key 5 becomes -5, below the MIDI range, and is kept. The update
  // stays at 100 because its `key` is a controller value and not a pitch.
  const Case cases[] = {
      {12, {{kDur, 72}, {kOn, 132}, {kOff, 17}, {kUpdate, 100}}},
      {-10, {{kDur, 50}, {kOn, 110}, {kOff, -5}, {kUpdate, 100}}},
      {0, {{kDur, 60}, {kOn, 120}, {kOff, 5}, {kUpdate, 100}}},
  };
  for (const Case& c : cases) {
    VPatternTransposer* transposer = new VPatternTransposer();
    transposer->transpose = c.semitones;
    VPattern* destination = VPattern::New();
    transposer->Process(source, destination, true);
    EXPECT_EQ(Keys(destination), c.notes) << c.semitones;
    EXPECT_EQ(Describe(source), before);
    EXPECT_EQ(destination->notes->At(3)->controller, 7);  // the update is carried unchanged

    // And back: every note is there again with its own key.
    VPattern* back = VPattern::New();
    transposer->transpose = -c.semitones;
    transposer->Process(destination, back, true);
    // The noteInfo has the latest time and so is the last description; leaving out that one gives
    // the four notes that can come back.
    EXPECT_EQ(Describe(back), std::vector<std::string>(before.begin(), before.end() - 1))
        << c.semitones;
    back->Release();
    destination->Release();
    transposer->Release();
  }
  source->Release();
}

TEST_F(ProcessorTest, TransposingIntoItselfShiftsEveryNoteOnce) {
  VPattern* pattern = PatternWith(
      {Note(VNote::noteDur, 0, 60), Note(VNote::noteDur, 1, 62), Note(VNote::noteDur, 2, 125)});
  VPatternTransposer* transposer = new VPatternTransposer();
  transposer->transpose = 5;
  // Source and destination are the same list here. Reading it while adding results to it would
  // shift notes again or never reach the end; 60, 62 and 125 must each gain 5 exactly once, and
  // the count must stay 3.
  transposer->Process(pattern, pattern, true);
  EXPECT_EQ(Keys(pattern), (std::vector<std::pair<int32_t, double>>{
                               {VNote::noteDur, 65}, {VNote::noteDur, 67}, {VNote::noteDur, 130}}));
  transposer->Release();
  pattern->Release();
}

TEST_F(ProcessorTest, NewFilterPassesKeyedNotesAndUpdatesAndDropsTheRest) {
  VNote* hit = Note(VNote::noteHit, 5, 0);
  VPattern* source = PatternWith({Note(VNote::noteOn, 1, 60), Note(VNote::noteDur, 0, 61),
                                  Note(VNote::noteOff, 2, 60), VNote::SetNoteUpdate(3, 1, 2),
                                  Note(VNote::noteInfo, 4, 0), hit});
  VNoteFilter* filter = new VNoteFilter();
  for (bool lock : {true, false}) {
    VPattern* destination = VPattern::New();
    // Switched off by the caller beforehand, yet expected to be on afterwards: Process leaves the
    // destination with auto sort on whatever it was before.
    destination->SetAutoSort(false);
    filter->Process(source, destination, lock);
    // Of the six notes the noteOn, noteDur, noteOff and update pass, while the noteInfo and the
    // noteHit are dropped. The outcome must be the same for both values of the last argument.
    EXPECT_EQ(destination->CountNotes(-1), 4) << lock;
    EXPECT_EQ(destination->CountNotes(VNote::noteInfo | VNote::noteHit), 0) << lock;
    EXPECT_TRUE(destination->autoSort);
    EXPECT_EQ(destination->notes->At(0)->time, 0.0);  // sorted once at the end
    destination->Release();
  }
  EXPECT_EQ(source->notes->Count(), 6);
  filter->Release();
  source->Release();
}

TEST_F(ProcessorTest, FilterReadsItsKeyTableAndFiltersInPlace) {
  // A stored key table with only keys 60 and 64 enabled.
  VFoundation::VBitString bits(128);
  bits.SetBit(60, true);
  bits.SetBit(64, true);
  const std::string path = ScratchPath().string();
  // The plain and the fixed form are separate formats, so the writer and the reader must use the
  // same one. The second round writes over the file of the first.
  for (bool fixed : {false, true}) {
    {
      // The block ends the writer's life before the path is opened again; with no Close call, the
      // read below depends on that.
      VFoundation::VAIFile file;
      ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kWrite));
      ASSERT_TRUE(fixed ? bits.SerializeBinaryFixed(&file) : bits.SerializeBinary(&file));
    }
    VNoteFilter* filter = new VNoteFilter();
    {
      VFoundation::VAIFile file;
      ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kRead));
      ASSERT_TRUE(fixed ? filter->SerializeBinaryFixed(&file) : filter->SerializeBinary(&file));
    }
    EXPECT_EQ(filter->keyEnabled[60], 1);
    EXPECT_EQ(filter->keyEnabled[61], 0);
    EXPECT_EQ(filter->keyEnabled[64], 1);

    // Keys outside 0 to 127 have no entry in the table: those notes never pass.
    VPattern* pattern = PatternWith({Note(VNote::noteDur, 3, 64), Note(VNote::noteDur, 2, 61),
                                     Note(VNote::noteOn, 1, 60), Note(VNote::noteDur, 0, 200),
                                     Note(VNote::noteDur, 0, -3), VNote::SetNoteUpdate(0.5, 1, 9)});
    pattern->SetAutoSort(false);
    // The update passes although its `key` holds 9 and key 9 is disabled: the table applies to
    // keyed notes only. Of the others, 61 is disabled and 200 and -3 lie outside the table, which
    // leaves the notes at 0.5, 1.0 and 3.0.
    filter->Process(pattern, pattern, true);
    EXPECT_EQ(Describe(pattern),
              (std::vector<std::string>{"noteUpdate [t:0.500 cc:001 cv:9.000]",
                                        "noteOn     [t:1.000 k:060 v:100.000]",
                                        "noteDur    [t:3.000 k:064 v:100.000 d:1.000]"}))
        << fixed;
    // The scratch list belongs to the filter and outlives the call, so notes left in it would
    // still be held when Process runs again.
    EXPECT_EQ(filter->scratch->Count(), 0);
    pattern->Release();
    filter->Release();
  }
}

TEST_F(ProcessorTest, DurationLimiterClampsNoteDursOnly) {
  struct Case {
    double minimum;
    double maximum;
    double before;
    double after;
  };
  // With limits 0.25 and 2.0, a duration of 0.1 is raised to 0.25, 1.0 stays and 3.0 is cut to
  // 2.0. The last two rows use the limits of a new limiter, which change nothing but a negative
  // duration, raised to 0.
  const Case cases[] = {
      {0.25, 2.0, 0.1, 0.25},       {0.25, 2.0, 1.0, 1.0},         {0.25, 2.0, 3.0, 2.0},
      {0.0, 999999999.0, 5.0, 5.0}, {0.0, 999999999.0, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    VPattern* source =
        PatternWith({Note(VNote::noteDur, 0, 60, c.before), Note(VNote::noteOn, 1, 60)});
    VNoteDurationLimiter* limiter = new VNoteDurationLimiter();
    limiter->minDuration = c.minimum;
    limiter->maxDuration = c.maximum;
    VPattern* destination = VPattern::New();
    limiter->Process(source, destination, true);
    ASSERT_EQ(destination->notes->Count(), 2);
    EXPECT_EQ(destination->notes->At(0)->duration, c.after) << c.before;
    EXPECT_EQ(destination->notes->At(1)->type, VNote::noteOn);
    // This holds only if the destination got notes of its own; a shared note would show the
    // clamped duration here too.
    EXPECT_EQ(source->notes->At(0)->duration, c.before);  // the source is untouched

    limiter->Process(source, source, true);  // in place
    // The noteOn must survive in place as well, and no note may be added a second time.
    EXPECT_EQ(source->notes->Count(), 2);
    EXPECT_EQ(source->notes->At(0)->duration, c.after) << c.before;
    destination->Release();
    limiter->Release();
    source->Release();
  }
}

TEST_F(ProcessorTest, DurationLimiterStoresTwoDoublesMinimumFirst) {
  VNoteDurationLimiter* limiter = new VNoteDurationLimiter();
  limiter->minDuration = 0.5;
  limiter->maxDuration = 4.0;
  const std::string path = ScratchPath().string();
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kWrite));
    EXPECT_TRUE(limiter->SerializeBinary(&file));
  }
  // Two big-endian IEEE doubles of 8 bytes each: 0.5 starts with 3F E0 and 4.0 with 40 10. There
  // is no tag or size in front.
  const miditest::Bytes expected = {0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0x40, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(miditest::ReadFileBytes(path), expected);

  VNoteDurationLimiter* read = new VNoteDurationLimiter();
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kRead));
    EXPECT_TRUE(read->SerializeBinary(&file));
  }
  // A new limiter starts with 0 and 999999999, so these values can only come from the file.
  EXPECT_EQ(read->minDuration, 0.5);
  EXPECT_EQ(read->maxDuration, 4.0);
  read->Release();
  limiter->Release();
}

// A short or damaged stored form fails the read and leaves the limiter as it was (a read
// that gave 0 and 0 would turn every duration into 0).
TEST_F(ProcessorTest, DurationLimiterRefusesAShortOrDamagedStoredForm) {
  const miditest::Bytes nan = {0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
  const miditest::Bytes two = {0x40, 0, 0, 0, 0, 0, 0, 0};
  miditest::Bytes nanMinimum = nan;
  nanMinimum.insert(nanMinimum.end(), two.begin(), two.end());
  // The first value, 2.0, is good and only the second fails. minDuration must still be 0.25
  // afterwards, so a reader has to check both values before it stores either; the 12-byte case
  // asks the same with 0.5 and half a double.
  miditest::Bytes nanMaximum = two;
  nanMaximum.insert(nanMaximum.end(), nan.begin(), nan.end());
  const struct {
    const char* what;
    miditest::Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"4 bytes", {0x3F, 0xE0, 0, 0}},
      {"12 bytes", {0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0x40, 0x10, 0, 0}},
      {"minimum not a number", nanMinimum},
      {"maximum not a number", nanMaximum},
  };
  const std::string path = ScratchPath().string();
  for (const auto& c : cases) {
    miditest::WriteFileBytes(path, c.bytes);
    VNoteDurationLimiter* limiter = new VNoteDurationLimiter();
    // Neither value is a default of the class, so the checks below tell a limiter left alone from
    // one that was reset.
    limiter->minDuration = 0.25;
    limiter->maxDuration = 2.0;
    {
      VFoundation::VAIFile file;
      ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kRead));
      EXPECT_FALSE(limiter->SerializeBinary(&file)) << c.what;
    }
    EXPECT_EQ(limiter->minDuration, 0.25) << c.what;
    EXPECT_EQ(limiter->maxDuration, 2.0) << c.what;
    limiter->Release();
  }
  // Inside a chunk, the read stops at the chunk's end: 8 bytes are too few.
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kWrite));
    ASSERT_TRUE(file.BeginChunkNamed("Lim "));
    // One double fills the chunk with 8 bytes. The 4.0 written after EndChunk lies directly behind
    // it, so a read that ignored the chunk's end would find 16 good bytes and succeed.
    file << 0.5;
    ASSERT_TRUE(file.EndChunk());
    file << 4.0;  // past the chunk
  }
  VNoteDurationLimiter* limiter = new VNoteDurationLimiter();
  VFoundation::VAIFile file;
  ASSERT_TRUE(
      file.Open(path.c_str(), VFoundation::IAIFile::kRead | VFoundation::IAIFile::kChunkBounded));
  uint32_t tag = 0, size = 0;
  // Reading the header puts the file inside the chunk, which is what sets the limit for the read
  // that follows.
  ASSERT_TRUE(file.ReadChunkHeader(&tag, &size));
  EXPECT_FALSE(limiter->SerializeBinary(&file));
  // This limiter was never configured, so left alone means that it still has the starting values
  // of the class.
  EXPECT_EQ(limiter->minDuration, 0.0);
  EXPECT_EQ(limiter->maxDuration, 999999999.0);
  limiter->Release();
}

}  // namespace
}  // namespace VMusic
