// Scores, parts and the sequencer records.
#include <gtest/gtest.h>

#include "foundation/io/ai_file.h"
#include "foundation/music/midi_test_support.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "foundation/music/sequencer.h"

namespace VMusic {
namespace {

using ScoreTest = miditest::MusicTest;

TEST_F(ScoreTest, NewScoreAndPartHoldTheirDefaults) {
  VScore* score = static_cast<VScore*>(VScore::Create());
  EXPECT_EQ(score->tempo, 120.0);
  EXPECT_EQ(score->timeSignature.numerator, 4);
  EXPECT_EQ(score->timeSignature.denominator, 4);
  EXPECT_EQ(score->PartCount(), 0);
  EXPECT_EQ(score->PartAtIndex(0), nullptr);

  VPart* part = static_cast<VPart*>(VPart::Create());
  EXPECT_STREQ(part->name->CString(), "");
  EXPECT_EQ(part->channel, 0);
  EXPECT_EQ(part->patterns->Count(), 0);

  // A part added twice is listed twice and held twice.
  EXPECT_TRUE(score->AddPart(part));
  EXPECT_TRUE(score->AddPart(part));
  EXPECT_EQ(score->PartCount(), 2);
  EXPECT_EQ(score->PartAtIndex(1), part);
  EXPECT_EQ(score->PartAtIndex(2), nullptr);
  EXPECT_EQ(score->PartAtIndex(-1), nullptr);
  // One reference comes from Create and one from each of the two AddPart calls, which makes 3. The
  // PartAtIndex calls add none.
  EXPECT_EQ(part->GetRetainCount(), 3);
  // Only the score's two holds keep the part alive from here, so it may be used until the score is
  // released.
  part->Release();

  // Releasing the score releases its parts and their patterns (into the pattern pool).
  VPattern* pattern = VPattern::New();
  part->patterns->Add(pattern);
  // The part's list is now the pattern's only holder, so the pattern can reach the pool only
  // through the release of the score below.
  pattern->Release();
  score->Release();
  EXPECT_EQ(VPattern::PoolCount(), 1);
}

TEST_F(ScoreTest, ScoreAndPartHaveNoStoredForm) {
  const std::string path = ScratchPath().string();
  VScore* score = new VScore();
  VPart* part = new VPart();
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kWrite));
    EXPECT_TRUE(score->SerializeBinary(&file));
    EXPECT_TRUE(part->SerializeBinary(&file));
  }
  // Both writes answered true yet put no bytes in the file, so a true here does not mean that
  // something was stored.
  EXPECT_TRUE(miditest::ReadFileBytes(path).empty());
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kRead));
    // Reading answers false, unlike writing, so the two directions must not be expected to agree.
    EXPECT_FALSE(score->SerializeBinary(&file));
  }
  part->Release();
  score->Release();
}

TEST_F(ScoreTest, ActivePatternPointsAtTheFirstNoteAtOrAfterItsPosition) {
  VPattern* pattern = VPattern::New();
  for (double time : {0.0, 1.0, 2.0}) {
    VNote* note = VNote::New();
    note->time = time;
    pattern->AddNote(note);
    note->Release();
  }
  // The notes lie at 0, 1 and 2. Position 1.5 picks index 2, position 1.0 picks the note exactly
  // there, and 5.0 lies past the last note and goes back to index 0.
  const struct {
    double position;
    int32_t index;
  } cases[] = {{1.5, 2}, {5.0, 0}, {1.0, 1}, {-1.0, 0}};
  for (const auto& c : cases) {
    VActivePattern* active = new VActivePattern(pattern, 0.5, 3, c.position);
    EXPECT_EQ(active->nextNoteIndex, c.index) << c.position;
    EXPECT_EQ(active->pattern, pattern);
    // The test holds one reference and the active pattern the other; releasing the active pattern
    // must bring the count back to 1 before the next case.
    EXPECT_EQ(pattern->GetRetainCount(), 2);
    active->Release();
  }
  EXPECT_EQ(pattern->GetRetainCount(), 1);
  pattern->Release();
}

TEST_F(ScoreTest, ActiveNoteDataHoldsTheOffsetKey) {
  VNote* note = VNote::New();
  note->key = 60;
  VActiveNoteData* data = new VActiveNoteData(note, 12, 4, 2.5);
  // The second constructor argument is added to the note's key: 60 + 12 gives 72.
  EXPECT_EQ(data->key, 72.0);
  EXPECT_EQ(data->value, 4);
  EXPECT_EQ(data->time, 2.5);
  EXPECT_EQ(note->GetRetainCount(), 2);
  data->Release();
  EXPECT_EQ(note->GetRetainCount(), 1);
  note->Release();

  // Without a note there is no key to offset, and the value is 0 as well although 4 was passed.
  VActiveNoteData empty(nullptr, 12, 4, 2.5);
  EXPECT_EQ(empty.key, 0.0);
  EXPECT_EQ(empty.value, 0);
}

TEST_F(ScoreTest, SequencerRecordsAreMadeByTheirFactoriesAndLeaveNothingBehind) {
  VFoundation::VClass* classes[] = {VSequencerNew::GetClass(),     VActivePattern::GetClass(),
                                    VActiveNoteData::GetClass(),   VActiveNoteQueue::GetClass(),
                                    VPendingNoteQueue::GetClass(), VGrooveTemplate::GetClass()};
  for (VFoundation::VClass* cls : classes) {
    // The count is taken before each creation and compared relative to it, so objects of the class
    // that are already alive do not disturb the check.
    const int32_t live = cls->GetLiveCount();
    VFoundation::VObject* record = cls->CreateInstance();
    ASSERT_NE(record, nullptr) << cls->GetName();
    EXPECT_TRUE(record->IsMemberOfClass(cls));
    EXPECT_EQ(cls->GetLiveCount(), live + 1);
    record->Release();
    EXPECT_EQ(cls->GetLiveCount(), live) << cls->GetName();
  }
  VSequencerNew* sequencer = static_cast<VSequencerNew*>(VSequencerNew::Create());
  EXPECT_EQ(sequencer->tempo, 120.0);
  EXPECT_EQ(sequencer->timeSignature.denominator, 4);
  EXPECT_EQ(sequencer->range.duration, 0.0);
  EXPECT_EQ(sequencer->activePatterns->Count(), 0);
  sequencer->Release();
}

}  // namespace
}  // namespace VMusic
