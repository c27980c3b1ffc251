// Sine bank ("A-OscSinBank"): eight sine partials at adjustable multiples of one base pitch,
// each with its own level, summed into one output. A rising gate (crossing 0.5 between two
// blocks) restarts every partial at phase 0. Partials read the shared sine table.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VOscSinBank : public VDSPModule<VOscSinBank> {
  VDSP_MODULE(VOscSinBank, "Tevrand/Osc/A-OscSinBank")

  static constexpr int32_t kPartials = 8;
  static constexpr PortSpec kPorts[] = {
      port::kGate,
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Harm1", 1.0f, 0.5f, 1.5f),
      ControlIn("Harm2", 2.0f, 1.5f, 2.5f),
      ControlIn("Harm3", 3.0f, 2.5f, 3.5f),
      ControlIn("Harm4", 4.0f, 3.5f, 4.5f),
      ControlIn("Harm5", 5.0f, 4.5f, 5.5f),
      ControlIn("Harm6", 6.0f, 5.5f, 6.5f),
      ControlIn("Harm7", 7.0f, 6.5f, 7.5f),
      ControlIn("Harm8", 8.0f, 7.5f, 8.5f),
      ControlIn("Amp1", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp2", 1.0f / 2.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp3", 1.0f / 3.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp4", 1.0f / 4.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp5", 1.0f / 5.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp6", 1.0f / 6.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp7", 1.0f / 7.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Amp8", 1.0f / 8.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Gate, Pitch, Amp, Harm1, Amp1)

  struct State {
    float gate = 0.0f;
    float phase[kPartials] = {};
    float level[kPartials] = {1, 1, 1, 1, 1, 1, 1, 1};
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
