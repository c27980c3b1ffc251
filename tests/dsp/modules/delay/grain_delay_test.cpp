#include "dsp/modules/delay/grain_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

using VDSP::VDelayGrain;
using VDSP::harness::ModuleHarness;

// "DlyFeed" at its ends keeps every pass, so a steady input piles up with time: the check
// asks finite output only.

VELMORIN_MODULE_CONFORMANCE(VDelayGrain);

namespace VDSP::delay_test {
namespace {

class GrainDelayTest : public ::testing::Test {
 protected:
  // A ramp input: a read d samples behind the write position at frame n gives n - d, so the
  // output tells the read position sample by sample.
  static std::vector<float> Ramp(int32_t frames) {
    std::vector<float> ramp(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) ramp[i] = static_cast<float>(i);
    return ramp;
  }
  // The delay each output sample read at (frame - output); fractional while fading.
  static std::vector<float> ReadDelays(const harness::Rendered& out, int32_t from) {
    std::vector<float> delays;
    const auto& y = out.Audio(VDelayGrain::kOut);
    for (size_t i = 0; i < y.size(); ++i) delays.push_back(static_cast<float>(from + i) - y[i]);
    return delays;
  }

  harness::SharedBuffersScope m_buffers;
};

TEST_F(GrainDelayTest, BeforeAnyGrainTheOutputIsTwoSamplesBehind) {
  ModuleHarness h(new VDelayGrain(), {.maxBlockFrames = 64});
  h.SetControl(VDelayGrain::kDlyFeed, 0.0f);
  h.SetAudioInput(VDelayGrain::kIn, Ramp(640));
  const auto out = h.Render(640, 64);
  for (int32_t i = 2; i < 640; ++i) ASSERT_EQ(out.Audio(0)[i], static_cast<float>(i - 2)) << i;
}

TEST_F(GrainDelayTest, AGrainCrossfadesToItsPositionOverTheFadeLength) {
  constexpr int32_t kFrames = 64 * 400;
  ModuleHarness h(new VDelayGrain(), {.maxBlockFrames = 64});
  h.SetControl(VDelayGrain::kDlyFeed, 0.0f);
  h.SetControl(VDelayGrain::kDlyTime, 0.0f);  // 1 s
  h.SetControl(VDelayGrain::kGrainPos, 0.25f);
  h.SetAudioInput(VDelayGrain::kIn, Ramp(kFrames + 64));
  h.Render(64 * 300, 64);
  h.SetControl(VDelayGrain::kGrainGate, 1.0f);
  const auto out = h.Render(64 * 100, 64);
  // Defaults: 0.01 x 0.125 s x 44100 = 55.125 samples of fade.
  EXPECT_FLOAT_EQ(StateOf<VDelayGrain>(h).fadeLength, 55.125f);
  const auto delays = ReadDelays(out, 64 * 300);
  int32_t fading = 0;
  for (const float d : delays) {
    if (d != 2.0f && d != 11025.0f) ++fading;
  }
  EXPECT_EQ(fading, 55);  // phase steps of 1/55.125: 55 frames between the two positions
  EXPECT_EQ(delays.back(), 11025.0f);
}

TEST_F(GrainDelayTest, AHeldGateStartsOneGrainAndPositionZeroIsTwoSamplesBack) {
  ModuleHarness h(new VDelayGrain(), {.maxBlockFrames = 64});
  h.SetControl(VDelayGrain::kDlyFeed, 0.0f);
  h.SetControl(VDelayGrain::kDlyTime, 0.0f);
  h.SetControl(VDelayGrain::kGrainXFade, 0.0f);  // jumps at once
  h.SetAudioInput(VDelayGrain::kIn, Ramp(64 * 1000));
  h.Render(64 * 400, 64);
  h.SetControl(VDelayGrain::kGrainPos, 0.25f);
  h.SetControl(VDelayGrain::kGrainGate, 1.0f);
  auto out = h.Render(64, 64);
  EXPECT_EQ(ReadDelays(out, 64 * 400).front(), 11025.0f);  // the grain starts at once
  h.SetControl(VDelayGrain::kGrainPos, 0.5f);              // the gate stays high: no new grain
  out = h.Render(640, 64);
  EXPECT_EQ(ReadDelays(out, 64 * 401).back(), 11025.0f);
  h.SetControl(VDelayGrain::kGrainGate, 0.0f);
  h.Render(64, 64);
  h.SetControl(VDelayGrain::kGrainPos, 0.0f);
  h.SetControl(VDelayGrain::kGrainGate, 1.0f);
  out = h.Render(64, 64);
  EXPECT_EQ(ReadDelays(out, 64 * 412).back(), 2.0f);
}

TEST_F(GrainDelayTest, NegativeGrainLengthOrFeedbackBeyondRangeStaysBounded) {
  const struct {
    float length;
    float feed;
  } cases[] = {{-0.5f, 0.9f}, {0.125f, 4.0f}, {0.125f, -4.0f}};
  for (const auto& c : cases) {
    ModuleHarness h(new VDelayGrain(), {.maxBlockFrames = 64});
    h.SetAllVoicesControl(VDelayGrain::kGrainLength, c.length);
    h.SetAllVoicesControl(VDelayGrain::kDlyFeed, c.feed);
    h.SetControl(VDelayGrain::kGrainPos, 0.001f);
    h.SetControl(VDelayGrain::kGrainGate, 1.0f);
    h.SetAudioInput(VDelayGrain::kIn, Impulse(64));
    const auto out = h.Render(44100 * 4, 64);
    for (const float y : out.Audio(0)) ASSERT_LE(std::fabs(y), 1.0f) << c.length << " " << c.feed;
  }
}

}  // namespace
}  // namespace VDSP::delay_test
