// The grain delay A-DelayGrain: a mono feedback delay whose read position jumps. Each rising
// edge of "GrainGate" starts a grain "GrainPos" times the delay time behind the write
// position, and the output crossfades linearly from the old read position to the new one
// over "GrainXFade" times the grain length. Between grains the output is a plain delay by a
// whole number of samples, fed back by "DlyFeed"; there is no dry path.
#pragma once

#include <cstdint>

#include "dsp/modules/delay/audio_delays.h"

namespace VDSP {

class VDelayGrain : public VDSPModule<VDelayGrain> {
  VDECLARE_CLASS(VDelayGrain)

  static constexpr const char* kClassID = "Tevrand/Delay/A-DelayGrain";
  static constexpr PortSpec kPorts[] = {
      ControlIn("DlyTime", 0.5f, 0.0f, 2.0f, Shared<SharedConverter::kTime>),
      ControlIn("DlyFeed", 0.25f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("GrainGate", 0.0f, 0.0f, 1.0f),
      ControlIn("GrainPos", 0.0f, 0.0f, 1.0f),
      ControlIn("GrainLength", 0.125f, 0.0f, 1.0f, Shared<SharedConverter::kTime>),
      ControlIn("GrainXFade", 0.01f, 0.0f, 1.0f),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kDlyTime = InIndex(kPorts, "DlyTime");
  static constexpr int32_t kDlyFeed = InIndex(kPorts, "DlyFeed");
  static constexpr int32_t kGrainGate = InIndex(kPorts, "GrainGate");
  static constexpr int32_t kGrainPos = InIndex(kPorts, "GrainPos");
  static constexpr int32_t kGrainLength = InIndex(kPorts, "GrainLength");
  static constexpr int32_t kGrainXFade = InIndex(kPorts, "GrainXFade");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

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
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelayGrain() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
