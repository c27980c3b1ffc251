// The polynomial soft clipper and the tanh-table clipper with its DC blocker.
#include "dsp/core/soft_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VDSP {
namespace {

TEST(PolySoftClip, GivesTheReferenceFiguresAndStaysWithinOne) {
  struct Figure {
    float in;
    float out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Figure figures[] = {{0.5f, 0.47265625f}, {1.0f, 0.8125f}, {1.5f, 0.97265625f},
                            {2.0f, 1.0f},        {10.0f, 1.0f},   {-0.5f, -0.47265625f},
                            {-2.0f, -1.0f},      {1e30f, 1.0f},   {inf, 1.0f},
                            {-inf, -1.0f},       {0.0f, 0.0f}};
  for (const Figure& f : figures) EXPECT_EQ(PolySoftClip(f.in), f.out) << f.in;
  EXPECT_TRUE(std::isfinite(PolySoftClip(std::nanf(""))));
}

TEST(SoftClipDCBlock, CoefficientIsTheTenHertzOnePole) {
  EXPECT_NEAR(SoftClipDCCoefficient(1.0f / 44100.0f), 0.0014237f, 1e-7f);
}

TEST(SoftClipDCBlock, ClipsAtAboutThreePointThreeThenRemovesTheConstant) {
  const float* curve = SharedDeviceCurves().SoftClipTable;
  const float c = SoftClipDCCoefficient(1.0f / 44100.0f);
  // 40 and 1000 both lie beyond the table's end: the same clipped value, about 3.3.
  float a = 0.0f;
  float b = 0.0f;
  const float first40 = SoftClipDCBlock(curve, 40.0f, c, a);
  EXPECT_EQ(first40, SoftClipDCBlock(curve, 1000.0f, c, b));
  EXPECT_NEAR(first40, 3.3f, 1e-4f);
  // Odd: v and -v give opposite outputs from a zero state; 0 stays 0.
  float n = 0.0f;
  EXPECT_EQ(SoftClipDCBlock(curve, -40.0f, c, n), -first40);
  float z = 0.0f;
  EXPECT_EQ(SoftClipDCBlock(curve, 0.0f, c, z), 0.0f);
  EXPECT_EQ(z, 0.0f);
  // A constant: first about 3.3 tanh(c / 3.3), then a decay with the 10 Hz time constant.
  float s = 0.0f;
  const float first = SoftClipDCBlock(curve, 1.0f, c, s);
  EXPECT_NEAR(first, 3.3f * std::tanh(1.0f / 3.3f), 1e-4f);
  float out = first;
  const int samples = static_cast<int>(44100.0f / (2.0f * 3.14159265f * 10.0f));  // one tau
  for (int i = 1; i <= samples; ++i) out = SoftClipDCBlock(curve, 1.0f, c, s);
  EXPECT_NEAR(out / first, std::exp(-1.0f), 0.01f);
}

}  // namespace
}  // namespace VDSP
