// The position crossfader and the multi-channel panners: "Pan" moves a position along a row of
// channels and the gain g = max(Amp^3, 0) is shared linearly between the two channels either
// side of it (channel k gets g max(0, 1 - |X - k|)). The gains ramp linearly across each block.
//   VCrossfade4 "Tevrand/Mixer/A-XFade4"    four inputs onto one output, positions 0..3
//   VMultiPan4 "Tevrand/Mixer/A-MultiPan4"  one input onto four outputs, positions 0..3
//   VMultiPan8 "Tevrand/Mixer/A-MultiPan8"  one input onto eight outputs, positions 0..7
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The ramped gain of each channel.
template <int32_t N>
struct ChannelGains {
  float gains[N] = {};
};

// out = in x a gain that ramps from `start` by `step` per frame (added before each frame);
// answers the gain after the block.
float RampedCopy(const float* in, float* out, float start, float step, int32_t frames) noexcept;

// The targets of the position law for n channels: X = pan limited to [0, n - 1] (a position
// below the first channel, reachable only through a connection, is taken as 0).
void PositionTargets(float pan, float g, int32_t n, float* targets) noexcept;

class VCrossfade4 : public VDSPModule<VCrossfade4> {
  VDSP_MODULE(VCrossfade4, "Tevrand/Mixer/A-XFade4")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Pan", 0.0f, 0.0f, 3.0f),
      port::kIn1,
      port::kIn2,
      AudioIn("In3"),
      AudioIn("In4"),
      port::kOut1,
  };
  VDSP_INPUTS(kPorts, Amp, Pan)
  using State = ChannelGains<4>;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VMultiPan4 : public VDSPModule<VMultiPan4> {
  VDSP_MODULE(VMultiPan4, "Tevrand/Mixer/A-MultiPan4")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Amp", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Pan", 0.0f, 0.0f, 3.0f),
      port::kIn1,
      port::kOut1,
      port::kOut2,
      AudioOut("Out3"),
      AudioOut("Out4"),
  };
  VDSP_INPUTS(kPorts, Amp, Pan)
  using State = ChannelGains<4>;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VMultiPan8 : public VDSPModule<VMultiPan8> {
  VDSP_MODULE(VMultiPan8, "Tevrand/Mixer/A-MultiPan8")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Amp", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Pan", 0.0f, 0.0f, 7.0f),
      port::kIn1,
      port::kOut1,
      port::kOut2,
      AudioOut("Out3"),
      AudioOut("Out4"),
      AudioOut("Out5"),
      AudioOut("Out6"),
      AudioOut("Out7"),
      AudioOut("Out8"),
  };
  VDSP_INPUTS(kPorts, Amp, Pan)
  using State = ChannelGains<8>;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
