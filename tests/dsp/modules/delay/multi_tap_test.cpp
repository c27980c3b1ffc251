#include "dsp/modules/delay/multi_tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

using VDSP::VDelayMulti4Ext;
using VDSP::harness::ModuleHarness;

// Taps and gains glide from their reset values over the first block; a glide fast enough to
// land within every block makes the rest independent of the block sizes.
template <>
struct VDSP::harness::ModuleTraits<VDelayMulti4Ext> : VDSP::harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 64;
  // "Dry" and "Wet" are amplitudes up to 2 (levels up to 8 each); the taps' scales are at
  // most 1.
  static constexpr float kInRangeGainBound = 16.0f;
  static void Play(ModuleHarness& h) {
    h.SetControl("Time", -5.0f);
    h.SetAllVoicesControl(VDelayMulti4Ext::kSmooth, 20.0f);
  }
};

VELMORIN_MODULE_CONFORMANCE(VDelayMulti4Ext);

namespace VDSP::delay_test {
namespace {

class MultiTapTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(MultiTapTest, DefaultScalesSettleAtTheirSharesOfTheDelay) {
  // At 48 kHz and 120 BPM an eighth of a beat is 3000 samples.
  ModuleHarness h(new VDelayMulti4Ext(), {.sampleRate = 48000.0f, .maxBlockFrames = 64});
  SetTempo(h, 120.0f);
  h.SetControl(VDelayMulti4Ext::kTime, -3.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kSmooth, 20.0f);
  constexpr int32_t kAt = 128;
  h.SetAudioInput(VDelayMulti4Ext::kIn, Impulse(3400, kAt));
  const auto out = h.Render(3400, 64);
  const float expected[] = {999.9f, 1500.0f, 1999.8f, 3000.0f};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(StateOf<VDelayMulti4Ext>(h).taps[k].value, expected[k], 0.05f) << k;
    // The cubic read reproduces straight lines, so the centre of the interpolated impulse is
    // its position exactly.
    const auto& tap = out.Audio(VDelayMulti4Ext::kOut1 + k);
    double sum = 0.0;
    double moment = 0.0;
    for (int32_t i = 200; i < 3400; ++i) {
      sum += tap[i];
      moment += tap[i] * static_cast<double>(i - kAt);
    }
    EXPECT_NEAR(sum, 1.0, 1e-4) << k;
    EXPECT_NEAR(moment / sum, expected[k], 0.05) << k;
  }
}

TEST_F(MultiTapTest, TapsStayBetweenTheWritePositionAndTheLongestDelay) {
  ModuleHarness h(new VDelayMulti4Ext(), {.maxBlockFrames = 64});
  h.SetControl(VDelayMulti4Ext::kSync, 0.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kTime, -20.0f);  // one block and 2 samples: 66
  h.SetAllVoicesControl(VDelayMulti4Ext::kSmooth, 20.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kScale1, 0.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kScale1 + 1, -3.0f);  // from a connection
  h.SetAllVoicesControl(VDelayMulti4Ext::kScale1 + 2, 0.5f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kScale1 + 3, 1e6f);
  const auto signal = Sine(1000, 700.0f, 44100.0f);
  h.SetAudioInput(VDelayMulti4Ext::kIn, signal);
  const auto out = h.Render(1000, 64);
  const float maxDelay = 2.0f * 44100.0f;
  for (int32_t i = 64; i < 1000; ++i) {
    // The denormal offset of the return filter adds a few 1e-9 to the line.
    ASSERT_NEAR(out.Audio(VDelayMulti4Ext::kOut1)[i], signal[i], 1e-6f) << i;  // just written
    ASSERT_NEAR(out.Audio(VDelayMulti4Ext::kOut1 + 1)[i], signal[i], 1e-6f) << i;
    ASSERT_NEAR(out.Audio(VDelayMulti4Ext::kOut1 + 2)[i], signal[i - 33], 1e-6f) << i;
  }
  EXPECT_EQ(StateOf<VDelayMulti4Ext>(h).taps[3].value, maxDelay);
  EXPECT_EQ(StateOf<VDelayMulti4Ext>(h).feedTap.value, 66.0f);
}

TEST_F(MultiTapTest, FeedbackTapLeavesClippedAndNothingRepeatsWithoutAReturn) {
  ModuleHarness h(new VDelayMulti4Ext(), {.maxBlockFrames = 64});
  h.SetControl(VDelayMulti4Ext::kSync, 0.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kTime, -20.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kSmooth, 20.0f);
  std::vector<float> in(1000, 0.0f);
  in[100] = -4.0f;
  h.SetAudioInput(VDelayMulti4Ext::kIn, in);
  const auto out = h.Render(1000, 64);
  const auto& feed = out.Audio(VDelayMulti4Ext::kOutFeed);
  EXPECT_EQ(FirstAbove(feed, 1e-6f), 166);
  EXPECT_FLOAT_EQ(feed[166], -1.0f);
  EXPECT_EQ(FirstAbove(feed, 1e-6f, 167), -1);
  EXPECT_EQ(FirstAbove(out.Audio(VDelayMulti4Ext::kOut1 + 3), 1e-6f, 167), -1);
}

// The knobs of a part of kExtremeDelaySettings on the four-tap delay: the taps at shares
// spread about the middle by the setting's spread (beyond 0 and 1 where it goes beyond), the
// glide as the log of its frequency, dry 1 and wet twice the share.
void ApplyMultiTapSetting(ModuleHarness& h, const DelaySetting& d) {
  h.SetAllVoicesControl(VDelayMulti4Ext::kTime, d.time);
  h.SetAllVoicesControl(VDelayMulti4Ext::kSync, d.sync);
  h.SetAllVoicesControl(VDelayMulti4Ext::kFeed, d.feedback);
  for (int32_t k = 0; k < VDelayMulti4Ext::kTaps; ++k) {
    h.SetAllVoicesControl(VDelayMulti4Ext::kScale1 + k,
                          0.5f + d.spread * (0.25f * static_cast<float>(k) - 0.375f) * 1.5f);
  }
  h.SetAllVoicesControl(VDelayMulti4Ext::kLowCut, d.lowCut);
  h.SetAllVoicesControl(VDelayMulti4Ext::kHighCut, d.highCut);
  h.SetAllVoicesControl(VDelayMulti4Ext::kSmooth, std::log2(d.smoothHz) - 1.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kDry, 1.0f);
  h.SetAllVoicesControl(VDelayMulti4Ext::kWet, 2.0f * d.mix);
}

// The output at the extreme settings is bit for bit what the four-tap delay rendered before
// the delays with gliding taps shared their helpers across line types: the digests were
// taken from that build.
TEST_F(MultiTapTest, ExtremeSettingsRenderTheRecordedBits) {
  const struct {
    float rate;
    int32_t block, largest;
    uint64_t digest;
  } cases[] = {
      {8000.0f, 0, 4096, 0x60DF837150E8C849u},
      {22050.0f, 1, 1, 0x71749493FD587230u},
      {44100.0f, 64, 64, 0x7EED329177FDCDEDu},
      {96000.0f, 512, 512, 0x0D29D31208BBAFFAu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestText(ExtremeSettingsDigest(new VDelayMulti4Ext(), c.rate, c.block, c.largest,
                                               ApplyMultiTapSetting)),
              DigestText(c.digest))
        << c.rate << " Hz, blocks of " << c.block;
  }
}

}  // namespace
}  // namespace VDSP::delay_test
