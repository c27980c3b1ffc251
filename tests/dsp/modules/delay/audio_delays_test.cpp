#include "dsp/modules/delay/audio_delays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

using VDSP::VDelay;
using VDSP::VDelayExt;
using VDSP::VDelayFeed;
using VDSP::VDelayFeedComp;
using VDSP::harness::DefaultModuleTraits;
using VDSP::harness::ModuleHarness;

namespace {
// Delays short enough that the echoes fall inside the suite's renders. The echoes add up as
// a series of "Feed" (1.25 times the input at the default 0.2); at its ends "Feed" adds
// about one more echo within the extreme-input check's frames, and beyond them it is held.
template <class Module>
struct ShortDelayTraits : DefaultModuleTraits {
  static void Play(ModuleHarness& h) { h.SetControl("Time", -5.0f); }
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr float kBeyondRangeGainBound = 2.0f;
};
}  // namespace

template <>
struct VDSP::harness::ModuleTraits<VDelay> : ShortDelayTraits<VDelay> {};
template <>
struct VDSP::harness::ModuleTraits<VDelayFeed> : ShortDelayTraits<VDelayFeed> {};
template <>
struct VDSP::harness::ModuleTraits<VDelayFeedComp> : ShortDelayTraits<VDelayFeedComp> {};
// The delay and the gains glide from their reset values over the first block; a glide fast
// enough to land within every block makes the rest independent of the block sizes.
template <>
struct VDSP::harness::ModuleTraits<VDelayExt> : DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 64;
  // "Dry" and "Wet" are amplitudes up to 2 (levels up to 8 each).
  static constexpr float kInRangeGainBound = 16.0f;
  static void Play(ModuleHarness& h) {
    h.SetControl("Time", -5.0f);
    h.SetAllVoicesControl(VDelayExt::kSmooth, 20.0f);
  }
};

VELMORIN_MODULE_CONFORMANCE(VDelay);
VELMORIN_MODULE_CONFORMANCE(VDelayFeed);
VELMORIN_MODULE_CONFORMANCE(VDelayFeedComp);
VELMORIN_MODULE_CONFORMANCE(VDelayExt);

namespace VDSP::delay_test {
namespace {

class AudioDelayTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// Preparing a line again leaves it silent, whether it keeps its size (its samples stay
// unless cleared) or gets new storage.
TEST_F(AudioDelayTest, PreparingAgainLeavesTheLineSilent) {
  const struct {
    float first, second;
  } rates[] = {{44100.0f, 44100.0f}, {44100.0f, 96000.0f}, {96000.0f, 22050.0f}};
  for (const auto& r : rates) {
    DelayLineState state;
    SongInfo context(1);
    context.rate = r.first;
    PrepareDelayLine(state, context);
    std::fill_n(state.line.Data(), state.line.Size(), 1.0f);
    context.rate = r.second;
    PrepareDelayLine(state, context);
    const float* data = state.line.Data();
    EXPECT_GE(state.line.Size(), static_cast<int32_t>(state.maxDelay));
    EXPECT_TRUE(std::all_of(data, data + state.line.Size(), [](float x) { return x == 0.0f; }))
        << r.first << " " << r.second;
  }
}

TEST_F(AudioDelayTest, AnImpulseArrivesOnTheSampleOfItsDivision) {
  const float dotted = std::log2(1.5f);
  const float triplet = std::log2(2.0f / 3.0f);
  const struct {
    float rate;
    float sync;
    float time;
    int32_t arrival;
  } cases[] = {
      {44100, 0, 0, 22050},   // 0.5 s
      {44100, 1, 0, 22050},   // a quarter at 120 BPM
      {44100, 1, -1, 11025},  // an eighth
      {44100, 1, dotted, 33075},  {44100, 1, triplet, 14700}, {48000, 1, 0, 24000},
      {48000, 1, -1, 12000},      {48000, 1, dotted, 36000},  {48000, 1, triplet, 16000},
      {96000, 1, 0, 48000},       {96000, 1, -1, 24000},      {96000, 1, dotted, 72000},
      {96000, 1, triplet, 32000}, {44100, 0, -20, 2},  // shorter than two samples: 2
      {44100, 0, 5, 88200},                            // longer than two seconds: 2 x rate
      {96000, 0, 5, 192000},
  };
  for (const auto& c : cases) {
    ModuleHarness h(new VDelay(), {.sampleRate = c.rate, .maxBlockFrames = 512});
    SetTempo(h, 120.0f);
    h.SetControl(VDelay::kSync, c.sync);
    h.SetAllVoicesControl(VDelay::kTime, c.time);
    h.SetAudioInput(VDelay::kIn, Impulse(c.arrival + 600));
    const auto out = h.Render(c.arrival + 600, 512);
    EXPECT_EQ(FirstAbove(out.Audio(VDelay::kOut), 0.0f), c.arrival)
        << c.rate << " Hz, sync " << c.sync << ", time " << c.time;
    EXPECT_EQ(out.Audio(VDelay::kOut)[c.arrival], 1.0f);
  }
}

TEST_F(AudioDelayTest, FeedbackOfMinusOneGivesAlternatingEchoesOfConstantAmplitude) {
  ModuleHarness h(new VDelayFeed(), {.maxBlockFrames = 256});
  h.SetControl(VDelayFeed::kSync, 0.0f);
  h.SetControl(VDelayFeed::kTime, -6.0f);  // 2^-7 s: 344.5 samples, rounded to 344
  h.SetControl(VDelayFeed::kFeed, -1.0f);
  h.SetAudioInput(VDelayFeed::kIn, Impulse(8));
  const auto out = h.Render(344 * 40 + 8, 256);
  for (int32_t k = 1; k <= 40; ++k) {
    EXPECT_EQ(out.Audio(0)[344 * k], k % 2 == 1 ? 1.0f : -1.0f) << "echo " << k;
  }
}

TEST_F(AudioDelayTest, CompanderSettlesAConstantInputAtItsShapedLevel) {
  ModuleHarness h(new VDelayFeedComp(), {.maxBlockFrames = 256});
  h.SetControl(VDelayFeedComp::kSync, 0.0f);
  h.SetControl(VDelayFeedComp::kTime, -6.0f);
  h.SetControl(VDelayFeedComp::kFeed, 0.0f);
  h.SetAudioInput(VDelayFeedComp::kIn, std::vector<float>(120000, 1.0f));
  const auto out = h.Render(120000, 256);
  // u = 1 / 1.1 shaped to 0.76395; out = (0.76395 + 0.1) x 0.76395.
  EXPECT_NEAR(out.Audio(0).back(), 0.660f, 1e-3f);
}

TEST_F(AudioDelayTest, ExternalLoopStaysBoundedWhateverFeedAConnectionAsks) {
  // OutFeed comes back through InFeed one block late, as through a graph's cycle; a "Feed"
  // of 5 is limited to 1, so an impulse circulates at constant amplitude.
  constexpr int32_t kBlock = 64;
  ModuleHarness h(new VDelayExt(), {.maxBlockFrames = kBlock});
  h.SetControl(VDelayExt::kSync, 0.0f);
  h.SetAllVoicesControl(VDelayExt::kTime, -20.0f);  // the shortest: one block and 2 samples
  h.SetAllVoicesControl(VDelayExt::kFeed, 5.0f);
  h.SetAllVoicesControl(VDelayExt::kSmooth, 20.0f);
  std::vector<float> loop(kBlock, 0.0f);
  h.Node()->GetVoice(0)->SetAudioInput(VDelayExt::kInFeed, loop.data());
  h.SetAudioInput(VDelayExt::kIn, Impulse(kBlock * 2000, kBlock));
  float peak = 0.0f;
  float lastPeak = 0.0f;
  for (int32_t b = 0; b < 2000; ++b) {
    const auto out = h.Render(kBlock, kBlock);
    const auto& back = out.Audio(VDelayExt::kOutFeed);
    std::copy(back.begin(), back.end(), loop.begin());
    for (float x : back) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::fmax(peak, std::fabs(x));
      if (b >= 1900) lastPeak = std::fmax(lastPeak, std::fabs(x));
    }
  }
  EXPECT_LE(peak, 1.0f + 1e-5f);
  EXPECT_GT(lastPeak, 0.9f);  // still circulating at unity gain
}

TEST_F(AudioDelayTest, ExtWithSilentInFeedOutputsDryAndDelaysIntoOutFeed) {
  ModuleHarness h(new VDelayExt(), {.maxBlockFrames = 64});
  h.SetControl(VDelayExt::kSync, 0.0f);
  h.SetControl(VDelayExt::kTime, -6.0f);  // 344.5 samples
  h.SetControl(VDelayExt::kDry, 0.5f);
  h.SetAllVoicesControl(VDelayExt::kSmooth, 20.0f);
  auto signal = Sine(4000, 300.0f, 44100.0f);
  h.SetAudioInput(VDelayExt::kIn, signal);
  const auto out = h.Render(4000, 64);
  for (int32_t i = 64; i < 4000; ++i) {
    ASSERT_NEAR(out.Audio(VDelayExt::kOut)[i], 0.125f * signal[i], 1e-6f) << i;
  }
  // The delay lands on rate x 2^-7 s (a fraction of a sample above 344).
  const float delay = StateOf<VDelayExt>(h).delay.value;
  EXPECT_NEAR(delay, 44100.0f / 128.0f, 0.01f);
  for (int32_t i = 1000; i < 4000; i += 7) {
    const double t = i - static_cast<double>(delay);
    ASSERT_NEAR(out.Audio(VDelayExt::kOutFeed)[i], std::sin(2.0 * M_PI * 300.0 / 44100.0 * t), 1e-3)
        << i;
  }
}

}  // namespace
}  // namespace VDSP::delay_test
