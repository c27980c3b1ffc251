#include "dsp/modules/delay/ping_pong.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/delay/delay_test_support.h"

using VDSP::VDelayPP;
using VDSP::VDelayPPComp;
using VDSP::VDelayPPExt;
using VDSP::harness::DefaultModuleTraits;
using VDSP::harness::ModuleHarness;

// Taps, gains and feedback amount glide from their reset values over the first block; a glide
// fast enough to land within every block makes the rest independent of the block sizes (up to
// the denormal offset, which changes sign once per block).
template <>
struct VDSP::harness::ModuleTraits<VDelayPP> : DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 64;
  static void Play(ModuleHarness& h) {
    h.SetControl("Time", -5.0f);
    h.SetAllVoicesControl(VDelayPP::kSmooth, 1e6f);  // Hz
  }
};
template <>
struct VDSP::harness::ModuleTraits<VDelayPPComp> : VDSP::harness::ModuleTraits<VDelayPP> {
  static void Play(ModuleHarness& h) {
    h.SetControl("Time", -5.0f);
    h.SetAllVoicesControl(VDelayPPComp::kSmooth, 1e6f);
  }
};
template <>
struct VDSP::harness::ModuleTraits<VDelayPPExt> : VDSP::harness::ModuleTraits<VDelayPP> {
  static void Play(ModuleHarness& h) {
    h.SetControl("Time", -5.0f);
    h.SetAllVoicesControl(VDelayPPExt::kSmooth, 20.0f);  // 2^21 Hz
  }
};

VELMORIN_MODULE_CONFORMANCE(VDelayPP);
VELMORIN_MODULE_CONFORMANCE(VDelayPPComp);
VELMORIN_MODULE_CONFORMANCE(VDelayPPExt);

namespace VDSP::delay_test {
namespace {

using namespace ping_pong;

class PingPongTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(PingPongTest, EchoesAlternateBetweenTheChannelsEveryHalfDelay) {
  // At 48 kHz and 120 BPM a 1/64 note (a sixteenth of a beat) is 1500 samples.
  constexpr int32_t kD = 1500;
  ModuleHarness h(new VDelayPP(), {.sampleRate = 48000.0f, .maxBlockFrames = 64});
  SetTempo(h, 120.0f);
  h.SetControl(kTime, -4.0f);
  h.SetControl(kSpread, 1.0f);
  h.SetControl(kHighCut, 1.0f);
  h.SetControl(kLowCut, 0.0f);
  h.SetControl("Mix", 1.0f);
  h.SetAllVoicesControl(VDelayPP::kSmooth, 1e6f);
  h.SetAudioInput(kIn1, Impulse(8 * kD, 64));
  h.SetAudioInput(kIn2, Impulse(8 * kD, 64));
  const auto out = h.Render(8 * kD, 64);
  const auto& out1 = out.Audio(kOut1);
  const auto& out2 = out.Audio(kOut2);
  // Every echo lands on a multiple of D/2 after the impulse: odd ones on "Out2", even ones
  // on "Out1"; nothing else rises above the high-pass's small tail.
  int32_t echoes = 0;
  for (int32_t i = 65; i < 8 * kD; ++i) {
    for (const auto* channel : {&out1, &out2}) {
      if (std::fabs((*channel)[i]) <= 0.01f) continue;
      const int32_t k = (i - 64) / (kD / 2);
      ASSERT_EQ((i - 64) % (kD / 2), 0) << i;
      ASSERT_EQ(channel == &out2, k % 2 == 1) << "echo " << k;
      ++echoes;
    }
  }
  EXPECT_GE(echoes, 6);
  EXPECT_EQ(FirstAbove(out2, 0.01f, 100), 64 + kD / 2);
  EXPECT_EQ(FirstAbove(out1, 0.01f, 100), 64 + kD);
}

// A restart renders as after Prepare: the line is cleared, where a plain reset keeps what it
// holds, for each of the family.
TEST_F(PingPongTest, ARestartRendersAsAfterPrepare) {
  constexpr int32_t kFrames = 20000;  // beyond the line (two seconds)
  const std::vector<VDSPNode* (*)()> makers = {
      [] { return static_cast<VDSPNode*>(new VDelayPP()); },
      [] { return static_cast<VDSPNode*>(new VDelayPPComp()); },
      [] { return static_cast<VDSPNode*>(new VDelayPPExt()); },
  };
  for (auto make : makers) {
    ModuleHarness h(make(), {.sampleRate = 8000.0f, .maxBlockFrames = 64});
    SCOPED_TRACE(h.Node()->GetClassID());
    SetTempo(h, 120.0f);
    h.SetControl(kTime, -4.0f);  // 250 samples
    h.SetControl("Mix", 1.0f);
    h.SetAudioInput(kIn1, Sine(kFrames, 440.0f, 8000.0f));
    const auto first = h.Render(kFrames, 64);
    for (const bool restart : {true, false}) {
      h.Reset();  // rewinds the input
      if (restart) h.Node()->RestartVoices();
      const std::string difference =
          harness::FirstDifference(first, h.Render(kFrames, 64), 0.0f, true);
      if (restart) {
        EXPECT_EQ(difference, "");
      } else {
        EXPECT_NE(difference, "") << "a reset alone keeps the line's echoes";
      }
    }
  }
}

TEST_F(PingPongTest, CutsOfZeroUseTheSmallestCoefficient) {
  ModuleHarness h(new VDelayPP(), {.maxBlockFrames = 64});
  h.SetControl(kLowCut, 0.0f);
  h.SetControl(kHighCut, 0.0f);
  h.Render(64, 64);
  EXPECT_FLOAT_EQ(StateOf<VDelayPP>(h).filter.lowCutCoef, 0.0025f);
  EXPECT_FLOAT_EQ(StateOf<VDelayPP>(h).filter.highCutCoef, 0.0025f);
}

TEST_F(PingPongTest, MixZeroPassesTheInputsAndMixOneOnlyTheTaps) {
  for (const float mix : {0.0f, 1.0f}) {
    ModuleHarness h(new VDelayPP(), {.maxBlockFrames = 64});
    h.SetControl("Mix", mix);
    const auto signal = Sine(2000, 500.0f, 44100.0f);
    h.SetAudioInput(kIn1, signal);
    h.SetAudioInput(kIn2, std::vector<float>(2000, 0.25f));
    const auto out = h.Render(2000, 64);
    for (int32_t i = 64; i < 2000; ++i) {
      // The default delay (a quarter note) has not come round yet: the taps are silent.
      ASSERT_NEAR(out.Audio(kOut1)[i], mix == 0.0f ? signal[i] : 0.0f, 1e-5f) << i;
      ASSERT_NEAR(out.Audio(kOut2)[i], mix == 0.0f ? 0.25f : 0.0f, 1e-5f) << i;
    }
  }
}

TEST_F(PingPongTest, ExtSendsTheClippedFullDelayTapOutAndRepeatsNothingByItself) {
  ModuleHarness h(new VDelayPPExt(), {.maxBlockFrames = 64});
  h.SetControl(kSync, 0.0f);
  h.SetAllVoicesControl(kTime, -20.0f);  // shorter than a block: one block and 2 samples
  h.SetAllVoicesControl(VDelayPPExt::kSmooth, 20.0f);
  std::vector<float> loud(2000, 0.0f);
  loud[100] = 3.0f;
  h.SetAudioInput(kIn1, loud);
  h.SetAudioInput(kIn2, loud);
  const auto out = h.Render(2000, 64);
  const auto& feed = out.Audio(OutIndex(VDelayPPExt::kPorts, "OutFeed"));
  EXPECT_EQ(FirstAbove(feed, 1e-6f), 166);
  EXPECT_FLOAT_EQ(feed[166], 1.0f);  // 3 clipped to 1.5, then shaped to 1
  EXPECT_EQ(FirstAbove(feed, 1e-6f, 167), -1);
}

}  // namespace
}  // namespace VDSP::delay_test
