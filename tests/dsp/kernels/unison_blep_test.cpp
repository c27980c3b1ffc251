// The unison building blocks against plain models: the copies' gains keep the power of one
// copy, the detune factors are the spread positions on 2^s - 1, and a saw corrected by the
// band-limited step residuals has the Fourier series of the ideal saw in its low harmonics
// and a small fraction of a naive saw's aliasing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/kernels/unison_blep.h"

namespace VDSP {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(UnisonBlepKernel, GainsKeepThePowerOfOneCopy) {
  for (const float n : {1.0f, 2.0f, 3.0f, 4.5f, 7.0f, 9.0f}) {
    VUnisonGains u;
    u.Reset();
    u.SetUnison(n);
    double power = 0.0;
    for (const float g : u.target) power += static_cast<double>(g) * g;
    // Whole counts share the power equally; a part copy adds its fraction of a copy's share.
    const double whole = std::floor(n);
    const double part = n - whole;
    const double expected = (whole + part * part) / n;
    EXPECT_NEAR(power, expected, 0.01 * expected) << n;
    EXPECT_EQ(u.active, static_cast<int32_t>(std::ceil(n))) << n;
  }
}

TEST(UnisonBlepKernel, DetuneFactorsSpreadThePositionsOverTheWidth) {
  for (const float octaves : {0.0f, 0.1f, 0.5f, 1.0f, 3.0f}) {
    VUnisonGains u;
    u.Reset();
    u.SetSpread(octaves, kUnisonMax);
    const double width = std::exp2(static_cast<double>(octaves)) - 1.0;
    for (int32_t k = 0; k < kUnisonMax; ++k) {
      EXPECT_NEAR(u.factor[k], 1.0 + kUnisonPositions[k] * width, 1e-3 * (1.0 + width))
          << octaves << " copy " << k;
    }
  }
}

// A saw of `cycles` cycles in n samples, rising from 0 to 1, written 4 samples late as the
// unison oscillators write it, with or without the step residuals at its wraps.
std::vector<double> Saw(int32_t n, int32_t cycles, bool corrected) {
  const float increment = static_cast<float>(cycles) / static_cast<float>(n);
  std::vector<float> buffer(static_cast<size_t>(2 * n + 16), 0.0f);
  float saw = 0.37f;
  for (int32_t i = 0; i < 2 * n; ++i) {
    saw += increment;
    if (saw > 1.0f) {
      const float t = (increment + 1.0f - saw) / increment;  // the wrap's fraction of the sample
      const float jump = (1.0f - t) * increment - saw;
      saw += jump;
      if (corrected) AddStep(buffer.data() + i, t, jump);
    }
    buffer[static_cast<size_t>(i) + 4] += saw;
  }
  // The second n samples: the start has long passed.
  return std::vector<double>(buffer.begin() + n, buffer.begin() + 2 * n);
}

// The DFT magnitude at one bin, scaled to the amplitude of a sinusoid.
double Amplitude(const std::vector<double>& x, int32_t bin) {
  double re = 0.0, im = 0.0;
  const double n = static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double angle = 2.0 * kPi * bin * static_cast<double>(i) / n;
    re += x[i] * std::cos(angle);
    im -= x[i] * std::sin(angle);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// The power outside the harmonic bins (the aliases) by Parseval: the signal's AC power less
// the power of every harmonic below half the rate.
double AliasPower(const std::vector<double>& x, int32_t cycles) {
  double mean = 0.0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double power = 0.0;
  for (const double v : x) power += (v - mean) * (v - mean);
  power /= static_cast<double>(x.size());
  const auto n = static_cast<int32_t>(x.size());
  for (int32_t bin = cycles; bin < n / 2; bin += cycles) {
    const double a = Amplitude(x, bin);
    power -= 0.5 * a * a;
  }
  return power;
}

TEST(UnisonBlepKernel, CorrectedSawHasTheIdealSeriesAndLittleAliasing) {
  InitSharedTables();
  constexpr int32_t kN = 4096;
  for (const int32_t cycles : {47, 101, 211}) {  // about 0.5, 1.1 and 2.3 kHz at 44.1 kHz
    SCOPED_TRACE(cycles);
    const std::vector<double> corrected = Saw(kN, cycles, true);
    const std::vector<double> naive = Saw(kN, cycles, false);
    // The saw from 0 to 1 has harmonics of amplitude 1 / (pi k); the residuals' filter rolls
    // off gently, by less than 2.5 percent below a twentieth of the rate (2.2 kHz).
    for (int32_t k = 1; k * cycles < kN / 20; ++k) {
      EXPECT_NEAR(Amplitude(corrected, k * cycles), 1.0 / (kPi * k), 0.025 / (kPi * k)) << k;
    }
    EXPECT_LT(AliasPower(corrected, cycles), 0.01 * AliasPower(naive, cycles));
  }
}

}  // namespace
}  // namespace VDSP
