#include "dsp/engine/voice_index_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using VDSP::VVoiceIndexPool;

constexpr int kC4 = 60;
constexpr int kE4 = 64;
constexpr int kG4 = 67;

// The voice a note of the note table holds, -1 when it waits or is not held.
int VoiceOfKey(const VVoiceIndexPool& pool, int key) {
  for (int i = 0; i < pool.GetNoteCount(); ++i) {
    if (pool.GetNote(i).key == key) return pool.GetNote(i).voice;
  }
  return -1;
}

// The voice-table record of a voice.
VDSP::VVoiceNoteRecord VoiceRecord(const VVoiceIndexPool& pool, int voice) {
  for (int i = 0; i < pool.GetVoiceCount(); ++i) {
    if (pool.GetVoiceRecord(i).voice == voice) return pool.GetVoiceRecord(i);
  }
  return {};
}

std::vector<int> ActiveList(VVoiceIndexPool& pool, bool* allIdle = nullptr) {
  const int32_t* voices = nullptr;
  int32_t count = 0;
  bool idle = false;
  pool.BuildActiveList(voices, count, idle);
  if (allIdle) *allIdle = idle;
  return std::vector<int>(voices, voices + count);
}

TEST(VoiceIndexPool, OneVoiceHandsOverByPriority) {
  // With one voice, C4 then E4 are held and the note holding the voice is released: the voice
  // passes to the waiting note, marked stolen, and that note becomes the newest held note.
  struct Case {
    int priority;
    int secondNoteVoice;  // what the E4 note-on returns
    int releasedKey;
    int inheritingKey;
  };
  const Case cases[] = {
      {VVoiceIndexPool::kPriorityLowest, -1, kC4, kE4},
      {VVoiceIndexPool::kPriorityNewest, 0, kE4, kC4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    VVoiceIndexPool pool;
    pool.SetPriorityMode(c.priority);
    ASSERT_EQ(pool.NoteOn(0, kC4, 100), 0);
    pool.ClearEvents();
    EXPECT_EQ(pool.NoteOn(0, kE4, 90), c.secondNoteVoice);
    if (c.secondNoteVoice == 0) {
      ASSERT_EQ(pool.GetEventCount(), 1);
      EXPECT_TRUE(pool.GetEvent(0).stolen);
      EXPECT_EQ(VoiceOfKey(pool, kC4), -1);  // C4 keeps waiting
    } else {
      EXPECT_EQ(pool.GetEventCount(), 0);
      EXPECT_EQ(VoiceOfKey(pool, kC4), 0);
    }

    pool.ClearEvents();
    pool.NoteOff(0, c.releasedKey, 0);
    ASSERT_EQ(pool.GetEventCount(), 1);
    const VDSP::VVoiceNoteRecord& event = pool.GetEvent(0);
    EXPECT_EQ(event.key, c.inheritingKey);
    EXPECT_EQ(event.voice, 0);
    EXPECT_TRUE(event.stolen);
    EXPECT_TRUE(event.held);
    ASSERT_EQ(pool.GetNoteCount(), 1);
    EXPECT_EQ(pool.GetNote(0).key, c.inheritingKey);
    EXPECT_EQ(pool.GetNote(0).voice, 0);
  }
}

TEST(VoiceIndexPool, FifthNoteTakesTheVoiceOfTheLeastDeservingNote) {
  // Four voices, steal mode "Oldest", keys 60, 62, 64, 65 held and 67 played.
  struct Case {
    int priority;
    bool takesFirstNotesVoice;  // else the fifth note waits
  };
  const Case cases[] = {
      {VVoiceIndexPool::kPriorityNewest, true},
      {VVoiceIndexPool::kPriorityOldest, false},
      {VVoiceIndexPool::kPriorityLowest, false},
      {VVoiceIndexPool::kPriorityHighest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    VVoiceIndexPool pool;
    pool.SetVoiceCount(4);
    pool.SetPriorityMode(c.priority);
    pool.SetStealMode(VVoiceIndexPool::kStealOldest);
    std::set<int> voices;
    for (int key : {60, 62, 64, 65}) voices.insert(pool.NoteOn(0, key, 100));
    EXPECT_EQ(voices, (std::set<int>{0, 1, 2, 3}));
    const int firstVoice = VoiceOfKey(pool, 60);
    pool.ClearEvents();
    const int fifth = pool.NoteOn(0, 67, 100);
    if (c.takesFirstNotesVoice) {
      EXPECT_EQ(fifth, firstVoice);
      EXPECT_EQ(VoiceOfKey(pool, 60), -1);  // the first note waits
      ASSERT_EQ(pool.GetEventCount(), 1);
      EXPECT_TRUE(pool.GetEvent(0).stolen);
    } else {
      EXPECT_EQ(fifth, -1);
      EXPECT_EQ(VoiceOfKey(pool, 60), firstVoice);
    }
    EXPECT_EQ(pool.GetHeldCount(), 5);
  }
}

TEST(VoiceIndexPool, StealModeChoosesAmongFreeVoices) {
  // Four voices played keys 40, 50, 60, 70 (in that order) and have fallen silent; a note-on
  // of key 52 takes a free voice chosen by the steal mode.
  struct Case {
    int steal;
    int previousKey;
  };
  const Case cases[] = {
      {VVoiceIndexPool::kStealNewest, 70},
      {VVoiceIndexPool::kStealOldest, 40},
      {VVoiceIndexPool::kStealNearest, 50},
      {VVoiceIndexPool::kStealFurthest, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steal);
    VVoiceIndexPool pool;
    pool.SetVoiceCount(4);
    int voiceOf[128] = {};
    for (int key : {40, 50, 60, 70}) voiceOf[key] = pool.NoteOn(0, key, 100);
    for (int key : {40, 50, 60, 70}) pool.NoteOff(0, key, 0);
    for (int v = 0; v < 4; ++v) EXPECT_GE(pool.ReleaseVoice(v), 0);
    pool.SetStealMode(c.steal);
    EXPECT_EQ(pool.NoteOn(0, 52, 100), voiceOf[c.previousKey]);
    EXPECT_FALSE(pool.GetEvent(pool.GetEventCount() - 1).stolen);
  }
}

TEST(VoiceIndexPool, NearestPrefersAFreeVoiceOverAReleasingOne) {
  VVoiceIndexPool pool;
  pool.SetVoiceCount(2);
  pool.SetStealMode(VVoiceIndexPool::kStealNearest);
  const int v60 = pool.NoteOn(0, 60, 100);
  const int v40 = pool.NoteOn(0, 40, 100);
  pool.NoteOff(0, 60, 0);
  pool.NoteOff(0, 40, 0);
  pool.ReleaseVoice(v40);  // 40 is silent, 60 still rings out
  EXPECT_EQ(pool.NoteOn(0, 61, 100), v40);
  EXPECT_NE(v40, v60);
}

TEST(VoiceIndexPool, SustainDefersReleaseUntilPedalUp) {
  VVoiceIndexPool pool;
  pool.SetSustain(true);
  const int voice = pool.NoteOn(0, kC4, 100);
  pool.ClearEvents();
  pool.NoteOff(0, kC4, 0);
  pool.NoteOff(0, kC4, 0);  // a second note-off changes nothing but the key counter
  EXPECT_EQ(pool.GetEventCount(), 0);
  EXPECT_TRUE(VoiceRecord(pool, voice).held);
  EXPECT_EQ(pool.GetHeldCount(), 1);

  pool.SetSustain(false);
  ASSERT_EQ(pool.GetEventCount(), 1);
  EXPECT_FALSE(pool.GetEvent(0).held);
  EXPECT_TRUE(pool.GetEvent(0).active);  // in its release until reported silent
  EXPECT_EQ(pool.GetHeldCount(), 0);
}

TEST(VoiceIndexPool, AutoSustainEndsSustainedNotesOnTheNextNoteAfterAllKeysLifted) {
  VVoiceIndexPool pool;
  pool.SetVoiceCount(4);
  pool.SetSustain(true);
  pool.SetAutoSustain(true);
  const int c4 = pool.NoteOn(0, kC4, 100);
  pool.NoteOff(0, kC4, 0);
  EXPECT_EQ(pool.GetKeysDown(), 0);
  pool.ClearEvents();
  pool.NoteOn(0, kE4, 100);
  ASSERT_EQ(pool.GetEventCount(), 2);
  EXPECT_EQ(pool.GetEvent(0).voice, c4);
  EXPECT_FALSE(pool.GetEvent(0).held);
  EXPECT_EQ(pool.GetEvent(1).key, kE4);
  EXPECT_EQ(pool.GetHeldCount(), 1);
  EXPECT_TRUE(pool.GetSustain());
}

TEST(VoiceIndexPool, WaitingNoteLiftedUnderSustainIsReleasedWithPedalUp) {
  // One voice, "Lowest": E4 waits behind C4. Both keys are lifted under sustain; at pedal up C4
  // hands its voice to E4, which must still be released because its key is up.
  VVoiceIndexPool pool;
  pool.SetSustain(true);
  pool.NoteOn(0, kC4, 100);
  EXPECT_EQ(pool.NoteOn(0, kE4, 100), -1);
  pool.NoteOff(0, kE4, 0);
  pool.NoteOff(0, kC4, 0);
  pool.ClearEvents();
  pool.SetSustain(false);
  EXPECT_EQ(pool.GetHeldCount(), 0);
  EXPECT_EQ(pool.GetNoteCount(), 0);
  ASSERT_EQ(pool.GetEventCount(), 2);
  EXPECT_EQ(pool.GetEvent(0).key, kE4);  // hand-over
  EXPECT_TRUE(pool.GetEvent(0).held);
  EXPECT_EQ(pool.GetEvent(1).key, kE4);  // then its release
  EXPECT_FALSE(pool.GetEvent(1).held);
}

TEST(VoiceIndexPool, VoiceStartsTheNoteThePriorityChose) {
  // One voice: C4 plays, E4 waits under "Lowest". With "Highest", a new A3 finds E4 the most
  // deserving note: E4 takes the voice, and the voice record and event name E4, not A3.
  VVoiceIndexPool pool;
  pool.NoteOn(0, kC4, 100);
  pool.NoteOn(0, kE4, 90);
  pool.SetPriorityMode(VVoiceIndexPool::kPriorityHighest);
  pool.ClearEvents();
  EXPECT_EQ(pool.NoteOn(0, 57, 80), -1);  // A3 itself waits
  ASSERT_EQ(pool.GetEventCount(), 1);
  EXPECT_EQ(pool.GetEvent(0).key, kE4);
  EXPECT_EQ(pool.GetEvent(0).velocity, 90);
  EXPECT_EQ(VoiceRecord(pool, 0).key, kE4);
  EXPECT_EQ(VoiceOfKey(pool, kE4), 0);
  EXPECT_EQ(VoiceOfKey(pool, kC4), -1);
  EXPECT_EQ(VoiceOfKey(pool, 57), -1);
}

TEST(VoiceIndexPool, ActiveListAndSilentVoices) {
  VVoiceIndexPool pool;
  bool allIdle = false;
  EXPECT_EQ(ActiveList(pool, &allIdle), std::vector<int>{0});
  EXPECT_TRUE(allIdle);
  // Voice 0 is listed once even when it sounds.
  VVoiceIndexPool mono;
  EXPECT_EQ(mono.NoteOn(0, kC4, 100), 0);
  EXPECT_EQ(ActiveList(mono, &allIdle), std::vector<int>{0});
  EXPECT_FALSE(allIdle);

  pool.SetVoiceCount(4);
  pool.SetStealMode(VVoiceIndexPool::kStealOldest);
  const int a = pool.NoteOn(0, 60, 100);
  const int b = pool.NoteOn(0, 62, 100);
  EXPECT_EQ(a, 3);  // "Oldest" takes the least recently assigned voice first
  EXPECT_EQ(b, 2);
  EXPECT_EQ(pool.GetNewestVoice(), b);
  EXPECT_EQ(pool.GetOldestVoice(), 1);
  EXPECT_EQ(ActiveList(pool, &allIdle), (std::vector<int>{0, a, b}));
  EXPECT_FALSE(allIdle);

  pool.NoteOff(0, 60, 0);
  EXPECT_EQ(ActiveList(pool), (std::vector<int>{0, a, b}));  // still in its release
  EXPECT_GE(pool.ReleaseVoice(a), 0);
  EXPECT_EQ(ActiveList(pool), (std::vector<int>{0, b}));
  EXPECT_EQ(pool.ReleaseVoice(7), -1);
}

TEST(VoiceIndexPool, VoiceCountIsClamped) {
  const int cases[][2] = {{0, 1}, {64, 64}, {65, 64}, {-5, 1}, {8, 8}, {32, 32}};
  for (const auto& c : cases) {
    VVoiceIndexPool pool;
    EXPECT_EQ(pool.SetVoiceCount(c[0]), c[1]) << c[0];
    EXPECT_EQ(pool.GetOldestVoice(), c[1] - 1);
    EXPECT_EQ(pool.GetNewestVoice(), 0);
  }
}

// Every voice of the largest count plays a note of its own: none is stolen, and all are in
// the block's list of voices to render.
TEST(VoiceIndexPool, EveryVoiceOfTheLargestCountSounds) {
  VVoiceIndexPool pool;
  ASSERT_EQ(pool.SetVoiceCount(VVoiceIndexPool::kMaxVoices), VVoiceIndexPool::kMaxVoices);
  std::set<int> voices;
  for (int i = 0; i < VVoiceIndexPool::kMaxVoices; ++i) {
    const int voice = pool.NoteOn(0, 30 + i, 100);
    ASSERT_GE(voice, 0) << i;
    voices.insert(voice);
  }
  EXPECT_EQ(voices.size(), static_cast<size_t>(VVoiceIndexPool::kMaxVoices));
  const std::vector<int> active = ActiveList(pool);
  EXPECT_EQ(std::set<int>(active.begin(), active.end()), voices);
}

TEST(VoiceIndexPool, HeldKeysForTheArpeggiator) {
  VVoiceIndexPool pool;
  EXPECT_EQ(pool.GetNextNoteUp(kE4), kE4);
  EXPECT_EQ(pool.GetHighestNote(-7), -7);
  EXPECT_EQ(pool.GetRandomNote(-7), -7);
  for (int key : {kE4, kG4, kC4, kE4}) pool.NoteOn(0, key, 100);

  struct Case {
    bool up;
    int from;
    int expected;
  };
  const Case cases[] = {
      {true, kE4, kE4},  {true, kG4, kC4},  {true, 62, kE4},  {true, 70, kC4},
      {false, kC4, kG4}, {false, kE4, kE4}, {false, 66, kE4}, {false, 50, kG4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.up ? pool.GetNextNoteUp(c.from) : pool.GetNextNoteDown(c.from), c.expected)
        << (c.up ? "up from " : "down from ") << c.from;
  }
  EXPECT_EQ(pool.GetHighestNote(0), kG4);
  EXPECT_EQ(pool.GetLowestNote(0), kC4);

  // Random picks reach every held key, the highest included.
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(pool.GetRandomNote(0));
  EXPECT_EQ(seen, (std::set<int>{kC4, kE4, kG4}));
}

TEST(VoiceIndexPool, FindVoiceWalksEveryVoiceOfAKey) {
  VVoiceIndexPool pool;
  pool.SetVoiceCount(4);
  const int first = pool.NoteOn(0, kC4, 100);
  pool.NoteOn(0, kE4, 100);
  const int second = pool.NoteOn(1, kC4, 50);
  int position = 0;
  std::set<int> found;
  for (int v; (v = pool.FindVoice(-1, kC4, -1, position)) >= 0;) found.insert(v);
  EXPECT_EQ(found, (std::set<int>{first, second}));
  position = 0;
  EXPECT_EQ(pool.FindVoice(1, kC4, 50, position), second);
  position = 0;
  EXPECT_EQ(pool.FindVoice(2, -1, -1, position), -1);
}

TEST(VoiceIndexPool, TablesNeverOverflow) {
  VVoiceIndexPool pool;
  pool.SetVoiceCount(32);
  EXPECT_EQ(pool.NoteOn(0, -1, 100), -1);
  EXPECT_EQ(pool.NoteOn(0, 256, 100), -1);
  EXPECT_EQ(pool.GetHeldCount(), 0);
  for (int i = 0; i < 300; ++i) pool.NoteOn(i % 16, i % 128, 100);
  EXPECT_EQ(pool.GetHeldCount(), VVoiceIndexPool::kMaxNotes);
  EXPECT_EQ(pool.GetNoteCount(), VVoiceIndexPool::kMaxNotes);
  pool.ClearEvents();
  pool.AllNotesOff();
  EXPECT_EQ(pool.GetHeldCount(), 0);
  EXPECT_EQ(pool.GetNoteCount(), 0);
  // Waiting notes take over released voices until the last 32 notes end: every voice ends
  // with exactly one release event.
  int releases = 0;
  for (int i = 0; i < pool.GetEventCount(); ++i) releases += pool.GetEvent(i).held ? 0 : 1;
  EXPECT_EQ(releases, 32);
  for (int i = 0; i < 32; ++i) EXPECT_FALSE(pool.GetVoiceRecord(i).held);
  EXPECT_EQ(pool.GetHighestNote(-1), -1);
}

}  // namespace
