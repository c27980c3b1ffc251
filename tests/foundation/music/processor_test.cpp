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

VNote* Note(int32_t type, double time, double key, double duration = 1.0) {
  VNote* note = VNote::New();
  note->type = type;
  note->time = time;
  note->key = key;
  note->velocity = 100;
  if (type == VNote::noteDur) note->duration = duration;
  return note;
}

VPattern* PatternWith(const std::vector<VNote*>& notes) {
  VPattern* pattern = VPattern::New();
  for (VNote* note : notes) {
    pattern->AddNote(note);
    note->Release();
  }
  return pattern;
}

std::vector<std::string> Describe(VPattern* pattern) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    texts.emplace_back(pattern->notes->At(i)->Description().CString());
  }
  return texts;
}

TEST_F(ProcessorTest, TransposerShiftsKeyedNotesAndDropsKeysOutsideTheMidiRange) {
  VPattern* source = PatternWith({Note(VNote::noteDur, 0, 60), Note(VNote::noteOn, 1, 120),
                                  Note(VNote::noteOff, 2, 5), VNote::CreateNoteUpdate(3, 7, 100),
                                  Note(VNote::noteInfo, 4, 60)});
  const std::vector<std::string> before = Describe(source);
  struct Case {
    int32_t semitones;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {12,
       {"noteDur    [t:0.000 k:072 v:100.000 d:1.000]", "noteOff    [t:2.000 k:017 v:100.000]",
        "noteUpdate [t:3.000 cc:007 cv:100.000]"}},
      {-10,
       {"noteDur    [t:0.000 k:050 v:100.000 d:1.000]", "noteOn     [t:1.000 k:110 v:100.000]",
        "noteUpdate [t:3.000 cc:007 cv:100.000]"}},
      {0,
       {"noteDur    [t:0.000 k:060 v:100.000 d:1.000]", "noteOn     [t:1.000 k:120 v:100.000]",
        "noteOff    [t:2.000 k:005 v:100.000]", "noteUpdate [t:3.000 cc:007 cv:100.000]"}},
  };
  for (const Case& c : cases) {
    VPatternTransposer* transposer = new VPatternTransposer();
    transposer->transpose = c.semitones;
    VPattern* destination = VPattern::New();
    transposer->Process(source, destination, true);
    EXPECT_EQ(Describe(destination), c.notes) << c.semitones;
    EXPECT_EQ(Describe(source), before);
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
  transposer->Process(pattern, pattern, true);
  EXPECT_EQ(Describe(pattern),
            (std::vector<std::string>{"noteDur    [t:0.000 k:065 v:100.000 d:1.000]",
                                      "noteDur    [t:1.000 k:067 v:100.000 d:1.000]"}));
  transposer->Release();
  pattern->Release();
}

TEST_F(ProcessorTest, NewFilterPassesKeyedNotesAndUpdatesAndDropsTheRest) {
  VNote* hit = Note(VNote::noteHit, 5, 0);
  VPattern* source = PatternWith({Note(VNote::noteOn, 1, 60), Note(VNote::noteDur, 0, 61),
                                  Note(VNote::noteOff, 2, 60), VNote::CreateNoteUpdate(3, 1, 2),
                                  Note(VNote::noteInfo, 4, 0), hit});
  VNoteFilter* filter = new VNoteFilter();
  for (bool lock : {true, false}) {
    VPattern* destination = VPattern::New();
    destination->SetAutoSort(false);
    filter->Process(source, destination, lock);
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
  for (bool fixed : {false, true}) {
    {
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
    VPattern* pattern =
        PatternWith({Note(VNote::noteDur, 3, 64), Note(VNote::noteDur, 2, 61),
                     Note(VNote::noteOn, 1, 60), Note(VNote::noteDur, 0, 200),
                     Note(VNote::noteDur, 0, -3), VNote::CreateNoteUpdate(0.5, 1, 9)});
    pattern->SetAutoSort(false);
    filter->Process(pattern, pattern, true);
    EXPECT_EQ(Describe(pattern),
              (std::vector<std::string>{"noteUpdate [t:0.500 cc:001 cv:9.000]",
                                        "noteOn     [t:1.000 k:060 v:100.000]",
                                        "noteDur    [t:3.000 k:064 v:100.000 d:1.000]"}))
        << fixed;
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
    EXPECT_EQ(source->notes->At(0)->duration, c.before);  // the source is untouched

    limiter->Process(source, source, true);  // in place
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
  const miditest::Bytes expected = {0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0x40, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(miditest::ReadFileBytes(path), expected);

  VNoteDurationLimiter* read = new VNoteDurationLimiter();
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kRead));
    EXPECT_TRUE(read->SerializeBinary(&file));
  }
  EXPECT_EQ(read->minDuration, 0.5);
  EXPECT_EQ(read->maxDuration, 4.0);
  read->Release();
  limiter->Release();
}

}  // namespace
}  // namespace VMusic
