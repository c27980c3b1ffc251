// The chord strummer: one gate and pitch become a chord of up to six gate and pitch pairs, the
// root and up to five tones from a table of 32 chords (intervals in octaves, 0 = silent). At
// each rise of "Gate" the tones start one after another, "Strumm" seconds apart in all (the
// sign picks the direction: upward root first, downward root last), each delay shortened at
// random by up to "StrummRn" of itself. The table and its names are saved with the node.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"
#include "foundation/containers/array.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"

namespace VDSP {

struct ChordTable {
  static constexpr int32_t kChords = 32;
  static constexpr int32_t kSlots = 5;

  ChordTable();
  ChordTable(const ChordTable&) = delete;
  ChordTable& operator=(const ChordTable&) = delete;

  // The chord chosen by a control value: nearest row with halves rounding down at .75
  // (floor(c + 0.25)), limited to the table.
  static int32_t ChordIndex(float chord) noexcept;
  // Recomputes the sounding slots of the current chord (interval of at least 3/4 of a
  // semitone up or more than 1/4 down).
  void UpdateActiveNotes() noexcept;

  VFoundation::VArray2<float> offsetData;
  VFoundation::VObjectArrayTmpl<VFoundation::VString> presetNames;
  int32_t chordIndex = 0;
  int32_t activeNotes[kSlots] = {};
  int32_t activeCount = 0;
  int32_t activeChord = -1;  // the chord the list was made for
};

struct ChordVoice {
  bool gateHeld = false;
  int32_t delays[ChordTable::kSlots + 1] = {};  // 0: the root, i + 1: slot i
  uint32_t random = 0;
};

// The strum delays of an onset, in samples.
void ComputeStrumDelays(const ChordTable& table, ChordVoice& voice, float strum, float randomAmount,
                        float rate) noexcept;

class VChord : public VDSPModule<VChord> {
  VDSP_MODULE(VChord, "Tevrand/Seq/C-ChordStrum")

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Strumm", 0.0f, -5.0f, 5.0f),
      ControlIn("StrummRn", 0.0f, 0.0f, 1.0f),
      ControlIn("Chord", 0.0f, 0.0f, 31.0f, Shared<SharedConverter::kInt>),
      ControlOut("GateRoot"),
      ControlOut("PitchRoot"),
      ControlOut("Gate2"),
      ControlOut("Pitch2"),
      ControlOut("Gate3"),
      ControlOut("Pitch3"),
      ControlOut("Gate4"),
      ControlOut("Pitch4"),
      ControlOut("Gate5"),
      ControlOut("Pitch5"),
      ControlOut("Gate6"),
      ControlOut("Pitch6"),
  };
  VDSP_INPUTS(kPorts, Gate, Pitch, Strumm, StrummRn, Chord)

  using Shared = ChordTable;
  using State = ChordVoice;
  // A copy plays the same table with the same names.
  static void CopyShared(const Shared& from, Shared& to);
  // "offsetData" and "presetNames", after the node part.
  static void SerializeShared(Shared& table, VFoundation::VXMLFile* file);
  // Nothing is reset; a new voice draws its delays from a state seeded from the clock.
  static void ResetState(State&) noexcept {}
  static void PrepareState(State& state, const SongInfo&) noexcept;
  static void Render(Shared& table, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
