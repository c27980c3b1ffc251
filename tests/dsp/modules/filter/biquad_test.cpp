// The biquad multimode filter through the module harness: the conformance suite, the
// cutoff's mapping and limits, the resonance law, mode selection and restarts, and responses
// measured with sines at 44.1 and 96 kHz.
#include "dsp/modules/filter/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"

// The resonance's peak (the damping never goes below 0.01) rings a full-scale square to about
// twice its level; controls beyond their ranges are held within them.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterBiquad4> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kInRangeGainBound = 4.0f;
  static constexpr float kBeyondRangeGainBound = 4.0f;
};

using VDSP::VFilterBiquad4;
VELMORIN_MODULE_CONFORMANCE(VFilterBiquad4);

namespace VDSP {
namespace {

using harness::ModuleHarness;
using harness::Rendered;
using signaltest::GainDb;
using signaltest::Sine;

enum Mode { kL12, kL24, kH12, kH24, kB12, kB24, kN12, kN24, kA12, kA24 };

float FreqValue(double hz) { return static_cast<float>(std::log2(hz / 400.0) - 1.0); }

VFilterBiquad4::State& StateOf(ModuleHarness& h) {
  return static_cast<VFilterBiquad4*>(h.Node())->GetKernelVoice(0)->GetState();
}

// The gain in dB at hz of a mode at a "Freq" value and resonance; the "Freq" value goes in as a
// connection would bring it, unlimited.
double MeasureDb(double rate, int32_t mode, float freq, float res, double hz) {
  ModuleHarness h(new VFilterBiquad4(), {.sampleRate = static_cast<float>(rate)});
  h.SetControl("Mode", static_cast<float>(mode));
  h.SetVoiceControl(0, VFilterBiquad4::kFreq, freq);
  h.SetControl("Res", res);
  const double seconds = hz < 100.0 ? 2.0 : 0.6;
  const auto frames = static_cast<int32_t>(rate * seconds);
  h.SetAudioInput(0, Sine(frames, hz, rate));
  const Rendered out = h.Render(frames, 256);
  return GainDb(out.Audio(0), static_cast<size_t>(frames / 2), hz, rate);
}

// The resonance law: section A's quality 1/(2 d1), with d1 = 1 - 0.99 sqrt(res).
double QualityA(float res) { return 1.0 / (2.0 * (1.0 - 0.99 * FastSqrt(res))); }

class Biquad : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// At "Res" 0 both sections have Q 0.5 and the low-pass gain 0.9946: a 12 dB low-pass is
// 6.02 + 0.05 dB down at its cutoff.
TEST_F(Biquad, CutoffMapsFromFreqAndIsHeldBetweenTwentyHertzAndTheRate) {
  struct Case {
    float freq;
    double cutoffHz;
  };
  const Case cases[] = {
      {0.0f, 800.0},
      {-5.0f, 25.0},
      {5.0f, 0.48 * 44100.0},  // 25600 Hz asked for
      {-6.0f, 20.0},           // 12.5 Hz asked for by a connection
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(MeasureDb(44100.0, kL12, c.freq, 0.0f, c.cutoffHz), -6.07, 0.1) << c.freq;
  }
}

TEST_F(Biquad, LowPassResponseAtTheCutoffAcrossRates) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double hz : {50.0, 200.0, 1000.0, 4000.0, 16000.0}) {
      EXPECT_NEAR(MeasureDb(rate, kL12, FreqValue(hz), 0.0f, hz), -6.07, 0.1) << hz << " " << rate;
    }
  }
}

// The band-pass peaks at its cutoff with section A's quality times the resonance gain.
TEST_F(Biquad, BandPassPeakIsTheQualityTimesTheResonanceGain) {
  struct Case {
    float res;
    float gain;
  };
  for (const Case c :
       {Case{0.0f, 0.9946397f}, Case{0.5f, FastRecip(3.0f)}, Case{1.0f, 0.19999984f}}) {
    for (const double rate : {44100.0, 96000.0}) {
      const double hz = 1000.0;
      const double expected = 20.0 * std::log10(QualityA(c.res) * c.gain);
      EXPECT_NEAR(MeasureDb(rate, kB12, FreqValue(hz), c.res, hz), expected, 0.2)
          << c.res << " " << rate;
    }
  }
  EXPECT_NEAR(QualityA(1.0f), 39.5, 0.1);
}

TEST_F(Biquad, AllPassIsFlatAndNotchCutsTheCutoff) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const int32_t mode : {kA12, kA24}) {
      for (const float res : {0.0f, 0.7f, 1.0f}) {
        for (const double hz : {50.0, 500.0, 1000.0, 2000.0, 16000.0}) {
          EXPECT_NEAR(MeasureDb(rate, mode, FreqValue(1000.0), res, hz), 0.0, 0.05)
              << mode << " " << res << " " << hz << " " << rate;
        }
      }
    }
    EXPECT_LT(MeasureDb(rate, kN12, FreqValue(1000.0), 0.0f, 1000.0), -40.0);
    EXPECT_NEAR(MeasureDb(rate, kN24, FreqValue(1000.0), 1.0f, 100.0), 0.0, 0.1);
  }
}

TEST_F(Biquad, TwentyFourDecibelModesRunSectionBOfQualityNearOne) {
  // Section B's quality at full resonance is about 1: the 24 dB band-pass peak is Q_A G Q_B.
  const double qb = 1.0 / (2.0 * (0.5 * std::pow(1.0 - 0.99 * FastSqrt(1.0f), 2.0) + 0.5));
  EXPECT_NEAR(qb, 1.0, 0.001);
  const double expected = 20.0 * std::log10(QualityA(1.0f) * 0.19999984 * qb);
  EXPECT_NEAR(MeasureDb(44100.0, kB24, FreqValue(1000.0), 1.0f, 1000.0), expected, 0.2);
  // The 24 dB low-pass at "Res" 0: two Q 0.5 sections, 12.04 + 0.05 dB down.
  EXPECT_NEAR(MeasureDb(44100.0, kL24, FreqValue(1000.0), 0.0f, 1000.0), -12.09, 0.1);
}

TEST_F(Biquad, ModesRoundAtThreeQuartersAndDesignOnlyOnChange) {
  ModuleHarness h(new VFilterBiquad4());
  for (const auto& [mode, expected] :
       {std::pair{8.7f, 8}, std::pair{8.75f, 9}, std::pair{-1.0f, 0}, std::pair{20.0f, 9}}) {
    h.SetVoiceControl(0, VFilterBiquad4::kMode, mode);
    h.Render(64, 64);
    EXPECT_EQ(StateOf(h).lastMode, expected) << mode;
  }
  const float b0 = StateOf(h).a.b0;
  h.Render(64, 64);
  EXPECT_EQ(StateOf(h).a.b0, b0);
  h.SetVoiceControl(0, VFilterBiquad4::kFreq, 1e-6f);
  h.Render(64, 64);
  EXPECT_EQ(StateOf(h).lastFreq, 1e-6f);
}

// A mode change restarts from silence; a cutoff change keeps the ringing.
TEST_F(Biquad, ModeChangeRestartsFromSilence) {
  const auto tail = [](bool changeMode) {
    ModuleHarness h(new VFilterBiquad4());
    h.SetControl("Mode", kL24);
    h.SetControl("Res", 1.0f);
    h.SetAudioInput(0, signaltest::Impulse(64, 10, 1.0f));
    h.Render(64, 64);
    if (changeMode) {
      h.SetControl("Mode", kL12);
    } else {
      h.SetControl("Freq", 0.01f);
    }
    const Rendered out = h.Render(64, 64);
    float peak = 0.0f;
    for (float y : out.Audio(0)) peak = std::max(peak, std::fabs(y));
    return peak;
  };
  EXPECT_LT(tail(true), 1e-6f);
  EXPECT_GT(tail(false), 1e-3f);
  // And back to 24 dB.
  ModuleHarness h(new VFilterBiquad4());
  h.SetControl("Mode", kL12);
  h.SetAudioInput(0, Sine(128, 1000.0, 44100.0));
  h.Render(128, 64);
  h.SetControl("Mode", kL24);
  h.Render(0, 64);
  h.Render(1, 1);
  EXPECT_EQ(StateOf(h).b.y2, 0.0f);
  EXPECT_EQ(StateOf(h).a.y2, 0.0f);
}

TEST_F(Biquad, LoudNoiseWithSweptControlsStaysFiniteAndSilenceLeavesNoSubnormals) {
  ModuleHarness h(new VFilterBiquad4(), {.flushDenormals = false});
  std::vector<float> in = signaltest::Noise(88200, 10.0f, 9);
  in.resize(88200 + 441000, 0.0f);
  h.SetAudioInput(0, std::move(in));
  for (int32_t step = 0; step < 200; ++step) {
    h.SetControl("Mode", static_cast<float>(step % 10));
    h.SetControl("Freq", -5.0f + 10.0f * static_cast<float>((step * 7) % 23) / 22.0f);
    h.SetControl("Res", static_cast<float>((step * 3) % 11) / 10.0f);
    const Rendered out = h.Render(441, 64);
    ASSERT_EQ(harness::FirstNonFinite(out), "") << step;
    ASSERT_EQ(harness::FirstLoud(out, 1e3f), "") << step;
  }
  for (const int32_t mode : {kL24, kH12, kB24, kA24}) {
    h.SetControl("Mode", static_cast<float>(mode));
    h.Render(64, 64);
  }
  const Rendered silence = h.Render(441000, 64);
  for (size_t i = 0; i < silence.Audio(0).size(); ++i) {
    const float y = silence.Audio(0)[i];
    ASSERT_TRUE(y == 0.0f || std::fabs(y) >= 1e-30f) << i << ": " << y;
  }
}

}  // namespace
}  // namespace VDSP
