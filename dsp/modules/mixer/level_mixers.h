// The level mixers and the two-way crossfader. Every "Lev" and "Amp" port holds the cube root
// of a gain (gain = max(L^3, 0)); all but A-Mix2 glide their gains across each block and
// through a one-pole low-pass near 1 kHz, so moving a level, pan or crossfade never clicks.
//   VAudioMix2 "Tevrand/Mixer/A-Mix2"       In1 g1 + In2 g2, gains changing at block edges
//   VAudioMix4 "Tevrand/Mixer/A-Mix4"       the sum of four inputs times their gains
//   VAudioMixPan4 "Tevrand/Mixer/A-MixPan4" four inputs, level and balance pan onto Out1/Out2
//   VCrossfade "Tevrand/Mixer/A-XFade2"     In1 (Pan 0) to In2 (Pan 1) under Amp and AmpLin
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/mixer/amplifiers.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// A "Lev" port: 0 dB default (1), up to +18 dB (2, a gain of 8).
constexpr PortSpec LevelIn(const char* name) {
  return ControlIn(name, 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>);
}
constexpr PortSpec PanIn(const char* name) {
  return ControlIn(name, 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>);
}

class VAudioMix2 : public VDSPModule<VAudioMix2> {
  VDSP_MODULE(VAudioMix2, "Tevrand/Mixer/A-Mix2")
  static constexpr PortSpec kPorts[] = {LevelIn("Lev1"), LevelIn("Lev2"), port::kIn1, port::kIn2,
                                        port::kOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VAudioMix4 : public VDSPModule<VAudioMix4> {
  VDSP_MODULE(VAudioMix4, "Tevrand/Mixer/A-Mix4")
  static constexpr PortSpec kPorts[] = {
      LevelIn("Lev1"), LevelIn("Lev2"), LevelIn("Lev3"), LevelIn("Lev4"), port::kIn1,
      port::kIn2,      AudioIn("In3"),  AudioIn("In4"),  port::kOut,
  };
  static constexpr int32_t kChannels = 4;

  using Shared = GainSmoothing;
  using State = SmoothedGains<kChannels>;
  static void PrepareShared(Shared& shared, const SongInfo& context) {
    PrepareGainSmoothing(shared, context);
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

class VAudioMixPan4 : public VDSPModule<VAudioMixPan4> {
  VDSP_MODULE(VAudioMixPan4, "Tevrand/Mixer/A-MixPan4")
  static constexpr PortSpec kPorts[] = {
      LevelIn("Lev1"), LevelIn("Lev2"), LevelIn("Lev3"), LevelIn("Lev4"), PanIn("Pan1"),
      PanIn("Pan2"),   PanIn("Pan3"),   PanIn("Pan4"),   port::kIn1,      port::kIn2,
      AudioIn("In3"),  AudioIn("In4"),  port::kOut1,     port::kOut2,
  };
  static constexpr int32_t kChannels = 4;
  VDSP_INPUTS(kPorts, Lev1, Pan1)

  using Shared = GainSmoothing;
  // Gains in the order left 1, right 1, left 2, right 2 ...
  using State = SmoothedGains<2 * kChannels>;
  static void PrepareShared(Shared& shared, const SongInfo& context) {
    PrepareGainSmoothing(shared, context);
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

// Gain g = max(AmpLin, 0) x Amp^3; In1 gets (1 - Pan) g and In2 Pan g (Pan limited to 0..1).
class VCrossfade : public VDSPModule<VCrossfade> {
  VDSP_MODULE(VCrossfade, "Tevrand/Mixer/A-XFade2")
  static constexpr PortSpec kPorts[] = {
      LevelIn("Amp"), ControlIn("AmpLin", 1.0f, 0.0f, 1.0f), PanIn("Pan"), port::kIn1, port::kIn2,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Amp, AmpLin, Pan)

  // The smoothing coefficient depends only on the rate: it is kept once for the node.
  using Shared = GainSmoothing;
  using State = SmoothedGains<2>;  // In1's gain, In2's gain
  static void PrepareShared(Shared& shared, const SongInfo& context) {
    PrepareGainSmoothing(shared, context);
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
