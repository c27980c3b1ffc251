#include "dsp/core/half_band.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VDSP::VDownsampler2Flt;
using VDSP::VDownsampler2FltNoDecimate;

constexpr double kPi = 3.14159265358979323846;

TEST(HalfBand, FirstStepIsTheProductOfBranchA) {
  VDownsampler2Flt d;
  EXPECT_NEAR(d.Process(1.0f, 0.0f), 0.0457281f * 0.332501f * 0.663202f * 0.933856f, 1e-8f);
  EXPECT_NEAR(0.0457281f * 0.332501f * 0.663202f * 0.933856f, 0.0094168f, 1e-7f);
}

TEST(HalfBand, ConstantsSettle) {
  VDownsampler2Flt d;
  VDownsampler2FltNoDecimate n;
  float y = 0.0f, first = 0.0f, second = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    y = d.Process(0.7f, 0.7f);
    n.Process(0.7f, &first, &second);
  }
  EXPECT_NEAR(y, 1.4f, 1e-5f);
  EXPECT_NEAR(first, 0.7f, 1e-5f);
  EXPECT_NEAR(second, 0.7f, 1e-5f);
}

// Amplitude of a sine through the decimator at frequency f (cycles per doubled-rate sample).
double DecimatedAmplitude(double f) {
  VDownsampler2Flt d;
  double peak = 0.0;
  for (int i = 0; i < 8192; ++i) {
    const float b = static_cast<float>(std::sin(2.0 * kPi * f * (2 * i)));
    const float a = static_cast<float>(std::sin(2.0 * kPi * f * (2 * i + 1)));
    const float y = d.Process(a, b);
    if (i > 4096) peak = std::fmax(peak, std::fabs(y));
  }
  return peak / 2.0;  // the filter's DC gain is 2
}

// Pass band up to about a fifth of the doubled rate, rejection above the base rate's Nyquist.
TEST(HalfBand, DecimatorPassesLowAndRejectsHighFrequencies) {
  for (double f : {0.01, 0.1, 0.18}) EXPECT_NEAR(DecimatedAmplitude(f), 1.0, 0.01) << f;
  for (double f : {0.32, 0.4, 0.48}) EXPECT_LT(DecimatedAmplitude(f), 0.01) << f;
}

}  // namespace
