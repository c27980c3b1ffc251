// A pitch quantiser with a per-note table: each block it finds the octave and the note (C to
// B) of "Pitch" and outputs that note's pitch plus the note's own offset input. With every
// offset at 0 the output is the input's semitone raised by a quarter octave; with every offset
// at -0.25 the module is a plain semitone quantiser.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/kernels/gate_logic.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VPitchTable : public VDSPModule<VPitchTable> {
  VDSP_MODULE(VPitchTable, "Tevrand/Note/C-PitchTable")

  static constexpr ConverterGetter kPitch = Shared<SharedConverter::kPitchRelative>;
  static constexpr PortSpec kPorts[] = {
      ControlIn("Pitch", 0.0f, -3.0f, 3.0f, kPitch), ControlIn("C", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("C#", 0.0f, -1.0f, 1.0f, kPitch),    ControlIn("D", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("D#", 0.0f, -1.0f, 1.0f, kPitch),    ControlIn("E", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("F", 0.0f, -1.0f, 1.0f, kPitch),     ControlIn("F#", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("G", 0.0f, -1.0f, 1.0f, kPitch),     ControlIn("G#", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("A", 0.0f, -1.0f, 1.0f, kPitch),     ControlIn("A#", 0.0f, -1.0f, 1.0f, kPitch),
      ControlIn("B", 0.0f, -1.0f, 1.0f, kPitch),     port::kControlOut,
  };
  static constexpr int32_t kPitchIn = InIndex(kPorts, "Pitch");
  static constexpr int32_t kFirstNote = InIndex(kPorts, "C");

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
