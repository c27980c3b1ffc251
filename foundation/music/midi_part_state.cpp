/*
 * Carries controller values and held keys from a writing thread to a viewing one without locks,
 * and converts keys to names and frequencies. A setter stores its value and then raises the mark
 * of the group; CopyChangesFrom takes the mark first and loads the values after it, so a change is
 * not lost between two copies. VMIDIConvert puts the free name functions behind the text
 * conversion interfaces.
 */
#include "foundation/music/midi_part_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace VMusic {

using VFoundation::VObject;

VIMPLEMENT_CLASS(VMIDIPartState, VFoundation::VObject)
VIMPLEMENT_CLASS(VMIDIConvert, VFoundation::VObject)

VMIDIPartState::VMIDIPartState()
    : VObject(GetClass()), controllersChanged(true), notesChanged(true) {
  std::fill(std::begin(controllers), std::end(controllers), uint16_t{0});
  std::fill(std::begin(keysDown), std::end(keysDown), uint8_t{0});
  // Must follow the fill, which leaves the bend at 0, the lowest end of its range.
  controllers[kPitchBendIndex] = kPitchBendCentre;
}

VMIDIPartState::~VMIDIPartState() = default;

void VMIDIPartState::SetNoteDown(uint32_t key, uint8_t down) {
  if (key >= kKeyCount) return;
  std::atomic_ref<uint8_t>(keysDown[key]).store(down, std::memory_order_relaxed);
  // The release store pairs with the acquiring exchange in TakeNotesChanged. Raised before the
  // byte, the mark could be taken while the old byte is still there, and the change would go
  // unseen.
  std::atomic_ref<bool>(notesChanged).store(true, std::memory_order_release);
}

bool VMIDIPartState::IsNoteDown(uint32_t key) const {
  if (key >= kKeyCount) return false;
  // atomic_ref needs a modifiable object; the load does not change it.
  auto& byte = const_cast<uint8_t&>(keysDown[key]);
  return std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed) != 0;
}

bool VMIDIPartState::TakeNotesChanged() {
  // Looked at first: a viewer that finds nothing writes nothing (the writer's line stays its).
  std::atomic_ref<bool> mark(notesChanged);
  // The exchange decides: if two callers both load true, just one of them gets true back.
  return mark.load(std::memory_order_relaxed) && mark.exchange(false, std::memory_order_acq_rel);
}

void VMIDIPartState::SetController(uint32_t index, uint16_t value) {
  if (index >= kControllerCount) return;
  std::atomic_ref<uint16_t>(controllers[index]).store(value, std::memory_order_relaxed);
  std::atomic_ref<bool>(controllersChanged).store(true, std::memory_order_release);
}

void VMIDIPartState::CopyChangesFrom(VMIDIPartState& source) {
  if (&source == this) return;
  std::atomic_ref<bool> controllersMark(source.controllersChanged);
  // The mark is cleared before the values are loaded. Cleared afterwards, it would also wipe the
  // mark of a value written during the loop, and the next copy would miss that value.
  if (controllersMark.load(std::memory_order_relaxed) &&
      controllersMark.exchange(false, std::memory_order_acq_rel)) {
    for (uint32_t i = 0; i < kControllerCount; ++i) {
      // Only the source side is atomic, because this state belongs to the calling thread. The copy
      // may mix older and newer values until the next one.
      controllers[i] =
          std::atomic_ref<uint16_t>(source.controllers[i]).load(std::memory_order_relaxed);
    }
    controllersChanged = true;
  }
  if (source.TakeNotesChanged()) {
    for (uint32_t key = 0; key < kKeyCount; ++key) {
      keysDown[key] =
          std::atomic_ref<uint8_t>(source.keysDown[key]).load(std::memory_order_relaxed);
    }
    notesChanged = true;
  }
}

namespace {

// Naturals are padded to two characters, so KeyToNoteName can copy two for any step.
constexpr const char* kStepNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                        "F#", "G ", "G#", "A ", "A#", "B "};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal integer at the start of text (after an optional sign), saturating far beyond
// any key; 0 without digits. Reads digits only, so no locale can change the result.
int64_t LeadingInteger(const char* text, bool allowSign) {
  bool negative = false;
  if (allowSign && (*text == '-' || *text == '+')) {
    negative = *text == '-';
    ++text;
  }
  int64_t value = 0;
  // Capping at each digit keeps a long run of digits from overflowing.
  for (; IsDigit(*text); ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), 1000000);
  return negative ? -value : value;
}

// Semitones above C; the sharps fill the gaps.
int StepOfLetter(char c) {
  switch (c) {
    case 'C':
    case 'c':
      return 0;
    case 'D':
    case 'd':
      return 2;
    case 'E':
    case 'e':
      return 4;
    case 'F':
    case 'f':
      return 5;
    case 'G':
    case 'g':
      return 7;
    case 'A':
    case 'a':
      return 9;
    case 'B':
    case 'b':
      return 11;
    default:
      return 0;
  }
}

}  // namespace

void KeyToNoteName(uint32_t key, char* text) {
  if (text == nullptr) return;
  if (key >= 128) {
    std::strcpy(text, "--");
    return;
  }
  // Key 70 gives octave 5 and step 10, so "A#5".
  const uint32_t octave = key / 12;
  const uint32_t step = key - 12 * octave;
  text[0] = kStepNames[step][0];
  text[1] = kStepNames[step][1];
  // Keys 120 to 127 are in octave 10 and need the second digit, which makes five bytes with the
  // terminator.
  if (octave < 10) {
    text[2] = static_cast<char>('0' + octave);
    text[3] = '\0';
  } else {
    text[2] = '1';
    text[3] = '0';
    text[4] = '\0';
  }
}

float NoteNameToKey(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0.0f;
  int64_t key = 0;
  if (IsDigit(text[0])) {
    key = LeadingInteger(text, false);
  } else {
    const char second = text[1];
    const bool sharp = second == '#' || second == 's' || second == 'S';
    // A sharp may carry into the next octave: "B#4" is 4 * 12 + 12 = 60, the same key as "C 5".
    const int step = StepOfLetter(text[0]) + (sharp ? 1 : 0);
    // text[1] is the terminator at worst, so text + 2 is only read past a real character.
    const bool skipSecond = sharp || second == ' ' || second == '-';
    // One dash after the letter is a separator, not a sign: "C-5" is 60, while "C--1" reads octave
    // -1 and is clamped to 0.
    const int64_t octave = LeadingInteger(skipSecond ? text + 2 : text + 1, true);
    key = octave * 12 + step;
  }
  // "G#10" comes to 128 and is brought down to 127.
  return static_cast<float>(std::clamp<int64_t>(key, 0, 127));
}

bool IsBlackKey(uint32_t key) {
  switch (key % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

float MidiKeyToFrequency(int32_t key) {
  // Twelve keys double the frequency: 69 gives 440, 81 gives 880 and 57 gives 220.
  return static_cast<float>(440.0 * std::pow(2.0, (static_cast<double>(key) - 69.0) / 12.0));
}

VMIDIConvert::VMIDIConvert() : VObject(GetClass()) {}

VMIDIConvert::~VMIDIConvert() = default;

void VMIDIConvert::ToText(double value, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return;
  // Truncated toward zero; NaN and every value outside the key range name no key.
  const uint32_t key = (value > -1.0 && value < 128.0) ? static_cast<uint32_t>(value) : 128u;
  // KeyToNoteName writes up to five bytes whatever the caller's size, so the name is built here
  // and then cut to fit. With size 3, "C#5" becomes "C#".
  char name[8];
  KeyToNoteName(key, name);
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t length = std::min(std::strlen(name), room);
  std::memcpy(text, name, length);
  text[length] = '\0';
}

// Names that ToText wrote in full read back as the same key, but "--" reads as key 0.
double VMIDIConvert::FromText(const char* text) { return NoteNameToKey(text); }

}  // namespace VMusic
