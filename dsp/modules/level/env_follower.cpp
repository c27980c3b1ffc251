#include "dsp/modules/level/env_follower.h"

#include <cmath>

#include "dsp/core/dynamics.h"
#include "dsp/core/fast_math.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VIMPLEMENT_CLASS(VEnvFollower, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(VEnvFollower, ConvertMode, "Rms", "HilbertRms", "Peak", "HilbertPeak")

void VEnvFollower::ResetState(State& state) noexcept {
  const int32_t mode = state.mode;
  state = State{};
  state.mode = mode;
}

namespace {

// Frames per pass of the detector loop.
constexpr int32_t kChunk = 64;

// The sample loop of one detector mode; answers the highest smoothed level of the block,
// starting from the smoothed level it enters with. The Hilbert modes detect a chunk of
// energies first (the detector's states stay in registers), then run the level stages on
// them.
template <int32_t kMode>
float FollowBlock(VEnvFollower::State& state, const float* in, int32_t frames) noexcept {
  constexpr bool kHilbert =
      kMode == VEnvFollower::kHilbertRms || kMode == VEnvFollower::kHilbertPeak;
  float s0 = state.s0;
  float s1 = state.s1;
  float highest = s1;
  // s0 = max(p, s0), then (p - s0) kD + s0; s1 = (s0 - s1) kA + s1: the forms of the stages
  // whose recursions wait on the fewest operations.
  const PeakReleaseStage release(state.kD);
  const OnePoleStage attack(state.kA);
  alignas(16) float energy[kChunk];
  for (int32_t start = 0; start < frames; start += kChunk) {
    const int32_t count = frames - start < kChunk ? frames - start : kChunk;
    const float* x = in + start;
    if constexpr (kHilbert) state.filter.DetectHilbertBlock(x, energy, count);
    for (int32_t i = 0; i < count; ++i) {
      float p;
      if constexpr (kMode == VEnvFollower::kRms) {
        p = x[i] * x[i] * 0.70710677f;
      } else if constexpr (kMode == VEnvFollower::kHilbertRms) {
        p = energy[i] * 0.25f + 1e-8f;
      } else if constexpr (kMode == VEnvFollower::kPeak) {
        p = std::fabs(x[i]);
      } else {
        p = SqrtApprox(energy[i] * 0.25f) + 1e-8f;
      }
      s0 = release.Step(s0, p);
      s1 = attack.Step(s1, s0);
      highest = s1 > highest ? s1 : highest;
    }
  }
  state.s0 = s0;
  state.s1 = s1;
  return highest;
}

}  // namespace

void VEnvFollower::Render(State& state, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float ta = FastExp2(block.Control(kAtk) - 1.0f);
  const float td = FastExp2(block.Control(kDcy) - 1.0f);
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
