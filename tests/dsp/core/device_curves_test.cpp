#include "dsp/core/device_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VDSP::CurveLookup;
using VDSP::DeviceCurveTables;
using VDSP::kDeviceCurveCentre;
using VDSP::kDeviceCurveSize;
using VDSP::SharedDeviceCurves;

struct Named {
  const char* name;
  const float* table;
};

TEST(DeviceCurves, EveryTableIsZeroAtTheOriginAndFinite) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const Named tables[] = {{"diode clip", t.diodeClip},
                          {"diode clip x32", t.diodeClip32},
                          {"diode current", t.diodeCurrent},
                          {"triple diode", t.tripleDiode},
                          {"negative diode", t.negativeDiode},
                          {"pair A", t.pairA},
                          {"pair A x32", t.pairA32},
                          {"pair A unit", t.pairAUnit},
                          {"pair B", t.pairB},
                          {"pair B x32", t.pairB32},
                          {"tanh 3.3", t.tanh33}};
  for (const Named& n : tables) {
    EXPECT_EQ(n.table[kDeviceCurveCentre], 0.0f) << n.name;
    for (int i = 0; i < kDeviceCurveSize; ++i) ASSERT_TRUE(std::isfinite(n.table[i])) << n.name;
    // Every curve rises with its input.
    for (int i = 1; i < kDeviceCurveSize; ++i) {
      ASSERT_GE(n.table[i], n.table[i - 1]) << n.name << " at " << i;
    }
  }
}

TEST(DeviceCurves, DiodeClipFollowsSmallInputsAndLimitsLargeOnesUnevenly) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const float small = CurveLookup(t.diodeClip, 0.05f);
  EXPECT_NEAR(small, 0.05f, 0.002f);
  const float top = CurveLookup(t.diodeClip, 30.0f);
  const float bottom = CurveLookup(t.diodeClip, -30.0f);
  // The forward drop of the diodes: a few tenths after scaling, different on the two sides.
  EXPECT_GT(top, 0.5f);
  EXPECT_LT(top, 1.5f);
  EXPECT_LT(bottom, -0.5f);
  EXPECT_GT(bottom, -1.5f);
  EXPECT_GT(std::fabs(top + bottom), 0.005f);
  // Flat at the ends: a tenth of a volt of input more changes the output by far less.
  EXPECT_LT(CurveLookup(t.diodeClip, 30.0f) - CurveLookup(t.diodeClip, 20.0f), 0.05f);
  EXPECT_NEAR(t.diodeClip32[1500], 32.0f * t.diodeClip[1500],
              1e-3f * std::fabs(t.diodeClip32[1500]));
  // Three diodes in series drop three times as much on the positive side; negative inputs pass.
  EXPECT_GT(CurveLookup(t.tripleDiode, 30.0f), 2.5f * top);
  EXPECT_NEAR(CurveLookup(t.tripleDiode, -3.0f), -3.0f, 0.01f);
  EXPECT_NEAR(CurveLookup(t.negativeDiode, 3.0f), 3.0f, 0.01f);
  EXPECT_GT(CurveLookup(t.negativeDiode, -30.0f), -1.5f);
}

TEST(DeviceCurves, PairsAreSkewedTanhCurves) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  for (int i = 0; i < kDeviceCurveSize; i += 64) {
    const float u = static_cast<float>(i - kDeviceCurveCentre) / 32.0f;
    EXPECT_NEAR(t.tanh33[i], 3.3f * std::tanh(u / 3.3f), 1e-5f);
  }
  // Pair A is nearly odd, pair B (strengths 1.2593 and 0.7407) visibly not; both limit near
  // +-3.3 V.
  const float a = CurveLookup(t.pairA, 2.0f) + CurveLookup(t.pairA, -2.0f);
  const float b = CurveLookup(t.pairB, 2.0f) + CurveLookup(t.pairB, -2.0f);
  EXPECT_GT(std::fabs(a), 1e-4f);
  EXPECT_LT(std::fabs(a), 0.02f);
  EXPECT_GT(std::fabs(b), 0.1f);
  EXPECT_NEAR(CurveLookup(t.pairA, 31.0f), 3.3f, 0.05f);
  EXPECT_NEAR(CurveLookup(t.pairAUnit, 0.01f), 0.01f, 5e-4f);
  EXPECT_EQ(t.pairB32[300], 32.0f * t.pairB[300]);
}

TEST(DeviceCurves, ReadingClampsAndInterpolates) {
  const float* c = SharedDeviceCurves().tanh33;
  const float end = CurveLookup(c, 1022.0f / 32.0f);
  EXPECT_EQ(CurveLookup(c, 40.0f), end);
  EXPECT_EQ(CurveLookup(c, 1e30f), end);
  EXPECT_EQ(CurveLookup(c, -40.0f), CurveLookup(c, -1022.0f / 32.0f));
  EXPECT_TRUE(std::isfinite(CurveLookup(c, std::nanf(""))));
  const float mid = CurveLookup(c, 1.5f / 32.0f);
  EXPECT_FLOAT_EQ(mid, 0.5f * (c[kDeviceCurveCentre + 1] + c[kDeviceCurveCentre + 2]));
}

}  // namespace
