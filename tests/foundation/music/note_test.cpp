// Notes, time signatures and patterns: construction, copies, descriptions, the sort order,
// the queries, the stored "Patt" form and the free pools.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/core/object_array.h"
#include "foundation/io/ai_file.h"
#include "foundation/music/midi_test_support.h"
#include "foundation/music/note.h"

namespace VMusic {
namespace {

using miditest::Bytes;
using NoteTest = miditest::MusicTest;

// Tests build notes with MakeNote, hand them to a pattern through AddAll and read the list back by
// Times, by index or by Description. References drive the flow: New gives the caller one
// reference, AddNote takes one for the pattern, and the last Release of such an object puts it
// into its class's free pool while there is room. The pools are shared by the process, so the
// exact PoolCount checks and pointer comparisons hold only because the fixture empties the pools
// around each test. The stored-form tests also write a scratch file and open it again for reading.
VNote* MakeNote(int32_t type, double time, double key = 60, float velocity = 100,
                double duration = 1.0) {
  VNote* note = VNote::New();
  note->type = type;
  note->time = time;
  note->key = key;
  note->velocity = velocity;
  // For the other types the duration argument has no effect, and the note keeps what New gave it.
  if (type == VNote::noteDur) note->duration = duration;
  return note;
}

// Adds notes (the pattern keeps the only references) and answers them in the given order.
std::vector<VNote*> AddAll(VPattern* pattern, const std::vector<VNote*>& notes) {
  // Once the creator's reference is dropped, the returned pointers can be relied on only while the
  // pattern holds the notes. Tests use them to name a note whatever place sorting gave it.
  for (VNote* note : notes) {
    pattern->AddNote(note);
    note->Release();
  }
  return notes;
}

// Reads the list as it stands, without sorting, so the result shows whether the pattern itself
// sorted.
std::vector<double> Times(VPattern* pattern) {
  std::vector<double> times;
  for (int32_t i = 0; i < pattern->notes->Count(); ++i)
    times.push_back(pattern->notes->At(i)->time);
  return times;
}

TEST_F(NoteTest, DefaultNoteIsAnEmptyNoteDur) {
  VNote* note = VNote::New();
  EXPECT_EQ(note->type, VNote::noteDur);
  EXPECT_EQ(note->time, 0.0);
  EXPECT_EQ(note->key, 0.0);
  EXPECT_EQ(note->velocity, 0.0f);
  EXPECT_EQ(note->GetDuration(), 0.0);
  EXPECT_EQ(note->number1, 0);
  EXPECT_FALSE(note->pooled);
  note->Release();
}

TEST_F(NoteTest, CopyConstructorMakesNoteDurButCopyAndAssignmentKeepTheType) {
  VNote* on = MakeNote(VNote::noteOn, 2.0, 64, 90);
  on->number1 = 7;

  // This copy and `assigned` below live on the stack and are never released; the results of Copy
  // and SetNoteUpdate are references that the test must give back.
  VNote constructed(*on);
  EXPECT_EQ(constructed.type, VNote::noteDur);
  EXPECT_EQ(constructed.time, 2.0);
  EXPECT_EQ(constructed.key, 64.0);
  EXPECT_EQ(constructed.velocity, 90.0f);
  EXPECT_EQ(constructed.GetDuration(), 0.0);

  auto* copied = static_cast<VNote*>(on->Copy());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->type, VNote::noteOn);
  EXPECT_EQ(copied->key, 64.0);
  EXPECT_EQ(copied->number1, 7);

  VNote assigned;
  assigned = *on;
  EXPECT_EQ(assigned.type, VNote::noteOn);
  EXPECT_EQ(assigned.velocity, 90.0f);

  // An update keeps its controller value in `key`: the 100.0 passed here is read back as
  // assigned.key, and the 7 as assigned.controller.
  VNote* update = VNote::SetNoteUpdate(1.0, 7, 100.0);
  assigned = *update;
  EXPECT_EQ(assigned.type, VNote::noteUpdate);
  EXPECT_EQ(assigned.controller, 7);
  EXPECT_EQ(assigned.key, 100.0);
  EXPECT_EQ(assigned.GetDuration(), 0.0);

  VNote* info = MakeNote(VNote::noteInfo, 1.0);
  // Copy answers null for a noteInfo and for a type it does not know, so a caller must check the
  // result before using it.
  EXPECT_EQ(info->Copy(), nullptr);
  info->type = 99;
  EXPECT_EQ(info->Copy(), nullptr);

  info->Release();
  update->Release();
  copied->Release();
  on->Release();
}

TEST_F(NoteTest, DescriptionsNameTheTypeAndItsFields) {
  VNote* note = VNote::New();
  struct Case {
    int32_t type;
    const char* text;
  };
  const Case cases[] = {
      {VNote::noteOn, "noteOn     [t:1.500 k:060 v:100.000]"},
      {VNote::noteOff, "noteOff    [t:1.500 k:060 v:100.000]"},
      {VNote::noteDur, "noteDur    [t:1.500 k:060 v:100.000 d:0.250]"},
      {VNote::noteInfo, "noteInfo   [t:1.500]"},
      {VNote::noteHit, "noteHit    [t:1.500 n1:001 n2:002 n3:003 v:100.000 d:0.000]"},
      {64, ""},
  };
  // One note is reused for every row, with all fields set again each time and the type last. The
  // noteHit row therefore prints d:0.000 although 0.25 was stored in `duration`: only a noteDur
  // shows the stored value.
  for (const Case& c : cases) {
    note->time = 1.5;
    note->key = 60.9;  // shown truncated
    note->velocity = 100;
    note->duration = 0.25;
    note->number1 = 1;
    note->number2 = 2;
    note->number3 = 3;
    note->type = c.type;
    EXPECT_STREQ(note->Description().CString(), c.text) << c.type;
  }
  VNote* update = VNote::SetNoteUpdate(0.5, 7, 100);
  EXPECT_STREQ(update->Description().CString(), "noteUpdate [t:0.500 cc:007 cv:100.000]");
  update->Release();
  note->Release();
}

TEST_F(NoteTest, AutoSortOrdersByTimeAndSwitchingItOnSortsOnce) {
  VPattern* sorted = VPattern::New();
  AddAll(sorted,
         {MakeNote(VNote::noteDur, 2), MakeNote(VNote::noteDur, 1), MakeNote(VNote::noteDur, 3)});
  EXPECT_EQ(Times(sorted), (std::vector<double>{1, 2, 3}));

  VPattern* unsorted = VPattern::New();
  unsorted->SetAutoSort(false);
  AddAll(unsorted,
         {MakeNote(VNote::noteDur, 2), MakeNote(VNote::noteDur, 1), MakeNote(VNote::noteDur, 3)});
  EXPECT_EQ(Times(unsorted), (std::vector<double>{2, 1, 3}));
  // No note is added after the switch, so the change from 2, 1, 3 to 1, 2, 3 comes from
  // SetAutoSort itself.
  unsorted->SetAutoSort(true);
  EXPECT_EQ(Times(unsorted), (std::vector<double>{1, 2, 3}));
  sorted->Release();
  unsorted->Release();
}

TEST_F(NoteTest, AtOneTimeNoteOffComesBeforeUpdateInEitherInsertionOrder) {
  // With equal times, a sort by time alone could leave the notes in insertion order. Trying both
  // orders shows that the type decides the tie.
  for (bool offFirst : {true, false}) {
    VPattern* pattern = VPattern::New();
    VNote* off = MakeNote(VNote::noteOff, 1.0);
    VNote* update = VNote::SetNoteUpdate(1.0, 7, 1);
    AddAll(pattern, offFirst ? std::vector<VNote*>{off, update} : std::vector<VNote*>{update, off});
    EXPECT_EQ(pattern->notes->At(0), off) << offFirst;
    EXPECT_EQ(pattern->notes->At(1), update) << offFirst;
    pattern->Release();
  }
}

// The order must be a strict weak order whatever the types and times, or a sort may go
// wrong: no pair may compare "after" in both argument orders.
TEST_F(NoteTest, CompareByTimeIsAntisymmetricForEveryPairOfTypesAndTimes) {
  const int32_t types[] = {VNote::noteDur,    VNote::noteOn,   VNote::noteOff,
                           VNote::noteUpdate, VNote::noteInfo, VNote::noteHit};
  // A NaN time is neither less than, equal to nor greater than any other time, so a comparison
  // built on these operators alone can easily give answers that contradict each other.
  const double times[] = {0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  std::vector<VNote*> notes;
  for (int32_t type : types) {
    for (double time : times) notes.push_back(MakeNote(type, time));
  }
  // Six types at three times give 18 notes and 324 ordered pairs, each note with itself included.
  // For such a self pair the check holds only if the result is 0.
  for (VNote* a : notes) {
    for (VNote* b : notes) {
      // The comparison takes the addresses of the pointers, as a qsort-style callback over an
      // array of note pointers does.
      const int ab = VNote::CompareByTime(&a, &b);
      const int ba = VNote::CompareByTime(&b, &a);
      // Only the sign counts: (x > 0) - (x < 0) turns 5 into 1 and -3 into -1, so the two
      // directions may differ in size.
      EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0)))
          << a->Description().CString() << " vs " << b->Description().CString();
    }
  }
  for (VNote* note : notes) note->Release();
}

TEST_F(NoteTest, QueriesFindNotesBySpanTimeAndRectangle) {
  VPattern* pattern = VPattern::New();
  // The indexes of `n` follow this argument list and not the pattern, which sorts by time and so
  // starts with one of the notes at 1.0.
  std::vector<VNote*> n =
      AddAll(pattern, {MakeNote(VNote::noteOn, 1.5, 60), MakeNote(VNote::noteDur, 1.0, 60),
                       MakeNote(VNote::noteDur, 1.0, 62), MakeNote(VNote::noteOff, 1.0, 62),
                       MakeNote(VNote::noteDur, 4.0, 70)});
  VNote* dur60 = n[1];
  // Both ends of the span count; a noteOn is never found.
  EXPECT_EQ(pattern->FindNote(60, 2.0), dur60);
  // The note starts at 1.0 and lasts 1.0, so it covers 1.0 to 2.0 and a lookup at 2.01 just misses
  // it.
  EXPECT_EQ(pattern->FindNote(60, 1.0), dur60);
  EXPECT_EQ(pattern->FindNote(60, 2.01), nullptr);
  EXPECT_EQ(pattern->FindNote(61, 1.5), nullptr);

  // Walking the notes at time 1.0.
  VNote* first = pattern->FindNoteAtTime(1.0, nullptr);
  ASSERT_NE(first, nullptr);
  // Passing the note found last continues the walk behind it, and null starts from the beginning.
  // Three notes lie at 1.0, so the fourth call answers null.
  VNote* second = pattern->FindNoteAtTime(1.0, first);
  VNote* third = pattern->FindNoteAtTime(1.0, second);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(pattern->FindNoteAtTime(1.0, third), nullptr);
  EXPECT_EQ(pattern->FindNoteAtTime(3.0, nullptr), nullptr);
  EXPECT_EQ(pattern->FindNoteAtTime(1.0, n[4]), nullptr);  // not among them

  // The argument is a mask of type bits, and -1 has every bit set. The keyed types cover the three
  // noteDurs, the noteOn and the noteOff, which makes 5.
  EXPECT_EQ(pattern->CountNotes(-1), 5);
  EXPECT_EQ(pattern->CountNotes(VNote::noteDur), 3);
  EXPECT_EQ(pattern->CountNotes(VNote::kKeyedTypes), 5);
  EXPECT_EQ(pattern->CountNotes(VNote::noteHit), 0);

  // Keys 60 to 62 and times 1 to 4, ends included; only noteDurs, never twice.
  VFoundation::VObjectArray* found = VFoundation::VObjectArray::NewArray();
  // The array already holds n[2], which also lies in the rectangle. The call must add to what is
  // there and skip duplicates: n[2] stays at index 0 and only dur60 is appended. The note at time
  // 4.0 is on the time limit but drops out because of its key, 70.
  found->AddObject(n[2]);
  pattern->GetNotesInRect(found, 60, 62, 1.0, 4.0);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->ObjectAtIndex(0), n[2]);
  EXPECT_EQ(found->ObjectAtIndex(1), dur60);
  found->Release();
  pattern->Release();
}

TEST_F(NoteTest, CopyPatternLeavesOutInfoNotesNameAndTimeSignature) {
  VPattern* pattern = VPattern::New();
  pattern->SetName("Lead");
  pattern->userValue = 9;
  pattern->timeSignature.numerator = 3;
  // Without sorting, the list stays in insertion order, with times 1.0, 0.0, 0.5 and 2.0. The copy
  // loses the noteInfo and must keep the others in that order, so the noteHit is at index 1; a
  // sorted copy would put it first.
  pattern->SetAutoSort(false);
  VNote* hit = MakeNote(VNote::noteHit, 0.5);
  hit->number2 = 4;
  AddAll(pattern, {MakeNote(VNote::noteDur, 1.0, 61, 80, 0.5), MakeNote(VNote::noteInfo, 0.0), hit,
                   VNote::SetNoteUpdate(2.0, 10, 64)});

  VPattern* copy = pattern->CopyPattern(true);
  ASSERT_EQ(copy->notes->Count(), 3);
  EXPECT_STREQ(copy->notes->At(0)->Description().CString(),
               pattern->notes->At(0)->Description().CString());
  EXPECT_EQ(copy->notes->At(1)->type, VNote::noteHit);
  EXPECT_EQ(copy->notes->At(1)->number2, 4);
  EXPECT_EQ(copy->notes->At(2)->controller, 10);
  // Equal descriptions with different pointers show that the notes were copied and are not shared
  // by the two patterns.
  EXPECT_NE(copy->notes->At(0), pattern->notes->At(0));
  EXPECT_EQ(copy->userValue, 9);
  EXPECT_FALSE(copy->autoSort);
  EXPECT_EQ(copy->name, nullptr);
  EXPECT_EQ(copy->timeSignature.numerator, 4);

  // Without the notes flag the result is still a pattern with a usable list, just an empty one.
  VPattern* bare = pattern->CopyPattern(false);
  EXPECT_EQ(bare->notes->Count(), 0);
  bare->Release();
  copy->Release();
  pattern->Release();
}

// A derived class instead of an alias gives these tests a suite name of their own while they keep
// the pool handling and the scratch path.
class PatternFileTest : public miditest::MusicTest {};

TEST_F(PatternFileTest, StoredFormIsThePattChunkAndReadsBackDefaultNotes) {
  VPattern* pattern = VPattern::New();
  pattern->SetName("Bass");
  pattern->userValue = 7;
  AddAll(pattern,
         {MakeNote(VNote::noteDur, 2), MakeNote(VNote::noteDur, 1), MakeNote(VNote::noteOn, 3)});
  const std::string path = ScratchPath().string();
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(path.c_str(), VFoundation::IAIFile::kWrite));
    EXPECT_TRUE(pattern->SerializeBinary(&file));
    // The file is closed before its bytes are compared, so that everything written has reached it.
    file.Close();
  }
  // The size 13 is made up of the note count in 4 bytes (3), the user value in 2 (7), the name
  // length in 2 (5) and the name in 5. The length includes the closing zero byte. Of the notes
  // only the count is stored.
  const Bytes expected = {'P', 'a', 't', 't', 0, 0,   0,   13,  0,   0, 0,
                          3,   0,   7,   0,   5, 'B', 'a', 's', 's', 0};
  EXPECT_EQ(miditest::ReadFileBytes(path), expected);

  VPattern* read = VPattern::New();
  // Switched off first, so that finding it on after the read shows that reading sets it again.
  read->SetAutoSort(false);
  {
    VFoundation::VAIFile file;
    ASSERT_TRUE(
        file.Open(path.c_str(), VFoundation::IAIFile::kRead | VFoundation::IAIFile::kChunkBounded));
    EXPECT_TRUE(read->SerializeBinary(&file));
  }
  ASSERT_EQ(read->notes->Count(), 3);
  // The third note was written as a noteOn at time 3 and comes back as a default noteDur at time
  // 0, since only the number of notes survives.
  EXPECT_STREQ(read->notes->At(2)->Description().CString(),
               "noteDur    [t:0.000 k:000 v:0.000 d:0.000]");
  EXPECT_EQ(read->userValue, 7);
  EXPECT_STREQ(read->GetName(), "Bass");
  EXPECT_TRUE(read->autoSort);
  read->Release();
  pattern->Release();
}

TEST_F(PatternFileTest, ChunkOfAnotherTagOrAnImpossibleCountLeavesThePatternEmpty) {
  // The body is well formed: count 2, user value 7, name length 1 and an empty name. Only the tag
  // can make the read refuse it.
  const Bytes otherTag = miditest::Chunk("Xyzw", {0, 0, 0, 2, 0, 7, 0, 1, 0});
  // Stored notes have no bytes, so a count is only bounded by what a pattern can sensibly
  // hold; four billion notes are refused rather than made.
  const Bytes hugeCount = miditest::Chunk("Patt", {0xFF, 0xFF, 0xFF, 0xFF, 0, 7, 0, 1, 0});
  for (const Bytes& bytes : {otherTag, hugeCount}) {
    miditest::WriteFileBytes(ScratchPath(), bytes);
    VPattern* pattern = VPattern::New();
    // The pattern starts with a note and a user value, so an empty result shows that a refused
    // read clears the old content and does not simply leave the pattern alone.
    VNote* stale = MakeNote(VNote::noteDur, 1);
    AddAll(pattern, {stale});
    pattern->userValue = 3;
    VFoundation::VAIFile file;
    ASSERT_TRUE(file.Open(ScratchPath().string().c_str(),
                          VFoundation::IAIFile::kRead | VFoundation::IAIFile::kChunkBounded));
    pattern->SerializeBinary(&file);
    EXPECT_EQ(pattern->notes->Count(), 0);
    EXPECT_EQ(pattern->userValue, 0);
    pattern->Release();
  }
}

TEST_F(NoteTest, ReleasedPatternComesBackEmptyFromThePool) {
  VPattern* pattern = VPattern::New();
  pattern->SetName("Old");
  pattern->userValue = 5;
  pattern->SetAutoSort(false);
  pattern->timeSignature.denominator = 8;
  AddAll(pattern, {MakeNote(VNote::noteDur, 1), MakeNote(VNote::noteDur, 2)});
  // With the two above this makes 100 notes, enough to grow the list past the 32 slots that the
  // capacity check below allows a pooled pattern to keep.
  for (int i = 0; i < 98; ++i) AddAll(pattern, {MakeNote(VNote::noteDur, 3)});
  pattern->Retain();
  pattern->Release();
  EXPECT_EQ(VPattern::PoolCount(), 0);  // not the last reference

  pattern->Release();
  EXPECT_EQ(VPattern::PoolCount(), 1);
  EXPECT_EQ(VNote::PoolCount(), 100);            // its notes went to the note pool
  EXPECT_LE(pattern->notes->GetCapacity(), 32);  // and their slots were freed
  // Reading through `pattern` after its last Release works only because the pool keeps the object
  // alive; the retain count of 1 is the pool's own reference.
  EXPECT_TRUE(pattern->pooled);
  EXPECT_EQ(pattern->GetRetainCount(), 1);

  VPattern* again = VPattern::New();
  // The same address comes back, so the checks that follow show the old name, user value, sort
  // setting and time signature being reset and not a fresh object.
  EXPECT_EQ(again, pattern);
  EXPECT_FALSE(again->pooled);
  EXPECT_EQ(again->notes->Count(), 0);
  EXPECT_EQ(again->name, nullptr);
  EXPECT_EQ(again->userValue, 0);
  EXPECT_TRUE(again->autoSort);
  EXPECT_EQ(again->timeSignature.numerator, 4);
  EXPECT_EQ(again->timeSignature.denominator, 4);
  again->Release();

  // Made by name, a pattern is always new.
  VFoundation::VObject* made = VPattern::Create();
  // `pattern` is back in the pool at this point and New would hand it out, so a different address
  // shows that Create passes the pool by.
  EXPECT_NE(made, pattern);
  made->Release();
}

TEST_F(NoteTest, NotePoolHoldsAThousandNotesAndDestroysTheRest) {
  VFoundation::VClass* cls = VNote::GetClass();
  // The live count covers all notes of the process, so the test compares against this starting
  // value and not against 0.
  const int32_t liveBefore = cls->GetLiveCount();
  std::vector<VNote*> notes;
  // One note more than the pool holds: the last one released finds it full and is destroyed, which
  // leaves kPoolSize notes alive above the starting count.
  for (int i = 0; i < VNote::kPoolSize + 1; ++i) notes.push_back(VNote::New());
  for (VNote* note : notes) note->Release();
  EXPECT_EQ(VNote::PoolCount(), VNote::kPoolSize);
  EXPECT_EQ(cls->GetLiveCount(), liveBefore + VNote::kPoolSize);

  // A pooled note comes back in its default state; the pool hands out the oldest first.
  VNote* reused = VNote::New();
  EXPECT_EQ(reused, notes[0]);
  EXPECT_FALSE(reused->pooled);
  // The note goes back first, so that ReleasePool can destroy it with the rest and the live count
  // returns to where it began.
  reused->Release();

  VNote::ReleasePool();
  EXPECT_EQ(VNote::PoolCount(), 0);
  EXPECT_EQ(cls->GetLiveCount(), liveBefore);

  // After the pool was released, the next release makes a new one.
  VNote::New()->Release();
  EXPECT_EQ(VNote::PoolCount(), 1);
}

}  // namespace
}  // namespace VMusic
