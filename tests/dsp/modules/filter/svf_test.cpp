// The state-variable filter modules rendered through the module harness: the conformance
// suite, registration, each module's own figures, the modulated path with a silent
// modulation input, frequency responses measured against a linear model of the stage
// recursion, self-oscillation, a soak under loud noise and full modulation, and silence
// after loud input.
#include "dsp/modules/filter/svf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/filter_signals.h"
#include "dsp/modules/filter/lanes_check.h"
#include "dsp/modules/registry.h"

namespace VDSP::svftest {

// Every voice starts its noise from a fixed seed, so that renders of two harnesses agree
// bit for bit.
template <class Module>
void SeedVoices(harness::ModuleHarness& h) {
  filtertest::SeedVoiceNoise<Module>(h.Node());
}

// The coefficients (and the four-pole filters' gains) glide from their reset values over a
// voice's first block, whose length therefore shapes it: the block-size comparison starts
// after two blocks rendered alike in every run.
template <class Module>
struct FilterTraits : harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr int32_t kWarmUpBlockFrames = 64;
  static void Play(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
  static void Idle(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
  // A resonance at its end (self-oscillation is limited by the saturating stages) rings a
  // full-scale square to a few times its level; beyond the ranges the resonance is held.
  static constexpr float kInRangeGainBound = 8.0f;
  static constexpr float kBeyondRangeGainBound = 8.0f;
};

}  // namespace VDSP::svftest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VControlFilterSVF2>
    : VDSP::svftest::FilterTraits<VDSP::VControlFilterSVF2> {
  // One filter step per block: the output depends on the block length by design.
  static constexpr bool kControlOutBlockInvariant = false;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF1>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF1> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF1Tone>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF1Tone> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF2Multi>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF2Multi> {
  // "Res" beyond its range scales the band output with it (finite, without a bound).
  static constexpr float kBeyondRangeGainBound = INFINITY;
};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF4>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF4> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF4Clean>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF4Clean> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterSVF4Mix>
    : VDSP::svftest::FilterTraits<VDSP::VFilterSVF4Mix> {};

using VDSP::VControlFilterSVF2;
using VDSP::VFilterSVF1;
using VDSP::VFilterSVF1Tone;
using VDSP::VFilterSVF2Multi;
using VDSP::VFilterSVF4;
using VDSP::VFilterSVF4Clean;
using VDSP::VFilterSVF4Mix;
VELMORIN_MODULE_CONFORMANCE(VControlFilterSVF2);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF1);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF1Tone);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF2Multi);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF4);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF4Clean);
VELMORIN_MODULE_CONFORMANCE(VFilterSVF4Mix);

namespace VDSP {
namespace {

using filtertest::Amplitude;
using filtertest::Complex;
using filtertest::Constant;
using filtertest::CrossingFrequency;
using filtertest::Db;
using filtertest::Dft;
using filtertest::kPi;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::Sine;
using harness::ModuleHarness;
using harness::Rendered;
using svftest::SeedVoices;

// ---- the linear model of the stage recursion --------------------------------------------

enum Response { kLow, kHigh, kBand, kNotch, kPeak };

// One stage of the filter's recursion as the module runs it, z^-1 = u, input 1:
//   low += band fl;  high = x - low - q band;  band += high fb.
struct StageGains {
  Complex low, band, high;
};
StageGains StageResponse(double fl, double fb, double q, Complex u) {
  const Complex band = fb / (1.0 - u + fb * q * u + fb * fl * u / (1.0 - u));
  const Complex low = fl * u * band / (1.0 - u);
  return {low, band, 1.0 - low - q * u * band};
}
Complex Pick(const StageGains& s, Response r) {
  switch (r) {
    case kLow:
      return s.low;
    case kHigh:
      return s.high;
    case kBand:
      return s.band;
    case kNotch:
      return s.high + s.low;
    default:
      return s.low - s.high;
  }
}

// The compensated design of a pitch and resonance: each stage's coefficient, damping and
// correction.
struct Design {
  double f1, q1, corr1, f2, q2, corr2;
};
Design CompensatedDesign(float pitch, float res, double rate) {
  const double w = std::min(
      static_cast<double>((1.0f / static_cast<float>(rate)) * FastPow2(pitch) * 440.0f), 0.25);
  const double big = 2.0 * std::sin(kPi * w);
  const double d = 2.0 - 2.0 * FastSqrt(res);
  const double e = d * d * 0.25 + 1.0;
  const double k = big * big * 0.125;
  return {big - d * k, d - d * k, d * k * 0.25, big - e * k, e - e * k, e * k * 0.25};
}

struct Model {
  Response response = kLow;
  int stages = 1;
  bool driven = false;         // the low-pass update uses the coefficient less the correction
  bool smoothing = false;      // each stage output blended with its previous value
  double dcCoefficient = 0.0;  // the output DC blocker, 0 for none
};

double ModelGain(const Model& m, const Design& d, double hz, double rate) {
  const Complex u = std::polar(1.0, -2.0 * kPi * hz / rate);
  auto stage = [&](double f, double q, double corr) {
    Complex h = Pick(StageResponse(m.driven ? f - corr : f, f, q, u), m.response);
    if (m.smoothing) h *= 1.0 - f * 0.25 + f * 0.25 * u;
    return h;
  };
  Complex h = stage(d.f1, d.q1, d.corr1);
  if (m.stages == 2) h *= stage(d.f2, d.q2, d.corr2);
  if (m.dcCoefficient > 0.0) h *= (1.0 - u) / (1.0 - (1.0 - m.dcCoefficient) * u);
  return std::abs(h);
}

class SvfModules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

// ---- registration -----------------------------------------------------------------------

TEST_F(SvfModules, EveryModuleIsRegisteredUnderTheFilterCategory) {
  const std::vector<std::string> expected = {
      "Tevrand/Filter/C-SVF2",      "Tevrand/Filter/A-SVF1",    "Tevrand/Filter/A-Tone",
      "Tevrand/Filter/A-SVF2Multi", "Tevrand/Filter/A-SVF4",    "Tevrand/Filter/A-SVF4Clean",
      "Tevrand/Filter/A-SVF4Mix",   "Tevrand/Filter/A-MGFX4",   "Tevrand/Filter/A-Taurus",
      "Tevrand/Filter/A-TB303",     "Tevrand/Filter/A-Juno106", "Tevrand/Filter/A-Prodigy",
      "Tevrand/Filter/A-MGFX4Mix",  "Tevrand/Filter/A-SH101",
  };
  std::vector<std::string> registered;
  for (VClassGetter getter : FilterModuleClasses()) {
    VFoundation::VObject* object = getter()->CreateInstance();
    ASSERT_NE(object, nullptr);
    registered.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    object->Release();
  }
  // Every state-variable and ladder filter is on the category's list (the library's test
  // checks the order of the whole list).
  EXPECT_NE(std::find(registered.begin(), registered.end(), "Tevrand/Filter/C-Smooth"),
            registered.end());
  for (const std::string& id : expected) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), id), registered.end()) << id;
  }
}

// ---- C-SVF2 -------------------------------------------------------------------------------

// One block of a constant input from reset: a one-pole low-pass moves by its coefficient, a
// two-pole low-pass does not move in its first step.
TEST_F(SvfModules, ControlFilterModeSwitchesAtThreeQuarters) {
  struct Case {
    float mode;
    bool onePole;
  };
  for (const Case c : {Case{0.0f, true}, Case{0.74f, true}, Case{0.75f, false}, Case{1.0f, false},
                       Case{-3.0f, true}, Case{1.74f, false}}) {
    ModuleHarness h(new VControlFilterSVF2());
    h.SetVoiceControl(0, VControlFilterSVF2::kMode, c.mode);
    h.SetControl("In", 1.0f);
    const Rendered out = h.Render(64, 64);
    if (c.onePole) {
      EXPECT_GT(out.LastControl(0), 0.01f) << c.mode;
    } else {
      EXPECT_LT(std::fabs(out.LastControl(0)), 1e-6f) << c.mode;
    }
  }
}

TEST_F(SvfModules, ControlFilterModeChangeClearsTheState) {
  ModuleHarness h(new VControlFilterSVF2());
  h.SetControl("In", 1.0f);
  h.SetControl("Freq", 50.0f);
  h.Render(64 * 200, 64);  // L1 settles at the input
  const auto& state = static_cast<VControlFilterSVF2*>(h.Node())->GetKernelVoice(0)->GetState();
  EXPECT_NEAR(state.svf.low1, 1.0f, 1e-3f);
  h.SetControl("Mode", 2.0f);  // H1: the input less a cleared low-pass
  const Rendered out = h.Render(64, 64);
  EXPECT_GT(out.LastControl(0), 0.9f);
}

// A modulated "Freq" below 0 or far above the knob range, and "Res" outside 0..1, keep the
// output finite: the frequency is held in [0, 0.25] cycles per block for the two-pole
// responses, and the resonance in [0, 1].
TEST_F(SvfModules, ControlFilterOutOfRangeConnectionsStayFinite) {
  struct Case {
    float mode, freq, res;
  };
  for (const Case c :
       {Case{1, -1e6f, 0.5f}, Case{1, -20.0f, 0.5f}, Case{0, -1e6f, 0}, Case{2, -50, 0},
        Case{4, 1e30f, 1}, Case{1, 40, -5}, Case{1, 40, 50}, Case{6, 1e9f, 1e9f}}) {
    ModuleHarness h(new VControlFilterSVF2());
    h.SetAllVoicesControl(VControlFilterSVF2::kMode, c.mode);
    h.SetAllVoicesControl(VControlFilterSVF2::kFreq, c.freq);
    h.SetAllVoicesControl(VControlFilterSVF2::kRes, c.res);
    h.SetAllVoicesControl(VControlFilterSVF2::kIn, 1.0f);
    const Rendered out = h.Render(64 * 500, 64);
    for (float v : out.control[0][0]) {
      ASSERT_TRUE(std::isfinite(v)) << c.mode << " " << c.freq << " " << c.res;
      ASSERT_LT(std::fabs(v), 100.0f) << c.mode << " " << c.freq << " " << c.res;
    }
  }
  // Out-of-range resonance acts as its limit.
  auto lastOut = [](float res) {
    ModuleHarness h(new VControlFilterSVF2());
    h.SetAllVoicesControl(VControlFilterSVF2::kMode, 1.0f);
    h.SetAllVoicesControl(VControlFilterSVF2::kRes, res);
    h.SetAllVoicesControl(VControlFilterSVF2::kIn, 1.0f);
    return h.Render(64 * 50, 64).LastControl(0);
  };
  EXPECT_EQ(lastOut(7.0f), lastOut(1.0f));
  EXPECT_EQ(lastOut(-7.0f), lastOut(0.0f));
}

// Controls that change from block to block, come back to earlier values and hold for a few
// blocks: every block's output is one step of the design of that block's controls.
TEST_F(SvfModules, ControlFilterFollowsEachBlocksControls) {
  struct Step {
    float freq, res, in;
  };
  const std::vector<Step> steps = {{5, 0.5f, 1},    {5, 0.5f, 1},    {20, 0.5f, 1}, {5, 0.5f, 0.2f},
                                   {5, 0.9f, 0.2f}, {5, 0.9f, 0.5f}, {5, 0.5f, 0},  {40, 0, 1},
                                   {40, 0, 1},      {0, 0, 1},       {5, 0.5f, 1}};
  for (const float mode : {0.0f, 1.0f, 2.0f, 4.0f}) {
    ModuleHarness h(new VControlFilterSVF2());
    h.SetControl("Mode", mode);
    const auto& state = static_cast<VControlFilterSVF2*>(h.Node())->GetKernelVoice(0)->GetState();
    VFilterSVFCommon ref;
    ref.Reset();
    for (size_t b = 0; b < steps.size(); ++b) {
      const Step& st = steps[b];
      h.SetControl("Freq", st.freq);
      h.SetControl("Res", st.res);
      h.SetControl("In", st.in);
      const float out = h.Render(64, 64).LastControl(0);
      const float fn = 64.0f * state.svf.period * st.freq;
      float expected = 0.0f;
      if (mode == 0.0f || mode == 2.0f) {
        ref.SetOnePole(fn);
        ref.high1 = st.in - ref.low1;
        ref.low1 += ref.freq1 * ref.high1;
        expected = mode == 0.0f ? ref.low1 : ref.high1;
      } else {
        ref.SetTwoPole(fn, st.res);
        svf::TickLinear(ref.low1, ref.band1, ref.high1, st.in, ref.freq1, ref.damp1);
        expected = mode == 1.0f ? ref.low1 : ref.band1;
      }
      ASSERT_EQ(out, expected) << "mode " << mode << " block " << b;
    }
  }
}

// ---- A-SVF1 and A-Tone ----------------------------------------------------------------------

TEST_F(SvfModules, OnePoleLowPassSettlesOnTheSaturatedInputAndHighPassDecays) {
  for (const float c : {0.5f, 2.0f, -6.0f}) {
    ModuleHarness h(new VFilterSVF1());
    h.SetAudioInput(0, Constant(44100, c));
    const Rendered low = h.Render(44100, 64);
    EXPECT_NEAR(low.Audio(0).back(), 3.3f * std::tanh(c / 3.3f), 2e-3f) << c;
    ModuleHarness hp(new VFilterSVF1());
    hp.SetControl("Mode", 1.0f);
    hp.SetAudioInput(0, Constant(44100, c));
    EXPECT_NEAR(hp.Render(44100, 64).Audio(0).back(), 0.0f, 1e-4f) << c;
  }
}

TEST_F(SvfModules, OnePoleCoefficientReachesItsTargetAtTheEndOfTheFirstBlock) {
  ModuleHarness h(new VFilterSVF1());
  const auto& state = static_cast<VFilterSVF1*>(h.Node())->GetKernelVoice(0)->GetState();
  EXPECT_EQ(state.svf.freq1, 0.1f);
  h.Render(64, 64);
  const float a = 1.0f - std::exp(-2.0f * 3.14159265f * 440.0f / 44100.0f);
  EXPECT_NEAR(state.svf.freq1, a, 2e-4f);
  EXPECT_NEAR(state.svf.freq1, 0.0608f, 2e-4f);
  // A mode change clears the low-pass to 1e-7 and restarts the coefficient at 0.1: in a block
  // of two samples the first step uses 0.1 + (a - 0.1) / 2.
  h.SetAudioInput(0, Constant(64 * 200, 1.0f));
  h.Render(64 * 100, 64);
  h.SetControl("Mode", 1.0f);
  const Rendered out = h.Render(2, 2);
  const float* sat = SharedDeviceCurves().SoftClipTable;
  const float in = CurveLookup(sat, 1.0f);
  EXPECT_NEAR(out.Audio(0)[0], in, 1e-6f);
  const float low = (0.1f + (a - 0.1f) * 0.5f) * CurveLookup(sat, in);
  EXPECT_NEAR(out.Audio(0)[1], in - low, 2e-4f);
}

TEST_F(SvfModules, ToneSettlesByItsControl) {
  const float a = 1.0f - FastPow2(440.0f / 44100.0f * -6.2831855f * 1.442695f);
  struct Case {
    float tone;
    float settled;
  };
  for (const Case c : {Case{1.0f, 2.0f * (1.0f - a)}, Case{0.0f, 0.0f}, Case{0.5f, 1.0f - a},
                       Case{-1.0f, 0.0f}, Case{2.0f, 2.0f * (1.0f - a)}}) {
    ModuleHarness h(new VFilterSVF1Tone());
    h.SetAllVoicesControl(VFilterSVF1Tone::kTone, c.tone);
    h.SetAudioInput(0, Constant(8192, 1.0f));
    EXPECT_NEAR(h.Render(8192, 64).Audio(0).back(), c.settled, 1e-4f) << c.tone;
  }
  // Tone 0.5: the first sample from rest is g x with g = 2 - a.
  ModuleHarness h(new VFilterSVF1Tone());
  h.SetAudioInput(0, Constant(1, 1.0f));
  EXPECT_NEAR(h.Render(1, 1).Audio(0)[0], (2.0f - a) * a, 1e-6f);
}

// ---- A-SVF2Multi ---------------------------------------------------------------------------

TEST_F(SvfModules, MultiOutputsAreTheStageSignalsEverySample) {
  for (const float pm : {0.0f, 0.5f}) {
    ModuleHarness h(new VFilterSVF2Multi());
    h.SetControl("PM", pm);
    h.SetAudioInput(0, Noise(4096, 1.0f, 3));
    h.SetAudioInput(1, Noise(4096, 1.0f, 4));
    const Rendered out = h.Render(4096, 64);
    const auto& low = out.Audio(VFilterSVF2Multi::kLow);
    const auto& band = out.Audio(VFilterSVF2Multi::kBand);  // the high-pass signal
    for (size_t i = 0; i < low.size(); ++i) {
      ASSERT_EQ(out.Audio(VFilterSVF2Multi::kNotch)[i], band[i] + low[i]) << i;
      ASSERT_EQ(out.Audio(VFilterSVF2Multi::kPeak)[i], low[i] - band[i]) << i;
    }
    const auto& state = static_cast<VFilterSVF2Multi*>(h.Node())->GetKernelVoice(0)->GetState();
    EXPECT_EQ(out.Audio(VFilterSVF2Multi::kHigh).back(), state.svf.band1);
    EXPECT_EQ(band.back(), state.svf.high1);
    EXPECT_EQ(low.back(), state.svf.low1);
  }
}

// ---- A-SVF4 and A-SVF4Clean ----------------------------------------------------------------

template <class Module>
Rendered RenderSeeded(std::initializer_list<std::pair<const char*, float>> controls,
                      std::vector<float> in, std::vector<float> mod = {}, float rate = 44100.0f) {
  ModuleHarness h(new Module(), {.sampleRate = rate, .maxBlockFrames = 64});
  SeedVoices<Module>(h);
  for (const auto& [name, value] : controls) h.SetControl(name, value);
  const auto frames = static_cast<int32_t>(in.size());
  h.SetAudioInput(0, std::move(in));
  if (!mod.empty()) h.SetAudioInput(1, std::move(mod));
  return h.Render(frames, 64);
}

TEST_F(SvfModules, FractionalModesRoundAtThreeQuarters) {
  const std::vector<float> in = Noise(2048, 0.5f, 5);
  struct Case {
    float fractional;
    float whole;
  };
  for (const Case c : {Case{3.9f, 4.0f}, Case{3.7f, 3.0f}, Case{8.75f, 9.0f}, Case{0.74f, 0.0f}}) {
    EXPECT_EQ(RenderSeeded<VFilterSVF4>({{"Mode", c.fractional}}, in).Audio(0),
              RenderSeeded<VFilterSVF4>({{"Mode", c.whole}}, in).Audio(0))
        << c.fractional;
  }
}

TEST_F(SvfModules, DrivenFourPoleBlocksDcAndCleanPassesIt) {
  const std::vector<float> in = Constant(44100, 0.5f);
  const Rendered driven = RenderSeeded<VFilterSVF4>({{"Pitch", -4.0f}}, in);
  const auto& y = driven.Audio(0);
  EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.1f);  // rises first
  EXPECT_LT(std::fabs(y.back()), 0.01f);                   // then decays
  for (const float mode : {0.0f, 1.0f}) {
    EXPECT_NEAR(RenderSeeded<VFilterSVF4Clean>({{"Mode", mode}}, in).Audio(0).back(), 0.5f, 1e-3f)
        << mode;
  }
}

TEST_F(SvfModules, CleanHoldsTheResonanceAtPointNineNine) {
  const std::vector<float> in = Noise(4096, 0.5f, 6);
  EXPECT_EQ(RenderSeeded<VFilterSVF4Clean>({{"Res", 1.01f}}, in).Audio(0),
            RenderSeeded<VFilterSVF4Clean>({{"Res", 0.99f}}, in).Audio(0));
}

TEST_F(SvfModules, DriveIsACubeGlidingOverTheFirstBlock) {
  ModuleHarness h(new VFilterSVF4());
  h.SetControl("Drive", 2.0f);
  h.SetControl("OutDrive", 0.5f);
  h.Render(64, 64);
  const auto& state = static_cast<VFilterSVF4*>(h.Node())->GetKernelVoice(0)->GetState();
  EXPECT_NEAR(state.driveGain, 8.0f, 1e-5f);
  EXPECT_NEAR(state.outDriveGain, 0.125f, 1e-6f);
}

// ---- A-SVF4Mix -----------------------------------------------------------------------------

// Renders A-SVF4Mix long enough for the mix and the weights to settle and gives the voice.
const VFilterSVF4Mix::State& SettledMix(ModuleHarness& h, float mode, float mix) {
  h.SetControl("Mode", mode);
  h.SetControl("Mix", mix);
  h.SetAudioInput(0, Noise(44100, 0.3f, 7));
  h.Render(44100, 64);
  return static_cast<VFilterSVF4Mix*>(h.Node())->GetKernelVoice(0)->GetState();
}

TEST_F(SvfModules, MixWeightsReachEachRoutesTargets) {
  struct Case {
    float mode, mix, w0, w1, w2;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0},
      {2, 0, 1, 0, 0},
      {4, 0, 1, 0, 0},  // every route starts low-pass
      {0, 1, 0, -1, 0},
      {2, 1, 0, 0, -1},
      {4, 1, 0, 1, 0},  // -high, -high, +high
      {0, 0.5f, 0.5f, -0.5f, 0},
      {4, 0.5f, 0.5f, 0.5f, 0},      // (low -+ high) / 2
      {2, 0.5f, 0, 0.99731624f, 0},  // band x FastSqrt(1)
  };
  for (const Case& c : cases) {
    ModuleHarness h(new VFilterSVF4Mix());
    const VFilterSVF4Mix::State& s = SettledMix(h, c.mode, c.mix);
    EXPECT_NEAR(s.weight0, c.w0, 1e-5f) << c.mode << " " << c.mix;
    // The band weight is a square root of the mix's distance from its ends, so the 1e-8
    // offset that keeps the smoothed mix moving leaves it near 3e-4 at a mix of 1.
    EXPECT_NEAR(s.weight1, c.w1, c.mode == 2 ? 1e-3f : 1e-5f) << c.mode << " " << c.mix;
    if (c.mode == 2) {
      EXPECT_NEAR(s.weight2, c.w2, 1e-5f) << c.mode << " " << c.mix;
    }
  }
}

TEST_F(SvfModules, MixSmoothsAtTwentyHertzAndRestartsOnAModeChange) {
  ModuleHarness h(new VFilterSVF4Mix());
  h.SetControl("Mix", 1.0f);
  const auto& s = static_cast<VFilterSVF4Mix*>(h.Node())->GetKernelVoice(0)->GetState();
  h.Render(64, 64);  // the first block resets after its smoothing step
  EXPECT_NEAR(s.mixSmoothed, 0.0f, 1e-7f);
  h.Render(64, 64);
  EXPECT_NEAR(s.mixSmoothed, 64.0f * 125.66371f / 44100.0f, 1e-6f);  // about 0.1824
  h.Render(64 * 100, 64);
  EXPECT_NEAR(s.mixSmoothed, 1.0f, 1e-6f);
  h.SetControl("Mode", 4.0f);
  h.Render(64, 64);
  EXPECT_NEAR(s.mixSmoothed, 0.0f, 1e-7f);
}

TEST_F(SvfModules, MixOutputStaysWithinOne) {
  for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
    const Rendered out = RenderSeeded<VFilterSVF4Mix>(
        {{"Mode", mode}, {"Drive", 2.0f}, {"Res", 1.2f}, {"Mix", 0.7f}}, Noise(8192, 4.0f, 8));
    for (float v : out.Audio(0)) ASSERT_LE(std::fabs(v), 1.0f) << mode;
  }
}

// ---- the modulated path with a silent modulation input -----------------------------------

// A "PM" just above 0 takes the per-sample path. Its cutoff starts from the ramped two-pole
// coefficient F = 2 sin(pi w), not from w, so with "ModIn" silent the stage runs at
// F' = 2 sin(pi F): pitch 0 (440 Hz, F = 0.0627) filters as the block-rate path does at
// F * 44100 = 2764 Hz, about 2.65 octaves higher.
template <class Module>
double SilentModulationMismatch(int32_t index, float plainPitch) {
  const std::vector<float> in = Noise(16384, 0.2f, 9);
  const std::vector<float> silent = Constant(16384, 0.0f);
  const auto plain =
      RenderSeeded<Module>({{"Res", 0.8f}, {"Pitch", plainPitch}}, in, silent).Audio(index);
  const auto mod = RenderSeeded<Module>({{"Res", 0.8f}, {"PM", 0.01f}}, in, silent).Audio(index);
  double difference = 0.0;
  double power = 0.0;
  for (size_t i = 1024; i < plain.size(); ++i) {
    difference += (plain[i] - mod[i]) * static_cast<double>(plain[i] - mod[i]);
    power += plain[i] * static_cast<double>(plain[i]);
  }
  return std::sqrt(difference / power);
}

TEST_F(SvfModules, SilentModulationMapsTheCoefficientThroughTheSineAgain) {
  // The pitch at which the block-rate design gives w = F of pitch 0.
  const float lifted = std::log2(0.06267911f * 44100.0f / 440.0f);
  struct Case {
    const char* name;
    double (*mismatch)(int32_t, float);
    int32_t output;
  };
  const Case kCases[] = {
      {"A-SVF2Multi", SilentModulationMismatch<VFilterSVF2Multi>, VFilterSVF2Multi::kLow},
      {"A-SVF4", SilentModulationMismatch<VFilterSVF4>, VFilterSVF4::kOut},
      {"A-SVF4Clean", SilentModulationMismatch<VFilterSVF4Clean>, VFilterSVF4Clean::kOut},
      {"A-SVF4Mix", SilentModulationMismatch<VFilterSVF4Mix>, VFilterSVF4Mix::kOut},
  };
  for (const Case& c : kCases) {
    EXPECT_LT(c.mismatch(c.output, lifted), 0.05) << c.name;
    EXPECT_GT(c.mismatch(c.output, 0.0f), 0.3) << c.name;
  }
}

TEST_F(SvfModules, SilentModulationCoefficientIsTwiceTheSineOfTheRampedOne) {
  // After a block the stage's correction holds k d / 4 with k = F'^2 / 8.
  ModuleHarness h(new VFilterSVF2Multi(), {.maxBlockFrames = 64});
  h.SetControl("Res", 0.8f);
  h.SetControl("PM", 0.01f);
  h.SetAudioInput(0, Constant(64 * 40, 0.0f));
  h.Render(64 * 40, 64);
  const VFilterSVFCommon& f =
      static_cast<VFilterSVF2Multi*>(h.Node())->GetKernelVoice(0)->GetState().svf;
  EXPECT_NEAR(f.freq1, 0.06267911f, 1e-5f);
  const float k = f.corr1 * 4.0f / f.damp1;
  EXPECT_NEAR(std::sqrt(k * 8.0f), 0.3913f, 2e-4f);
}

// ---- measured responses ---------------------------------------------------------------------

// The impulse response of a voice after its coefficients have settled, long enough for the
// stage to ring out.
template <class Module>
std::vector<float> ImpulseResponse(float rate, float mode, float pitch, float res, int32_t length) {
  constexpr int32_t kSettle = 64 * 8;
  std::vector<float> in(static_cast<size_t>(kSettle + length), 0.0f);
  in[kSettle] = 1.0f;
  const Rendered out = RenderSeeded<Module>({{"Mode", mode}, {"Pitch", pitch}, {"Res", res}},
                                            std::move(in), {}, rate);
  return {out.Audio(0).begin() + kSettle, out.Audio(0).end()};
}

// Samples for the slowest stage of a design to decay by e^-20.
int32_t RingLength(const Design& d) {
  const double decay = std::min(d.f1 * d.q1, d.f2 * d.q2) * 0.5;
  return static_cast<int32_t>(std::min(20.0 / decay, 1.5e6)) + 4096;
}

TEST_F(SvfModules, CleanFourPoleMatchesTheLinearRecursion) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {100.0, rate / 8.0}) {
      for (const float res : {0.0f, 0.5f, 0.99f}) {
        for (const Response r : {kLow, kHigh, kBand, kNotch, kPeak}) {
          for (const int stages : {1, 2}) {
            const float pitch = PitchOf(cutoff);
            const Design d = CompensatedDesign(pitch, res, rate);
            const std::vector<float> h = ImpulseResponse<VFilterSVF4Clean>(
                static_cast<float>(rate), static_cast<float>(2 * r + stages - 1), pitch, res,
                RingLength(d));
            const Model model{r, stages, false, true, 0.0};
            for (const double ratio : {0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 10.0}) {
              const double hz = cutoff * ratio;
              if (hz >= rate * 0.45) continue;
              const double measured = std::abs(Dft(h, 0, h.size(), hz, rate));
              const double expected = ModelGain(model, d, hz, rate);
              if (expected < 1e-3) continue;  // below the measurement's noise floor
              EXPECT_NEAR(Db(measured), Db(expected), 0.5)
                  << rate << " Hz, cutoff " << cutoff << ", res " << res << ", response " << r
                  << ", stages " << stages << ", at " << hz;
            }
          }
        }
      }
    }
  }
}

TEST_F(SvfModules, LowPassIsSixAndTwelveDecibelsDownAtTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 200.0, 1000.0, 5000.0, rate / 8.0}) {
      const float pitch = PitchOf(cutoff);
      const Design d = CompensatedDesign(pitch, 0.0f, rate);
      for (const int stages : {1, 2}) {
        const std::vector<float> h = ImpulseResponse<VFilterSVF4Clean>(
            static_cast<float>(rate), static_cast<float>(stages - 1), pitch, 0.0f, RingLength(d));
        const double gain = Db(std::abs(Dft(h, 0, h.size(), cutoff, rate)));
        if (stages == 1) {
          EXPECT_NEAR(gain, -6.0, 1.5) << rate << " " << cutoff;
        } else {
          EXPECT_NEAR(gain, -12.0, 3.0) << rate << " " << cutoff;
        }
      }
    }
  }
}

// The frequency of the largest gain, searched on a 0.5 % grid around the cutoff.
double PeakFrequency(const std::vector<float>& h, double cutoff, double rate) {
  double best = 0.0;
  double bestGain = -1.0;
  for (double ratio = 0.85; ratio <= 1.15; ratio += 0.005) {
    const double gain = std::abs(Dft(h, 0, h.size(), cutoff * ratio, rate));
    if (gain > bestGain) {
      bestGain = gain;
      best = cutoff * ratio;
    }
  }
  return best;
}

TEST_F(SvfModules, ResonantPeakLiesAtTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {50.0, 500.0, 5000.0, rate * 0.23}) {
      const float pitch = PitchOf(cutoff);
      const Design d = CompensatedDesign(pitch, 0.99f, rate);
      const std::vector<float> h = ImpulseResponse<VFilterSVF4Clean>(static_cast<float>(rate), 0.0f,
                                                                     pitch, 0.99f, RingLength(d));
      EXPECT_NEAR(PeakFrequency(h, cutoff, rate) / cutoff, 1.0, 0.03) << rate << " " << cutoff;
    }
  }
}

// The gain of a module for a sine at -40 dBFS (amplitude 0.01), after it has settled.
template <class Module>
double SmallSignalGain(std::initializer_list<std::pair<const char*, float>> controls, double hz,
                       double rate, int32_t output) {
  const int32_t settle = static_cast<int32_t>(rate / 8);
  const int32_t frames = settle + static_cast<int32_t>(rate / 4);
  const Rendered out =
      RenderSeeded<Module>(controls, Sine(frames, hz, rate, 0.01f), {}, static_cast<float>(rate));
  return Amplitude(out.Audio(output), static_cast<size_t>(settle), hz, rate) / 0.01;
}

TEST_F(SvfModules, DrivenFiltersMatchTheLinearModelAtLowLevel) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double cutoff : {300.0, 3000.0}) {
      for (const float res : {0.0f, 0.5f}) {
        const float pitch = PitchOf(cutoff);
        const Design d = CompensatedDesign(pitch, res, rate);
        const double dc = SoftClipDCCoefficient(static_cast<float>(1.0 / rate));
        for (const double hz : {40.0, 120.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0, 20000.0}) {
          const auto where = [&] {
            return ::testing::Message()
                   << rate << " Hz, cutoff " << cutoff << ", res " << res << ", at " << hz;
          };
          EXPECT_NEAR(Db(SmallSignalGain<VFilterSVF4>({{"Pitch", pitch}, {"Res", res}}, hz, rate,
                                                      VFilterSVF4::kOut)),
                      Db(ModelGain({kLow, 1, true, true, dc}, d, hz, rate)), 1.0)
              << "A-SVF4 " << where();
          EXPECT_NEAR(Db(SmallSignalGain<VFilterSVF2Multi>({{"Pitch", pitch}, {"Res", res}}, hz,
                                                           rate, VFilterSVF2Multi::kLow)),
                      Db(ModelGain({kLow, 1, true, false, 0.0}, d, hz, rate)), 1.0)
              << "A-SVF2Multi " << where();
          EXPECT_NEAR(
              Db(SmallSignalGain<VFilterSVF4Mix>({{"Pitch", pitch}, {"Res", res}, {"Mode", 1.0f}},
                                                 hz, rate, VFilterSVF4Mix::kOut)),
              Db(ModelGain({kLow, 2, true, false, 0.0}, d, hz, rate)), 1.0)
              << "A-SVF4Mix " << where();
        }
      }
    }
  }
}

// ---- self-oscillation, soak and silence -----------------------------------------------------

template <class Module>
void ExpectRingsJustBelowTheCutoff(int32_t output, float bound) {
  for (const double cutoff : {110.0, 440.0, 1760.0}) {
    std::vector<float> in(88200, 0.0f);
    in[64 * 4] = 1.0f;
    const Rendered out = RenderSeeded<Module>({{"Pitch", PitchOf(cutoff)}, {"Res", 1.2f}}, in);
    const auto& y = out.Audio(output);
    // The ring settles where the saturation's falling gain balances the negative damping,
    // which lowers its frequency: it lies 6 to 7 % below the set cutoff.
    const double ratio = CrossingFrequency(y, 44100, 44100.0) / cutoff;
    EXPECT_GT(ratio, 0.90) << cutoff;
    EXPECT_LT(ratio, 1.03) << cutoff;
    double peak = 0.0;
    for (size_t i = 44100; i < y.size(); ++i) peak = std::max(peak, std::fabs(double{y[i]}));
    EXPECT_GT(peak, 0.05) << cutoff;  // still ringing after a second
    EXPECT_LE(peak, bound) << cutoff;
  }
}

TEST_F(SvfModules, FullResonanceRingsOnJustBelowTheCutoff) {
  ExpectRingsJustBelowTheCutoff<VFilterSVF4>(VFilterSVF4::kOut, 3.3f);
  ExpectRingsJustBelowTheCutoff<VFilterSVF2Multi>(VFilterSVF2Multi::kLow, 10.0f);
}

// Loud noise, the resonance at its maximum, both pitch ends and full modulation by
// full-scale noise: every output stays finite and bounded.
template <class Module>
void Soak(float resMax, float pitchMin, float pitchMax, float bound) {
  for (const float pitch : {pitchMin, pitchMax}) {
    for (int32_t mode = 0; mode < 10; ++mode) {
      ModuleHarness h(new Module());
      h.SetControl("Pitch", pitch);
      h.SetControl("Res", resMax);
      h.SetControl("Mode", static_cast<float>(mode));
      h.SetControl("PM", 1.0f);
      h.SetControl("FM", 1.0f);
      h.SetControl("Drive", 3.0f);
      h.SetAudioInput(0, Noise(22050, 10.0f, 10));
      h.SetAudioInput(1, Noise(22050, 1.0f, 11));
      const Rendered out = h.Render(22050, 64);
      for (const auto& output : out.audio) {
        for (float v : output[0]) {
          ASSERT_TRUE(std::isfinite(v)) << pitch << " mode " << mode;
          ASSERT_LE(std::fabs(v), bound) << pitch << " mode " << mode;
        }
      }
    }
  }
}

TEST_F(SvfModules, LoudNoiseAndFullModulationStayBounded) {
  Soak<VFilterSVF4>(1.2f, -6.0f, 6.0f, 6.6f);
  Soak<VFilterSVF4Mix>(1.2f, -4.0f, 6.0f, 1.0f);
  Soak<VFilterSVF2Multi>(1.2f, -4.0f, 6.0f, 100.0f);
  Soak<VFilterSVF4Clean>(1.01f, -4.0f, 6.0f, 1e4f);
  Soak<VFilterSVF1>(0.0f, -4.0f, 6.0f, 6.6f);
  Soak<VFilterSVF1Tone>(0.0f, -4.0f, 6.0f, 100.0f);
}

// A float that is 0 or far from the subnormal range.
bool Settled(float x) { return x == 0.0f || std::fabs(x) >= 1e-30f; }

template <class Module>
void ExpectNoSubnormalsAfterSilence() {
  constexpr int32_t kLoud = 22050;
  constexpr int32_t kSilence = 441000;  // 10 s
  ModuleHarness h(new Module());
  std::vector<float> in = Noise(kLoud, 3.0f, 12);
  in.resize(kLoud + kSilence, 0.0f);
  h.SetAudioInput(0, std::move(in));
  const Rendered out = h.Render(kLoud + kSilence, 64);
  for (const auto& output : out.audio) {
    for (size_t i = kLoud; i < output[0].size(); ++i) {
      ASSERT_TRUE(Settled(output[0][i])) << i << ": " << output[0][i];
    }
  }
  const auto& s = static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
  std::vector<float> fields;
  if constexpr (requires { s.svf; }) {
    const VFilterSVFCommon& f = s.svf;
    fields = {f.freq1, f.corr1, f.low1,  f.band1,    f.high1,    f.freq2,   f.corr2,
              f.low2,  f.band2, f.high2, f.prevOut1, f.prevOut2, f.normFreq};
  }
  if constexpr (requires { s.lastOut; }) fields.insert(fields.end(), {s.lastIn, s.lastOut});
  if constexpr (requires { s.dcState; }) fields.push_back(s.dcState);
  if constexpr (requires { s.mixSmoothed; }) {
    fields.insert(fields.end(), {s.mixSmoothed, s.weight0, s.weight1, s.weight2});
  }
  for (size_t i = 0; i < fields.size(); ++i)
    EXPECT_TRUE(Settled(fields[i])) << i << ": " << fields[i];
}

TEST_F(SvfModules, SilenceAfterLoudInputLeavesNoSubnormals) {
  ExpectNoSubnormalsAfterSilence<VFilterSVF1>();
  ExpectNoSubnormalsAfterSilence<VFilterSVF1Tone>();
  ExpectNoSubnormalsAfterSilence<VFilterSVF2Multi>();
  ExpectNoSubnormalsAfterSilence<VFilterSVF4>();
  ExpectNoSubnormalsAfterSilence<VFilterSVF4Clean>();
  ExpectNoSubnormalsAfterSilence<VFilterSVF4Mix>();
}

// ---- voices side by side ------------------------------------------------------------------

TEST_F(SvfModules, GroupedVoicesRenderAsVoicesAlone) {
  using filtertest::ExpectGroupedVoicesMatchVoicesAlone;
  for (const bool wide : {false, true}) {
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF1>(0.0f, 2, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF1Tone>(0.0f, 1, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF2Multi>(1.2f, 1, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF4>(1.2f, 10, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF4Clean>(1.01f, 10, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterSVF4Mix>(1.2f, 6, wide);
  }
}

TEST_F(SvfModules, NarrowRunsRenderTheBitsOfWideGroups) {
  using filtertest::ExpectNarrowRunsMatchWideRuns;
  ExpectNarrowRunsMatchWideRuns<VFilterSVF1>(0.0f, 2);
  ExpectNarrowRunsMatchWideRuns<VFilterSVF1Tone>(0.0f, 1);
  ExpectNarrowRunsMatchWideRuns<VFilterSVF2Multi>(1.2f, 1);
  ExpectNarrowRunsMatchWideRuns<VFilterSVF4>(1.2f, 10);
  ExpectNarrowRunsMatchWideRuns<VFilterSVF4Clean>(1.01f, 10);
  ExpectNarrowRunsMatchWideRuns<VFilterSVF4Mix>(1.2f, 6);
}

}  // namespace
}  // namespace VDSP
