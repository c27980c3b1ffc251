// The phasers: conformance, the coefficient laws, the block figures (cutoff cap, resonance,
// dry gain), the gains after a mode change, the inner-feedback mode's switch of topology,
// flat response at full wet, notches where the modelled chain cancels the dry path, a soak
// under loud noise and full modulation, and silence after loud input.
#include "dsp/modules/filter/phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/modules/filter/filter_measure.h"
#include "dsp/modules/filter/lanes_check.h"

namespace VDSP::phasertest {
// The cutoff and the gains glide from their reset values over a voice's first block.
struct Traits : harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  // The drive (up to 3) and the feedback's ringing through eight all-pass stages.
  static constexpr float kInRangeGainBound = 16.0f;
  static constexpr float kBeyondRangeGainBound = 16.0f;
};
}  // namespace VDSP::phasertest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterPhaser8> : VDSP::phasertest::Traits {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterPhaserOTA8> : VDSP::phasertest::Traits {};

using VDSP::VFilterPhaser8;
using VDSP::VFilterPhaserOTA8;
VELMORIN_MODULE_CONFORMANCE(VFilterPhaser8);
VELMORIN_MODULE_CONFORMANCE(VFilterPhaserOTA8);

namespace VDSP {
namespace {

using filtertest::Complex;
using filtertest::Controls;
using filtertest::Db;
using filtertest::kPi;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::RenderWith;
using filtertest::Settled;
using harness::ModuleHarness;
using harness::Rendered;

class Phasers : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

template <class Module>
const typename Module::State& StateOf(const ModuleHarness& h) {
  return static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
}

TEST_F(Phasers, CoefficientLaws) {
  const float atTenth[] = {-0.97538f, -0.68713f, -0.70744f, -0.39915f,
                           -0.54829f, -0.20441f, -0.42365f, -0.05840f};
  for (int32_t mode = 0; mode < phaser::kModeCount; ++mode) {
    const phaser::Polynomial& p = phaser::kPolynomials[mode];
    EXPECT_EQ(phaser::AllPassCoefficient(p, 0.0f), -1.0f) << mode;
    EXPECT_NEAR(phaser::AllPassCoefficient(p, 0.1f), atTenth[mode], 1e-5f) << mode;
    // An unlimited modulated frequency still gives a coefficient within [-1, 1].
    for (const float w : {1e30f, -1e30f, INFINITY, std::nanf("")}) {
      const float c = phaser::AllPassCoefficient(p, w);
      EXPECT_TRUE(c >= -1.0f && c <= 1.0f) << mode << " " << w;
    }
  }
  struct Case {
    float w;
    float c;
  };
  for (const Case t : {Case{0.01f, 0.060828f}, Case{0.1f, 0.46643f}, Case{0.25f, 0.79212f},
                       Case{0.6f, 0.79212f}, Case{1e30f, 0.79212f}}) {
    EXPECT_NEAR(phaser::OtaCoefficient(t.w), t.c, 2e-5f) << t.w;
  }
  // At w = 0 (and below) the transconductance stages barely move: they pass their input.
  EXPECT_NEAR(phaser::OtaCoefficient(0.0f), 0.0f, 2e-7f);
  EXPECT_EQ(phaser::OtaCoefficient(-1.0f), phaser::OtaCoefficient(0.0f));
  EXPECT_EQ(phaser::OtaCoefficient(std::nanf("")), phaser::OtaCoefficient(0.0f));
}

TEST_F(Phasers, DefaultModeIsSixStagesSubtracted) {
  VFilterPhaser8* node = new VFilterPhaser8();
  EXPECT_EQ(node->GetControlIn(VFilterPhaser8::kMode)->GetValue(), 5.0f);
  node->Release();
}

// The cutoff target stops at a twelfth of the rate; Res 0.5 gives R ~0.84059 and, with Mix
// 0.5, a dry gain of ~1.3575; at Res 0 the dry gain is 5 (1 - Mix) 0.99464.
template <class Module>
void ExpectBlockFigures() {
  struct Case {
    float res;
    float mix;
    float r;
    float dry;
  };
  for (const Case c : {Case{0.5f, 0.5f, 0.84059f, 1.3575f}, Case{0.0f, 0.2f, 0.0f, 3.97856f},
                       Case{1.0f, 1.0f, 0.99598f, 0.0f}}) {
    ModuleHarness h(new Module());
    h.SetControl("Pitch", 6.0f);
    h.SetControl("Res", c.res);
    h.SetControl("Mix", c.mix);
    h.Render(192, 64);
    const PhaserCommon& s = StateOf<Module>(h).common;
    EXPECT_FLOAT_EQ(s.cutoff, 1.0f / 6.0f) << c.res;
    EXPECT_NEAR(s.feedback, c.r, 5e-5f) << c.res;  // the default mode feeds back +R
    EXPECT_NEAR(s.dryGain, c.dry, 1e-4f) << c.res;
    EXPECT_NEAR(s.wetGain, 5.0f * c.mix, 1e-5f) << c.res;
  }
}

TEST_F(Phasers, BlockFigures) {
  ExpectBlockFigures<VFilterPhaser8>();
  ExpectBlockFigures<VFilterPhaserOTA8>();
}

// A mode change resets the voice after the gain steps were taken: with the gains settled the
// steps are 0, so the gains stay at their reset value 0.5 for that block and reach their
// targets at the end of the next one.
template <class Module>
void ExpectGainsAfterAModeChange() {
  ModuleHarness h(new Module());
  h.SetControl("Mix", 0.0f);
  h.SetAudioInput(0, Noise(512, 0.5f, 1));
  h.Render(512, 64);
  const PhaserCommon& s = StateOf<Module>(h).common;
  const float dry = s.dryGain;
  ASSERT_GT(dry, 2.0f);
  h.SetControl("Mode", 6.0f);
  h.Render(64, 64);
  EXPECT_EQ(s.dryGain, 0.5f);
  EXPECT_EQ(s.wetGain, 0.5f);
  h.Render(64, 64);
  EXPECT_NEAR(s.dryGain, dry, 1e-5f);
  EXPECT_NEAR(s.wetGain, 0.0f, 1e-6f);
}

TEST_F(Phasers, GainsAfterAModeChange) {
  ExpectGainsAfterAModeChange<VFilterPhaser8>();
  ExpectGainsAfterAModeChange<VFilterPhaserOTA8>();
}

// P4+Derlo feeds back -R after the first stage while unmodulated; PM 0.01 switches the next
// block to four plain stages feeding back +R and subtracting the wet signal.
TEST_F(Phasers, InnerFeedbackModeSwitchesTopologyWhenModulated) {
  const std::vector<float> in = Noise(256, 0.5f, 2);
  const std::vector<float> silentMod(256, 0.0f);
  ModuleHarness plain(new VFilterPhaserOTA8());
  plain.SetControl("Mode", 3.0f);
  plain.SetAudioInput(0, in);
  const Rendered a = plain.Render(256, 64);
  EXPECT_LT(StateOf<VFilterPhaserOTA8>(plain).common.feedback, 0.0f);
  ModuleHarness modulated(new VFilterPhaserOTA8());
  modulated.SetControl("Mode", 3.0f);
  modulated.SetControl("PM", 0.01f);
  modulated.SetAudioInput(0, in);
  modulated.SetAudioInput(1, silentMod);
  const Rendered b = modulated.Render(256, 64);
  EXPECT_GT(StateOf<VFilterPhaserOTA8>(modulated).common.feedback, 0.0f);
  EXPECT_NE(a.Audio(0), b.Audio(0));
}

// The cutoff a module glides to for a pitch, as it computes it.
float NormFreqOf(float pitch, double rate) {
  const float w = (2.0f / static_cast<float>(rate) * 440.0f) * FastPow2(pitch);
  return std::min(w, phaser::kMaxCutoff);
}

// The cutoffs of the response checks, 50 Hz to the cap (a twelfth of the rate).
std::vector<double> Cutoffs(double rate) { return {50.0, 400.0, 2000.0, rate / 12.0}; }

// At Mix 1, Res 0 and Drive 1 the output is the all-pass chain at unity gain.
template <class Module>
void ExpectFlatAtFullWet(double rate) {
  for (const double cutoff : Cutoffs(rate)) {
    for (int32_t mode = 0; mode < phaser::kModeCount; ++mode) {
      for (const double hz : {40.0, 300.0, 1500.0, 6000.0, 15000.0}) {
        const Complex g =
            filtertest::SmallSignalResponse<Module>({{"Mode", static_cast<float>(mode)},
                                                     {"Pitch", PitchOf(cutoff)},
                                                     {"Res", 0.0f},
                                                     {"Mix", 1.0f}},
                                                    hz, rate);
        EXPECT_NEAR(Db(std::abs(g)), 0.0, 0.3)
            << rate << " Hz, cutoff " << cutoff << ", mode " << mode << ", at " << hz;
      }
    }
  }
}

TEST_F(Phasers, FullWetIsFlat) {
  for (const double rate : {44100.0, 96000.0}) {
    ExpectFlatAtFullWet<VFilterPhaser8>(rate);
    ExpectFlatAtFullWet<VFilterPhaserOTA8>(rate);
  }
}

// The modelled chain at Res 0 and small signals: N first-order all-passes, (c + u)/(1 + c u)
// for the plain stages and (a - u)/(1 - a u), a = 1 - c, for the transconductance ones.
template <class Module>
Complex ChainModel(int32_t mode, float w, double hz, double rate) {
  const Complex u = std::polar(1.0, -2.0 * kPi * hz / rate);
  Complex stage;
  if constexpr (std::is_same_v<Module, VFilterPhaser8>) {
    const double c = phaser::AllPassCoefficient(phaser::kPolynomials[mode], w);
    stage = (c + u) / (1.0 + c * u);
  } else {
    const double a = 1.0 - phaser::OtaCoefficient(w);
    stage = (a - u) / (1.0 - a * u);
  }
  return std::pow(stage, phaser::StagesOf(mode));
}

// Where the wet path cancels the dry one: the chain at 180 degrees in the + modes, at a
// multiple of 360 in the - modes. Found on a fine logarithmic grid from 40 Hz to 0.4 rate.
template <class Module>
std::vector<double> ModelNotches(int32_t mode, float w, double rate) {
  // The transconductance phaser's inner-feedback mode adds the wet signal while unmodulated.
  const bool subtracts = phaser::Subtracts(mode) && !(std::is_same_v<Module, VFilterPhaserOTA8> &&
                                                      mode == VFilterPhaserOTA8::kInnerMode);
  const double sign = subtracts ? 1.0 : -1.0;
  auto phase = [&](double hz) { return std::arg(ChainModel<Module>(mode, w, hz, rate) * sign); };
  std::vector<double> notches;
  double previous = 40.0;
  for (double hz = 40.0 * 1.001; hz < 0.4 * rate; hz *= 1.001) {
    // A zero crossing of the phase (not its wrap at +-180 degrees).
    const double a = phase(previous);
    const double b = phase(hz);
    if ((a < 0.0) != (b < 0.0) && std::fabs(a - b) < 1.0) {
      double lo = previous;
      double hi = hz;
      for (int32_t i = 0; i < 40; ++i) {
        const double mid = std::sqrt(lo * hi);
        ((phase(mid) < 0.0) == (a < 0.0) ? lo : hi) = mid;
      }
      notches.push_back(std::sqrt(lo * hi));
    }
    previous = hz;
  }
  return notches;
}

// At Mix 0.5 the response's minimum near each of the first two modelled notches lies within
// 3 % of it.
template <class Module>
void ExpectNotchesWhereTheChainCancels(double rate) {
  for (const double cutoff : {400.0, rate / 12.0}) {
    const float pitch = PitchOf(cutoff);
    const float w = NormFreqOf(pitch, rate);
    for (int32_t mode = 0; mode < phaser::kModeCount; ++mode) {
      std::vector<double> notches = ModelNotches<Module>(mode, w, rate);
      if (notches.size() > 2) notches.resize(2);
      for (const double notch : notches) {
        double best = INFINITY;
        double bestRatio = 0.0;
        for (double ratio = 0.95; ratio <= 1.0501; ratio += 0.01) {
          const double g = std::abs(filtertest::SmallSignalResponse<Module>(
              {{"Mode", static_cast<float>(mode)}, {"Pitch", pitch}, {"Res", 0.0f}, {"Mix", 0.5f}},
              notch * ratio, rate));
          if (g < best) {
            best = g;
            bestRatio = ratio;
          }
        }
        EXPECT_NEAR(bestRatio, 1.0, 0.03)
            << rate << " Hz, cutoff " << cutoff << ", mode " << mode << ", notch " << notch;
      }
    }
  }
}

TEST_F(Phasers, NotchesLieWhereTheChainCancelsTheDryPath) {
  for (const double rate : {44100.0, 96000.0}) {
    ExpectNotchesWhereTheChainCancels<VFilterPhaser8>(rate);
    ExpectNotchesWhereTheChainCancels<VFilterPhaserOTA8>(rate);
  }
}

// +20 dB noise at the top resonance, both pitch ends, PM and FM at 1 with full-scale noise
// on "ModIn", in every mode: finite and bounded.
template <class Module>
void Soak(float bound) {
  for (const float pitch : {-4.0f, 6.0f}) {
    for (int32_t mode = 0; mode < phaser::kModeCount; ++mode) {
      const Rendered out = RenderWith<Module>({{"Pitch", pitch},
                                               {"Res", 1.01f},
                                               {"Mode", static_cast<float>(mode)},
                                               {"Drive", 3.0f},
                                               {"PM", 1.0f},
                                               {"FM", 1.0f}},
                                              Noise(22050, 10.0f, 10), Noise(22050, 1.0f, 11));
      for (float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << pitch << " mode " << mode;
        ASSERT_LE(std::fabs(v), bound) << pitch << " mode " << mode;
      }
    }
  }
}

// The plain stages' coefficient, pumped towards +-1 by full frequency modulation, lets the
// chain swing to about 320 at worst (P2-); the saturating stages stay below about 17.
TEST_F(Phasers, LoudNoiseAndFullModulationStayBounded) {
  Soak<VFilterPhaser8>(1000.0f);
  Soak<VFilterPhaserOTA8>(64.0f);
}

template <class Module>
void ExpectNoSubnormalsAfterSilence() {
  ModuleHarness h(new Module(), {.flushDenormals = false});
  filtertest::PlayNoiseThenSilence(h);
  const auto& s = StateOf<Module>(h);
  for (int32_t k = 0; k < phaser::kMaxStages; ++k) {
    EXPECT_TRUE(Settled(s.stageInPrev[k])) << k;
    if constexpr (requires { s.stageOut; }) {
      EXPECT_TRUE(Settled(s.stageOut[k])) << k;
    } else {
      EXPECT_TRUE(Settled(s.stageInteg[k])) << k;
    }
  }
  EXPECT_TRUE(Settled(s.common.feedbackSignal));
}

TEST_F(Phasers, SilenceAfterLoudInputLeavesNoSubnormals) {
  ExpectNoSubnormalsAfterSilence<VFilterPhaser8>();
  ExpectNoSubnormalsAfterSilence<VFilterPhaserOTA8>();
}

TEST_F(Phasers, GroupedVoicesRenderAsVoicesAlone) {
  using filtertest::ExpectGroupedVoicesMatchVoicesAlone;
  for (const bool wide : {false, true}) {
    ExpectGroupedVoicesMatchVoicesAlone<VFilterPhaser8>(1.01f, phaser::kModeCount, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterPhaserOTA8>(1.01f, phaser::kModeCount, wide);
  }
}

TEST_F(Phasers, NarrowRunsRenderTheBitsOfWideGroups) {
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterPhaser8>(1.01f, phaser::kModeCount);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterPhaserOTA8>(1.01f, phaser::kModeCount);
}

}  // namespace
}  // namespace VDSP
