/*
 * Plays an on-screen piano keyboard with the mouse and the keys and checks the notes it sends, the
 * keys it reports and what it draws. A point maps to a key by the octave offset and the number of
 * visible octaves. Presses go to a note target, here a recorder, and into the keyboard's own part
 * state. A second part state can be set from outside, for notes held by MIDI; it is written by
 * another thread and read on refresh and on drawing.
 */
#include "gui/views/music/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "foundation/containers/dictionary.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrlView {
namespace {

using VFoundation::VColour;
using viewtest::DrawingRecorder;

struct SentNote {
  bool on;
  int32_t key;
  int32_t velocity;
};

// Takes the place of the sound engine. It copies the key and the velocity out of each note at
// once, so the checks do not need the note object later.
class NoteRecorder : public VMusic::ISequencerNoteTarget {
 public:
  bool NoteOn(VMusic::VNote* note, double) override { return Record(true, note); }
  bool NoteOff(VMusic::VNote* note, double) override { return Record(false, note); }
  std::vector<SentNote> m_notes;

 private:
  bool Record(bool on, VMusic::VNote* note) {
    m_notes.push_back({on, static_cast<int32_t>(note->key), static_cast<int32_t>(note->velocity)});
    return true;
  }
};

// A keyboard of 5 octaves, 350 x 100 pixels: white keys 10 pixels wide, black keys 6 wide
// and 60 high.
class KeyboardTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_keyboard = new CtrlKeyboard();
    m_keyboard->Create(1, SRect(0, 0, 350, 100), &m_root, nullptr);
    m_keyboard->Release();
    m_keyboard->SetNoteTarget(&m_target);
  }
  std::vector<SentNote>& Sent() { return m_target.m_notes; }
  // The MIDI keys of the white keys drawn (white fills), from the left.
  int32_t WhiteKeysDrawn() {
    DrawingRecorder recorder;
    m_keyboard->Draw(&recorder);
    int32_t count = 0;
    for (const auto& op : recorder.Of(DrawingRecorder::Kind::kFill)) {
      // Full red tells a white key from a black one.
      if (op.colour.GetRed() == 255) ++count;
    }
    return count;
  }

  toolkittest::TestRoot m_root{400, 120};
  CtrlKeyboard* m_keyboard = nullptr;
  NoteRecorder m_target;
};

TEST_F(KeyboardTest, FiveOctavesFromOffsetOneShowKeys12To71) {
  EXPECT_EQ(m_keyboard->KeyAtPoint(SPoint(1, 90), nullptr), 12);
  // 345 is the last of the 35 white keys, the B of the fifth octave: 12 + 4 * 12 + 11 = 71.
  EXPECT_EQ(m_keyboard->KeyAtPoint(SPoint(345, 90), nullptr), 71);
  EXPECT_EQ(WhiteKeysDrawn(), 35);
}

TEST_F(KeyboardTest, PageUpStopsAtOffsetSixAndPageDownAtZero) {
  // From offset 1, five presses reach 6, where one more changes nothing.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(m_keyboard->OnKeyDown(33, 0));
  EXPECT_EQ(m_keyboard->GetOctaveOffset(), 6.0f);
  EXPECT_EQ(m_keyboard->KeyAtPoint(SPoint(1, 90), nullptr), 72);
  m_keyboard->OnKeyDown(33, 0);
  EXPECT_EQ(m_keyboard->GetOctaveOffset(), 6.0f);
  // G 10 (127) is the last white key drawn: 33 of the 35.
  EXPECT_EQ(WhiteKeysDrawn(), 33);
  // Two presses more than the six needed, to show that the offset stops at 0.
  for (int i = 0; i < 8; ++i) m_keyboard->OnKeyDown(34, 0);
  EXPECT_EQ(m_keyboard->GetOctaveOffset(), 0.0f);
  EXPECT_EQ(m_keyboard->KeyAtPoint(SPoint(1, 90), nullptr), 0);
  EXPECT_TRUE(m_keyboard->OnKeyDown('S', 2));
  EXPECT_FALSE(m_keyboard->OnKeyDown('X', 2));
}

TEST_F(KeyboardTest, AKeyPastTheMidiRangeShowsADashLabel) {
  m_keyboard->SetOctaveOffset(6.0f);
  m_keyboard->SetVisibleOctaves(6.0f);
  DrawingRecorder recorder;
  m_keyboard->Draw(&recorder);
  EXPECT_NE(recorder.FindText("C 10"), nullptr);
  // Six octaves from key 72 run to 143. C 10 is key 120; the next C would be 132, past 127, and
  // gets the dashes.
  EXPECT_NE(recorder.FindText("--"), nullptr);
}

TEST_F(KeyboardTest, PressesPlayTheKeyUnderThePoint) {
  struct Case {
    SPoint point;
    int32_t key;
    int32_t velocity;
  };
  // The velocities fit 126 times the depth within the key, rounded down: 99 / 100 gives 124, 70 /
  // 100 gives 88. A black key counts over its own 60 pixels, so 30 / 60 gives 63.
  const Case cases[] = {
      {SPoint(26, 0), 16, 0},     // the top pixel row of E: velocity 0
      {SPoint(26, 99), 16, 124},  // near the bottom
      {SPoint(20, 30), 15, 63},   // the upper three fifths over D/E: the black key D#
      {SPoint(22, 70), 16, 88},   // below the black key: the white key E
  };
  for (const Case& c : cases) {
    Sent().clear();
    m_keyboard->OnMouseDown(c.point, 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(Sent()[0].on);
    EXPECT_EQ(Sent()[0].key, c.key);
    EXPECT_EQ(Sent()[0].velocity, c.velocity);
    EXPECT_EQ(m_keyboard->GetHeldKey(), c.key);
    m_keyboard->OnMouseUp(c.point, 0);
    EXPECT_EQ(m_keyboard->GetHeldKey(), -1);
  }
}

TEST_F(KeyboardTest, AGlideSendsOnBeforeOffWithAVelocityOfAtLeastOne) {
  m_keyboard->OnMouseDown(SPoint(26, 50), 0);
  Sent().clear();
  m_keyboard->OnMouseMove(SPoint(35, 0), 16);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_TRUE(Sent()[0].on);
  // x = 35 is the fourth white key, F: 12 + 5 = 17.
  EXPECT_EQ(Sent()[0].key, 17);
  // The same height gives 0 on a press. A glide raises it to 1, because MIDI reads a note-on of
  // velocity 0 as a note-off.
  EXPECT_EQ(Sent()[0].velocity, 1);
  EXPECT_FALSE(Sent()[1].on);
  EXPECT_EQ(Sent()[1].key, 16);
  EXPECT_TRUE(m_keyboard->GetOwnPartState()->IsNoteDown(17));
  EXPECT_FALSE(m_keyboard->GetOwnPartState()->IsNoteDown(16));
  m_keyboard->OnMouseUp(SPoint(35, 0), 0);
}

TEST_F(KeyboardTest, GlidingOffTheKeysSendsOneNoteOffAndThenNothing) {
  m_keyboard->SetOctaveOffset(6.0f);
  m_keyboard->OnMouseDown(SPoint(325, 80), 0);
  // 325 is white key 32 from the left, the G of the fifth octave: 72 + 48 + 7 = 127.
  ASSERT_EQ(Sent().back().key, 127);
  Sent().clear();
  m_keyboard->OnMouseMove(SPoint(345, 80), 16);  // key 131: past the MIDI range
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(Sent()[0].on);
  EXPECT_EQ(Sent()[0].key, 127);
  // Coming back onto the keys with the button held starts no note, and the release has none left
  // to end.
  m_keyboard->OnMouseMove(SPoint(325, 80), 16);
  m_keyboard->OnMouseUp(SPoint(325, 80), 0);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(KeyboardTest, KeysHeldByMidiDrawPressedUntilThePartStateReleasesThem) {
  VFoundation::VObjectRef<VMusic::VMIDIPartState> state;
  state.Attach(new VMusic::VMIDIPartState());
  m_keyboard->SetPartState(state);
  // Key 16 is now held twice, by MIDI and by the mouse. The mouse release must not lift the MIDI
  // hold.
  state->SetNoteDown(16, 1);
  m_keyboard->OnMouseDown(SPoint(26, 80), 0);
  m_keyboard->OnMouseUp(SPoint(26, 80), 0);
  DrawingRecorder recorder;
  m_keyboard->Draw(&recorder);
  const VColour& pressed = *VColour::LightGreyColour();
  int32_t pressedKeys = 0;
  for (const auto& op : recorder.Of(DrawingRecorder::Kind::kFill)) {
    if (op.colour.GetRed() == pressed.GetRed() && op.colour.GetGreen() == pressed.GetGreen()) {
      ++pressedKeys;
      // 20 is the left edge of E, the third white key, so it is the held key that is drawn
      // pressed.
      EXPECT_EQ(op.x, 20);
    }
  }
  EXPECT_EQ(pressedKeys, 1);
}

TEST_F(KeyboardTest, RefreshRedrawsOnlyAfterAChangeAndAllocatesNothing) {
  VFoundation::VObjectRef<VMusic::VMIDIPartState> state;
  state.Attach(new VMusic::VMIDIPartState());
  m_keyboard->SetPartState(state);
  // This call uses up the first change. Without it, the first refresh in the loop below would
  // return true.
  EXPECT_TRUE(m_keyboard->RefreshFromPartState());  // a new state starts changed
  m_root.Dirty().Clear();
  const int64_t before = VDSP::harness::AllocationCount();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(m_keyboard->RefreshFromPartState());
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
  EXPECT_EQ(m_root.Dirty().count, 0);
  state->SetNoteDown(60, 1);
  // One changed note is enough for a refresh to report it and mark the view for drawing.
  EXPECT_TRUE(m_keyboard->RefreshFromPartState());
  EXPECT_GT(m_root.Dirty().count, 0);
}

// The audio thread writes the part state while the window thread reads it; both sides use
// atomic byte accesses (a thread sanitizer build checks this test for races).
TEST_F(KeyboardTest, ThePartStateIsWrittenAndReadConcurrently) {
  VFoundation::VObjectRef<VMusic::VMIDIPartState> state;
  state.Attach(new VMusic::VMIDIPartState());
  m_keyboard->SetPartState(state);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Runs over keys 12 to 71, the ones shown, releasing them all on one pass and pressing them on
    // the next: i = 60 presses key 12, i = 120 releases it.
    for (uint32_t i = 0; !stop.load(); ++i) state->SetNoteDown(12 + i % 60, (i / 60) % 2);
  });
  int32_t refreshes = 0;
  for (int i = 0; i < 200; ++i) {
    if (m_keyboard->RefreshFromPartState()) ++refreshes;
    DrawingRecorder recorder;
    m_keyboard->Draw(&recorder);
  }
  // The flag must be set before the join, or the writer would loop for ever. The join also ends
  // all use of the state before it goes away.
  stop = true;
  writer.join();
  // Certain whatever the timing, since a new state starts changed and the first refresh reports
  // it.
  EXPECT_GT(refreshes, 0);
}

TEST_F(KeyboardTest, VisibleOctavesTravelThroughTheProperties) {
  m_keyboard->SetVisibleOctaves(3.0f);
  VFoundation::VDictionary* properties = m_keyboard->GetProperties();
  VFoundation::VOwned<CtrlKeyboard> other(new CtrlKeyboard());
  // The dictionary comes with a reference for the caller, released once the second keyboard has
  // read it.
  other->SetProperties(properties);
  properties->Release();
  EXPECT_EQ(other->GetVisibleOctaves(), 3.0f);
}

TEST_F(KeyboardTest, ZeroOrNonsenseOctavesShowNoKeys) {
  // NaN fails every comparison, so a test for zero or less does not catch it, and 1.0e30 is too
  // large for a 32-bit count of keys. Each value must give -1, for no key.
  for (float octaves : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e30f}) {
    m_keyboard->SetVisibleOctaves(octaves);
    EXPECT_EQ(m_keyboard->KeyAtPoint(SPoint(10, 50), nullptr), -1);
    DrawingRecorder recorder;
    m_keyboard->Draw(&recorder);  // neither a hang nor a crash
  }
}

}  // namespace
}  // namespace VCtrlView
