// What one MIDI channel currently holds (controller values, pitch bend, channel pressure,
// held keys, each group with a changed mark), and MIDI note names: key 61 is written "C#5",
// key 60 "C 5" (a natural note has a blank in the second place).
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/text/number_text.h"

namespace VMusic {

// The state of one MIDI channel. The fields are public: the instrument writes them from the
// audio thread through the setters, which store each value and then its group's changed mark
// atomically. Another thread reads such a state only through IsNoteDown, TakeNotesChanged and
// CopyChangesFrom (the editor gets a copy of its own, which only its thread touches); a
// state only one thread uses may be read and cleared through the fields.
class VMIDIPartState : public VFoundation::VObject {
  VDECLARE_CLASS(VMIDIPartState)

  static constexpr uint32_t kControllerCount = 134;
  static constexpr uint32_t kKeyCount = 128;
  // Controller slots past the 128 MIDI controllers.
  static constexpr uint32_t kPitchBendIndex = 131;        // 14 bits; 8192 is the centre
  static constexpr uint32_t kChannelPressureIndex = 132;  // 0 to 127
  static constexpr uint16_t kPitchBendCentre = 8192;

  // Every controller and key 0 except the pitch bend (centre); both marks set so that a
  // viewer draws once at the start.
  VMIDIPartState();
  ~VMIDIPartState() override;

  // Stores `down` for a key below 128 and sets notesChanged; a larger key changes nothing.
  // The key byte and the mark are stored atomically (the audio thread writes them while the
  // window thread reads), the mark after the byte, so a reader that sees the mark sees the key.
  void SetNoteDown(uint32_t key, uint8_t down);
  // The key's byte, loaded atomically; false for a key of 128 and above.
  bool IsNoteDown(uint32_t key) const;
  // Answers notesChanged and clears it in one atomic step (the viewer's side).
  bool TakeNotesChanged();
  // Stores the value for an index below 134 and sets controllersChanged; a larger index
  // changes nothing. Stored atomically as SetNoteDown stores.
  void SetController(uint32_t index, uint16_t value);
  // Takes the source's changed marks (clearing them there) and, for each group marked, copies
  // its values into this state and sets this state's mark. The source may be written by
  // another thread meanwhile: a value written after its mark was taken marks it again for
  // the next copy.
  void CopyChangesFrom(VMIDIPartState& source);

  uint16_t controllers[kControllerCount];
  uint8_t keysDown[kKeyCount];
  bool controllersChanged;
  bool notesChanged;
};

// Writes the name of a key into text (at least 5 bytes): "C 0" for 0, "C#5" for 61,
// "G 10" for 127, "--" for 128 and above.
void KeyToNoteName(uint32_t key, char* text);
// Reads a note name ("C 5", "c5", "C-5", "C#5", "Cs5") or a decimal key number ("64") back
// as a key, clamped to 0 to 127. Letters outside A to G count as C, a missing octave as 0.
float NoteNameToKey(const char* text);
// True for the sharps: key modulo 12 is 1, 3, 6, 8 or 10.
bool IsBlackKey(uint32_t key);
// 440 * 2^((key - 69) / 12).
float MidiKeyToFrequency(int32_t key);

// Shows and reads MIDI keys as note names, for preference panels.
class VMIDIConvert : public VFoundation::VObject,
                     public VFoundation::VConvertDoubleToText,
                     public VFoundation::VConvertTextToDouble {
  VDECLARE_CLASS(VMIDIConvert)

  VMIDIConvert();
  ~VMIDIConvert() override;

  // The note name of the value truncated toward zero (a negative key gives "--"). Writes at
  // most size bytes, terminator included.
  void ToText(double value, char* text, int32_t size) override;
  // NoteNameToKey of the text.
  double FromText(const char* text) override;
};

}  // namespace VMusic
