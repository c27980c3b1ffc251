/*
 * Checks the shared lookup tables of diode and transistor-like limiting curves, both as raw
 * entries and as read through CurveLookup. A table holds 32 entries per volt around a centre entry
 * for 0 V, and the x32 tables hold the same curve multiplied by 32. General properties come first,
 * then the shape of particular curves, then the clamping and interpolation that reading relies on.
 */
#include "dsp/core/device_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VDSP::CurveLookup;
using VDSP::DeviceCurveTables;
using VDSP::kDeviceCurveCentre;
using VDSP::kDeviceCurveSize;
using VDSP::SharedDeviceCurves;

// The name is there so that a failure inside the shared loop tells which table broke; the table
// pointer only borrows from the shared set.
struct Named {
  const char* name;
  const float* table;
};

TEST(DeviceCurves, EveryTableIsZeroAtTheOriginAndFinite) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const Named tables[] = {{"diode clip", t.DiodeClipTable},
                          {"diode clip x32", t.DiodeClipTable32},
                          {"diode current", t.DiodeCurrentTable},
                          {"triple diode", t.TripleDiodeClipTable},
                          {"negative diode", t.NegativeDiodeClipTable},
                          {"pair A", t.PairCurveTableA},
                          {"pair A x32", t.PairCurveTableA32},
                          {"pair A unit", t.PairCurveUnitTableA},
                          {"pair B", t.PairCurveTableB},
                          {"pair B x32", t.PairCurveTableB32},
                          {"tanh 3.3", t.SoftClipTable}};
  for (const Named& n : tables) {
    EXPECT_EQ(n.table[kDeviceCurveCentre], 0.0f) << n.name;
    for (int i = 0; i < kDeviceCurveSize; ++i) ASSERT_TRUE(std::isfinite(n.table[i])) << n.name;
    // Every curve rises with its input.
    for (int i = 1; i < kDeviceCurveSize; ++i) {
      // Equal neighbours are allowed, because near the limits the rise between two entries can be
      // smaller than a float can show.
      ASSERT_GE(n.table[i], n.table[i - 1]) << n.name << " at " << i;
    }
  }
}

TEST(DeviceCurves, DiodeClipFollowsSmallInputsAndLimitsLargeOnesUnevenly) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const float small = CurveLookup(t.DiodeClipTable, 0.05f);
  EXPECT_NEAR(small, 0.05f, 0.002f);
  const float top = CurveLookup(t.DiodeClipTable, 30.0f);
  const float bottom = CurveLookup(t.DiodeClipTable, -30.0f);
  // The forward drop of the diodes: a few tenths after scaling, different on the two sides.
  EXPECT_GT(top, 0.5f);
  EXPECT_LT(top, 1.5f);
  EXPECT_LT(bottom, -0.5f);
  EXPECT_GT(bottom, -1.5f);
  // An odd curve would make the two limits cancel, so a sum away from zero shows that the sides
  // differ.
  EXPECT_GT(std::fabs(top + bottom), 0.005f);
  // Flat at the ends: a tenth of a volt of input more changes the output by far less.
  EXPECT_LT(CurveLookup(t.DiodeClipTable, 30.0f) - CurveLookup(t.DiodeClipTable, 20.0f), 0.05f);
  EXPECT_NEAR(t.DiodeClipTable32[1500], 32.0f * t.DiodeClipTable[1500],
              1e-3f * std::fabs(t.DiodeClipTable32[1500]));
  // Three diodes in series drop three times as much on the positive side; negative inputs pass.
  EXPECT_GT(CurveLookup(t.TripleDiodeClipTable, 30.0f), 2.5f * top);
  // These two curves limit one polarity each, so the other polarity must come through almost
  // unchanged.
  EXPECT_NEAR(CurveLookup(t.TripleDiodeClipTable, -3.0f), -3.0f, 0.01f);
  EXPECT_NEAR(CurveLookup(t.NegativeDiodeClipTable, 3.0f), 3.0f, 0.01f);
  EXPECT_GT(CurveLookup(t.NegativeDiodeClipTable, -30.0f), -1.5f);
}

TEST(DeviceCurves, PairsAreSkewedTanhCurves) {
  const DeviceCurveTables& t = SharedDeviceCurves();
  for (int i = 0; i < kDeviceCurveSize; i += 64) {
    // This turns an entry's index back into its input voltage: 64 entries above the centre is 2 V,
    // where the curve is 3.3 tanh(2 / 3.3), about 1.786.
    const float u = static_cast<float>(i - kDeviceCurveCentre) / 32.0f;
    EXPECT_NEAR(t.SoftClipTable[i], 3.3f * std::tanh(u / 3.3f), 1e-5f);
  }
  // Pair A is nearly odd, pair B (strengths 1.2593 and 0.7407) visibly not; both limit near
  // +-3.3 V.
  const float a = CurveLookup(t.PairCurveTableA, 2.0f) + CurveLookup(t.PairCurveTableA, -2.0f);
  const float b = CurveLookup(t.PairCurveTableB, 2.0f) + CurveLookup(t.PairCurveTableB, -2.0f);
  EXPECT_GT(std::fabs(a), 1e-4f);
  EXPECT_LT(std::fabs(a), 0.02f);
  EXPECT_GT(std::fabs(b), 0.1f);
  EXPECT_NEAR(CurveLookup(t.PairCurveTableA, 31.0f), 3.3f, 0.05f);
  EXPECT_NEAR(CurveLookup(t.PairCurveUnitTableA, 0.01f), 0.01f, 5e-4f);
  // Exact equality is fair here, since multiplying a float by 32, a power of two, changes only its
  // exponent.
  EXPECT_EQ(t.PairCurveTableB32[300], 32.0f * t.PairCurveTableB[300]);
}

TEST(DeviceCurves, ReadingClampsAndInterpolates) {
  const float* c = SharedDeviceCurves().SoftClipTable;
  // 1022 / 32 = 31.9375 V is the last input that still moves the reading; larger ones must return
  // the same bits. With 1e30 the limit has to act before any conversion to an index, as the scaled
  // value fits no integer.
  const float end = CurveLookup(c, 1022.0f / 32.0f);
  EXPECT_EQ(CurveLookup(c, 40.0f), end);
  EXPECT_EQ(CurveLookup(c, 1e30f), end);
  EXPECT_EQ(CurveLookup(c, -40.0f), CurveLookup(c, -1022.0f / 32.0f));
  EXPECT_TRUE(std::isfinite(CurveLookup(c, std::nanf(""))));
  // 1.5 / 32 V falls midway between the first and second entries above the centre, so linear
  // interpolation must give their mean.
  const float mid = CurveLookup(c, 1.5f / 32.0f);
  EXPECT_FLOAT_EQ(mid, 0.5f * (c[kDeviceCurveCentre + 1] + c[kDeviceCurveCentre + 2]));
}

}  // namespace
