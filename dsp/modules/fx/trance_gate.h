// The tempo-synced gate A-TranceGate: each bar is cut into sixteenth-note steps, and a
// 16-step on/off pattern (four controls of four steps each, 1 + a 4-bit number whose highest
// bit is the group's first step) says which steps open the gate. "Hold" sets how much of an
// open step stays open; the gain moves toward 1 (open) or Depth³ (closed) with attack and
// release smoothing. Everything but the gain's smoothing is decided once per block from the
// song position at the block's start.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VTranceGateAuto : public VDSPModule<VTranceGateAuto> {
  VDSP_MODULE(VTranceGateAuto, "Tevrand/FX/A-TranceGate")

  static constexpr PortSpec kPorts[] = {
      // Declared from 1 down to 0.
      ControlIn("Depth", 0.0f, 1.0f, 0.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Attack", -7.96578f, -8.96578f, 0.0f, Shared<SharedConverter::kTimeLog>),
      ControlIn("Hold", 0.5f, 0.0f, 1.0f),
      ControlIn("Release", -5.96578f, -7.96578f, 1.0f, Shared<SharedConverter::kTimeLog>),
      ControlIn("1-4", 16.0f, 1.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("5-8", 16.0f, 1.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("9-12", 16.0f, 1.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("13-16", 6.0f, 1.0f, 16.0f, Shared<SharedConverter::kInt>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Depth, Attack, Hold, Release)
  static constexpr int32_t kSteps1 = InIndex(kPorts, "1-4");  // the groups follow in order
  VDSP_INPUTS(kPorts, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    float gain = 0.0f;
  };
  // Whether the pattern opens the step `step` (0 .. 15; any other step is closed).
  static bool StepOn(const VDSPBlock& block, int32_t step) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
