// The scratch: the input untouched without a trigger, one gesture per rising gate, the
// forward replay and the reversed backward phase with their 120-sample fades, the
// four-second line, and phase lengths held between one sample and half the line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/modules/fx/fx_test_support.h"
#include "dsp/modules/fx/scratch.h"

namespace VDSP::fx_test {
namespace {

using harness::ModuleHarness;

class ScratchTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// A positive, slowly varying signal: ratios of output to input stay well defined.
std::vector<float> Positive(int32_t frames) {
  std::vector<float> x(frames);
  for (int32_t n = 0; n < frames; ++n) x[n] = 1.0f + 0.5f * std::sin(0.01f * n);
  return x;
}

TEST_F(ScratchTest, FourSecondLineAndNoTriggerPassesTheInput) {
  ModuleHarness h(new VScratch());
  EXPECT_EQ(StateOf<VScratch>(h).lineLength, 176400);
  EXPECT_EQ(StateOf<VScratch>(h).line.Size(), 262144);
  const auto in = harness::TestSignal(8192);
  h.SetAudioInput(VScratch::kIn, in);
  EXPECT_EQ(h.Render(8192, 64).Audio(VScratch::kOut), in);
}

// "PitchSweep" 0, phases of L = 441 frames: the forward phase replays the input (fading out
// over its last 120 frames), the backward phase plays the recording in reverse (fading in
// over its first 120), and a gate held high gives one gesture only.
TEST_F(ScratchTest, GestureReplaysThenReversesOnce) {
  constexpr int32_t kL = 441;
  constexpr int32_t kFrames = 8 * kL;
  ModuleHarness h(new VScratch());
  h.SetControl("Speed", 0.01f);
  h.SetControl("PitchSweep", 0.0f);
  h.SetControl("Gate", 1.0f);
  const auto x = Positive(kFrames);
  h.SetAudioInput(VScratch::kIn, x);
  const auto out = h.Render(kFrames, 64).Audio(VScratch::kOut);
  for (int32_t n = 0; n < kL - 120; ++n) ASSERT_NEAR(out[n], x[n], 1e-6f) << n;
  // The fade out: the gain falls by 1/120 from the fade start on.
  EXPECT_NEAR(out[kL - 60] / x[kL - 60], 1.0f - 61.0f / 120.0f, 1e-4f);
  // Backward frame m reads the recording at L + 1 - m, at the gain reached after the fade in.
  const float gain = out[kL + 1 + 200] / x[kL + 1 - 200];
  EXPECT_NEAR(gain, 118.0f / 120.0f, 1e-4f);
  for (int32_t m = 121; m < kL - 121; ++m) {
    ASSERT_NEAR(out[kL + 1 + m], gain * x[kL + 1 - m], 1e-4f) << m;
  }
  // Then the input again, with the gate still high.
  for (int32_t n = 2 * kL + 2; n < kFrames; ++n) ASSERT_EQ(out[n], x[n]) << n;
}

// "Speed" 0 (the port's minimum) would make the ramp step infinite; a connected 5 s would
// run the forward phase past half the line.
TEST_F(ScratchTest, PhaseLengthStaysBetweenOneSampleAndHalfTheLine) {
  const struct {
    float speed;
    int32_t length;
  } cases[] = {{0.0f, 1}, {-3.0f, 1}, {2.0f, 88200}, {5.0f, 88200}, {1e30f, 88200}};
  for (const auto& c : cases) {
    ModuleHarness h(new VScratch());
    h.SetControl("Speed", c.speed);
    h.SetControl("Gate", 1.0f);
    h.SetAudioInput(VScratch::kIn, harness::TestSignal(4 * 44100));
    const auto out = h.Render(4 * 44100, 64);
    EXPECT_EQ(StateOf<VScratch>(h).phaseLength, c.length) << c.speed;
    EXPECT_EQ(harness::FirstNonFinite(out), "") << c.speed;
    EXPECT_EQ(harness::FirstLoud(out, 3.0f), "") << c.speed;
  }
}

}  // namespace
}  // namespace VDSP::fx_test
