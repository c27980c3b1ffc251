/*
 * Checks the arithmetic of a compressor: fast logarithm and root, gain law, smoothing
 * coefficients, flushing of tiny values and the detector stages. The approximations are held
 * against the standard library or worked figures. The four-level and two-sample forms are held
 * against their single counterparts, so that a caller may swap one for the other. State matters in
 * the envelope and stage tests, where the order of inputs decides the result.
 */
#include "dsp/core/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/core/hilbert.h"

namespace {

using VDSP::ComputeCompressorGain;
using VDSP::FlushBelowOffset;
using VDSP::Log2Approx;
using VDSP::SmoothingCoefficient;
using VDSP::SqrtApprox;

TEST(DynamicsMath, Log2IsExactAtPowersOfTwoAndCloseBetween) {
  const struct {
    float v;
    float log2;
  } kExact[] = {{1.0f, 0.0f}, {2.0f, 1.0f}, {0.5f, -1.0f}, {1024.0f, 10.0f}};
  for (const auto& c : kExact) EXPECT_NEAR(Log2Approx(c.v), c.log2, 1e-6f) << c.v;
  float worst = 0.0f;
  for (int i = 0; i <= 4000; ++i) {
    // The sweep runs from 0.25 to 4, four octaves in steps of a thousandth. An error of 0.0011 in
    // log2 is about 0.007 dB of level.
    const float v = 0.25f * std::exp2(static_cast<float>(i) / 1000.0f);
    worst = std::fmax(worst, std::fabs(Log2Approx(v) - std::log2(v)));
  }
  EXPECT_LT(worst, 0.0011f);
  EXPECT_GT(worst, 0.0005f);  // the cubic's own error, not a library call
  // No crash or NaN for values no level takes.
  for (float v : {0.0f, -1.0f, INFINITY, 1e-45f}) EXPECT_TRUE(std::isfinite(Log2Approx(v))) << v;
}

TEST(DynamicsMath, SqrtByNewtonSteps) {
  EXPECT_NEAR(SqrtApprox(1.0f), 0.99999994f, 1e-7f);
  EXPECT_NEAR(SqrtApprox(1e-8f), 1e-4f, 1e-10f);
  EXPECT_NEAR(SqrtApprox(0.25f), 0.5f, 1e-6f);
  EXPECT_EQ(SqrtApprox(0.0f), 0.0f);
  // The tolerance scales with the root, as an absolute one would be too loose at 7e-5 or too tight
  // at 1e6.
  for (float s : {3.0f, 1e6f, 7e-5f})
    EXPECT_NEAR(SqrtApprox(s), std::sqrt(s), 4e-7f * std::sqrt(s));
}

TEST(DynamicsMath, GainLaw) {
  // Ratio 4, 18 dB over the threshold: 13.5 dB of reduction.
  EXPECT_NEAR(ComputeCompressorGain(1.0f, Log2Approx(0.12500001f), 0.25f), 0.2102f, 2e-4f);
  // The threshold is passed as a logarithm. Taking it with the same approximation as the level
  // lets the errors cancel when the two are equal. In the worked case above, the level is 3
  // octaves over, so the gain is 2^(3 * 0.25 - 3) = 2^-2.25, about 0.2102.
  const float threshold = Log2Approx(0.1f);
  for (float level : {0.0f, 1e-6f, 0.05f, 0.0999f}) {
    EXPECT_EQ(ComputeCompressorGain(level, threshold, 0.25f), 1.0f) << level;
  }
  EXPECT_NEAR(ComputeCompressorGain(0.1f, threshold, 0.25f), 1.0f, 2e-7f);
  // With an inverse ratio of 1 the exponent d * 1 - d vanishes, so levels over the threshold keep
  // unit gain too.
  for (float level : {0.2f, 1.0f, 30.0f}) {
    EXPECT_NEAR(ComputeCompressorGain(level, threshold, 1.0f), 1.0f, 2e-7f) << level;
  }
}

TEST(DynamicsMath, SmoothingCoefficientOfATime) {
  const float period = 1.0f / 44100.0f;
  EXPECT_EQ(SmoothingCoefficient(0.0f, period), 1.0f);
  EXPECT_EQ(SmoothingCoefficient(-3.0f, period), 1.0f);
  // The coefficient is 2 pi * period / time: 0.1 s is 4410 samples, giving about 0.001425. Times
  // that are zero, negative or NaN give 1, which makes a stage follow its input at once.
  EXPECT_NEAR(SmoothingCoefficient(0.1f, period), 6.2831855f / 4410.0f, 1e-7f);
  EXPECT_EQ(SmoothingCoefficient(NAN, period), 1.0f);
}

TEST(DynamicsMath, FlushClearsOnlyTheTiniest) {
  EXPECT_EQ(FlushBelowOffset(1e-20f), 0.0f);
  EXPECT_EQ(FlushBelowOffset(-1e-20f), 0.0f);
  for (float v : {0.5f, -0.5f, 3e-3f}) {
    const float flushed = FlushBelowOffset(v);
    // Stepping toward 2 v finds the neighbour farther from zero for either sign, so flushing may
    // move an ordinary value by at most that one float step.
    EXPECT_LE(std::fabs(flushed - v), std::fabs(std::nextafter(v, 2.0f * v) - v)) << v;
  }
}

// Flushing between blocks leaves a running detector's envelope as it was (to rounding) and
// lets silence decay.
TEST(DynamicsMath, HilbertFlushKeepsTheEnvelope) {
  VDSP::HilbertTransformFlt plain, flushed;
  float a = 0.0f, b = 0.0f;
  for (int i = 0; i < 4096; ++i) {
    // Both detectors get the same input, and only this one is flushed, before every 64th sample.
    // The outputs are compared while the tone lasts; after 2048 samples of silence the flushed one
    // must have died away.
    if (i % 64 == 0) flushed.FlushHilbertState();
    const float x = i < 2048 ? std::sin(0.07f * static_cast<float>(i)) : 0.0f;
    a = plain.DetectHilbertEnvelope(x);
    b = flushed.DetectHilbertEnvelope(x);
    if (i < 2048) {
      ASSERT_NEAR(a, b, 1e-5f) << i;
    }
  }
  EXPECT_LT(b, 1e-5f);
}

}  // namespace

namespace VDSP {
namespace {

// The four-level gain law gives the single one's bits, also for silence, NaN and infinities.
TEST(DynamicsFast, FourGainsMatchTheSingleLaw) {
  // The threshold of -3 is a level of 0.125, so 0.12499, 0.125 and 0.13 sit just around the branch
  // between unit gain and reduction.
  const float levels[] = {0.0f,  1e-8f, 0.01f, 0.0625f,  0.1251f, 0.5f,     1.0f,   3.7f,
                          1e30f, -1.0f, NAN,   INFINITY, 2e-38f,  0.12499f, 0.125f, 0.13f};
  for (float inverseRatio : {1.0f, 0.5f, 0.1f}) {
    for (int start = 0; start < 16; start += 4) {
      float gains[4];
      ComputeCompressorGain4(levels + start, -3.0f, inverseRatio, gains);
      for (int j = 0; j < 4; ++j) {
        const float single = ComputeCompressorGain(levels[start + j], -3.0f, inverseRatio);
        // NaN never compares equal, even to itself, so it needs a check of its own.
        if (std::isnan(single)) {
          EXPECT_TRUE(std::isnan(gains[j])) << levels[start + j];
        } else {
          EXPECT_EQ(gains[j], single) << levels[start + j] << " " << inverseRatio;
        }
      }
      // A level of power: half its logarithm.
      ComputeCompressorGain4(levels + start, -3.0f, inverseRatio, gains, 0.5f);
      for (int j = 0; j < 4; ++j) {
        // The 0.5 turns the logarithm of a power into that of an amplitude. A power of 0.0625 has
        // log2 -4, halved to -2, so d = 1; at an inverse ratio of 0.5 the gain is 2^-0.5, about
        // 0.707.
        const float d = 0.5f * Log2Approx(levels[start + j]) + 3.0f;
        const float power = FastPow2(d * inverseRatio - d);
        const float single = d < 0.0f ? 1.0f : power;
        if (!std::isnan(single)) {
          EXPECT_EQ(gains[j], single) << levels[start + j];
        }
      }
    }
  }
}

// Two samples at once follow two single steps within rounding, for rising, falling and equal
// inputs and the coefficients' ends.
TEST(DynamicsFast, TwoStepStagesFollowSingleSteps) {
  struct Case {
    float s, p0, p1;
  };
  const Case cases[] = {{0.0f, 1.0f, 0.5f},   {1.0f, 0.2f, 0.1f}, {0.3f, 0.3f, 0.3f},
                        {0.5f, 0.1f, 0.9f},   {2.0f, 0.0f, 0.0f}, {0.01f, 0.02f, 0.001f},
                        {0.7f, 0.75f, 0.72f}, {1e-8f, 0.0f, 3.0f}};
  for (float k : {1.0f, 0.5f, 0.01f, 1e-5f}) {
    const PeakReleaseStage peak(k);
    const OnePoleStage pole(k);
    for (const Case& c : cases) {
      float middle = 0.0f;
      // Step2 returns the state after both inputs and leaves the state after the first in middle.
      // That intermediate must match a single step exactly; the final state may differ by
      // rounding.
      const float peak2 = peak.Step2(c.s, c.p0, c.p1, middle);
      EXPECT_EQ(middle, peak.Step(c.s, c.p0));
      EXPECT_NEAR(peak2, peak.Step(peak.Step(c.s, c.p0), c.p1), 2e-7f * (1.0f + c.s)) << k;
      const float pole2 = pole.Step2(c.s, c.p0, c.p1, middle);
      EXPECT_EQ(middle, pole.Step(c.s, c.p0));
      EXPECT_NEAR(pole2, pole.Step(pole.Step(c.s, c.p0), c.p1), 2e-7f * (1.0f + c.s)) << k;
    }
    // The release stage is the detector s = max(p, s), s = (p - s) k + s.
    float s = 0.0f;
    float reference = 0.0f;
    for (float p : {0.5f, 0.2f, 0.9f, 0.0f, 0.0f}) {
      s = peak.Step(s, p);
      // Raising the state to the input first makes a rise instant, so k acts only on the fall.
      // With k = 0.5 the inputs give 0.5, 0.35, 0.9, 0.45 and 0.225.
      if (p > reference) reference = p;
      reference = (p - reference) * k + reference;
      EXPECT_NEAR(s, reference, 1e-7f) << k;
    }
  }
}

}  // namespace
}  // namespace VDSP
