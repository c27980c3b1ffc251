// A tiny module written the way every module is written: its ports as a table, its
// per-voice state as a plain struct, its per-block work in one Render function. The node and
// port tests run it; module authors can read it as the pattern to follow.
#pragma once

#include "dsp/engine/module.h"

namespace VDSP {

class VTestGain : public VDSPModule<VTestGain> {
  VDECLARE_CLASS(VTestGain)

  static constexpr const char* kClassID = "Tevrand/Test/A-Gain";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gain", 1.0f, 0.0f, 2.0f),
      ControlIn("Offset", 0.0f, -1.0f, 1.0f),
      AudioIn("In"),
      AudioOut("Out"),
      ControlOut("Level"),
  };
  enum : int32_t { kGain = 0, kOffset = 1 };

  // Samples rendered since the last reset; shows that a voice keeps its own state.
  struct State {
    int64_t frames = 0;
  };

  // Out = In x Gain + Offset; Level = Gain + Offset, once per block.
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VTestGain() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
