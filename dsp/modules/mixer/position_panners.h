// The position crossfader and the multi-channel panners: "Pan" moves a position along a row of
// channels and the gain g = max(Amp^3, 0) is shared linearly between the two channels either
// side of it (channel k gets g max(0, 1 - |X - k|)). The gains ramp linearly across each block.
//   VCrossfade4 "Tevrand/Mixer/A-XFade4"    four inputs onto one output, positions 0..3
//   VMultiPan4 "Tevrand/Mixer/A-MultiPan4"  one input onto four outputs, positions 0..3
//   VMultiPan8 "Tevrand/Mixer/A-MultiPan8"  one input onto eight outputs, positions 0..7
#pragma once

#include <array>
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

// One input onto N outputs by the position law, each times its ramped gain; the ramps keep
// their accumulated end values.
template <int32_t N>
void RenderMultiPan(ChannelGains<N>& state, const VDSPBlock& block) noexcept;

// The ports of a panner onto N outputs: "Amp", "Pan" over the positions 0..N-1, "In1" and
// "Out1".."OutN".
template <int32_t N>
constexpr std::array<PortSpec, N + 3> MultiPanPorts() {
  constexpr const char* kOutNames[] = {"Out1", "Out2", "Out3", "Out4",
                                       "Out5", "Out6", "Out7", "Out8"};
  static_assert(N <= 8, "a panner has at most eight outputs");
  std::array<PortSpec, N + 3> ports{};
  ports[0] = ControlIn("Amp", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>);
  ports[1] = ControlIn("Pan", 0.0f, 0.0f, static_cast<float>(N - 1));
  ports[2] = port::kIn1;
  for (int32_t k = 0; k < N; ++k) ports[3 + k] = AudioOut(kOutNames[k]);
  return ports;
}

// A panner onto N outputs.
template <class Self, int32_t N>
class VMultiPan : public VDSPModule<Self> {
 public:
  static constexpr auto kPorts = MultiPanPorts<N>();
  VDSP_INPUTS(kPorts, Amp, Pan)
  using State = ChannelGains<N>;
  static void Render(State& state, const VDSPBlock& block) noexcept {
    RenderMultiPan(state, block);
  }

 protected:
  using ModuleBase = VMultiPan;
  using VDSPModule<Self>::VDSPModule;
};

class VMultiPan4 : public VMultiPan<VMultiPan4, 4> {
  VDSP_MODULE(VMultiPan4, "Tevrand/Mixer/A-MultiPan4")
};

class VMultiPan8 : public VMultiPan<VMultiPan8, 8> {
  VDSP_MODULE(VMultiPan8, "Tevrand/Mixer/A-MultiPan8")
};

}  // namespace VDSP
