// Breakpoint curves rendered into tables, mixed point by point, and the cubic table read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/modules/env/curve_table.h"
#include "dsp/modules/env/env_common.h"

namespace VDSP {
namespace {

class CurveTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitSharedTables(); }
};

// The default waveform curve: a rise to 1 over two time units, then a step back to 0.
void MakeRamp(VEnvCommon& curve) {
  curve.AddPoint(1.0f, 0.0f, 0.0f, 2.0f);
  curve.AddPoint(0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(CurveTableTest, EmptyCurveRendersNothingAndEmptyTableSucceeds) {
  VEnvCommon empty;
  std::vector<float> table(8, 7.0f);
  EXPECT_FALSE(empty.RenderTable(table.data(), 8));
  for (float v : table) EXPECT_EQ(v, 7.0f);

  VEnvCommon ramp;
  MakeRamp(ramp);
  VFoundation::VArray1<float> none;
  EXPECT_TRUE(ramp.RenderTable(none));
  EXPECT_TRUE(ramp.RenderTable(table.data(), 0));
  EXPECT_EQ(table[0], 7.0f);
}

TEST_F(CurveTableTest, DefaultCurveIsAnAlmostStraightRise) {
  VEnvCommon ramp;
  MakeRamp(ramp);
  VFoundation::VArray1<float> table(1024);
  ASSERT_TRUE(ramp.RenderTable(table));
  for (int32_t i = 0; i < 1024; ++i) {
    ASSERT_NEAR(table.GetData()[i], i / 1024.0f, 3e-3f) << i;
    if (i > 0) {
      ASSERT_GE(table.GetData()[i], table.GetData()[i - 1]) << i;
    }
  }
}

TEST_F(CurveTableTest, StepCurvesHoldOrJumpAndBoundariesCostOneSample) {
  struct Case {
    float curve;
    float expectSecondHalf;  // value inside the rise segment 0 -> 1
  };
  // Point 0: back to 0 over 1; point 1: to 1 over 1 with the case's curve.
  for (const Case c : {Case{-1.0f, 0.0f}, Case{1.0f, 1.0f}}) {
    VEnvCommon curve;
    curve.AddPoint(0.0f, 0.0f, 0.0f, 1.0f);
    curve.AddPoint(1.0f, c.curve, 0.0f, 1.0f);
    std::vector<float> table(16);
    ASSERT_TRUE(curve.RenderTable(table.data(), 16));
    // Element 8 crosses into the second segment: it holds the end level of the first (0).
    EXPECT_NEAR(table[8], 0.0f, 1e-6f);
    for (int32_t i = 9; i < 16; ++i) EXPECT_EQ(table[i], c.expectSecondHalf) << i;
  }
}

TEST_F(CurveTableTest, ZeroDurationSegmentGivesItsMidValue) {
  // A single point of no duration: its own segment from itself, read at 0.5.
  VEnvCommon curve;
  curve.AddPoint(0.25f, 0.0f, 0.0f, 0.0f);
  float value = -1.0f;
  ASSERT_TRUE(curve.RenderTable(&value, 1));
  EXPECT_NEAR(value, 0.25f, 1e-6f);
  // Two points: the second holds 0.5 after a rise from 0; its value at 0.5 is the middle.
  VEnvCommon two;
  two.AddPoint(0.0f, 0.0f, 0.0f, 0.0f);
  two.AddPoint(1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(two.EvaluateSegment(0, 1, 0.5f), 0.5f, 1e-3f);
}

TEST_F(CurveTableTest, SegmentOutsideTheCurveIsZero) {
  VEnvCommon ramp;
  MakeRamp(ramp);
  EXPECT_EQ(ramp.EvaluateSegment(0, 2, 0.5f), 0.0f);
  EXPECT_EQ(ramp.EvaluateSegment(-1, 0, 0.5f), 0.0f);
  EXPECT_NEAR(ramp.EvaluateSegment(1, 0, 1.0f), 1.0f, 1e-6f);
}

TEST_F(CurveTableTest, InterpolateMixesPointsAndCopesWithAShorterCurve) {
  VEnvCommon a;
  a.AddPoint(1.0f, 0.0f, 0.0f, 1.0f);
  a.AddPoint(0.0f, 0.5f, 0.0f, 1.0f);
  a.AddPoint(0.5f, 0.0f, 0.0f, 2.0f);
  VEnvCommon b;
  b.AddPoint(0.0f, 0.0f, 0.0f, 3.0f);
  VEnvCommon mixed;
  mixed.Interpolate(a, b, 0.5f);
  ASSERT_EQ(mixed.GetPointCount(), 3);
  // b's only point stands in for its missing second and third points.
  EXPECT_FLOAT_EQ(mixed.GetPoint(0)->m_level, 0.5f);
  EXPECT_FLOAT_EQ(mixed.GetPoint(1)->m_curve, 0.25f);
  EXPECT_FLOAT_EQ(mixed.GetPoint(2)->m_level, 0.25f);
  EXPECT_FLOAT_EQ(mixed.GetPoint(2)->m_duration, 2.5f);
  EXPECT_FLOAT_EQ(mixed.GetPoint(2)->m_startTime, 4.0f);
  EXPECT_FLOAT_EQ(mixed.GetTotalTime(), 6.5f);

  // An empty b leaves a's points.
  VEnvCommon empty;
  mixed.Interpolate(a, empty, 0.75f);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mixed.GetPoint(i)->m_level, a.GetPoint(i)->m_level);
    EXPECT_EQ(mixed.GetPoint(i)->m_duration, a.GetPoint(i)->m_duration);
  }
}

TEST_F(CurveTableTest, CubicReadHitsElementsAndReproducesALine) {
  // Stride 2: the odd elements belong to another table and must never be read.
  std::vector<float> data(24);
  for (int32_t i = 0; i < 12; ++i) {
    data[2 * i] = 3.0f * static_cast<float>(i) - 5.0f;
    data[2 * i + 1] = 1e9f;
  }
  const float* d = data.data();
  for (int32_t i = 1; i < 9; ++i) {
    EXPECT_EQ(ReadTableCubicStrided(d, 2, static_cast<float>(i)), d[2 * i]) << i;
  }
  for (float x = 1.0f; x < 9.0f; x += 0.125f) {
    EXPECT_NEAR(ReadTableCubicStrided(d, 2, x), 3.0f * x - 5.0f, 1e-4f) << x;
  }
}

}  // namespace
}  // namespace VDSP
