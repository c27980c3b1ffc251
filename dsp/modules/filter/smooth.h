// A control smoother, stepped once per block: a one-pole low-pass ("Low1"), the input minus
// the one-pole value ("High1"), or a slightly underdamped second-order smoother ("Low2") whose
// output starts gently after a step and settles with a small overshoot. The cutoff "Freq" is in
// hertz; each block moves the fraction k = min(1, frames x period x Freq x 2 pi) of the way.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The arithmetic of one smoother step, apart from the node so it can be tested alone.
struct SmoothState {
  float lastModeValue = 0.0f;
  bool modeSeen = false;  // the first block always takes the mode
  int32_t mode = -1;
  float y = 0.0f;
  float delta = 0.0f;
  float s3 = 0.0f;
  float s2 = 0.0f;
  float s1 = 0.0f;
  float offset = 1e-8f;  // anti-denormal offset, its sign flipped every block
};

// The step fraction for a block: min(frames x period x freq x 2 pi, 1).
float SmoothStepFraction(int32_t frames, float period, float freq) noexcept;
// One block: takes the mode (clearing the state when its index changes) and answers "Out".
float StepSmooth(SmoothState& state, float modeValue, float x, float k) noexcept;

class VControlSmooth : public VDSPModule<VControlSmooth> {
  VDSP_MODULE(VControlSmooth, "Tevrand/Filter/C-Smooth")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Freq", 10.0f, 0.001f, 20.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("a", 0.0f, -0.5f, 0.5f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, Freq)
  static constexpr int32_t kIn = InIndex(kPorts, "a");

  using State = SmoothState;
  // A reset clears the smoothed values; the mode in force and the offset carry on.
  static void ResetState(State& state) noexcept {
    state.y = state.delta = state.s1 = state.s2 = state.s3 = 0.0f;
  }
  // Back to the state Prepare left: no mode yet, the offset's first sign.
  static void RestartState(State& state) noexcept { state = State{}; }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
