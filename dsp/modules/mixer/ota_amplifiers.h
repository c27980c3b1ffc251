// The OTA amplifiers: a balance-panned gain ramped linearly across each block, applied before
// a soft clipper that saturates smoothly at +-1 (x (1 - x^2/4 + |x|^3/16) on x limited to
// [-2, 2]: slope 1 at 0, +-1 with zero slope at +-2).
//   VAmpOTA "Tevrand/Mixer/A-AmpPanOTA"    one input, gain max(AmpLin, 0) x Amp^3
//   VAmpOTAS "Tevrand/Mixer/A-AmpPanOTAS"  two inputs, gain Amp^3 (default x3.375)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/mixer/amplifiers.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The gains reached at the end of the last block (exactly the last targets).
struct OTAGains {
  float left = 0.0f;
  float right = 0.0f;
};

// The clipper: x limited to [-2, 2], then ((|x| / 16 - 1/4) x^2 + 1) x.
inline float OTAClip(float x) noexcept {
  x = std::max(-2.0f, std::min(x, 2.0f));
  return ((std::fabs(x) * 0.0625f - 0.25f) * x * x + 1.0f) * x;
}

class VAmpOTA : public VDSPModule<VAmpOTA> {
  VDSP_MODULE(VAmpOTA, "Tevrand/Mixer/A-AmpPanOTA")
  static constexpr PortSpec kPorts[] = {
      kAmpLevel,   ControlIn("AmpLin", 0.0f, 0.0f, 1.0f), kPanPosition, port::kIn, port::kOut1,
      port::kOut2,
  };
  VDSP_INPUTS(kPorts, Amp, AmpLin, Pan)

  using State = OTAGains;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VAmpOTAS : public VDSPModule<VAmpOTAS> {
  VDSP_MODULE(VAmpOTAS, "Tevrand/Mixer/A-AmpPanOTAS")
  static constexpr const auto& kPorts = kStereoAmpPorts;
  VDSP_INPUTS(kPorts, Amp, Pan)

  using State = OTAGains;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
