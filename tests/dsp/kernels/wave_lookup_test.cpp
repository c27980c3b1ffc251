/*
 * Compares the sine, cosine and arcsine-shaped table lookups with double-precision formulas over
 * one turn, then checks that phases outside the turn read like their equivalents inside it. Phase
 * counts in turns and the shapes peak at 0.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/core/tables.h"
#include "dsp/kernels/table_sin.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The arcsine shape: asin(4 t(x)) / pi with t the triangle of peak 0.25.
double ArcShape(double x) {
  // Holds for x in [0, 1) and keeps 4t within asin's domain: x = 0.6 gives t = -0.1.
  const double t = x < 0.25 ? x : (x < 0.75 ? 0.5 - x : x - 1.0);
  return std::asin(4.0 * t) / kPi;
}

class WaveLookup : public ::testing::Test {
 protected:
  void SetUp() override { InitSharedTables(); }
};

TEST_F(WaveLookup, LookupsFollowTheirShapesOverATurn) {
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>(i) / 1000.0f;
    SCOPED_TRACE(x);
    EXPECT_NEAR(TableSin(x), 0.5 * std::sin(2.0 * kPi * x), 2e-6);
    EXPECT_NEAR(TableCos(x), 0.5 * std::cos(2.0 * kPi * x), 2e-6);
    // The arcsine shape has vertical flanks at its peaks; linear reading rounds them off.
    const double arcTolerance = std::fabs(std::fabs(ArcShape(x)) - 0.5) < 0.02 ? 0.02 : 2e-4;
    EXPECT_NEAR(TableArcSin(x), ArcShape(x), arcTolerance);
    // A quarter turn ahead, wrapped because ArcShape covers one turn: 0.9 becomes 0.15.
    EXPECT_NEAR(TableArcCos(x), ArcShape(std::fmod(x + 0.25, 1.0)), arcTolerance);
  }
}

TEST_F(WaveLookup, PhasesOutsideOneTurnStayInsideTheTables) {
  // Each pair is a phase and its equivalent. In float, -1e-9 + 1 rounds to 1, a full turn, hence
  // 0; 1e30 has no fraction.
  const float kCases[][2] = {
      {1.0f, 0.0f},     {-0.25f, 0.75f},   {2.25f, 0.25f},
      {-1e-9f, 0.0f},   {1e30f, 0.0f},     {-1e30f, 0.0f},
      {INFINITY, 0.0f}, {-INFINITY, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c[0]);
    EXPECT_FLOAT_EQ(TableSin(c[0]), TableSin(c[1]));
    EXPECT_FLOAT_EQ(TableCos(c[0]), TableCos(c[1]));
    EXPECT_FLOAT_EQ(TableArcSin(c[0]), TableArcSin(c[1]));
    EXPECT_FLOAT_EQ(TableArcCos(c[0]), TableArcCos(c[1]));
  }
}

}  // namespace
}  // namespace VDSP
