// The fast power of two and square root, bit for bit at their reference points; the powers
// of two within their fits' error of 2^x over the whole input range.
#include "dsp/core/fast_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/core/power_of_two_sweep.h"

namespace {

struct Figure {
  float in;
  float out;
};

// Whole numbers give their powers exactly: the cubic is evaluated on the fraction in [0, 1),
// where it starts at 1.
TEST(FastPow2, GivesTheReferenceFiguresExactly) {
  const Figure figures[] = {
      {0.0f, 1.0f},       {1.0f, 2.0f},         {-1.0f, 0.5f},      {10.0f, 1024.0f},
      {0.5f, 1.4140865f}, {-125.0f, 0x1p-125f}, {126.0f, 0x1p126f},
  };
  for (const Figure& f : figures) EXPECT_EQ(VDSP::FastPow2(f.in), f.out) << f.in;
}

// A power of two of floats: the inputs in, the results out.
using PowerOfFloats = std::function<std::vector<float>(const std::vector<float>&)>;

PowerOfFloats OneByOne(float (*power)(float)) {
  return [power](const std::vector<float>& in) {
    std::vector<float> out;
    for (float x : in) out.push_back(power(x));
    return out;
  };
}

#if defined(__SSE2__)
std::vector<float> FourAtATime(const std::vector<float>& in) {
  std::vector<float> padded = in;
  padded.resize((in.size() + 3) / 4 * 4, 0.0f);
  std::vector<float> out(padded.size());
  for (size_t i = 0; i < padded.size(); i += 4) {
    _mm_storeu_ps(&out[i], VDSP::FastPow2x4(_mm_loadu_ps(&padded[i])));
  }
  out.resize(in.size());
  return out;
}
#endif

// 0.26 cent as a ratio: the cubic's own largest error on [0, 1] is 1.49998e-4, and rounding
// its evaluation to floats adds a few units of 1e-8.
constexpr double kCubicBound = 1.502e-4;

struct PowerCase {
  const char* name;
  PowerOfFloats power;
  double bound;  // the fit's largest relative error on [0, 1]
};

// Over the whole input range [-125, 126], the fraction of every whole number through to the
// float just below the next: within 0.26 cent of 2^x for the cubic, within 0.34 % for the
// quadratic. Beyond the range the results hold at its ends; NaN stays NaN.
TEST(FastPow2, EveryFormStaysWithinItsFitOfTheExactPowerOverTheWholeRange) {
  const std::vector<PowerCase> cases = {
    {"FastPow2", OneByOne(&VDSP::FastPow2), kCubicBound},
#if defined(__SSE2__)
    {"FastPow2x4", &FourAtATime, kCubicBound},
#endif
    {"FastExp2Quadratic", OneByOne(&VDSP::FastExp2Quadratic), 3.42e-3},
  };
  const std::vector<float> in = VDSP::testsupport::PowerOfTwoInputs(-125, 126);
  const std::vector<float> beyond = {126.5f, 1e9f, INFINITY, -125.5f, -1e9f, -INFINITY, NAN};
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const VDSP::testsupport::PowerOfTwoError e =
        VDSP::testsupport::WorstPowerOfTwoError(in, c.power(in));
    EXPECT_LE(e.worst, c.bound) << "at " << e.at;
    const std::vector<float> ends = c.power(beyond);
    const std::vector<float> limits = c.power({126.0f, -125.0f});
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ends[i], limits[0]) << beyond[i];
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(ends[i], limits[1]) << beyond[i];
    EXPECT_TRUE(std::isnan(ends[6]));
  }
}

#if defined(__SSE2__)
// The four-lane form gives FastPow2's bits at every input of the range and beyond it.
TEST(FastPow2, FourLanesGiveTheBitsOfOneByOne) {
  std::vector<float> in = VDSP::testsupport::PowerOfTwoInputs(-125, 126);
  in.insert(in.end(), {126.5f, 1e9f, INFINITY, -125.5f, -1e9f, -INFINITY});
  const std::vector<float> lanes = FourAtATime(in);
  for (size_t i = 0; i < in.size(); ++i) {
    const float one = VDSP::FastPow2(in[i]);
    ASSERT_EQ(std::bit_cast<uint32_t>(lanes[i]), std::bit_cast<uint32_t>(one)) << in[i];
  }
}
#endif

TEST(FastSqrt, GivesTheReferenceFiguresExactly) {
  const Figure figures[] = {
      {0.0f, 0.0f}, {0.25f, 0.49865812f}, {0.5f, 0.7071066f}, {1.0f, 0.99731624f}};
  for (const Figure& f : figures) EXPECT_EQ(VDSP::FastSqrt(f.in), f.out) << f.in;
}

TEST(FastSqrt, StaysWithinThreeTenthsOfAPercentOfTheSquareRoot) {
  for (float r = 1e-6f; r <= 4.0f; r *= 1.1f) {
    EXPECT_NEAR(VDSP::FastSqrt(r) / std::sqrt(r), 1.0f, 0.003f) << r;
  }
}

TEST(FastRecip, GivesTheReferenceFiguresAndKeepsTheSign) {
  const Figure figures[] = {{1.0f, 0.9946397f}, {5.0f, 0.19999984f}, {-1.0f, -0.9946397f}};
  for (const Figure& f : figures) EXPECT_EQ(VDSP::FastRecip(f.in), f.out) << f.in;
  for (float g = 1e-3f; g <= 1e3f; g *= 1.1f) {
    EXPECT_NEAR(VDSP::FastRecip(g) * g, 1.0f, 0.006f) << g;
  }
}

}  // namespace
