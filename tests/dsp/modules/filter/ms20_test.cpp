// The two-pole diode-feedback filter: conformance, the block design's figures, mode
// selection, the one-frame block, the small-signal low-pass against its linear recursion, a
// soak under loud noise and silence after loud input.
#include "dsp/modules/filter/ms20.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/device_curves.h"
#include "dsp/core/soft_clip.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/modules/filter/filter_measure.h"
#include "dsp/modules/filter/lanes_check.h"

// The gains and the coefficient glide from 0 over a voice's first block.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterMS20> : VDSP::harness::DefaultModuleTraits {
  static constexpr int32_t kWarmUpFrames = 128;
  // A resonance at its end rings a full-scale square to a few times its level; beyond the
  // ranges it is held, so the ringing stays within twice that.
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 8.0f;
};

using VDSP::VFilterMS20;
VELMORIN_MODULE_CONFORMANCE(VFilterMS20);

namespace VDSP {
namespace {

using filtertest::Complex;
using filtertest::Db;
using filtertest::kPi;
using filtertest::Noise;
using filtertest::PitchOf;
using filtertest::RenderWith;
using filtertest::Settled;
using harness::ModuleHarness;
using harness::Rendered;

class MS20Filter : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

constexpr float kPeriod = 1.0f / 44100.0f;

TEST_F(MS20Filter, DesignGivesTheFiguresOfPitchAndResonance) {
  const VFilterMS20::Design d = VFilterMS20::Plan(1.0f, 0.0f, 0.5f, 1.0f, 440.0f, kPeriod);
  EXPECT_NEAR(d.normFreq, 0.0099773f, 1e-6f);
  EXPECT_NEAR(d.freqTarget, 0.062689f, 2e-6f);
  EXPECT_NEAR(d.res, 1.4142f, 2e-4f);
  EXPECT_NEAR(d.shareNew, 0.35355f, 5e-5f);
  EXPECT_EQ(d.inTarget, 0.5f);
  EXPECT_EQ(d.outTarget, 2.0f);
  struct Case {
    float res;
    float k;
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{1.0f, 1.99463f}, Case{1.2f, 2.19077f},
                       Case{-1.0f, 0.0f}, Case{1e30f, 16.0f}}) {
    EXPECT_NEAR(VFilterMS20::Plan(1.0f, 0.0f, c.res, 1.0f, 440.0f, kPeriod).res, c.k, 1e-4f)
        << c.res;
  }
  // The coefficient reaches 1 at about 7390 Hz and stays there.
  EXPECT_LT(VFilterMS20::Plan(1.0f, PitchOf(7300.0), 0.5f, 1.0f, 440.0f, kPeriod).freqTarget, 1.0f);
  for (const double hz : {7400.0, 20000.0, 1e9}) {
    EXPECT_EQ(VFilterMS20::Plan(1.0f, PitchOf(hz), 0.5f, 1.0f, 440.0f, kPeriod).freqTarget, 1.0f)
        << hz;
  }
  // Negative drives count as 0.
  EXPECT_EQ(VFilterMS20::Plan(-2.0f, 0.0f, 0.5f, -1.0f, 440.0f, kPeriod).inTarget, 0.0f);
  EXPECT_EQ(VFilterMS20::Plan(-2.0f, 0.0f, 0.5f, -1.0f, 440.0f, kPeriod).outTarget, 0.0f);
}

TEST_F(MS20Filter, ModeSwitchesAtThreeQuarters) {
  const std::vector<float> in = Noise(1024, 0.5f, 3);
  struct Case {
    float fractional;
    float whole;
  };
  for (const Case c : {Case{0.7f, 0.0f}, Case{0.8f, 1.0f}, Case{9.0f, 3.0f}, Case{-1.0f, 0.0f}}) {
    EXPECT_EQ(RenderWith<VFilterMS20>({{"Mode", c.fractional}}, in).Audio(0),
              RenderWith<VFilterMS20>({{"Mode", c.whole}}, in).Audio(0))
        << c.fractional;
  }
}

TEST_F(MS20Filter, OneFrameBlockAppliesEachRampInFull) {
  ModuleHarness h(new VFilterMS20());
  h.SetControl("Drive", 2.0f);
  h.SetControl("OutDrive", 0.5f);
  h.SetAudioInput(0, {0.1f});
  h.Render(1, 1);
  const auto& s = static_cast<VFilterMS20*>(h.Node())->GetKernelVoice(0)->GetState();
  EXPECT_EQ(s.inGain, 4.0f);
  EXPECT_EQ(s.outGain, 0.25f);
  EXPECT_NEAR(s.freq, 0.062689f, 2e-6f);
}

// A voice reset between two prepares keeps the DC blocker: a constant input still drains.
TEST_F(MS20Filter, ResetKeepsTheDcBlocker) {
  ModuleHarness h(new VFilterMS20());
  h.Render(64, 64);
  h.Reset();
  h.SetAudioInput(0, std::vector<float>(88200, 0.2f));
  const Rendered out = h.Render(88200, 64);
  EXPECT_LT(std::fabs(out.Audio(0).back()), 1e-3f);
}

// A change of the mode keeps the states.
TEST_F(MS20Filter, ModeChangeKeepsTheState) {
  ModuleHarness h(new VFilterMS20());
  h.SetAudioInput(0, Noise(512, 0.5f, 4));
  h.Render(512, 64);
  const auto& s = static_cast<VFilterMS20*>(h.Node())->GetKernelVoice(0)->GetState();
  const float integ2 = s.integ2;
  ASSERT_NE(integ2, 0.0f);
  h.SetControl("Mode", 2.0f);
  h.SetAudioInput(0, {0.0f});
  h.Render(1, 1);
  EXPECT_NEAR(s.integ2, integ2, 0.05f * std::fabs(integ2) + 1e-3f);
}

// The linear recursion of L2 at z^-1 = u: I1 and I2 the integrators, S = d u I2 the fed-back
// diode value (d its slope), blended from this and the last sample by a and 1 - a.
double LowPassModel(double g, double k, double a, double dc, double hz, double rate) {
  const Complex u = std::polar(1.0, -2.0 * kPi * hz / rate);
  const double d = filtertest::CurveSlope(SharedDeviceCurves().DiodeClipTable);
  const Complex den = 1.0 - u + g * u;
  const Complex mix = a + (1.0 - a) * u;
  // I2 (den - g k d u) = g I1;  I1 den = g (1 - k d u I2 mix).
  const Complex i2 = (g * g / den) / ((den - g * k * d * u) + g * g * k * d * u * mix / den);
  const Complex s = d * u * i2;
  // Input gain 0.5 and output gain 2 at the defaults.
  return std::abs(s * filtertest::DcBlocker(dc, u));
}

TEST_F(MS20Filter, LowPassMatchesItsLinearRecursion) {
  for (const double rate : {44100.0, 96000.0}) {
    const double dc = SoftClipDCCoefficient(static_cast<float>(1.0 / rate));
    for (const double cutoff : {50.0, 500.0, 5000.0}) {
      for (const float res : {0.0f, 0.5f, 1.0f}) {
        const VFilterMS20::Design d = VFilterMS20::Plan(1.0f, PitchOf(cutoff), res, 1.0f, 440.0f,
                                                        static_cast<float>(1.0 / rate));
        for (const double hz : {40.0, 150.0, 600.0, 2000.0, 6000.0, 12000.0, 20000.0}) {
          const double model = LowPassModel(d.freqTarget, d.res, d.shareNew, dc, hz, rate);
          if (Db(model) < -60.0) continue;
          const Complex got = filtertest::SmallSignalResponse<VFilterMS20>(
              {{"Pitch", PitchOf(cutoff)}, {"Res", res}}, hz, rate);
          EXPECT_NEAR(Db(std::abs(got)), Db(model), 1.0)
              << rate << " Hz, cutoff " << cutoff << ", res " << res << ", at " << hz;
        }
      }
    }
  }
}

// +20 dB noise at the top resonance and both pitch ends in every mode: finite and within
// twice the output curve's limit.
TEST_F(MS20Filter, LoudNoiseAtTopResonanceStaysBounded) {
  for (const float pitch : {-6.0f, 6.0f}) {
    for (int32_t mode = 0; mode < 4; ++mode) {
      const Rendered out = RenderWith<VFilterMS20>({{"Pitch", pitch},
                                                    {"Res", 1.2f},
                                                    {"Mode", static_cast<float>(mode)},
                                                    {"Drive", 2.0f},
                                                    {"OutDrive", 2.0f}},
                                                   Noise(22050, 10.0f, 10));
      for (float v : out.Audio(0)) {
        ASSERT_TRUE(std::isfinite(v)) << pitch << " mode " << mode;
        ASSERT_LE(std::fabs(v), 6.7f) << pitch << " mode " << mode;
      }
    }
  }
}

TEST_F(MS20Filter, SilenceAfterLoudInputLeavesNoSubnormals) {
  ModuleHarness h(new VFilterMS20(), {.flushDenormals = false});
  filtertest::PlayNoiseThenSilence(h);
  const auto& s = static_cast<VFilterMS20*>(h.Node())->GetKernelVoice(0)->GetState();
  for (const float v : {s.integ1, s.integ2, s.sat, s.dcState}) EXPECT_TRUE(Settled(v)) << v;
}

TEST_F(MS20Filter, GroupedVoicesRenderAsVoicesAlone) {
  for (const bool wide : {false, true}) {
    filtertest::ExpectGroupedVoicesMatchVoicesAlone<VFilterMS20>(1.2f, VFilterMS20::kModeCount,
                                                                 wide);
  }
}

TEST_F(MS20Filter, NarrowRunsRenderTheBitsOfWideGroups) {
  filtertest::ExpectNarrowRunsMatchWideRuns<VFilterMS20>(1.2f, VFilterMS20::kModeCount);
}

}  // namespace
}  // namespace VDSP
