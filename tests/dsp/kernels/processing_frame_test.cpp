#include "dsp/kernels/processing_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/core/fast_math.h"

namespace VDSP {
namespace {

// |a - b| relative to the larger magnitude (at least 1).
float Relative(float a, float b) {
  return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1.0f});
}

// The glide computed frame-parallel matches the frame-by-frame ramp and one-pole, over blocks
// of any length (including empty ones and blocks longer than a chunk), for several k.
TEST(GlideBlock, MatchesTheFrameByFrameRampAndOnePole) {
  std::minstd_rand random(5);
  std::uniform_real_distribution<float> target(-2.0f, 8.0f);
  std::uniform_int_distribution<int32_t> length(0, 200);
  for (const float k : {0.1424759f, 0.06544985f, 0.5f, 1.0f}) {
    GlidePowers powers;
    powers.Set(k);
    GlideGain glided;
    float ramp = 0.0f;
    float smooth = 0.0f;
    float worst = 0.0f;
    for (int32_t block = 0; block < 200; ++block) {
      const int32_t frames = length(random);
      const float framesInv = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
      const float goal = block % 7 == 0 ? target(random) : glided.ramp;
      GlideBlock glide;
      glide.Begin(glided, goal, framesInv, powers);
      const float step = (goal - ramp) * framesInv;
      ForEachGlideChunk(frames, [&](int32_t start, int32_t count) {
        float gains[kGlideChunk];
        glide.Fill(gains, start, count);
        for (int32_t j = 0; j < count; ++j) {
          ramp += step;
          smooth = OnePoleStep(smooth, ramp, k);
          worst = std::max(worst, Relative(gains[j], smooth));
        }
      });
      glide.End(glided, frames);
      worst = std::max(worst, Relative(glided.smooth, smooth));
      worst = std::max(worst, Relative(glided.ramp, ramp));
    }
    // Float rounding of the lag terms (large for a big jump within a short block).
    EXPECT_LT(worst, 3e-5f) << "k = " << k;
  }
}

TEST(GainSmoothingCoefficient, IsTwoPiThousandPeriodUpToOne) {
  struct Case {
    float rate;
    float k;
  };
  const Case kCases[] = {
      {44100.0f, 0.14247586f}, {48000.0f, 0.13089970f}, {96000.0f, 0.06544985f},
      {6283.0f, 1.0f},         {6000.0f, 1.0f},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(GainSmoothingCoefficient(1.0f / c.rate), c.k, 1e-7f) << c.rate;
  }
}

TEST(LevelLaws, CubeGainAndBalancePan) {
  EXPECT_EQ(CubeGain(1.0f), 1.0f);
  EXPECT_EQ(CubeGain(2.0f), 8.0f);
  EXPECT_EQ(CubeGain(-1.0f), 0.0f);
  EXPECT_EQ(CubeGain(1e30f), kMaxGain);  // a connected value far beyond the range
  EXPECT_EQ(CubeGain(NAN), 0.0f);
  EXPECT_NEAR(CubeTimeSeconds(0.46415889f), 1.0f, 1e-6f);  // "1s"
  struct Case {
    float pan, left, right;
  };
  const Case kCases[] = {{0.5f, 2.0f, 2.0f}, {0.0f, 2.0f, 0.0f},  {0.25f, 2.0f, 1.0f},
                         {1.0f, 0.0f, 2.0f}, {-3.0f, 2.0f, 0.0f}, {7.0f, 0.0f, 2.0f}};
  for (const Case& c : kCases) {
    const PanGains gains = BalancePan(c.pan, 2.0f);
    EXPECT_EQ(gains.left, c.left) << c.pan;
    EXPECT_EQ(gains.right, c.right) << c.pan;
  }
}

TEST(DenormalOffset, FlipsItsSignEveryCall) {
  DenormalOffset offset;
  EXPECT_EQ(offset.Flip(), -1e-8f);
  EXPECT_EQ(offset.Flip(), 1e-8f);
}

TEST(ModeChoice, SelectsOnChangeWithTheIndexRounding) {
  ModeChoice mode;
  EXPECT_TRUE(mode.Select(0.0f, 4));  // a new choice always selects
  EXPECT_EQ(mode.index, 0);
  EXPECT_FALSE(mode.Select(0.7f, 4));  // floor(0.7 + 0.25) = 0: same index
  EXPECT_TRUE(mode.Select(1.8f, 4));   // 2
  EXPECT_EQ(mode.index, 2);
  EXPECT_FALSE(mode.Select(1.8f, 4));  // same raw value
  EXPECT_TRUE(mode.Select(9.0f, 4));   // limited to the last item
  EXPECT_EQ(mode.index, 3);
  EXPECT_TRUE(mode.Select(NAN, 4));  // a not-a-number always differs; it selects 0
  EXPECT_EQ(mode.index, 0);
}

TEST(InvSqrtEstimate, NewtonStepsRefineTheBitPatternGuess) {
  struct Case {
    int32_t steps;
    float tolerance;  // relative
  };
  const Case kCases[] = {{0, 0.05f}, {1, 3e-3f}, {2, 2e-5f}};
  for (const Case& c : kCases) {
    for (const float u : {1e-6f, 0.01f, 0.5f, 1.0f, 2.0f, 3.0f, 1000.0f, 1e6f}) {
      const float exact = 1.0f / std::sqrt(u);
      EXPECT_NEAR(InvSqrtEstimate(u, c.steps) / exact, 1.0f, c.tolerance)
          << u << ", " << c.steps << " steps";
    }
  }
}

// The power of two the modules use for exponential control values stays finite for values a
// connection brings beyond every port range (an unclamped cubic gives NaN at 128).
TEST(FastPow2, StaysFiniteBeyondThePortRanges) {
  for (const float x : {128.0f, 1000.0f, 1e30f, -1000.0f, -1e30f}) {
    EXPECT_TRUE(std::isfinite(FastPow2(x))) << x;
  }
  EXPECT_EQ(FastPow2(0.0f), 1.0f);
  EXPECT_EQ(FastPow2(1.0f), 2.0f);
}

}  // namespace
}  // namespace VDSP
