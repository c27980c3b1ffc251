#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/func/audio_function.h"

namespace VDSP::harness {

template <>
struct ModuleTraits<VAudioFunc1> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "gain ramped across each block";
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr bool kMayOverflow = true;  // a^3 of a full-scale input times a huge gain
  // A gain of at most 2^3 on the modes the check selects ("a" at the bottom of "Mode", "dir(a)"
  // at its top, both within the input's peak); the powers and 2^a grow faster with the input
  // and have their own tests.
  static constexpr float kInRangeGainBound = 8.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioFunc1);

using harness::ModuleHarness;

class AudioFunc1 : public ::testing::Test {
 protected:
  // The last sample of three blocks of 64 of a steady input x in mode `mode` at gain 1 (the
  // first block ramps the gain up from silence).
  static float Steady(float mode, float x) {
    ModuleHarness h(new VAudioFunc1());
    h.SetControl(VAudioFunc1::kAmp, 1.0f);
    h.SetVoiceControl(0, VAudioFunc1::kMode, mode);
    h.SetAudioInput(0, std::vector<float>(192, x));
    return h.Render(192, 64).Audio(0).back();
  }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(AudioFunc1, ModesGiveTheirValues) {
  struct Case {
    int32_t mode;
    float x;
    float expected;
  };
  const Case kCases[] = {
      {0, 0.3f, 0.3f},       {1, 0.3f, -0.3f},        {2, -0.4f, 0.4f},     {3, -0.4f, 0.0f},
      {4, 3.0f, 1.0f},       {5, -3.0f, -1.0f},       {6, -3.0f, 0.0f},     {6, 0.5f, 0.5f},
      {7, 1.0f, -1.0f},      {7, -1.0f, -1.0f},       {7, 1.25f, -0.75f},   {8, -0.25f, 0.75f},
      {9, 0.5f, 0.4814815f}, {9, 2.0f, 1.0f},         {10, -0.5f, 0.25f},   {11, 0.0f, 0.0f},
      {11, 4.0f, 1.9946f},   {11, -4.0f, -1.9946f},   {12, -0.5f, -0.125f}, {13, 1.0f, 1.0f},
      {13, 0.5f, 0.414086f}, {14, 0.0f, 0.0f},        {14, 1.0f, 1.0f},     {14, -3.0f, -2.0f},
      {15, -1.0f, -0.5f},    {15, 0.0f, 1.0f},        {16, -1.0f, -0.5f},   {17, 0.25f, 1.0f},
      {18, 0.5f, -1.0f},     {19, 0.25f, 0.9171523f}, {20, -0.25f, -1.0f},  {20, 0.0f, 1.0f},
      {21, 0.5f, 0.0f},      {21, 0.75f, 1.0f},       {21, -0.5f, -1.0f},   {22, -0.25f, -1.0f},
      {22, 2.5f, 2.0f},      {23, 0.7f, -1.0f},  // a steady input reads as falling
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(Steady(static_cast<float>(c.mode), c.x), c.expected,
                1e-4f * std::fabs(c.expected) + 1e-6f)
        << "mode " << c.mode << " x " << c.x;
  }
}

TEST_F(AudioFunc1, FractionalModesRoundLikeTheEngine) {
  EXPECT_EQ(Steady(1.7f, 0.5f), -0.5f);   // "-a"
  EXPECT_EQ(Steady(1.8f, -0.5f), 0.5f);   // "|a|"
  EXPECT_EQ(Steady(-2.0f, 0.5f), 0.5f);   // limited to "a"
  EXPECT_EQ(Steady(40.0f, 0.5f), -1.0f);  // limited to "dir(a)"
}

TEST_F(AudioFunc1, DefaultGainSettlesAfterTheFirstBlock) {
  ModuleHarness h(new VAudioFunc1());
  h.SetAudioInput(0, std::vector<float>(128, 1.0f));
  const std::vector<float> out = h.Render(128, 64).Audio(0);
  EXPECT_NEAR(out[0], 0.421875f / 64.0f, 1e-7f);  // ramps from silence
  EXPECT_NEAR(out[63], 0.421875f, 1e-6f);
  EXPECT_NEAR(out[127], 0.421875f, 1e-6f);
}

TEST_F(AudioFunc1, AmpBelowZeroSilencesAndItsMinimumDoesNot) {
  for (const auto& [amp, gain] : {std::pair{0.5f, 0.125f}, std::pair{-0.5f, 0.0f}}) {
    ModuleHarness h(new VAudioFunc1());
    h.SetVoiceControl(0, VAudioFunc1::kAmp, amp);
    h.SetAudioInput(0, std::vector<float>(128, 1.0f));
    EXPECT_NEAR(h.Render(128, 64).Audio(0).back(), gain, 1e-6f) << "Amp " << amp;
  }
}

TEST_F(AudioFunc1, ModeChangeRampsFromSilence) {
  ModuleHarness h(new VAudioFunc1());
  h.SetControl(VAudioFunc1::kAmp, 1.0f);
  h.SetAudioInput(0, std::vector<float>(512, 1.0f));
  h.Render(128, 64);
  h.SetVoiceControl(0, VAudioFunc1::kMode, 1.0f);
  const std::vector<float> change = h.Render(64, 64).Audio(0);
  for (float y : change) EXPECT_NEAR(y, 0.0f, 1e-6f);  // from 0 to about 0
  const std::vector<float> next = h.Render(64, 64).Audio(0);
  EXPECT_NEAR(next[0], -1.0f / 64.0f, 1e-6f);  // then up to the gain
  EXPECT_NEAR(next[63], -1.0f, 1e-6f);
  // The same mode value again (or one that selects the same index) keeps the gain.
  h.SetVoiceControl(0, VAudioFunc1::kMode, 1.2f);
  EXPECT_NEAR(h.Render(64, 64).Audio(0)[0], -1.0f, 1e-6f);
}

TEST_F(AudioFunc1, DirectionFollowsTheSignalWithinTheBlock) {
  ModuleHarness h(new VAudioFunc1());
  h.SetControl(VAudioFunc1::kAmp, 1.0f);
  h.SetVoiceControl(0, VAudioFunc1::kMode, 23.0f);
  h.SetAudioInput(0, {0.5f, 0.25f, 0.25f, 0.5f});
  const std::vector<float> out = h.Render(4, 4).Audio(0);  // the gain ramps up from silence
  const float gain[] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(out, (std::vector<float>{gain[0], -gain[1], -gain[2], gain[3]}));
}

}  // namespace
}  // namespace VDSP
