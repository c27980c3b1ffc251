// The two-stage integrator filters: conformance, registration, the block design, mode
// selection and clearing, the block noise, the bounds of the transconductance form, the
// small-signal responses against the linear recursions, self-oscillation, a soak under loud
// noise and silence after loud input.
#include "dsp/modules/filter/jupiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/filter/filter_measure.h"
#include "dsp/modules/filter/lanes_check.h"
#include "dsp/modules/registry.h"

namespace VDSP::jupitertest {

// Every voice starts its noise from a fixed seed, so that renders agree bit for bit.
template <class Module>
void SeedVoices(harness::ModuleHarness& h) {
  auto* node = static_cast<Module*>(h.Node());
  for (int32_t v = 0; v < node->GetVoiceCount(); ++v) {
    auto& state = node->GetKernelVoice(v)->GetState();
    state.startSeed = 2000u + static_cast<uint32_t>(v);
    state.noise.SetSeed(state.startSeed);
  }
}

// Gains and frequencies glide from 0 over a voice's first block, whose length therefore
// shapes it.
template <class Module>
struct Traits : harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  static constexpr int32_t kWarmUpBlockFrames = 64;
  // A resonance at its end rings a full-scale square to a few times its level; beyond the
  // ranges it is held, so the ringing stays within twice that.
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 8.0f;
  static constexpr const char* kResetKeepsSound = "a reset keeps the noise sequence running";
  static void Play(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
  static void Idle(harness::ModuleHarness& h) { SeedVoices<Module>(h); }
};

}  // namespace VDSP::jupitertest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterJupiter6>
    : VDSP::jupitertest::Traits<VDSP::VFilterJupiter6> {};
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterJupiter6OTA>
    : VDSP::jupitertest::Traits<VDSP::VFilterJupiter6OTA> {};

using VDSP::VFilterJupiter6;
using VDSP::VFilterJupiter6OTA;
VELMORIN_MODULE_CONFORMANCE(VFilterJupiter6);
VELMORIN_MODULE_CONFORMANCE(VFilterJupiter6OTA);

namespace VDSP {
namespace {

using filtertest::Complex;
using filtertest::Controls;
using filtertest::Db;
using filtertest::kPi;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::Settled;
using harness::ModuleHarness;
using harness::Rendered;

class JupiterFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
  harness::SharedBuffersScope m_buffers;
};

template <class Module>
Rendered RenderSeeded(Controls controls, std::vector<float> in, float rate = 44100.0f) {
  ModuleHarness h(new Module(), {.sampleRate = rate, .maxBlockFrames = 64});
  jupitertest::SeedVoices<Module>(h);
  for (const auto& [name, value] : controls) h.SetControl(name, value);
  const auto frames = static_cast<int32_t>(in.size());
  h.SetAudioInput(0, std::move(in));
  return h.Render(frames, 64);
}

// The modelled filters of this folder's other files are registered as well.
TEST_F(JupiterFilters, ModelledFiltersAreRegisteredUnderTheFilterCategory) {
  std::vector<std::string> registered;
  for (VClassGetter getter : FilterModuleClasses()) {
    VFoundation::VObject* object = getter()->CreateInstance();
    ASSERT_NE(object, nullptr);
    registered.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    object->Release();
  }
  for (const char* id :
       {"Tevrand/Filter/A-Jupiter6", "Tevrand/Filter/A-Jupiter6OTA", "Tevrand/Filter/A-MGF4",
        "Tevrand/Filter/A-MS20", "Tevrand/Filter/A-Phaser8", "Tevrand/Filter/A-PhaserOTA8"}) {
    EXPECT_EQ(std::count(registered.begin(), registered.end(), std::string(id)), 1) << id;
  }
}

TEST_F(JupiterFilters, DesignCapsTheCutoffAndSetsTheDamping) {
  constexpr float kPeriod = 1.0f / 44100.0f;
  // A pitch far above the cap gives the coefficients of 0.24 cycles per sample.
  const jupiter::Design capped = jupiter::Plan(1.0f, 6.0f, 0.0f, 1.0f, 440.0f, kPeriod);
  const jupiter::Design huge = jupiter::Plan(1.0f, 1e30f, 0.0f, 1.0f, 440.0f, kPeriod);
  const float g = static_cast<float>(2.0 * std::sin(kPi * 0.24));
  const float c = g * g / 6.0f;
  EXPECT_NEAR(capped.freqB, g - c, 2e-4f);
  EXPECT_EQ(huge.freqA, capped.freqA);
  EXPECT_EQ(huge.freqB, capped.freqB);
  // k = 2 at Res 0 (and below), about -0.19 at 1.2; stage B is damped by 1 - c.
  struct Case {
    float res;
    float k;
  };
  for (const Case t : {Case{0.0f, 2.0f}, Case{-1.0f, 2.0f}, Case{1.2f, -0.19f}}) {
    const jupiter::Design d = jupiter::Plan(1.0f, 0.0f, t.res, 1.0f, 440.0f, kPeriod);
    const float cc = d.dampB;  // 1 - c
    EXPECT_NEAR(d.dampA / cc, t.k, 0.01f) << t.res;
  }
  // Negative drives count as a gain of 0; the gains are cubes.
  const jupiter::Design gains = jupiter::Plan(-1.0f, 0.0f, 0.5f, 2.0f, 440.0f, kPeriod);
  EXPECT_EQ(gains.inTarget, 0.0f);
  EXPECT_EQ(gains.outTarget, 8.0f);
}

// A fractional mode selects floor(m + 0.25) within the range.
TEST_F(JupiterFilters, ModeValuesRoundAtThreeQuarters) {
  const std::vector<float> in = Noise(1024, 0.5f, 3);
  struct Case {
    float fractional;
    float whole;
  };
  for (const Case c : {Case{7.9f, 7.0f}, Case{-3.0f, 0.0f}, Case{2.7f, 2.0f}, Case{2.8f, 3.0f}}) {
    EXPECT_EQ(RenderSeeded<VFilterJupiter6>({{"Mode", c.fractional}}, in).Audio(0),
              RenderSeeded<VFilterJupiter6>({{"Mode", c.whole}}, in).Audio(0))
        << c.fractional;
  }
  for (const Case c : {Case{5.0f, 4.0f}, Case{9.0f, 4.0f}, Case{-2.0f, 0.0f}}) {
    EXPECT_EQ(RenderSeeded<VFilterJupiter6OTA>({{"Mode", c.fractional}}, in).Audio(0),
              RenderSeeded<VFilterJupiter6OTA>({{"Mode", c.whole}}, in).Audio(0))
        << c.fractional;
  }
}

// After a mode change the voice starts from silence and the gains reach their targets at the
// end of the block.
template <class Module>
void ExpectModeChangeFadesIn(float from, float to) {
  ModuleHarness h(new Module());
  h.SetAudioInput(0, Noise(1024, 0.5f, 4));
  h.SetControl("Mode", from);
  h.SetControl("Drive", 2.0f);
  h.Render(512, 64);
  const auto& s = static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
  ASSERT_GT(std::fabs(s.integ2[0]) + std::fabs(s.integ2[1]), 1e-3f);
  h.SetControl("Mode", to);
  const Rendered out = h.Render(64, 64);
  // The first sample runs with 1/64 of each gain on states cleared to (almost) 0.
  EXPECT_LT(std::fabs(out.Audio(0)[0]), 1e-3f);
  EXPECT_NEAR(s.inGain, 8.0f, 1e-4f);
  EXPECT_NEAR(s.outGain, 1.0f, 1e-5f);
  EXPECT_EQ(s.lastMode, static_cast<int32_t>(to));
}

TEST_F(JupiterFilters, ModeChangeClearsTheVoiceAndFadesInOverOneBlock) {
  ExpectModeChangeFadesIn<VFilterJupiter6>(3.0f, 4.0f);
  ExpectModeChangeFadesIn<VFilterJupiter6>(0.0f, 7.0f);
  ExpectModeChangeFadesIn<VFilterJupiter6OTA>(0.0f, 3.0f);
}

// A voice reset clears the integrators, gains and mode, while the dampings, the DC blocker's
// coefficient and the noise sequence carry on where they were.
template <class Module>
void ExpectResetKeepsSeedAndDampings() {
  ModuleHarness h(new Module());
  jupitertest::SeedVoices<Module>(h);
  h.SetAudioInput(0, Noise(1024, 0.5f, 4));
  h.SetControl("Res", 0.7f);
  h.Render(512, 64);
  const auto& s = static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
  const JupiterState before = s;
  ASSERT_NE(before.noise.GetSeed(), before.startSeed);
  h.Node()->GetVoice(0)->Reset();
  EXPECT_EQ(s.noise.GetSeed(), before.noise.GetSeed());
  EXPECT_EQ(s.damp[0], before.damp[0]);
  EXPECT_EQ(s.damp[1], before.damp[1]);
  EXPECT_EQ(s.dcCoefficient, before.dcCoefficient);
  EXPECT_EQ(s.integ1[0], 1e-8f);
  EXPECT_EQ(s.integ2[0], 0.0f);
  EXPECT_EQ(s.inGain, 0.0f);
  EXPECT_EQ(s.lastMode, -1);
}

TEST_F(JupiterFilters, ResetKeepsTheNoiseSeedAndDampings) {
  ExpectResetKeepsSeedAndDampings<VFilterJupiter6>();
  ExpectResetKeepsSeedAndDampings<VFilterJupiter6OTA>();
}

TEST_F(JupiterFilters, BlockNoiseLiesBelowZeroWithinATenthOfAMicro) {
  JupiterState s;
  s.noise.SetSeed(12345u);
  float lowest = 0.0f;
  float highest = -1.0f;
  for (int32_t block = 0; block < 20000; ++block) {
    s.integ1[0] = s.integ1[1] = 0.0f;
    s.AddBlockNoise();
    for (const float v : s.integ1) {
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  EXPECT_GE(lowest, -1e-7f);
  EXPECT_LT(highest, 0.0f);
  EXPECT_LT(lowest, -0.9e-7f);  // the range is used
}

// However large the input, a second integrator moves by at most 3.3 freq per sample, and the
// clipped output (the sample plus the DC estimate it was taken from) stays within 3.3.
TEST_F(JupiterFilters, TransconductanceStepsAndOutputAreBounded) {
  for (const float mode : {0.0f, 1.0f, 4.0f}) {
    ModuleHarness h(new VFilterJupiter6OTA());
    h.SetControl("Mode", mode);
    h.SetControl("Res", 1.2f);
    h.SetControl("Pitch", 4.0f);
    h.SetControl("Drive", 2.0f);
    h.SetControl("OutDrive", 2.0f);
    std::vector<float> in = Noise(2048, 1e6f, 5);
    h.SetAudioInput(0, in);
    const auto& s = static_cast<VFilterJupiter6OTA*>(h.Node())->GetKernelVoice(0)->GetState();
    for (int32_t i = 0; i < 2048; ++i) {
      h.SetAudioInput(0, {in[static_cast<size_t>(i)]});
      const float before[2] = {s.integ2[0], s.integ2[1]};
      const float dc = s.dcState;
      const float out = h.Render(1, 1).Audio(0)[0];
      for (int32_t j = 0; j < 2; ++j) {
        ASSERT_LE(std::fabs(s.integ2[j] - before[j]), 3.3f * std::fabs(s.freq[j]) * 1.0001f + 1e-6f)
            << "mode " << mode << " sample " << i;
      }
      ASSERT_LE(std::fabs(out + dc), 3.3f) << "mode " << mode << " sample " << i;
    }
  }
}

// The linear recursion of the four-pole series modes: stage B on the input, stage A on
// stage B's blended low-pass, A's blended low-pass through the DC blocker. `q` are the
// dampings each stage's high-pass sees.
double SeriesLowPassModel(double fa, double qa, double fb, double qb, double dc, double hz,
                          double rate) {
  const Complex u = std::polar(1.0, -2.0 * kPi * hz / rate);
  const Complex b = filtertest::StageResponse(fb, qb, u).low * filtertest::BlendResponse(fb, u);
  const Complex a = filtertest::StageResponse(fa, qa, u).low * filtertest::BlendResponse(fa, u);
  return std::abs(a * b * filtertest::DcBlocker(dc, u));
}

// The coefficients the modules glide to for a cutoff and resonance.
jupiter::Design DesignOf(double cutoff, float res, double rate) {
  return jupiter::Plan(1.0f, PitchOf(cutoff), res, 1.0f, 440.0f, static_cast<float>(1.0 / rate));
}

// At -40 dBFS the four-pole low-passes follow their linear recursions within a decibel (the
// transconductance form within half a decibel at Res 0) from 40 Hz to 20 kHz.
TEST_F(JupiterFilters, FourPoleLowPassesMatchTheirLinearRecursions) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  // The pair form's node adds the diode curve of the band-pass less the band-pass itself.
  const double diodeExcess = 1.0 - filtertest::CurveSlope(t.DiodeClipTable);
  for (const double rate : {44100.0, 96000.0}) {
    const double dc = SoftClipDCCoefficient(static_cast<float>(1.0 / rate));
    const double cap = 0.24 * rate;
    for (const double cutoff : {50.0, 500.0, 5000.0, cap}) {
      for (const double hz : {40.0, 150.0, 600.0, 2000.0, 6000.0, 12000.0, 20000.0}) {
        const auto where = [&] {
          return ::testing::Message() << rate << " Hz, cutoff " << cutoff << ", at " << hz;
        };
        for (const float res : {0.0f, 0.5f}) {
          const jupiter::Design d = DesignOf(cutoff, res, rate);
          const double model = SeriesLowPassModel(d.freqA, d.dampA + diodeExcess, d.freqB,
                                                  d.dampB + diodeExcess, dc, hz, rate);
          const Complex got = filtertest::SmallSignalResponse<VFilterJupiter6>(
              {{"Mode", 3.0f}, {"Pitch", PitchOf(cutoff)}, {"Res", res}}, hz, rate);
          if (Db(model) > -60.0) {
            EXPECT_NEAR(Db(std::abs(got)), Db(model), 1.0) << "Jupiter6 res " << res << where();
          }
        }
        const jupiter::Design d = DesignOf(cutoff, 0.0f, rate);
        // Res 0: dampings 2 (1 - c) and 1 - c.
        const double model = SeriesLowPassModel(d.freqA, d.dampA, d.freqB, d.dampB, dc, hz, rate);
        const Complex got = filtertest::SmallSignalResponse<VFilterJupiter6OTA>(
            {{"Mode", 0.0f}, {"Pitch", PitchOf(cutoff)}, {"Res", 0.0f}}, hz, rate);
        if (Db(model) > -60.0) {
          EXPECT_NEAR(Db(std::abs(got)), Db(model), 0.5) << "OTA" << where();
        }
      }
    }
  }
}

// At the top resonance one impulse starts a ring that goes on with a bounded amplitude, at
// `ratio` times the set cutoff (within 5 %).
template <class Module>
void ExpectRingsAt(float mode, double ratio, double bound) {
  for (const double cutoff : {220.0, 880.0, 3520.0}) {
    std::vector<float> in(88200, 0.0f);
    in[64 * 4] = 1.0f;
    const Rendered out =
        RenderSeeded<Module>({{"Mode", mode}, {"Pitch", PitchOf(cutoff)}, {"Res", 1.2f}}, in);
    const auto& y = out.Audio(0);
    const double measured = filtertest::CrossingFrequency(y, 44100, 44100.0) / cutoff;
    EXPECT_NEAR(measured / ratio, 1.0, 0.05) << "mode " << mode << ", " << cutoff;
    double peak = 0.0;
    for (size_t i = 44100; i < y.size(); ++i) peak = std::max(peak, std::fabs(double{y[i]}));
    EXPECT_GT(peak, 0.05) << "mode " << mode << ", " << cutoff;
    EXPECT_LE(peak, bound) << "mode " << mode << ", " << cutoff;
  }
}

TEST_F(JupiterFilters, TopResonanceRingsOn) {
  for (int32_t mode = 0; mode < 8; ++mode) {
    ExpectRingsAt<VFilterJupiter6>(static_cast<float>(mode), 1.0, 9.0);
  }
  // In the transconductance form the clipped integrator inputs slow the ring as it grows: it
  // settles about 18 % below the cutoff.
  for (int32_t mode = 0; mode < 5; ++mode) {
    ExpectRingsAt<VFilterJupiter6OTA>(static_cast<float>(mode), 0.82, 6.6);
  }
}

// +20 dB noise at the top resonance and both pitch ends in every mode: finite, and within
// the output curves' reach (twice their limits, the DC estimate included).
template <class Module>
void Soak(int32_t modes, double bound) {
  for (const float pitch : {-4.0f, 6.0f}) {
    for (int32_t mode = 0; mode < modes; ++mode) {
      const Rendered out = RenderSeeded<Module>({{"Pitch", pitch},
                                                 {"Res", 1.2f},
                                                 {"Mode", static_cast<float>(mode)},
                                                 {"Drive", 2.0f},
                                                 {"OutDrive", 2.0f}},
                                                Noise(22050, 10.0f, 10));
      for (float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << pitch << " mode " << mode;
        ASSERT_LE(std::fabs(v), bound) << pitch << " mode " << mode;
      }
    }
  }
}

TEST_F(JupiterFilters, LoudNoiseAtTopResonanceStaysBounded) {
  Soak<VFilterJupiter6>(8, 9.0);
  Soak<VFilterJupiter6OTA>(5, 6.6);
}

template <class Module>
void ExpectNoSubnormalsAfterSilence(float mode) {
  ModuleHarness h(new Module(), {.flushDenormals = false});
  h.SetControl("Mode", mode);
  filtertest::PlayNoiseThenSilence(h);
  const JupiterState& s = static_cast<Module*>(h.Node())->GetKernelVoice(0)->GetState();
  for (int32_t j = 0; j < 2; ++j) {
    for (const float v : {s.integ1[j], s.integ2[j], s.node[j], s.sat[j], s.prev[j]}) {
      EXPECT_TRUE(Settled(v)) << v;
    }
  }
  EXPECT_TRUE(Settled(s.stageInput));
  EXPECT_TRUE(Settled(s.dcState));
}

TEST_F(JupiterFilters, SilenceAfterLoudInputLeavesNoSubnormals) {
  ExpectNoSubnormalsAfterSilence<VFilterJupiter6>(0.0f);
  ExpectNoSubnormalsAfterSilence<VFilterJupiter6>(3.0f);
  ExpectNoSubnormalsAfterSilence<VFilterJupiter6OTA>(0.0f);
}

TEST_F(JupiterFilters, GroupedVoicesRenderAsVoicesAlone) {
  using filtertest::ExpectGroupedVoicesMatchVoicesAlone;
  for (const bool wide : {false, true}) {
    ExpectGroupedVoicesMatchVoicesAlone<VFilterJupiter6>(1.2f, VFilterJupiter6::kModeCount, wide);
    ExpectGroupedVoicesMatchVoicesAlone<VFilterJupiter6OTA>(1.2f, VFilterJupiter6OTA::kModeCount,
                                                            wide);
  }
}

TEST_F(JupiterFilters, NarrowRunsRenderTheBitsOfWideGroups) {
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterJupiter6>(1.2f, VFilterJupiter6::kModeCount);
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterJupiter6OTA>(1.2f,
                                                                VFilterJupiter6OTA::kModeCount);
}

}  // namespace
}  // namespace VDSP
