// The fast power of two and square root, bit for bit at their reference points.
#include "dsp/core/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Figure {
  float in;
  float out;
};

TEST(FastPow2, GivesTheReferenceFiguresExactly) {
  const Figure figures[] = {
      {0.0f, 1.0000001f}, {1.0f, 2.0000002f},  {-1.0f, 0.50000006f},
      {0.5f, 1.4140865f}, {10.0f, 1024.0001f},
  };
  for (const Figure& f : figures) EXPECT_EQ(VDSP::FastPow2(f.in), f.out) << f.in;
}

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
