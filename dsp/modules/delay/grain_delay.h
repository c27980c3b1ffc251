// The grain delay A-DelayGrain: a mono feedback delay whose read position jumps. Each rising
// edge of "GrainGate" starts a grain "GrainPos" times the delay time behind the write
// position, and the output crossfades linearly from the old read position to the new one
// over "GrainXFade" times the grain length. Between grains the output is a plain delay by a
// whole number of samples, fed back by "DlyFeed"; there is no dry path.
#pragma once

#include <cstdint>

#include "dsp/modules/delay/audio_delays.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VDelayGrain : public VDSPModule<VDelayGrain> {
  VDSP_MODULE(VDelayGrain, "Tevrand/Delay/A-DelayGrain")

  static constexpr PortSpec kPorts[] = {
      ControlIn("DlyTime", 0.5f, 0.0f, 2.0f, Shared<SharedConverter::kTime>),
      ControlIn("DlyFeed", 0.25f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("GrainGate", 0.0f, 0.0f, 1.0f),
      ControlIn("GrainPos", 0.0f, 0.0f, 1.0f),
      ControlIn("GrainLength", 0.125f, 0.0f, 1.0f, Shared<SharedConverter::kTime>),
      ControlIn("GrainXFade", 0.01f, 0.0f, 1.0f),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, DlyTime, DlyFeed, GrainGate, GrainPos, GrainLength, GrainXFade, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State : DelayLineState {
    float fadeLength = 0.0f;  // crossfade length in samples last used
    float fadeStep = 1.0f;
    float fadePhase = 1.0f;  // 0 .. 1; 1 when no crossfade runs
    // Before the first grain the read position is the shortest grain's, 2 samples, and the
    // gate counts as low, so a gate high from the start begins one grain.
    int32_t grainDelay = 2;
    int32_t previousGrainDelay = 2;
    bool gateWasHigh = false;
    bool grainPending = false;
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  // A reset keeps the line's samples and the grain in play; a restart starts as Prepare left
  // the voice: the line cleared, the first grain not yet begun.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
