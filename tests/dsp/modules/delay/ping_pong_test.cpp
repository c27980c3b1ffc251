#include "dsp/modules/delay/ping_pong.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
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
  // The mix is at most all wet, and "Feedback" (up to 1.5) adds about one echo within the
  // extreme-input check's frames; beyond their ranges the controls are held.
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 4.0f;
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
  // "Dry" and "Wet" are amplitudes up to 2 (levels up to 8 each); far beyond they are gains.
  static constexpr float kInRangeGainBound = 16.0f;
  static constexpr float kBeyondRangeGainBound = INFINITY;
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

// The knobs of a part of kExtremeDelaySettings on a ping-pong delay: its own values, beyond
// the knobs' ranges where the setting goes beyond them. A-DelayPPExt's glide is the log of
// its frequency, its "Mix" dry 1 and wet twice the share.
template <class Module>
void ApplyPingPongSetting(ModuleHarness& h, const DelaySetting& d) {
  h.SetAllVoicesControl(kTime, d.time);
  h.SetAllVoicesControl(kSync, d.sync);
  h.SetAllVoicesControl(kSpread, d.spread);
  h.SetAllVoicesControl(kLowCut, d.lowCut);
  h.SetAllVoicesControl(kHighCut, d.highCut);
  if constexpr (std::is_same_v<Module, VDelayPPExt>) {
    h.SetAllVoicesControl(VDelayPPExt::kFeed, d.feedback);
    h.SetAllVoicesControl(VDelayPPExt::kSmooth, std::log2(d.smoothHz) - 1.0f);
    h.SetAllVoicesControl(InIndex(VDelayPPExt::kPorts, "Dry"), 1.0f);
    h.SetAllVoicesControl(InIndex(VDelayPPExt::kPorts, "Wet"), 2.0f * d.mix);
  } else {
    h.SetAllVoicesControl(Module::kFeedback, d.feedback);
    h.SetAllVoicesControl(Module::kSmooth, d.smoothHz);
    h.SetAllVoicesControl(Module::kMix, d.mix);
    if constexpr (std::is_same_v<Module, VDelayPPComp>) {
      h.SetAllVoicesControl(VDelayPPComp::kCompFreq, d.compFreq);
    }
  }
}

// The output of the three at the extreme settings, at rates from 8 to 192 kHz (two of which
// are not whole numbers, one whose two seconds are a power of two) in blocks from 1 frame to
// more than a tenth of the line, is bit for bit what they rendered when their line was sized
// to a power of two: the digests were taken from that build.
TEST_F(PingPongTest, ExtremeSettingsRenderTheRecordedBits) {
  const struct {
    float rate;
    int32_t block, largest;
    uint64_t pp, comp, ext;
  } cases[] = {
      {8000.0f, 64, 64, 0xB5A5D3234CB510DFu, 0x3C587C43DC2D4F72u, 0xB5E84C68BE99E1FBu},
      {8000.0f, 1, 1, 0x398A29D2D645435Fu, 0x4EF5835AECAAC16Au, 0x5198E8A3A4DA9F54u},
      {8000.0f, 4096, 4096, 0x2712C5CDE55F4633u, 0xDB90693A4F54119Cu, 0x1D0C330A09D307E0u},
      {8000.0f, 0, 4096, 0x3BF42B72BA484323u, 0x4C237AE6A6B3BD50u, 0xB8E7A39563D90C34u},
      {16000.0f, 512, 512, 0x4DEE828680A9AD8Fu, 0x951E34FC532CF3BBu, 0x9BEAFD62E48F34CAu},
      {22050.0f, 0, 512, 0xD6DF5F38246C3DAFu, 0x71488369DD4E3C30u, 0xE28B9FF36D9C5088u},
      {32768.0f, 64, 64, 0x491668CA9A53B408u, 0x17526E2F8B6663B5u, 0xEA20AA08B4ED8922u},
      {37777.7f, 64, 64, 0x4C7957FDC0820149u, 0x804E1F5091497CBDu, 0x14E487E49B27AFD4u},
      {44100.0f, 64, 64, 0x2A1F9D8B194A3BD0u, 0xB72485B89DB9C1B1u, 0xB0C26611B5991796u},
      {44100.0f, 512, 512, 0xCC3D900707693703u, 0x95C7FBB1F1A69D25u, 0x1D99BE8D82BA9250u},
      {44100.75f, 0, 1024, 0x25E66B5D17C20043u, 0x2372EC33F5405792u, 0xE4A6604C9EDD616Cu},
      {48000.0f, 256, 256, 0x620FD685F674A12Cu, 0xE8C675166407D6DAu, 0x598B49CDAD008F11u},
      {96000.0f, 64, 64, 0xB204483A177E0515u, 0x7793A562E9EE470Cu, 0xBB5BCC7C37FFB8B1u},
      {192000.0f, 512, 512, 0x1D9C0241C17A539Eu, 0xE2F2D856E9CEE9FEu, 0xD39EE70956D9F848u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
    EXPECT_EQ(DigestText(ExtremeSettingsDigest(new VDelayPP(), c.rate, c.block, c.largest,
                                               ApplyPingPongSetting<VDelayPP>)),
              DigestText(c.pp));
    EXPECT_EQ(DigestText(ExtremeSettingsDigest(new VDelayPPComp(), c.rate, c.block, c.largest,
                                               ApplyPingPongSetting<VDelayPPComp>)),
              DigestText(c.comp));
    EXPECT_EQ(DigestText(ExtremeSettingsDigest(new VDelayPPExt(), c.rate, c.block, c.largest,
                                               ApplyPingPongSetting<VDelayPPExt>)),
              DigestText(c.ext));
  }
}

}  // namespace
}  // namespace VDSP::delay_test
