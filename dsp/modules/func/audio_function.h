// A-Func1: one of 24 functions applied to an audio signal sample by sample, times a gain that
// glides across each block. The functions are the control function module's (without its
// offset changes); changing the function restarts the gain from silence, so a switch between
// functions of different shapes never clicks.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VAudioFunc1 : public VDSPModule<VAudioFunc1> {
  VDSP_MODULE(VAudioFunc1, "Tevrand/Func/A-Func1")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr int32_t kModeCount = 24;

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Amp", 0.75f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Amp)

  struct State {
    ModeChoice mode;        // kept by Reset: a new voice selects on its first block
    float previous = 0.0f;  // the last input, for "dir(a)"
    float gain = 0.0f;
  };
  static void ResetState(State& state) noexcept {
    state.previous = 0.0f;
    state.gain = 0.0f;
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
