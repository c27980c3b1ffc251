// The ring modulator: the carrier's frequency limit and glide, "Mix" 0 as the saturated input,
// the carrier restarted by a mode change, the modulated path's one-frame-late "ModIn", and
// "Drive" without effect.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/modules/fx/fx_test_support.h"
#include "dsp/modules/fx/ring_mod.h"

namespace VDSP::fx_test {
namespace {

using harness::ModuleHarness;

class RingModTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(RingModTest, CarrierGlidesFromZeroToItsLimitedFrequency) {
  ModuleHarness h(new VRingMod());
  Seed<VRingMod>(h);
  h.SetControl("Pitch", 6.0f);  // 28160 Hz
  h.Render(1, 1);
  // A first block of one frame covers the whole glide; a block of 64 covers 1/64 per frame.
  EXPECT_EQ(StateOf<VRingMod>(h).frequency, 0.5f);
  h.Reset();
  h.SetControl("Pitch", 0.0f);
  h.Render(64, 64);
  EXPECT_NEAR(StateOf<VRingMod>(h).frequency, 440.0f / 44100.0f, 1e-6f);
  h.Reset();
  h.Render(16, 64);  // the first quarter of a block of 64 (the harness renders 16 frames)
  EXPECT_NEAR(StateOf<VRingMod>(h).frequency, 440.0f / 44100.0f, 1e-6f);
}

TEST_F(RingModTest, MixZeroOutputsTheSaturatedInputWhateverDrive) {
  constexpr int32_t kFrames = 1024;
  std::vector<float> in(kFrames);
  for (int32_t n = 0; n < kFrames; ++n) in[n] = 3.0f * harness::TestSignal(kFrames)[n];
  for (const float drive : {0.0f, 1.0f, 3.0f}) {
    ModuleHarness h(new VRingMod());
    Seed<VRingMod>(h);
    h.SetControl("Drive", drive);
    h.SetAudioInput(VRingMod::kIn, in);
    const auto out = h.Render(kFrames, 64).Audio(VRingMod::kOut);
    for (int32_t n = 0; n < kFrames; ++n) ASSERT_EQ(out[n], CompandClip(in[n])) << n;
  }
}

TEST_F(RingModTest, ModeChangeRestartsTheCarrierAtTheNextBlock) {
  ModuleHarness h(new VRingMod());
  Seed<VRingMod>(h);
  h.Render(64, 64);
  EXPECT_EQ(StateOf<VRingMod>(h).carrier.m_waveform, VOscCore::kSine);
  h.SetControl("Mode", static_cast<float>(VRingMod::kSaw));
  h.Render(64, 64);
  EXPECT_EQ(StateOf<VRingMod>(h).mode, VRingMod::kSaw);
  EXPECT_EQ(StateOf<VRingMod>(h).carrier.m_waveform, VOscCore::kSaw);
}

// With "FM" up, a "ModIn" impulse at frame 10 first changes the sine's output at frame 11
// (the other waveforms pass the increment through their own short delays after that).
TEST_F(RingModTest, ModulationArrivesOneFrameLate) {
  constexpr int32_t kFrames = 128;
  for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
    auto render = [&](bool impulse) {
      ModuleHarness h(new VRingMod());
      Seed<VRingMod>(h);
      h.SetControl("Mode", mode);
      h.SetControl("Mix", 1.0f);
      h.SetControl("FM", 1.0f);
      h.SetAudioInput(VRingMod::kIn, std::vector<float>(kFrames, 1.0f));
      h.SetAudioInput(VRingMod::kModIn, delay_test::Impulse(kFrames, impulse ? 10 : -1));
      return h.Render(kFrames, 64).Audio(VRingMod::kOut);
    };
    const auto plain = render(false);
    const auto modulated = render(true);
    int32_t first = -1;
    for (int32_t n = 0; n < kFrames && first < 0; ++n) {
      if (plain[n] != modulated[n]) first = n;
    }
    if (mode == 0.0f) {
      EXPECT_EQ(first, 11);
    } else {
      EXPECT_GE(first, 11) << "mode " << mode;
    }
  }
}

}  // namespace
}  // namespace VDSP::fx_test
