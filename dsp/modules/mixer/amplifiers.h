// The amplifiers and balance panners: a cube-law gain ramped linearly across each block and,
// except in A-AmpPanL, smoothed by a one-pole low-pass with a corner near 1 kHz.
//   VAmpM "Tevrand/Mixer/A-Amp"       Out = In x gain
//   VAmp "Tevrand/Mixer/A-AmpPan"     In onto Out1 / Out2 by the balance pan
//   VAmp2 "Tevrand/Mixer/A-AmpPanL"   the same with a linear gain "AmpLin", no smoothing
//   VAmpS "Tevrand/Mixer/A-AmpPanS"   In1 / In2 onto Out1 / Out2, default gain x3.375
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The node's smoothing coefficient (and its powers), set when the node is prepared.
struct GainSmoothing {
  GlidePowers powers;
};

// A gain, a pan and one input onto two outputs (the ports of A-AmpPanS and A-AmpPanOTAS).
inline constexpr PortSpec kStereoAmpPorts[] = {
    ControlIn("Amp", 1.5f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
    ControlIn("Pan", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>),
    port::kIn1,
    port::kIn2,
    port::kOut1,
    port::kOut2,
};

// "Amp" from -oo dB to 20 dB, default 0 dB.
inline constexpr PortSpec kAmpLevel =
    ControlInText("Amp", "0 dB", "-oo dB", "20 dB", Shared<SharedConverter::kAmp>);
inline constexpr PortSpec kPanPosition =
    ControlIn("Pan", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>);

// The one-pole coefficient min(2 pi 1000 T, 1) of A-Amp, A-AmpPan (and A-AmpPanOTA).
void PrepareGainSmoothing(GainSmoothing& shared, const SongInfo& context);

class VAmpM : public VDSPModule<VAmpM> {
  VDSP_MODULE(VAmpM, "Tevrand/Mixer/A-Amp")
  static constexpr PortSpec kPorts[] = {kAmpLevel, port::kIn, port::kOut};
  VDSP_INPUTS(kPorts, Amp)

  using Shared = GainSmoothing;
  using State = SmoothedGains<1>;
  static void PrepareShared(Shared& shared, const SongInfo& context) {
    PrepareGainSmoothing(shared, context);
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

// The state of the smoothed panners: left and right gains and the anti-denormal offset.
using PannedGains = SmoothedGains<2>;

class VAmp : public VDSPModule<VAmp> {
  VDSP_MODULE(VAmp, "Tevrand/Mixer/A-AmpPan")
  static constexpr PortSpec kPorts[] = {kAmpLevel, kPanPosition, port::kIn, port::kOut1,
                                        port::kOut2};
  VDSP_INPUTS(kPorts, Amp, Pan)

  using Shared = GainSmoothing;
  using State = PannedGains;
  static void PrepareShared(Shared& shared, const SongInfo& context) {
    PrepareGainSmoothing(shared, context);
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

// Gain = max(AmpLin, 0) x Amp^3; the ramps are applied without smoothing.
class VAmp2 : public VDSPModule<VAmp2> {
  VDSP_MODULE(VAmp2, "Tevrand/Mixer/A-AmpPanL")
  static constexpr PortSpec kPorts[] = {
      kAmpLevel,    ControlInText("AmpLin", "0 dB", "-oo dB", "20 dB"),
      kPanPosition, port::kIn,
      port::kOut1,  port::kOut2,
  };
  VDSP_INPUTS(kPorts, Amp, AmpLin, Pan)

  struct State {
    float left = 0.0f;
    float right = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Smoothing coefficient 1 - e^(-2 pi 1000 T).
class VAmpS : public VDSPModule<VAmpS> {
  VDSP_MODULE(VAmpS, "Tevrand/Mixer/A-AmpPanS")
  static constexpr const auto& kPorts = kStereoAmpPorts;
  VDSP_INPUTS(kPorts, Amp, Pan)

  using Shared = GainSmoothing;
  using State = PannedGains;
  static void PrepareShared(Shared& shared, const SongInfo& context);
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
