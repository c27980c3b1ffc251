// MIDI channel state, note names both ways, black keys, key frequencies and the note-name
// value converter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/music/midi_part_state.h"

namespace VMusic {
namespace {

// 8192 is the middle of the 14-bit bend range 0 to 16383, which is why that one slot does not
// start at 0. Since both marks start set, the first copy taken from a fresh state takes both
// groups.
TEST(MIDIPartState, StartsCentredWithBothMarksSet) {
  VMIDIPartState* state = new VMIDIPartState();
  for (uint32_t i = 0; i < VMIDIPartState::kControllerCount; ++i) {
    EXPECT_EQ(state->controllers[i], i == VMIDIPartState::kPitchBendIndex ? 8192 : 0) << i;
  }
  for (uint8_t down : state->keysDown) EXPECT_EQ(down, 0);
  EXPECT_TRUE(state->controllersChanged);
  EXPECT_TRUE(state->notesChanged);
  state->Release();
}

TEST(MIDIPartState, SettersIgnoreKeysAndIndicesOutOfRange) {
  VMIDIPartState state;
  // The marks start set, so they are cleared first; otherwise the checks for false below could not
  // pass.
  state.notesChanged = false;
  state.controllersChanged = false;
  // 128 and 134 are the first values past the ends: key 127 and index 133 are still accepted
  // further down.
  state.SetNoteDown(128, 1);
  state.SetController(134, 77);
  EXPECT_FALSE(state.notesChanged);
  EXPECT_FALSE(state.controllersChanged);

  state.SetNoteDown(127, 1);
  state.SetController(133, 77);
  EXPECT_EQ(state.keysDown[127], 1);
  EXPECT_EQ(state.controllers[133], 77);
  EXPECT_TRUE(state.notesChanged);
  EXPECT_TRUE(state.controllersChanged);
}

// A viewer's copy takes each group only when the source marked it, and takes the mark: a
// group written after the copy is copied by the next one.
TEST(MIDIPartState, ACopyTakesTheMarkedGroupsAndTheirMarks) {
  VMIDIPartState live;
  VMIDIPartState copy;
  live.SetController(7, 90);
  live.SetNoteDown(60, 1);
  // The copy's own marks also start set. Clearing them means that a true mark afterwards can only
  // have come from the source.
  copy.controllersChanged = false;
  copy.notesChanged = false;
  copy.CopyChangesFrom(live);
  EXPECT_EQ(copy.controllers[7], 90);
  EXPECT_EQ(copy.controllers[VMIDIPartState::kPitchBendIndex], 8192);
  EXPECT_EQ(copy.keysDown[60], 1);
  EXPECT_TRUE(copy.controllersChanged);
  EXPECT_TRUE(copy.notesChanged);
  EXPECT_FALSE(live.controllersChanged);
  EXPECT_FALSE(live.notesChanged);

  // Only the controllers change: the copy's keys stay as the viewer left them.
  copy.controllersChanged = false;
  copy.notesChanged = false;
  // Only the copy has this key down. If the key group were copied as well, the 0 held by the
  // source would overwrite it.
  copy.keysDown[61] = 1;
  live.SetController(VMIDIPartState::kPitchBendIndex, 100);
  copy.CopyChangesFrom(live);
  EXPECT_EQ(copy.controllers[VMIDIPartState::kPitchBendIndex], 100);
  EXPECT_TRUE(copy.controllersChanged);
  EXPECT_FALSE(copy.notesChanged);
  EXPECT_EQ(copy.keysDown[61], 1);
  // Nothing marked: nothing copied.
  copy.controllers[7] = 0;
  // The source still holds 90 for controller 7, but the copy before this one took its mark, so the
  // 0 written into the copy survives.
  copy.CopyChangesFrom(live);
  EXPECT_EQ(copy.controllers[7], 0);
}

// The octave is the key divided by 12 and the name comes from the remainder: 61 is 5 * 12 + 1, so
// C#5, and 127 is 10 * 12 + 7, so G 10. A natural has a space where the sharp would stand, and a
// key above 127 gives two dashes.
TEST(NoteNames, KeysAreWrittenAsNameAndOctave) {
  const struct {
    uint32_t key;
    const char* name;
  } cases[] = {{0, "C 0"},   {59, "B 4"},   {60, "C 5"},   {61, "C#5"}, {70, "A#5"},
               {119, "B 9"}, {120, "C 10"}, {127, "G 10"}, {128, "--"}, {0xFFFFFFFF, "--"}};
  for (const auto& c : cases) {
    // The filler leaves no zero before the last byte, so a name written without its terminator
    // would compare unequal.
    char text[8] = "xxxxxxx";
    KeyToNoteName(c.key, text);
    EXPECT_STREQ(text, c.name) << c.key;
  }
}

// A name gives octave * 12 plus its semitone, in either case of letter: a#4 is 48 + 10 = 58. A
// minus is a separator, not a sign, so E-1 is 12 + 4 = 16. A missing octave counts as 0, H adds no
// semitone (H3 is 36), and results above 127 stop there, as B10 (131) and 200 do.
TEST(NoteNames, NamesAndNumbersAreReadBackAsKeys) {
  const struct {
    const char* text;
    float key;
  } cases[] = {
      {"C 5", 60}, {"c5", 60},   {"C-5", 60},  {"C#5", 61},
      {"Cs5", 61}, {"a#4", 58},  {"B10", 127}, {"H3", 36},
      {"64", 64},  {"200", 127}, {"", 0},      {"C", 0},
      {"G#", 8},   {"E-1", 16},  {"C+2", 24},  {"99999999999999999999", 127},
  };
  for (const auto& c : cases) EXPECT_EQ(NoteNameToKey(c.text), c.key) << c.text;
  EXPECT_EQ(NoteNameToKey(nullptr), 0.0f);
  // Every name written reads back as its key.
  for (uint32_t key = 0; key < 128; ++key) {
    char text[8];
    KeyToNoteName(key, text);
    EXPECT_EQ(NoteNameToKey(text), static_cast<float>(key)) << text;
  }
}

// Key 69 is tuned to 440 Hz and twelve keys double the frequency, so 81 gives 880 and key 0 gives
// 440 * 2^(-69/12), about 8.1758.
TEST(NoteNames, BlackKeysAndFrequencies) {
  EXPECT_TRUE(IsBlackKey(61));
  EXPECT_TRUE(IsBlackKey(70));
  EXPECT_FALSE(IsBlackKey(60));
  EXPECT_FALSE(IsBlackKey(64));
  EXPECT_FLOAT_EQ(MidiKeyToFrequency(69), 440.0f);
  EXPECT_FLOAT_EQ(MidiKeyToFrequency(81), 880.0f);
  EXPECT_NEAR(MidiKeyToFrequency(0), 8.1758f, 1e-4f);
}

// The fraction is cut towards zero: 60.9 shows key 60, and -0.5 shows key 0 while -1.0 is out of
// range. The range has to be settled before the value becomes an integer, because C++ leaves the
// conversion of 1e300 or NaN undefined.
TEST(MIDIConvert, ShowsKeysByNameAndReadsNamesBack) {
  VMIDIConvert* convert = static_cast<VMIDIConvert*>(VMIDIConvert::Create());
  const struct {
    double value;
    const char* text;
  } cases[] = {{60.9, "C 5"},
               {-1.0, "--"},
               {-0.5, "C 0"},
               {127.9, "G 10"},
               {128.0, "--"},
               {1e300, "--"},
               {std::numeric_limits<double>::quiet_NaN(), "--"}};
  for (const auto& c : cases) {
    char text[8] = "xxxxxxx";
    convert->ToText(c.value, text, sizeof(text));
    EXPECT_STREQ(text, c.text) << c.value;
  }
  // A short buffer gets what fits and its terminator.
  char small[3] = "xx";
  // Key 61 is C#5 in full; three bytes hold the letter, the sharp and the terminator, so the
  // octave is dropped.
  convert->ToText(61, small, sizeof(small));
  EXPECT_STREQ(small, "C#");
  EXPECT_EQ(convert->FromText("A#5"), 70.0);
  // The same object is read through its base class, as a caller that knows only the general
  // converter would do it. The lower-case g and the space are accepted: 10 * 12 + 7 = 127.
  VFoundation::VConvertTextToDouble* reader = convert;
  EXPECT_EQ(reader->FromText("g 10"), 127.0);
  convert->Release();
}

}  // namespace
}  // namespace VMusic
