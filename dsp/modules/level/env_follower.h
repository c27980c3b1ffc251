// AC-EnvFollower: follows the level of an audio input with one of four detectors (RMS,
// Hilbert RMS, peak, Hilbert peak), jumping up to a rising level at once and falling with the
// decay time, then smoothed in both directions with the attack time. Reports the block's
// highest smoothed level as a control value.
#pragma once

#include <cstdint>

#include "dsp/core/hilbert.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VEnvFollower : public VDSPModule<VEnvFollower> {
  VDSP_MODULE(VEnvFollower, "Tevrand/Level/AC-EnvFollower")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  enum Mode : int32_t { kRms, kHilbertRms, kPeak, kHilbertPeak, kModeCount };

  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", kHilbertRms, SharedOf<ConvertMode>),
      ControlIn("Atk", -8.0f, -8.0f, 4.0f, Shared<SharedConverter::kTimeLog>),
      ControlIn("Dcy", 0.0f, -8.0f, 4.0f, Shared<SharedConverter::kTimeLog>),
      port::kIn,
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, Atk, Dcy)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    HilbertTransformFlt filter;
    int32_t mode = -1;  // no mode yet: the first block selects one and resets
    float s0 = 0.0f;    // the level: instant rise, falling with the decay time
    float s1 = 0.0f;    // s0 smoothed with the attack time: what the module reports
    float tA = 0.0f;    // times (seconds) the coefficients were computed from; 0 is never one
    float kA = 0.0f;
    float tD = 0.0f;
    float kD = 0.0f;
  };
  // Clears the detector, the levels and the remembered times; keeps the mode.
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
