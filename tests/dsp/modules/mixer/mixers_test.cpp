/*
 * Checks the audio mixers, crossfaders and panners with the shared conformance tests, with tables
 * of settled outputs run through CheckLaws, and with gain jumps run through CheckGlide. The other
 * tests read the smoothing coefficient and the gain state of a voice directly, or follow a jump
 * sample by sample. Gains carry over from one render to the next in the same harness, so a jump
 * test first renders until they have settled and only then changes a control.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/mixer/level_mixers.h"
#include "dsp/modules/mixer/mixer_test_support.h"
#include "dsp/modules/mixer/position_panners.h"
#include "dsp/modules/mixer/surround_pan.h"

namespace VDSP::harness {

// Gains ramp across each block: the first block after Prepare glides from silence over its
// own length. Connected values far beyond the ranges stop at the largest gain.
struct GlidingMixerTraits : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "the gains ramp across each block";
};
// A-Mix2 changes its gains at block edges: the same output for any cut while they hold.
template <>
struct ModuleTraits<VAudioMix2> : ProcessingModuleTraits {
  static constexpr float kInRangeGainBound = 16.0f;  // two inputs at level 2 (x8)
  // One input at the largest gain, the other at level 2, which counts as 8.
  static constexpr float kBeyondRangeGainBound = kMaxGain + 8.0f;
};
template <>
struct ModuleTraits<VAudioMix4> : GlidingMixerTraits {
  static constexpr float kInRangeGainBound = 32.0f;
  // The largest gain on one input plus 3 * 8 for the others.
  static constexpr float kBeyondRangeGainBound = kMaxGain + 24.0f;
};
template <>
struct ModuleTraits<VAudioMixPan4> : GlidingMixerTraits {
  // Panning lowers one side and leaves the other at the full level gain, so the bounds equal those
  // of VAudioMix4.
  static constexpr float kInRangeGainBound = 32.0f;
  static constexpr float kBeyondRangeGainBound = kMaxGain + 24.0f;
};
template <>
struct ModuleTraits<VCrossfade> : GlidingMixerTraits {
  static constexpr float kInRangeGainBound = 8.0f;  // the two gains add up to g
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
template <>
struct ModuleTraits<VCrossfade4> : GlidingMixerTraits {
  static constexpr float kInRangeGainBound = 1.0f;
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
template <>
struct ModuleTraits<VMultiPan4> : GlidingMixerTraits {
  // Amp 2 gives a gain of 8, which the position weights share out among the outputs.
  static constexpr float kInRangeGainBound = 8.0f;
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
template <>
struct ModuleTraits<VMultiPan8> : GlidingMixerTraits {
  static constexpr float kInRangeGainBound = 8.0f;
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};
template <>
struct ModuleTraits<VSurroundPan> : GlidingMixerTraits {
  static constexpr float kInRangeGainBound = 8.0f;
  static constexpr float kBeyondRangeGainBound = kMaxGain;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioMix2);
VELMORIN_MODULE_CONFORMANCE(VAudioMix4);
VELMORIN_MODULE_CONFORMANCE(VAudioMixPan4);
VELMORIN_MODULE_CONFORMANCE(VCrossfade);
VELMORIN_MODULE_CONFORMANCE(VCrossfade4);
VELMORIN_MODULE_CONFORMANCE(VMultiPan4);
VELMORIN_MODULE_CONFORMANCE(VMultiPan8);
VELMORIN_MODULE_CONFORMANCE(VSurroundPan);

using harness::ModuleHarness;
using mixertest::Jump;
using mixertest::Law;

class Mixers : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Mixers, SmoothingCoefficientFollowsTheRate) {
  struct Case {
    float rate;
    float c;
  };
  // The coefficient is 2 * pi * 1000 / rate, so 6283.19 / 44100 = 0.142476. At 6000 Hz that would
  // be 1.047, but it is held at 1: a larger step would carry a one-pole past its target.
  const Case kCases[] = {
      {44100.0f, 0.14247586f}, {48000.0f, 0.13089970f}, {96000.0f, 0.06544985f}, {6000.0f, 1.0f}};
  for (const Case& c : kCases) {
    auto* mix4 = new VAudioMix4();
    auto* pan4 = new VAudioMixPan4();
    auto* fade = new VCrossfade();
    // The harness supplies the sample rate, so it has to exist before the coefficients are read.
    ModuleHarness a(mix4, {.sampleRate = c.rate});
    ModuleHarness b(pan4, {.sampleRate = c.rate});
    ModuleHarness d(fade, {.sampleRate = c.rate});
    EXPECT_NEAR(mix4->GetShared().powers.k, c.c, 1e-7f) << c.rate;
    EXPECT_NEAR(pan4->GetShared().powers.k, c.c, 1e-7f) << c.rate;
    EXPECT_NEAR(fade->GetShared().powers.k, c.c, 1e-7f) << c.rate;
  }
}

TEST_F(Mixers, LevelAndCrossfadeLawsOnceSettled) {
  auto mix2 = [] { return new VAudioMix2(); };
  auto mix4 = [] { return new VAudioMix4(); };
  auto pan4 = [] { return new VAudioMixPan4(); };
  auto fade = [] { return new VCrossfade(); };
  // Levels and Amp act as cubes: level 2 gives 8, so A-Mix2 yields 0.5 * 8 + 0.25 = 4.25. A
  // negative level counts as 0. The pan gains are min(1, 2 * (1 - p)) left and min(1, 2 * p)
  // right, so 0.25 keeps input 2 whole on the left and halves it on the right. The crossfade is
  // linear: 8 * (0.5 * 1 + 0.5 * 10) = 44.
  const Law kLaws[] = {
      {"A-Mix2 levels 1", mix2, {}, {0.3f, 0.7f}, {{0, 0.3f + 0.7f}}, 0.0f},
      {"A-Mix2 level 2", mix2, {{"Lev1", 2.0f}}, {0.5f, 0.25f}, {{0, 4.25f}}, 0.0f},
      {"A-Mix2 level 0", mix2, {{"Lev1", 0.0f}, {"Lev2", -1.0f}}, {0.5f, 0.25f}, {{0, 0.0f}}, 0.0f},
      {"A-Mix4 levels 1", mix4, {}, {1.0f, 2.0f, 3.0f, 4.0f}, {{0, 10.0f}}},
      {"A-Mix4 level 2", mix4, {{"Lev3", 2.0f}}, {1.0f, 2.0f, 3.0f, 4.0f}, {{0, 31.0f}}},
      {"A-MixPan4 centre", pan4, {}, {1.0f, 2.0f, 3.0f, 4.0f}, {{0, 10.0f}, {1, 10.0f}}},
      {"A-MixPan4 Pan1 0",
       pan4,
       {{"Pan1", 0.0f}},
       {1.0f, 2.0f, 3.0f, 4.0f},
       {{0, 10.0f}, {1, 9.0f}}},
      {"A-MixPan4 Pan1 1",
       pan4,
       {{"Pan1", 1.0f}},
       {1.0f, 2.0f, 3.0f, 4.0f},
       {{0, 9.0f}, {1, 10.0f}}},
      {"A-MixPan4 Pan2 0.25",
       pan4,
       {{"Pan2", 0.25f}},
       {0.0f, 2.0f, 0.0f, 0.0f},
       {{0, 2.0f}, {1, 1.0f}}},
      {"A-XFade2 Pan 0.5", fade, {{"Amp", 2.0f}}, {1.0f, 10.0f}, {{0, 44.0f}}},
      {"A-XFade2 Pan 0", fade, {{"Amp", 2.0f}, {"Pan", 0.0f}}, {1.0f, 10.0f}, {{0, 8.0f}}},
      {"A-XFade2 Pan 1", fade, {{"Amp", 2.0f}, {"Pan", 1.0f}}, {1.0f, 10.0f}, {{0, 80.0f}}},
      {"A-XFade2 AmpLin 0", fade, {{"AmpLin", 0.0f}}, {1.0f, 10.0f}, {{0, 0.0f}}},
  };
  mixertest::CheckLaws(kLaws);
}

TEST_F(Mixers, PositionAndSurroundLawsOnceSettled) {
  auto fade4 = [] { return new VCrossfade4(); };
  auto pan4 = [] { return new VMultiPan4(); };
  auto pan8 = [] { return new VMultiPan8(); };
  auto surround = [] { return new VSurroundPan(); };
  // Powers of ten show in the sum which channels took part and with what weight.
  const std::vector<float> four = {1.0f, 10.0f, 100.0f, 1000.0f};
  // Positions count from 0 here and stop at the end channels. Two neighbours share the signal
  // linearly: 1.5 gives 0.5 * 10 + 0.5 * 100 = 55, and 6.25 gives 0.75 and 0.25. The surround
  // panner weights its first four outputs by the products of both axes, 0.5 * 0.5 = 0.25 each by
  // default. Output 4 is full at the centre and 0 in the three edge cases; output 5 follows Amp
  // alone.
  const Law kLaws[] = {
      {"A-XFade4 Pan 0", fade4, {}, four, {{0, 1.0f}}},
      {"A-XFade4 Pan 1.5", fade4, {{"Pan", 1.5f}}, four, {{0, 55.0f}}},
      {"A-XFade4 Pan 2", fade4, {{"Pan", 2.0f}}, four, {{0, 100.0f}}},
      {"A-XFade4 Pan 3", fade4, {{"Pan", 3.0f}}, four, {{0, 1000.0f}}},
      {"A-XFade4 Pan 9", fade4, {{"Pan", 9.0f}}, four, {{0, 1000.0f}}},
      // Below the first position (through a connection): the first channel.
      {"A-XFade4 Pan -0.5", fade4, {{"Pan", -0.5f}}, four, {{0, 1.0f}}},
      {"A-XFade4 Pan -1e30", fade4, {{"Pan", -1e30f}}, four, {{0, 1.0f}}},
      {"A-MultiPan4 Pan 3", pan4, {{"Pan", 3.0f}}, {1.0f}, {{0, 0.0f}, {2, 0.0f}, {3, 1.0f}}},
      {"A-MultiPan4 Pan -2", pan4, {{"Pan", -2.0f}}, {1.0f}, {{0, 1.0f}, {1, 0.0f}}},
      {"A-MultiPan4 Amp 2",
       pan4,
       {{"Amp", 2.0f}, {"Pan", 0.5f}},
       {1.0f},
       {{0, 4.0f}, {1, 4.0f}, {2, 0.0f}}},
      {"A-MultiPan8 Pan 6.25",
       pan8,
       {{"Pan", 6.25f}},
       {1.0f},
       {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}, {6, 0.75f}, {7, 0.25f}}},
      {"A-MultiPan8 Pan -0.5", pan8, {{"Pan", -0.5f}}, {1.0f}, {{0, 1.0f}, {1, 0.0f}}},
      {"A-SurrPan51 defaults",
       surround,
       {},
       {1.0f},
       {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 1.0f}, {5, 1.0f}}},
      {"A-SurrPan51 (0, 0)",
       surround,
       {{"Pan-X", 0.0f}, {"Pan-Y", 0.0f}},
       {1.0f},
       {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 1.0f}}},
      {"A-SurrPan51 (0.5, 0)",
       surround,
       {{"Pan-X", 0.5f}, {"Pan-Y", 0.0f}},
       {1.0f},
       {{0, 0.5f}, {1, 0.5f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 1.0f}}},
      {"A-SurrPan51 (1, 1)",
       surround,
       {{"Pan-X", 1.0f}, {"Pan-Y", 1.0f}},
       {1.0f},
       {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 1.0f}, {4, 0.0f}, {5, 1.0f}}},
      {"A-SurrPan51 Amp 2", surround, {{"Amp", 2.0f}}, {1.0f}, {{0, 2.0f}, {4, 8.0f}, {5, 8.0f}}},
      {"A-SurrPan51 Amp -1", surround, {{"Amp", -1.0f}}, {1.0f}, {{0, 0.0f}, {4, 0.0f}, {5, 0.0f}}},
  };
  mixertest::CheckLaws(kLaws);
}

TEST_F(Mixers, GainJumpsGlideWithoutClicks) {
  // Levels default to 1, so all four must be turned off to start from silence. Controls keep their
  // values, so raising one level afterwards leaves exactly one input sounding.
  const mixertest::Controls allLevelsOff = {
      {"Lev1", 0.0f}, {"Lev2", 0.0f}, {"Lev3", 0.0f}, {"Lev4", 0.0f}};
  // The number after the controls is the output to watch. A-SurrPan51 uses output 5 because it
  // settles at 1, where output 0 would reach only 0.25. The modules marked false have no one-pole
  // after the ramp and must arrive by the next block.
  const Jump kJumps[] = {
      {"A-Mix4", [] { return new VAudioMix4(); }, allLevelsOff, {{"Lev2", 1.0f}}},
      {"A-MixPan4", [] { return new VAudioMixPan4(); }, allLevelsOff, {{"Lev3", 1.0f}}, 1},
      {"A-XFade2", [] { return new VCrossfade(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}},
      {"A-XFade4", [] { return new VCrossfade4(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 0, false},
      {"A-MultiPan4", [] { return new VMultiPan4(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 0, false},
      {"A-MultiPan8", [] { return new VMultiPan8(); }, {{"Amp", 0.0f}}, {{"Amp", 1.0f}}, 0, false},
      {"A-SurrPan51",
       [] { return new VSurroundPan(); },
       {{"Amp", 0.0f}},
       {{"Amp", 1.0f}},
       5,
       false},
  };
  for (const Jump& jump : kJumps) mixertest::CheckGlide(jump);
}

TEST_F(Mixers, APanJumpDoesNotSweepThroughTheChannelsBetween) {
  ModuleHarness h(new VMultiPan4(), {.maxBlockFrames = 64});
  h.SetAudioInput(0, std::vector<float>(512, 1.0f));
  // Four blocks let the opening glide from silence finish; otherwise outputs 0 and 3 would not add
  // up to 1 below.
  h.Render(256, 64);
  h.SetControl("Pan", 3.0f);
  const auto out = h.Render(64, 64);
  // Each channel's gain glides by itself from its old to its new value, so channels 1 and 2 go
  // from 0 to 0. Gliding the position instead would pass 1.5 and put half the signal on each of
  // them.
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out.Audio(1)[i], 0.0f) << i;
    EXPECT_EQ(out.Audio(2)[i], 0.0f) << i;
    EXPECT_NEAR(out.Audio(0)[i] + out.Audio(3)[i], 1.0f, 1e-6f) << i;
  }
  EXPECT_NEAR(out.Audio(3)[63], 1.0f, 1e-6f);
}

TEST_F(Mixers, AnEmptyBlockWritesNothingAndKeepsTheRamps) {
  ModuleHarness h(new VAudioMix4(), {.maxBlockFrames = 64});
  h.Render(512, 64);
  const auto& state = static_cast<VAudioMix4*>(h.Node())->GetKernelVoice(0)->GetState();
  // A copy, while state is a reference that shows what the empty block changes.
  const auto before = state;
  h.SetControl("Lev1", 0.0f);
  const int32_t empty[] = {0};
  EXPECT_EQ(h.RenderBlocks(empty).Audio(0).size(), 0u);
  // The offset changes sign on each block, even one without frames, and is added to the smoothed
  // gains. The smooth values below therefore differ from the old ones by exactly the new offset.
  EXPECT_EQ(state.offset.value, -before.offset.value);
  for (int32_t k = 0; k < 4; ++k) {
    // Lev1 is now 0, yet its ramp must stay put: jumping to the target here would make the next
    // block start there, without a glide.
    EXPECT_EQ(state.gains[k].ramp, before.gains[k].ramp) << k;
    EXPECT_EQ(state.gains[k].smooth, before.gains[k].smooth + state.offset.value) << k;
  }

  ModuleHarness pan(new VMultiPan8(), {.maxBlockFrames = 64});
  pan.Render(128, 64);
  const auto& gains = static_cast<VMultiPan8*>(pan.Node())->GetKernelVoice(0)->GetState();
  const auto kept = gains;
  // Pan 5 would move the whole gain from channel 0 to channel 5. These gains have no offset added,
  // so they must come through the empty block unchanged to the last bit.
  pan.SetControl("Pan", 5.0f);
  pan.RenderBlocks(empty);
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(gains.gains[k], kept.gains[k]) << k;
}

}  // namespace
}  // namespace VDSP
