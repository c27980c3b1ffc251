#include "dsp/engine/eq_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

using VDSP::VFilterEQCommon;

constexpr double kPi = 3.14159265358979323846;

// The section's gain in dB at a fraction of the rate, from its coefficients.
double ResponseDb(const VFilterEQCommon& s, double freq) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * freq);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  return 20.0 * std::log10(std::abs(h));
}

// The gain measured by running a sine through Tick.
double MeasuredDb(VFilterEQCommon& s, double freq) {
  double in = 0.0, out = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const float x = static_cast<float>(std::sin(2.0 * kPi * freq * i));
    const float y = s.Tick(x);
    if (i >= 10000) {
      in += static_cast<double>(x) * x;
      out += static_cast<double>(y) * y;
    }
  }
  return 10.0 * std::log10(out / in);
}

bool SameCoefficients(const VFilterEQCommon& a, const VFilterEQCommon& b) {
  const double ca[] = {a.b0, a.b1, a.b2, a.a1, a.a2};
  const double cb[] = {b.b0, b.b1, b.b2, b.a1, b.a2};
  // Bit for bit, as a repeated computation gives them.
  return std::equal(std::begin(ca), std::end(ca), std::begin(cb), [](double x, double y) {
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  });
}

TEST(EQSection, ShapesGiveTheirResponseAtTheSetFrequency) {
  struct Case {
    int32_t shape;
    float q;
    float gainDb;
    double expectedDb;  // at the design frequency
  };
  const Case cases[] = {
      {VFilterEQCommon::kPeaking, 2.0f, 9.0f, 9.0},
      {VFilterEQCommon::kPeaking, 0.7f, -12.0f, -12.0},
      {VFilterEQCommon::kLowShelf, 0.7071f, 6.0f, 3.0},  // half the shelf gain at the corner
      {VFilterEQCommon::kHighShelf, 0.7071f, -6.0f, -3.0},
      {VFilterEQCommon::kLowPass, 0.70710678f, 0.0f, -3.0103},
      {VFilterEQCommon::kHighPass, 0.70710678f, 0.0f, -3.0103},
      {VFilterEQCommon::kBandPassQ, 3.0f, 0.0f, 20.0 * std::log10(3.0)},
      {VFilterEQCommon::kBandPass, 3.0f, 0.0f, 0.0},
  };
  for (const double rate : {44100.0, 96000.0}) {
    for (const double hz : {50.0, 120.0, 1000.0, 16000.0}) {
      // The design's floor is 0.001 of the rate (96 Hz at 96 kHz).
      if (hz / rate < 0.001) continue;
      for (const Case& c : cases) {
        VFilterEQCommon s;
        s.Design(c.shape, static_cast<float>(hz / rate), c.q, c.gainDb);
        EXPECT_NEAR(ResponseDb(s, hz / rate), c.expectedDb, 0.1)
            << "shape " << c.shape << " at " << hz << " Hz, rate " << rate;
      }
    }
  }
}

TEST(EQSection, ShelvesAndBellReachTheirGainAwayFromTheCorner) {
  VFilterEQCommon low, high, notch;
  low.Design(VFilterEQCommon::kLowShelf, 1000.0f / 44100.0f, 0.7071f, 9.0f);
  high.Design(VFilterEQCommon::kHighShelf, 1000.0f / 44100.0f, 0.7071f, -9.0f);
  notch.Design(VFilterEQCommon::kNotch, 1000.0f / 44100.0f, 2.0f, 0.0f);
  EXPECT_NEAR(ResponseDb(low, 20.0 / 44100.0), 9.0, 0.1);
  EXPECT_NEAR(ResponseDb(low, 16000.0 / 44100.0), 0.0, 0.1);
  EXPECT_NEAR(ResponseDb(high, 16000.0 / 44100.0), -9.0, 0.1);
  EXPECT_LT(ResponseDb(notch, 1000.0 / 44100.0), -60.0);
  EXPECT_NEAR(ResponseDb(notch, 50.0 / 44100.0), 0.0, 0.1);
}

TEST(EQSection, TickFollowsTheDesign) {
  VFilterEQCommon s;
  s.Design(VFilterEQCommon::kPeaking, 0.05f, 1.0f, 6.0f);
  EXPECT_NEAR(MeasuredDb(s, 0.05), 6.0, 0.05);
}

TEST(EQSection, FlatBellHasEqualPolesAndZeros) {
  VFilterEQCommon s;
  s.Design(VFilterEQCommon::kPeaking, 0.02f, 3.0f, 0.0f);
  EXPECT_EQ(s.b1, s.a1);
  EXPECT_EQ(s.b2, s.a2);
  EXPECT_NEAR(s.b0, 1.0, 1e-15);
  // The output follows the input up to the offset in the history.
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>(std::sin(0.1 * i));
    EXPECT_NEAR(s.Tick(x), x, 1e-6f);
  }
}

TEST(EQSection, ArgumentsAreClamped) {
  struct Case {
    float freq;
    float q;
    float clampedFreq;
    float clampedQ;
  };
  const Case cases[] = {
      {0.0f, 0.1f, 0.001f, 0.5f},
      {0.6f, 2000.0f, 0.499f, 1000.0f},
      {-1.0f, 0.5f, 0.001f, 0.5f},
      // Far beyond: a huge value would lose every digit in the clamping sums; NaN is held
      // at the low ends.
      {1e30f, 1e30f, 0.499f, 1000.0f},
      {-1e30f, -1e30f, 0.001f, 0.5f},
      {INFINITY, INFINITY, 0.499f, 1000.0f},
      {NAN, NAN, 0.001f, 0.5f},
  };
  for (const Case& c : cases) {
    VFilterEQCommon a, b;
    a.Design(VFilterEQCommon::kLowPass, c.freq, c.q, 0.0f);
    b.Design(VFilterEQCommon::kLowPass, c.clampedFreq, c.clampedQ, 0.0f);
    EXPECT_NEAR(a.b0, b.b0, 1e-12) << c.freq;
    EXPECT_NEAR(a.a1, b.a1, 1e-12) << c.freq;
    EXPECT_NEAR(a.a2, b.a2, 1e-12) << c.q;
  }
  // The clamp bound in double: 0.5 - 0.001f widened.
  VFilterEQCommon top;
  top.Design(VFilterEQCommon::kNotch, 0.6f, 1.0f, 0.0f);
  EXPECT_DOUBLE_EQ(top.a1 * (1.0 + std::sin(2 * kPi * 0.49899999995250255) / 2.0),
                   -2.0 * std::cos(2 * kPi * 0.49899999995250255));
}

// A gain far beyond any use (a connected source gone wild) is held, so the design stays finite
// and the section plays on normally once the gain returns.
TEST(EQSection, ExtremeGainsKeepTheDesignFiniteAndTheSectionRecovers) {
  for (const int32_t shape :
       {VFilterEQCommon::kPeaking, VFilterEQCommon::kLowShelf, VFilterEQCommon::kHighShelf}) {
    for (const float gain : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
      VFilterEQCommon s;
      s.Design(shape, 0.01f, 1.0f, gain);
      for (const double c : {s.b0, s.b1, s.b2, s.a1, s.a2}) {
        EXPECT_TRUE(std::isfinite(c)) << shape << ", gain " << gain;
      }
      for (int i = 0; i < 256; ++i) s.Tick(i % 32 < 16 ? 1.0f : -1.0f);
      s.Design(shape, 0.01f, 1.0f, 3.0f);
      float last = 0.0f;
      for (int i = 0; i < 4096; ++i) last = s.Tick(i % 32 < 16 ? 1.0f : -1.0f);
      EXPECT_TRUE(std::isfinite(last)) << shape << ", gain " << gain;
      EXPECT_LT(std::fabs(last), 4.0f) << shape << ", gain " << gain;
    }
  }
}

TEST(EQSection, SameArgumentsKeepTheSectionAndAShapeChangeClearsIt) {
  VFilterEQCommon s;
  s.Design(VFilterEQCommon::kPeaking, 0.01f, 1.0f, 3.0f);
  for (int i = 0; i < 10; ++i) s.Tick(1.0f);
  const VFilterEQCommon before = s;
  s.Design(VFilterEQCommon::kPeaking, 0.01f, 1.0f, 3.0f);
  EXPECT_TRUE(SameCoefficients(s, before));
  EXPECT_EQ(s.y1, before.y1);
  // A new frequency redesigns and keeps the history.
  s.Design(VFilterEQCommon::kPeaking, 0.02f, 1.0f, 3.0f);
  EXPECT_FALSE(SameCoefficients(s, before));
  EXPECT_EQ(s.y1, before.y1);
  EXPECT_EQ(s.x1, before.x1);
  // A new shape clears the history first.
  s.Design(VFilterEQCommon::kLowPass, 0.02f, 1.0f, 3.0f);
  EXPECT_EQ(s.y1, 0.0);
  EXPECT_EQ(s.x1, 0.0);
  EXPECT_EQ(s.shape, VFilterEQCommon::kLowPass);
  // A NaN never matches, so it does not stick as the remembered argument.
  s.Design(VFilterEQCommon::kLowPass, NAN, 1.0f, 0.0f);
  s.Design(VFilterEQCommon::kLowPass, 0.02f, 1.0f, 3.0f);
  EXPECT_TRUE(std::isfinite(s.b0));
}

TEST(EQSection, ResetForgetsTheDesignButKeepsTheOffset) {
  VFilterEQCommon s;
  s.Design(VFilterEQCommon::kHighPass, 0.1f, 1.0f, 0.0f);
  s.Tick(1.0f);
  const float offset = s.offset;
  s.Reset();
  EXPECT_EQ(s.shape, -1);
  EXPECT_EQ(s.b0, 0.0);
  EXPECT_EQ(s.y1, 0.0);
  EXPECT_EQ(s.offset, offset);
}

TEST(EQSection, SilenceDecaysToNormalNumbers) {
  VFilterEQCommon s;
  s.Design(VFilterEQCommon::kLowPass, 0.001f, 0.7f, 0.0f);
  for (int i = 0; i < 1000; ++i) s.Tick(1.0f);
  for (int i = 0; i < 441000; ++i) {
    const float y = s.Tick(0.0f);
    ASSERT_TRUE(y == 0.0f || std::fpclassify(y) == FP_NORMAL) << i;
  }
}

}  // namespace

namespace {

// A block through Process gives Tick's bits sample for sample (history, offset and output),
// in place too, for every shape.
TEST(EQSection, ProcessGivesTickBits) {
  for (int32_t shape = 0; shape < VFilterEQCommon::kShapeCount; ++shape) {
    VFilterEQCommon ticked;
    VFilterEQCommon processed;
    ticked.Design(shape, 0.03f, 2.0f, 9.0f);
    processed.Design(shape, 0.03f, 2.0f, 9.0f);
    std::vector<float> in(301);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.37f * i) * (i % 7 == 0 ? 3.0f : 0.5f);
    std::vector<float> expected(in.size());
    for (size_t i = 0; i < in.size(); ++i) expected[i] = ticked.Tick(in[i]);
    std::vector<float> out = in;
    processed.Process(out.data(), out.data(), 100);
    processed.Process(out.data() + 100, out.data() + 100, 201);
    EXPECT_EQ(out, expected) << shape;
    EXPECT_EQ(processed.y1, ticked.y1);
    EXPECT_EQ(processed.x1, ticked.x1);
    EXPECT_EQ(processed.offset, ticked.offset);
  }
}

}  // namespace
