#include "dsp/modules/filter/smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {

// The anti-denormal offset flips sign every block, so a render depends on how many blocks it
// was cut into by 2e-8 at most.
template <>
struct harness::ModuleTraits<VControlSmooth> : harness::DefaultModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;
  static void Play(ModuleHarness& h) { h.SetAllVoicesControl(VControlSmooth::kIn, 0.5f); }
  // A smoothed "a": each mode moves towards the input without passing it.
  static constexpr float kOutputBound = 0.5f;
};

namespace {

VELMORIN_MODULE_CONFORMANCE(VControlSmooth);

using harness::ModuleHarness;

TEST(ControlSmoothStep, FractionFollowsBlockLengthAndFrequencyUpToOne) {
  EXPECT_NEAR(SmoothStepFraction(64, 1.0f / 44100.0f, 10.0f), 0.0912f, 1e-4f);
  EXPECT_EQ(SmoothStepFraction(64, 1.0f / 44100.0f, 1000.0f), 1.0f);
  EXPECT_EQ(SmoothStepFraction(0, 1.0f / 44100.0f, 10.0f), 0.0f);
}

TEST(ControlSmoothStep, SecondOrderStepResponseOvershootsSlightly) {
  SmoothState s;
  const float expected[] = {0.25f, 0.625f, 0.9375f, 1.09375f, 1.109375f};
  for (const float e : expected) EXPECT_NEAR(StepSmooth(s, 2.0f, 1.0f, 0.5f), e, 1e-6f);
  for (int i = 0; i < 200; ++i) StepSmooth(s, 2.0f, 1.0f, 0.5f);
  EXPECT_NEAR(s.s3, 1.0f, 1e-6f);
  SmoothState once;
  EXPECT_NEAR(StepSmooth(once, 2.0f, 1.0f, 1.0f), 1.0f, 1e-6f);
}

TEST(ControlSmoothStep, OnePoleAndComplementApproachGeometrically) {
  SmoothState low;
  SmoothState high;
  const float k = 0.25f;
  float remaining = 1.0f;
  for (int i = 0; i < 6; ++i) {
    remaining *= 1.0f - k;
    EXPECT_NEAR(StepSmooth(low, 0.0f, 1.0f, k), 1.0f - remaining, 1e-6f);
    // "High1" answers the distance before this block's step.
    EXPECT_NEAR(StepSmooth(high, 1.0f, 1.0f, k), remaining / (1.0f - k), 1e-6f);
  }
}

TEST(ControlSmoothStep, ModeRoundsAndClearsOnlyOnAChangeOfIndex) {
  struct Case {
    float mode;
    int32_t index;
    bool cleared;
  };
  const Case kCases[] = {
      {1.74f, 1, false},  // still "High1"
      {1.75f, 2, true},   // "Low2", state cleared
      {5.0f, 2, false},   // beyond the range acts as 2
      {-3.0f, 0, true},
  };
  for (const Case& c : kCases) {
    SmoothState s;
    StepSmooth(s, 1.0f, 1.0f, 0.5f);
    StepSmooth(s, 1.0f, 1.0f, 0.5f);
    if (c.index == 2 && !c.cleared) StepSmooth(s, 2.0f, 1.0f, 0.5f);
    const SmoothState before = s;
    StepSmooth(s, c.mode, 0.0f, 0.0f);  // k 0: only a clear moves the state
    EXPECT_EQ(s.mode, c.index) << c.mode;
    if (c.cleared) {
      EXPECT_NEAR(s.y, 0.0f, 1e-7f) << c.mode;
      EXPECT_NEAR(s.s1 + s.s3, 0.0f, 1e-7f) << c.mode;
    } else {
      EXPECT_NEAR(s.y + s.s1, before.y + before.s1, 1e-7f) << c.mode;
    }
  }
}

TEST(ControlSmooth, NodeSmoothsOncePerBlockAtTheBlocksDuration) {
  harness::SharedBuffersScope buffers;
  ModuleHarness h(new VControlSmooth());
  h.SetAllVoicesControl(VControlSmooth::kIn, 0.5f);
  const auto out = h.Render(3 * 64, 64);
  const float k = 64.0f / 44100.0f * 10.0f * 6.2831855f;
  const float expected[] = {0.5f * k, 0.5f * (1 - (1 - k) * (1 - k)),
                            0.5f * (1 - (1 - k) * (1 - k) * (1 - k))};
  for (int b = 0; b < 3; ++b) EXPECT_NEAR(out.control[0][0][b], expected[b], 1e-6f) << b;
}

}  // namespace
}  // namespace VDSP
