#include "dsp/modules/level/env_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

// "Out" is the highest level of each block, so it depends on where blocks end.
template <>
struct ModuleTraits<VEnvFollower> : ProcessingModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;
  // The plain detectors stay within the input's peak; the Hilbert pair's magnitude of a square
  // wave rises above it at the edges (by about a fifth): within twice the peak.
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr bool kGainBoundsControls = true;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VEnvFollower);

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 16;

// The follower's output per block for the signal, in the mode with the two time controls.
std::vector<float> Follow(float mode, float atk, float dcy, const std::vector<float>& signal) {
  harness::ModuleHarness h(new VEnvFollower());
  h.SetControl("Mode", mode);
  h.SetControl("Atk", atk);
  h.SetControl("Dcy", dcy);
  h.SetAudioInput(0, signal);
  return h.Render(static_cast<int32_t>(signal.size()), kBlock).control[0][0];
}

// Frames after the step until the output has covered 90 % of the way from `from` to `to`.
int32_t FramesTo90Percent(const std::vector<float>& out, int32_t stepBlock, float from, float to) {
  for (size_t b = stepBlock; b < out.size(); ++b) {
    if (std::fabs(out[b] - from) >= 0.9f * std::fabs(to - from)) {
      return static_cast<int32_t>(b + 1 - stepBlock) * kBlock;
    }
  }
  return -1;
}

// Frames a one-pole of time t (seconds) needs for 90 % of a step: k = 2 pi / (rate t).
double OnePole90Percent(float seconds) {
  const double k = 2.0 * 3.14159265358979 / (kRate * seconds);
  return std::log(0.1) / std::log(1.0 - k);
}

TEST(EnvFollower, PeakTimesFollowTheirOnePoles) {
  const int32_t frames = 4 * 44100;
  std::vector<float> up(frames, 0.0f), down(frames, 1.0f);
  for (int32_t i = frames / 2; i < frames; ++i) up[i] = 1.0f, down[i] = 0.0f;
  const int32_t stepBlock = frames / 2 / kBlock;
  for (float v : {-3.0f, -1.0f, 1.0f}) {
    const float t = std::exp2(v - 1.0f);
    // Attack: the level jumps, the smoothed level follows with the attack time.
    const double attack = FramesTo90Percent(Follow(2.0f, v, -8.0f, up), stepBlock, 0.0f, 1.0f);
    EXPECT_NEAR(attack, OnePole90Percent(t), 0.05 * OnePole90Percent(t)) << "attack " << v;
    // Decay: the level falls with the decay time; the shortest attack adds little lag.
    const double decay = FramesTo90Percent(Follow(2.0f, -8.0f, v, down), stepBlock, 1.0f, 0.0f);
    EXPECT_NEAR(decay, OnePole90Percent(t), 0.05 * OnePole90Percent(t)) << "decay " << v;
  }
}

TEST(EnvFollower, ConstantInputLevels) {
  const std::vector<float> ones(44100, 1.0f);
  const struct {
    float mode;
    float level;
  } kCases[] = {
      {0.0f, 0.8409f},  // sqrt(0.70710677)
      {2.0f, 1.0f},
      {1.0f, 0.7071f},  // a constant's Hilbert envelope is 2 c^2: sqrt(2 / 4)
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(Follow(c.mode, -8.0f, 0.0f, ones).back(), c.level, 2e-3f) << c.mode;
  }
}

TEST(EnvFollower, ModeSelectionAndChange) {
  std::vector<float> signal = harness::TestSignal(8192);
  for (const auto& [value, mode] : {std::pair{3.6f, 3.0f}, std::pair{-2.0f, 0.0f},
                                    std::pair{1.7f, 1.0f}, std::pair{1.8f, 2.0f}}) {
    EXPECT_EQ(Follow(value, -6.0f, -2.0f, signal), Follow(mode, -6.0f, -2.0f, signal)) << value;
  }
  // A mode change clears the levels and the detector: from then on the output is a fresh
  // follower's.
  harness::ModuleHarness h(new VEnvFollower());
  h.SetControl("Mode", 1.0f);
  h.SetAudioInput(0, signal);
  h.Render(4096, kBlock);
  h.SetControl("Mode", 3.0f);
  const std::vector<float> tail(signal.begin() + 4096, signal.end());
  EXPECT_EQ(h.Render(4096, kBlock).control[0][0], Follow(3.0f, -8.0f, 0.0f, tail));
}

// A block of no frames still reports the smoothed level (its square root in the RMS modes).
TEST(EnvFollower, EmptyBlockReportsTheLevel) {
  for (float mode : {0.0f, 2.0f}) {
    harness::ModuleHarness h(new VEnvFollower());
    h.SetControl("Mode", mode);
    h.SetAudioInput(0, std::vector<float>(4096, 0.5f));
    const float last = h.Render(4096, 64).control[0][0].back();
    const int32_t empty[] = {0};
    EXPECT_NEAR(h.RenderBlocks(empty).control[0][0][0], last, 1e-4f) << mode;
  }
}

}  // namespace
}  // namespace VDSP

namespace VDSP {
namespace {

// Loud input, then a long silence with flush-to-zero off: the report and the levels stay
// finite and normal (the offset keeps a small floor).
TEST(EnvFollower, SilenceAfterLoudInputStaysNormal) {
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
    harness::ModuleHarness h(new VEnvFollower(), {.flushDenormals = false});
    h.SetControl("Mode", mode);
    std::vector<float> signal = harness::TestSignal(8192);
    for (float& x : signal) x *= 4.0f;
    signal.resize(8192 + 10 * 44100, 0.0f);
    h.SetAudioInput(0, signal);
    const harness::Rendered out = h.Render(static_cast<int32_t>(signal.size()), 256);
    const float last = out.LastControl(0);
    EXPECT_TRUE(std::isfinite(last));
    EXPECT_GT(last, 0.0f);
    EXPECT_LT(last, 1e-3f);
    const auto& state = static_cast<VEnvFollower*>(h.Node())->GetKernelVoice(0)->GetState();
    for (float x : {state.s0, state.s1}) EXPECT_TRUE(x == 0.0f || std::fabs(x) >= 1e-30f) << x;
  }
}

}  // namespace
}  // namespace VDSP
