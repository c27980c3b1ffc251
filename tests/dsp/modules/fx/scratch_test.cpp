// The scratch: the input untouched without a trigger, one gesture per rising gate, the
// forward replay and the reversed backward phase with their 120-sample fades, the
// four-second line, and phase lengths held between one sample and half the line.
#include <gtest/gtest.h>

#include <algorithm>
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

// The gesture frame by frame as the algorithm states it (the read position kept in double
// precision), for a gate that rises on the first frame and stays high.
std::vector<float> ReferenceGesture(const std::vector<float>& x, float rate, float speed,
                                    float sweep) {
  const int32_t lineLength = static_cast<int32_t>(4.0f * rate);
  int32_t size = 1;
  while (size < lineLength) size *= 2;
  const int32_t mask = size - 1;
  std::vector<float> line(size, 0.0f);
  const int32_t length = std::clamp(static_cast<int32_t>(speed * rate), 1, lineLength / 2);
  const int32_t fadeStart = std::max(length - 120, 1);
  const float rampStep = 1.0f / static_cast<float>(length);
  const float fadeStep = 0.008333334f;
  float ramp = 0.0f;
  float gain = 1.0f;
  float wet = 1.0f;
  double position = 0.0;
  int32_t writeIndex = 0;
  int32_t counter = 0;
  bool backward = false;
  std::vector<float> out(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    float v;
    if (!backward) {
      ramp += rampStep;
      v = 1.0f - ramp * sweep;
      line[writeIndex++ & mask] = x[n];
      if (counter >= fadeStart) {
        gain -= fadeStep;
        if (counter >= length) {
          backward = true;
          counter = 0;
        }
      }
    } else {
      ramp -= rampStep;
      v = -(1.0f - ramp * sweep);
      if (counter < 120) gain += fadeStep;
      if (counter >= fadeStart) {
        wet -= fadeStep;
        if (counter >= length) {
          wet = 0.0f;
          position = 0.0;
        }
      }
    }
    ++counter;
    const auto i = static_cast<int32_t>(std::floor(position));
    const double f = position - i;
    const double a = line[(i - 1) & mask];
    const double b = line[i & mask];
    const double c = line[(i + 1) & mask];
    const double d = line[(i + 2) & mask];
    const double r =
        b + f * (c - a * 0.33333334f - b * 0.5f - d * 0.16666667f +
                 f * ((a + c) * 0.5f - b + f * ((b - c) * 0.5f + (d - a) * 0.16666667f)));
    out[n] = static_cast<float>(r * gain * wet + (1.0 - wet) * x[n]);
    position += v;
    const double whole = std::floor(position);
    position = static_cast<double>(static_cast<int32_t>(whole) & mask) + (position - whole);
  }
  return out;
}

// Whole gestures in blocks of every kind of length follow the frame-by-frame algorithm: the
// fades start and stop on their frames, the turning point and the end land where they should
// (phases shorter than the fades included), and block edges change nothing.
TEST_F(ScratchTest, GesturesFollowTheFrameByFrameAlgorithm) {
  const struct {
    float speed;
    float sweep;
    int32_t block;
  } cases[] = {{0.01f, 0.0f, 64}, {0.01f, 0.5f, 1},    {0.01f, 1.0f, 7}, {0.002f, 0.7f, 64},
               {0.001f, 1.0f, 3}, {0.05f, 0.25f, 512}, {0.0f, 0.5f, 64}, {0.03f, 2.5f, 33}};
  for (const auto& c : cases) {
    const int32_t frames = std::max(static_cast<int32_t>(2.5f * c.speed * 44100.0f), 600);
    ModuleHarness h(new VScratch());
    h.SetControl("Speed", c.speed);
    h.SetAllVoicesControl(VScratch::kPitchSweep, c.sweep);  // beyond the knob's range too
    h.SetControl("Gate", 1.0f);
    const auto x = harness::TestSignal(frames);
    h.SetAudioInput(VScratch::kIn, x);
    const auto out = h.Render(frames, c.block).Audio(VScratch::kOut);
    const auto expected = ReferenceGesture(x, 44100.0f, c.speed, c.sweep);
    for (int32_t n = 0; n < frames; ++n) {
      ASSERT_NEAR(out[n], expected[n], 1e-6f)
          << "frame " << n << ", speed " << c.speed << ", sweep " << c.sweep;
    }
  }
}

// The longest gesture at 192 kHz reads near sample 384000, where a float position keeps only
// 1/32 sample and would round every step of a slowing replay to that grid. Over a ramp input
// the replay's output is its read position: it must follow the sum of the speeds.
TEST_F(ScratchTest, LongGesturesKeepTheReadPositionExact) {
  constexpr float kRate = 192000.0f;
  constexpr int32_t kLength = 384000;
  ModuleHarness h(new VScratch(), {.sampleRate = kRate});
  h.SetControl("Speed", 2.0f);
  h.SetControl("PitchSweep", 0.3f);
  h.SetControl("Gate", 1.0f);
  std::vector<float> ramp(kLength - 200);
  for (size_t n = 0; n < ramp.size(); ++n) ramp[n] = static_cast<float>(n);
  h.SetAudioInput(VScratch::kIn, ramp);
  const auto out = h.Render(static_cast<int32_t>(ramp.size()), 512).Audio(VScratch::kOut);
  float rampValue = 0.0f;
  double position = 0.0;
  double worst = 0.0;
  for (size_t n = 0; n < ramp.size(); ++n) {
    rampValue += 1.0f / kLength;
    // (Until the read falls two samples behind the recording, its cubic also takes in a
    // sample not yet recorded.)
    if (position < static_cast<double>(n) - 2.0) {
      worst = std::max(worst, std::fabs(out[n] - position));
    }
    position += 1.0f - rampValue * 0.3f;
  }
  EXPECT_LT(worst, 0.1);
}

}  // namespace
}  // namespace VDSP::fx_test
