#include "dsp/modules/level/env_follower.h"

#include <cmath>

#include "dsp/core/dynamics.h"
#include "dsp/core/fast_math.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VEnvFollower, ConvertMode, "Rms", "HilbertRms", "Peak", "HilbertPeak")

void VEnvFollower::ResetState(State& state) noexcept {
  const int32_t mode = state.mode;
  state = State{};
  state.mode = mode;
}

namespace {

// The sample loop of one detector mode; answers the highest smoothed level of the block,
// starting from the smoothed level it enters with. The Hilbert modes run the level stages
// inside the detector's loop, so that the detector's chains and the stages' recursions overlap.
template <int32_t kMode>
float FollowBlock(VEnvFollower::State& state, const float* in, int32_t frames) noexcept {
  constexpr bool kHilbert =
      kMode == VEnvFollower::kHilbertRms || kMode == VEnvFollower::kHilbertPeak;
  float s0 = state.s0;
  float s1 = state.s1;
  float highest = s1;
  // s0 = max(p, s0), then (p - s0) kD + s0; s1 = (s0 - s1) kA + s1: the forms of the stages
  // whose recursions wait on the fewest operations, two frames per link where both are at hand.
  const PeakReleaseStage release(state.kD);
  const OnePoleStage attack(state.kA);
  const auto follow = [&](float p) {
    s0 = release.Step(s0, p);
    s1 = attack.Step(s1, s0);
    highest = s1 > highest ? s1 : highest;
  };
  const auto followPair = [&](float p0, float p1) {
    float level0 = 0.0f;
    s0 = release.Step2(s0, p0, p1, level0);
    float smooth0 = 0.0f;
    s1 = attack.Step2(s1, level0, s0, smooth0);
    const float top = s1 > smooth0 ? s1 : smooth0;
    highest = top > highest ? top : highest;
  };
  const auto level = [](float x) {
    if constexpr (kMode == VEnvFollower::kRms) {
      return x * x * 0.70710677f;
    } else if constexpr (kMode == VEnvFollower::kHilbertRms) {
      return x * 0.25f + 1e-8f;  // x: the detector's energy
    } else if constexpr (kMode == VEnvFollower::kPeak) {
      return std::fabs(x);
    } else {
      return SqrtApprox(x * 0.25f) + 1e-8f;
    }
  };
  if constexpr (kHilbert) {
    state.filter.DetectHilbertEach(
        in, frames, [&](float energy) { follow(level(energy)); },
        [&](float held, float detected) { followPair(level(held), level(detected)); });
  } else {
    int32_t i = 0;
    for (; i + 2 <= frames; i += 2) followPair(level(in[i]), level(in[i + 1]));
    if (i < frames) follow(level(in[i]));
  }
  state.s0 = s0;
  state.s1 = s1;
  return highest;
}

}  // namespace

void VEnvFollower::Render(State& state, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float ta = FastPow2(block.Control(kAtk) - 1.0f);
  const float td = FastPow2(block.Control(kDcy) - 1.0f);
  if (mode != state.mode) {
    state.mode = mode;
    ResetState(state);
  }
  const float period = block.context->period;
  if (!(ta == state.tA)) {
    state.tA = ta;
    state.kA = SmoothingCoefficient(ta, period);
  }
  if (!(td == state.tD)) {
    state.tD = td;
    state.kD = SmoothingCoefficient(td, period);
  }
  // A constant offset (it keeps its sign): the level just below the input, the smoothed level
  // just above, so that silence leaves a small positive floor and never subnormal states.
  state.s0 -= 1e-8f;
  state.s1 += 1e-8f;

  const float* in = block.In(0);
  float highest;
  switch (mode) {
    case kRms:
      highest = FollowBlock<kRms>(state, in, block.frames);
      break;
    case kHilbertRms:
      state.filter.FlushHilbertState();
      highest = FollowBlock<kHilbertRms>(state, in, block.frames);
      break;
    case kPeak:
      highest = FollowBlock<kPeak>(state, in, block.frames);
      break;
    default:
      state.filter.FlushHilbertState();
      highest = FollowBlock<kHilbertPeak>(state, in, block.frames);
      break;
  }
  const bool power = mode == kRms || mode == kHilbertRms;
  block.SetControlOut(kOut, power ? SqrtApprox(highest > 0.0f ? highest : 0.0f) : highest);
}

}  // namespace VDSP
