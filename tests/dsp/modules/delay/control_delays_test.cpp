#include "dsp/modules/delay/control_delays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

using VDSP::VControlDelay;
using VDSP::VControlDelayFeed;
using VDSP::harness::ModuleHarness;

// One line entry per block: the output depends on how the render is cut into blocks.
template <>
struct VDSP::harness::ModuleTraits<VControlDelayFeed> : VDSP::harness::DefaultModuleTraits {
  static constexpr bool kControlOutBlockInvariant = false;
  // "In" is within 0 .. 1; "Feed" at its ends adds about one echo within the check's blocks.
  static constexpr float kOutputBound = 2.0f;
};
// The input delayed: within the input's range 0 .. 1.
template <>
struct VDSP::harness::ModuleTraits<VControlDelay> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kOutputBound = 1.0f;
};

VELMORIN_MODULE_CONFORMANCE(VControlDelay);
VELMORIN_MODULE_CONFORMANCE(VControlDelayFeed);

namespace VDSP::delay_test {
namespace {

class ControlDelayTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ControlDelayTest, AStepIsAboutOneMillisecondAndAtLeastOneSample) {
  const struct {
    float rate;
    int32_t step;
  } cases[] = {{44100, 44}, {48000, 48}, {88200, 88}, {96000, 96}, {1000, 1}, {500, 1}, {100, 1}};
  for (const auto& c : cases) {
    ModuleHarness h(new VControlDelay(), {.sampleRate = c.rate, .maxBlockFrames = 64});
    EXPECT_EQ(StateOf<VControlDelay>(h).stepLength, c.step) << c.rate;
    // Below 750 Hz a step of 0 samples would never end the step loop.
    h.SetControl(VControlDelay::kIn, 1.0f);
    h.Render(640, 64);
    EXPECT_EQ(StateOf<VControlDelay>(h).writeIndex, (640 / c.step) & 2047) << c.rate;
  }
}

TEST_F(ControlDelayTest, OneSecondArrivesAfter1002Steps) {
  ModuleHarness h(new VControlDelay(), {.maxBlockFrames = 64});
  h.SetControl(VControlDelay::kSync, 0.0f);
  h.SetControl(VControlDelay::kTime, 1.0f);
  h.SetControl(VControlDelay::kIn, 1.0f);  // written from the first step on
  const auto out = h.Render(64 * 800, 64);
  const auto& values = out.control[VControlDelay::kOut][0];
  // The first step's value is read by step 1003, in the block that holds sample 1003 x 44.
  const int32_t expectedBlock = (1003 * 44 + 63) / 64 - 1;
  for (int32_t b = 0; b < static_cast<int32_t>(values.size()); ++b) {
    ASSERT_EQ(values[b], b < expectedBlock ? 0.0f : 1.0f) << "block " << b;
  }
}

TEST_F(ControlDelayTest, ABlockOf200FramesMakesFourOrFiveSteps) {
  ModuleHarness h(new VControlDelay(), {.maxBlockFrames = 200});
  std::set<int32_t> counts;
  int32_t previous = StateOf<VControlDelay>(h).writeIndex;
  for (int32_t b = 0; b < 50; ++b) {
    h.Render(200, 200);
    const int32_t now = StateOf<VControlDelay>(h).writeIndex;
    counts.insert((now - previous) & 2047);
    previous = now;
  }
  EXPECT_EQ(counts, (std::set<int32_t>{4, 5}));
}

TEST_F(ControlDelayTest, TimesBelowTwoStepsPassTheInputThrough) {
  ModuleHarness h(new VControlDelay(), {.maxBlockFrames = 16});
  h.SetControl(VControlDelay::kSync, 0.0f);
  h.SetControl(VControlDelay::kTime, -8.0f);  // 2^-9 s: under two steps of 44 samples
  for (const float x : {0.25f, 0.75f, 0.5f}) {
    h.SetControl(VControlDelay::kIn, x);
    const auto out = h.Render(16, 16);  // a block without a step
    EXPECT_EQ(out.LastControl(VControlDelay::kOut), x);
  }
}

TEST_F(ControlDelayTest, FeedbackDelayTakesTimeInSecondsOfBlocks) {
  ModuleHarness h(new VControlDelayFeed(), {.maxBlockFrames = 64});
  h.SetControl(VControlDelayFeed::kTime, 0.5f);
  h.Render(64 * 3000, 64);
  // 0.5 s at 44100 Hz in entries of 64 samples.
  EXPECT_NEAR(StateOf<VControlDelayFeed>(h).delay, 0.5f * 44100.0f / 64.0f, 0.01f);
  h.SetControl(VControlDelayFeed::kTime, 2.0f);
  h.Render(64 * 3000, 64);
  EXPECT_NEAR(StateOf<VControlDelayFeed>(h).delay, 2.0f * 44100.0f / 64.0f, 0.01f);
}

TEST_F(ControlDelayTest, FeedbackDelayWithoutSmoothingStaysAtFiveEntries) {
  ModuleHarness h(new VControlDelayFeed(), {.maxBlockFrames = 64});
  h.SetControl(VControlDelayFeed::kSmooth, 0.0f);
  h.SetControl(VControlDelayFeed::kTime, 1.0f);
  h.Render(64 * 500, 64);
  EXPECT_EQ(StateOf<VControlDelayFeed>(h).delay, 5.0f);
}

TEST_F(ControlDelayTest, FeedbackDelayHalvesDryAndWetWhenLowCutIsOff) {
  const struct {
    float lowCut;
    float out;
  } cases[] = {{0.0f, 0.5f}, {-0.5f, 0.5f}, {0.01f, 1.0f}};
  for (const auto& c : cases) {
    ModuleHarness h(new VControlDelayFeed(), {.maxBlockFrames = 64});
    h.SetAllVoicesControl(VControlDelayFeed::kLowCut, c.lowCut);
    h.SetControl(VControlDelayFeed::kWet, 0.0f);
    h.SetControl(VControlDelayFeed::kDry, 1.0f);
    h.SetControl(VControlDelayFeed::kIn, 1.0f);
    const auto out = h.Render(64 * 4, 64);
    EXPECT_FLOAT_EQ(out.LastControl(VControlDelayFeed::kOut), c.out) << c.lowCut;
  }
}

TEST_F(ControlDelayTest, FeedbackDelayStaysBoundedWhateverAConnectionAsks) {
  // "Feed" beyond its range and a negative "HighCut" (an unstable low-pass coefficient) from
  // connections: the loop stays within a few times the input's level.
  const struct {
    float feed;
    float highCut;
  } cases[] = {{5.0f, 0.8f}, {-5.0f, 0.8f}, {1.0f, -3.0f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    ModuleHarness h(new VControlDelayFeed(), {.maxBlockFrames = 64});
    h.SetAllVoicesControl(VControlDelayFeed::kFeed, c.feed);
    h.SetAllVoicesControl(VControlDelayFeed::kHighCut, c.highCut);
    h.SetControl(VControlDelayFeed::kTime, 0.01f);
    h.SetControl(VControlDelayFeed::kIn, 1.0f);
    const auto out = h.Render(64 * 20000, 64);
    for (const float y : out.control[VControlDelayFeed::kOut][0]) {
      ASSERT_LE(std::fabs(y), 4.0f) << c.feed << " " << c.highCut;
    }
  }
}

}  // namespace
}  // namespace VDSP::delay_test
