/*
 * Checks the console equaliser designs by measuring the filters they produce. A design call fills
 * b with three numerator and a with three denominator coefficients, ResponseDb turns those into a
 * gain in dB at one frequency, and the knob tapers supply the gain to expect. The coefficient
 * arrays are reused from call to call, so a measurement has to follow the design it judges before
 * the next design overwrites them. The last sweep, over ordinary and extreme settings, looks only
 * at finiteness and pole positions.
 */
#include "dsp/core/console_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using VDSP::VSSLEqDesigns;

constexpr double kPi = 3.14159265358979323846;

// The section's gain in dB at f Hz.
double ResponseDb(const double* b, const double* a, double f, double rate) {
  // z1 is one sample of delay at f, a point on the unit circle: 1 at 0 Hz and -1 at half the rate.
  // Because a[0] takes part in the denominator, a common scale on all six coefficients cancels out
  // of the result.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = b[0] + b[1] * z1 + b[2] * z2;
  const std::complex<double> den = a[0] + a[1] * z1 + a[2] * z2;
  return 20.0 * std::log10(std::abs(num / den));
}

// Both poles inside the unit circle.
bool Stable(const double* a) { return std::fabs(a[2]) < 1.0 && std::fabs(a[1]) < 1.0 + a[2]; }

TEST(ConsoleEQ, TapersMatchTheirEndsAndCentre) {
  EXPECT_EQ(VDSP::ConsoleHighBandGain(0.5), 0.0);
  EXPECT_EQ(VDSP::ConsoleLowBandGain(0.5), 0.0);
  EXPECT_NEAR(VDSP::ConsoleHighBandGain(1.0), 5.867, 0.001);
  EXPECT_NEAR(VDSP::ConsoleHighBandGain(0.0), -5.867, 0.001);
  EXPECT_NEAR(VDSP::ConsoleLowBandGain(1.0), 13.632, 0.001);
  EXPECT_NEAR(VDSP::ConsoleLowBandGain(0.0), -13.632, 0.001);
  // -100 lies below the lowest taper value, -13.632 dB, so the first knob position passes. After
  // that the strict comparison fails on a flat stretch as well as on a dip.
  double last = -100.0;
  for (int i = 0; i <= 100; ++i) {
    const double g = VDSP::ConsoleLowBandGain(i / 100.0);
    EXPECT_GT(g, last);
    last = g;
  }
}

TEST(ConsoleEQ, BandsAreFlatAtTheCentreKnob) {
  double b[3], a[3];
  using Design = void (*)(double, double, double, double*, double*);
  const Design designs[] = {VSSLEqDesigns::DesignLowShelf, VSSLEqDesigns::DesignLowBell,
                            VSSLEqDesigns::DesignHighShelf, VSSLEqDesigns::DesignHighBell};
  for (Design design : designs) {
    // Only the response is compared here, since a section whose b equals its a is flat without
    // having identity coefficients.
    design(1000.0, 0.5, 48000.0, b, a);
    for (double f : {30.0, 1000.0, 15000.0}) EXPECT_NEAR(ResponseDb(b, a, f, 48000.0), 0.0, 1e-9);
  }
  // The mid bell is held to more than flatness: at the centre knob its coefficients themselves
  // must be those of a pass-through.
  VSSLEqDesigns::DesignMidBell(1000.0, 0.5, 0.3, 48000.0, b, a);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(a[1], 0.0);
}

// The bells reach their taper's gain at their centre; the shelves half of it at the corner
// and all of it far beyond.
TEST(ConsoleEQ, ResponsesAtTheCentreFrequencies) {
  const double rate = 48000.0;
  double b[3], a[3];
  struct Bell {
    void (*design)(double, double, double, double*, double*);
    double (*taper)(double);
  };
  const Bell bells[] = {{VSSLEqDesigns::DesignHighBell, VDSP::ConsoleHighBandGain},
                        {VSSLEqDesigns::DesignLowBell, VDSP::ConsoleLowBandGain}};
  for (const Bell& bell : bells) {
    for (double knob : {0.0, 0.2, 0.8, 1.0}) {
      for (double f : {60.0, 800.0, 6000.0}) {
        bell.design(f, knob, rate, b, a);
        EXPECT_NEAR(ResponseDb(b, a, f, rate), bell.taper(knob), 0.01) << f << " " << knob;
      }
    }
  }
  for (double knob : {0.0, 1.0}) {
    const double g = VDSP::ConsoleHighBandGain(knob);
    VSSLEqDesigns::DesignHighShelf(5000.0, knob, rate, b, a);
    // The corner moves with the gain. At full boost, g = 5.867, it is (1110 - 267.3) * 5000 /
    // 836.6, about 5036 Hz; at full cut the same formula gives about 8232 Hz.
    const double corner = (1110.0 - 45.56 * g) * 5000.0 / 836.6;
    EXPECT_NEAR(ResponseDb(b, a, corner, rate), g / 2.0, 0.01);
    EXPECT_NEAR(ResponseDb(b, a, rate / 2.0, rate), g, 0.05);
    const double lg = VDSP::ConsoleLowBandGain(knob);
    VSSLEqDesigns::DesignLowShelf(100.0, knob, rate, b, a);
    // Full boost puts this corner at about 101 Hz and full cut at about 68 Hz. The far end of the
    // low shelf is 0 Hz, where the whole gain must show.
    const double lowCorner = ((0.1385 * lg + 1.3851) * lg + 71.6917) * 100.0 / 115.0;
    EXPECT_NEAR(ResponseDb(b, a, lowCorner, rate), lg / 2.0, 0.01);
    EXPECT_NEAR(ResponseDb(b, a, 0.0, rate), lg, 1e-6);
  }
}

// The mid bell follows its frequency and both knobs: peak gain from the gain knob at the given
// frequency, narrower with a higher Q knob.
TEST(ConsoleEQ, MidBellFollowsFrequencyGainAndQ) {
  const double rate = 44100.0;
  double b[3], a[3];
  for (double f : {200.0, 1500.0, 7000.0}) {
    for (double knob : {0.0, 0.25, 1.0}) {
      VSSLEqDesigns::DesignMidBell(f, knob, 0.5, rate, b, a);
      const double g = VDSP::ConsoleMidBandGain(knob);
      EXPECT_NEAR(ResponseDb(b, a, f, rate), g, 0.01) << f << " " << knob;
      // Absolute values let one comparison serve boosts and cuts. The knob list leaves out 0.5,
      // where both sides would be about 0 and the strict comparison would have no gain to work on.
      EXPECT_LT(std::fabs(ResponseDb(b, a, f * 1.3, rate)), std::fabs(g));
    }
  }
  EXPECT_NEAR(VDSP::ConsoleMidBandGain(1.0), 15.32, 1e-9);
  EXPECT_NEAR(VDSP::ConsoleMidBandGain(0.0), -15.32, 1e-9);
  double wide[3], wideA[3];
  VSSLEqDesigns::DesignMidBell(1000.0, 1.0, 0.0, rate, wide, wideA);
  VSSLEqDesigns::DesignMidBell(1000.0, 1.0, 1.0, rate, b, a);
  EXPECT_GT(ResponseDb(wide, wideA, 2000.0, rate), ResponseDb(b, a, 2000.0, rate) + 3.0);
}

TEST(ConsoleEQ, PeakingSectionShortCutsOnlyWhenPeakAndEdgeAgree) {
  // The -1 in g1 is a marker: still there after the first call, it shows the early return;
  // replaced after the second, it shows that the general path ran.
  double b[3], a[3], g1 = -1.0;
  VDSP::DesignPeakingSection(1.0, 2.0, 2.0, 0.3, 0.2, b, a, &g1);
  EXPECT_EQ(g1, -1.0);  // not written
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(a[2], 0.0);
  // A peak gain equal to the reference passes the short-cut; the general formulas divide zero
  // by zero there, and the section must still come out finite (and flat: there is no peak).
  VDSP::DesignPeakingSection(1.0, 1.0, 1.5, 0.3, 0.2, b, a, &g1);
  EXPECT_NE(g1, -1.0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(b[i]) && std::isfinite(a[i]));
  // The 0.3 passed to the design is an angle in radians per sample, so with a rate of 1 it
  // corresponds to 0.3 / (2 pi) Hz.
  EXPECT_NEAR(ResponseDb(b, a, 0.3 / (2.0 * kPi), 1.0), 0.0, 1e-9);
}

// Any knob, frequency and rate gives a finite, stable section.
TEST(ConsoleEQ, EveryDesignStaysStable) {
  double b[3], a[3];
  for (double rate : {8000.0, 44100.0, 192000.0, 0.0, -1.0}) {
    for (double f : {-5.0, 0.0, 20.0, 3000.0, 15000.0, 30000.0, 1e9}) {
      for (double knob : {-1.0, 0.0, 0.3, 0.5, 0.7, 1.0, 2.0}) {
        using Design = void (*)(double, double, double, double*, double*);
        for (Design design : {VSSLEqDesigns::DesignLowShelf, VSSLEqDesigns::DesignLowBell,
                              VSSLEqDesigns::DesignHighShelf, VSSLEqDesigns::DesignHighBell}) {
          design(f, knob, rate, b, a);
          for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(b[i]) && std::isfinite(a[i]));
          // Stable reads a[1] and a[2] alone, so it relies on sections normalised to a[0] = 1.
          ASSERT_TRUE(Stable(a)) << rate << " " << f << " " << knob;
        }
        for (double q : {0.0, 0.5, 1.0}) {
          VSSLEqDesigns::DesignMidBell(f, knob, q, rate, b, a);
          for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(b[i]) && std::isfinite(a[i]));
          ASSERT_TRUE(Stable(a)) << rate << " " << f << " " << knob << " " << q;
        }
      }
    }
  }
}

}  // namespace
