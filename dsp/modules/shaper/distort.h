// VDistort "Tevrand/Shaper/A-Distort": a peaking EQ, one of nine memoryless curves chosen by
// "Mode", a one-pole low-pass and high-pass, and an output level. "Off" passes the input
// through untouched.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/eq_section.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VDistort : public VDSPModule<VDistort> {
  VDSP_MODULE(VDistort, "Tevrand/Shaper/A-Distort")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  enum Mode : int32_t {
    kOff,
    kTubedrive,
    kOD,
    kODAsym,
    kDist,
    kDistAsym,
    kHalfRect,
    kFullRect,
    kShaperSin,
    kShaperTri,
    kModeCount
  };

  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", kTubedrive, SharedOf<ConvertMode>),
      ControlIn("Drive", 0.0f, 0.0f, 60.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("EQ-Freq", 1.0f, -4.599462f, 4.4918532f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("EQ-Q", 1.0f, 0.5f, 5.0f),
      ControlIn("EQ-Gain", 0.0f, -30.0f, 30.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("Post-HP", -5.0f, -5.0f, 5.0f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("Post-LP", 5.0f, -5.0f, 5.0f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("Level", -6.0f, -30.0f, 10.0f, Shared<SharedConverter::kDecibel>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Drive)
  static constexpr int32_t kEQFreq = InIndex(kPorts, "EQ-Freq");
  static constexpr int32_t kEQQ = InIndex(kPorts, "EQ-Q");
  static constexpr int32_t kEQGain = InIndex(kPorts, "EQ-Gain");
  static constexpr int32_t kPostHP = InIndex(kPorts, "Post-HP");
  static constexpr int32_t kPostLP = InIndex(kPorts, "Post-LP");
  VDSP_INPUTS(kPorts, Level)

  struct State {
    VFilterEQCommon eq;  // designed when its controls or the rate change; never cleared
    float lp = 0.0f;
    float hp = 0.0f;
  };
  // Clears the post filters and the EQ, so a reset voice renders as a new one (the next block
  // designs the EQ again).
  static void ResetState(State& state) noexcept {
    state.lp = 0.0f;
    state.hp = 0.0f;
    state.eq.Reset();
    state.eq.offset = 1e-8f;
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The curve of mode `mode` (1 .. 9) at drive gain d and rectifier amount r, for one sample.
float DistortCurve(int32_t mode, float d, float r, float x) noexcept;

}  // namespace VDSP
