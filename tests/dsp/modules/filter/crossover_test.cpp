// The two-band crossover through the module harness: the conformance suite, both outputs
// 6 dB down at the crossover with a flat sum, the design's lower limit, and the pass-through
// from half the rate up.
#include "dsp/modules/filter/crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"

// Four bands of Butterworth-like splits: a band's step response overshoots, at most about a
// third over the input.
template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterCrossover4> : VDSP::harness::DefaultModuleTraits {
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr float kBeyondRangeGainBound = 2.0f;
};

using VDSP::VFilterCrossover4;
VELMORIN_MODULE_CONFORMANCE(VFilterCrossover4);

namespace VDSP {
namespace {

using harness::ModuleHarness;
using harness::Rendered;
using signaltest::GainDb;
using signaltest::Sine;

// Gains in dB at one frequency. sumDb is the gain of the two outputs added sample by sample, not
// the sum of the two dB values.
struct Bands {
  double lowDb, highDb, sumDb;
};

// Builds a new module for each call, so no filter history carries over from one measurement to the
// next.
Bands Measure(double rate, float crossover, double hz) {
  ModuleHarness h(new VFilterCrossover4(), {.sampleRate = static_cast<float>(rate)});
  h.SetControl("Freq", crossover);
  // Below 100 Hz a full second is rendered, so the half that is measured still holds 25 cycles at
  // 50 Hz.
  const auto frames = static_cast<int32_t>(rate * (hz < 100.0 ? 1.0 : 0.4));
  h.SetAudioInput(0, Sine(frames, hz, rate));
  const Rendered out = h.Render(frames, 256);
  std::vector<float> sum(out.Audio(0).size());
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = out.Audio(0)[i] + out.Audio(1)[i];
  // The first half is left out of the measurement, because it holds the filter's start-up
  // transient.
  const auto settle = static_cast<size_t>(frames / 2);
  return {GainDb(out.Audio(0), settle, hz, rate), GainDb(out.Audio(1), settle, hz, rate),
          GainDb(sum, settle, hz, rate)};
}

class Crossover : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Crossover, OutputsAreSixDecibelsDownAtTheCrossoverAndSumFlat) {
  for (const double rate : {44100.0, 96000.0}) {
    // At 96 kHz the design's lower limit is 96 Hz, so even the 100 Hz crossover is used as set.
    for (const float fc : {100.0f, 1000.0f, 8000.0f}) {
      const Bands at = Measure(rate, fc, fc);
      // -6.02 dB is half the amplitude. Two halves add up to 0 dB only when they are in phase,
      // which the sum check below relies on.
      EXPECT_NEAR(at.lowDb, -6.02, 0.1) << fc << " " << rate;
      EXPECT_NEAR(at.highDb, -6.02, 0.1) << fc << " " << rate;
      for (const double hz : {50.0, 300.0, 1000.0, 3000.0, 16000.0}) {
        EXPECT_NEAR(Measure(rate, fc, hz).sumDb, 0.0, 0.05) << fc << " " << hz << " " << rate;
      }
    }
  }
}

TEST_F(Crossover, LowestCrossoverIsAThousandthOfTheRate) {
  // 20 Hz is under the limit of 44.1 Hz at this rate, so the half-amplitude point must appear at
  // 44.1 Hz.
  const Bands at = Measure(44100.0, 20.0f, 44.1);
  EXPECT_NEAR(at.lowDb, -6.02, 0.1);
  EXPECT_NEAR(at.highDb, -6.02, 0.1);
}

TEST_F(Crossover, FromHalfTheRateTheInputPassesToTheLowOutput) {
  ModuleHarness h(new VFilterCrossover4(), {.sampleRate = 32000.0f});
  h.SetControl("Freq", 20500.0f);
  const std::vector<float> in = signaltest::Noise(1024, 1.0f, 4);
  h.SetAudioInput(0, in);
  // 1024 frames in blocks of 100 end with a short block of 24.
  const Rendered out = h.Render(1024, 100);
  EXPECT_EQ(out.Audio(0), in);
  for (float y : out.Audio(1)) ASSERT_EQ(y, 0.0f);
  // At 44.1 kHz the same setting splits.
  EXPECT_NEAR(Measure(44100.0, 20500.0f, 1000.0).highDb, -200.0, 150.0);
  EXPECT_NEAR(Measure(44100.0, 20500.0f, 1000.0).lowDb, 0.0, 0.01);
}

TEST_F(Crossover, LoudNoiseWithASweptCrossoverStaysFiniteAndSilenceSettles) {
  // With flushing on, subnormal outputs could turn into zeros and the last check would prove
  // nothing.
  ModuleHarness h(new VFilterCrossover4(), {.flushDenormals = false});
  std::vector<float> in = signaltest::Noise(88200, 10.0f, 6);
  // The noise lasts exactly the 200 steps of 441 frames; the silence after it feeds the final
  // render.
  in.resize(88200 + 441000, 0.0f);
  h.SetAudioInput(0, std::move(in));
  for (int32_t step = 0; step < 200; ++step) {
    // Jumps through 31 settings from 20 to 20500 Hz: step 0 gives 20 Hz, step 1 about 101 Hz.
    h.SetControl("Freq", 20.0f * std::pow(1025.0f, static_cast<float>((step * 7) % 31) / 30.0f));
    const Rendered out = h.Render(441, 64);
    ASSERT_EQ(harness::FirstNonFinite(out), "") << step;
    ASSERT_EQ(harness::FirstLoud(out, 1e3f), "") << step;
  }
  // Ten seconds of silence leave no subnormal numbers.
  const Rendered silence = h.Render(441000, 64);
  for (const auto& output : silence.audio) {
    for (size_t i = 0; i < output[0].size(); ++i) {
      // The 1e-30 floor lies far above the smallest normal float, about 1.2e-38, so a tail still
      // decaying towards it fails too.
      ASSERT_TRUE(output[0][i] == 0.0f || std::fabs(output[0][i]) >= 1e-30f) << i;
    }
  }
}

}  // namespace
}  // namespace VDSP
