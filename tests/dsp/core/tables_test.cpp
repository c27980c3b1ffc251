#include "dsp/core/tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/fast_math.h"

namespace {

class SharedTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VDSP::InitSharedTables(); }
};

TEST_F(SharedTables, StepTableRisesFromZeroToOneAroundItsCentre) {
  using VDSP::BlepStepTable;
  EXPECT_NEAR(BlepStepTable[0], -8.9e-8, 2e-8);
  EXPECT_NEAR(BlepStepTable[63], 0.4834, 1e-4);
  EXPECT_NEAR(BlepStepTable[64], 0.5166, 1e-4);
  // The kernel is symmetric, so the step is point-symmetric about its centre.
  EXPECT_NEAR(BlepStepTable[63] + BlepStepTable[64], 1.0, 1e-5);
  // The step has settled at 1 (to a float rounding step) from entry 128 on, and is exactly 1
  // at the end.
  for (int i = 128; i < VDSP::kBlepTableSize; ++i) EXPECT_NEAR(BlepStepTable[i], 1.0, 2.5e-7) << i;
  EXPECT_EQ(BlepStepTable[135], 1.0f);
}

TEST_F(SharedTables, RampTableIsTheScaledRunningSumOfTheStep) {
  using VDSP::BandLimitedRampTable;
  EXPECT_EQ(BandLimitedRampTable[135], 4.4921818f);
  EXPECT_NEAR(BandLimitedRampTable[111], 2.995, 1e-3);
  EXPECT_NEAR(BandLimitedRampTable[127], 3.993, 1e-3);
  // Far from the centre the ramp climbs a sixteenth per entry.
  EXPECT_NEAR(BandLimitedRampTable[134] - BandLimitedRampTable[133], 0.0625, 1e-3);
}

TEST_F(SharedTables, ResidualRowsMatchTheStepAroundTheDiscontinuity) {
  struct Row {
    int row;
    float taps[8];
  };
  const Row rows[] = {
      {0, {-0.00025f, -0.0026f, 0.0774f, 0.4834f, -0.0918f, 0.0023f, 0.0003f, 0.0f}},
      {16, {0.0f, -0.00025f, -0.0026f, 0.0774f, -0.5166f, -0.0918f, 0.0023f, 0.0003f}},
  };
  for (const Row& r : rows) {
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(VDSP::BlepStepResidualTable[r.row][j], r.taps[j], 1e-4)
          << "row " << r.row << " tap " << j;
    }
  }
  EXPECT_EQ(VDSP::BlepRampResidualTable[7][7], 0.0f);
  // The ramp residual dies away after the corner: the last tap of every row is small.
  for (int k = 0; k < VDSP::kBlepResidualRows; ++k) {
    EXPECT_LT(std::fabs(VDSP::BlepRampResidualTable[k][7]), 0.01f) << k;
  }
}

TEST_F(SharedTables, PeriodicTablesAtKnownPhases) {
  struct Case {
    int index;
    float sine;
    float arcSine;
    float triangle;
  };
  const Case cases[] = {
      {512, -0.5f, -0.5f, -0.5f},         // phase -0.25
      {1024, 0.0f, 0.0f, 0.0f},           // phase 0
      {1280, 0.35355f, 0.16667f, 0.25f},  // phase 1/8
      {1536, 0.5f, 0.5f, 0.5f},           // phase 1/4
      {2048, 0.0f, 0.0f, 0.0f},           // phase 1/2
      {6144, 0.0f, 0.0f, 0.0f},           // phase 2.5
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(VDSP::SineTable[c.index], c.sine, 1e-5) << c.index;
    EXPECT_NEAR(VDSP::ArcSineTable[c.index], c.arcSine, 1e-5) << c.index;
    EXPECT_NEAR(VDSP::TriangleTable[c.index], c.triangle, 1e-6) << c.index;
  }
  EXPECT_EQ(VDSP::SineTable[1536], 0.5f);
  EXPECT_EQ(VDSP::TriangleTable[1280], 0.25f);
  // Every table repeats each turn.
  for (int k = 0; k + 2048 < VDSP::kWaveTableSize; k += 97) {
    EXPECT_NEAR(VDSP::SineTable[k], VDSP::SineTable[k + 2048], 1e-6) << k;
    EXPECT_EQ(VDSP::TriangleTable[k], VDSP::TriangleTable[k + 2048]) << k;
  }
}

// This suite builds nothing first. Run by ctest it has a process of its own, so it sees the
// tables as a module used on its own does: as the library's load left them.
template <size_t N>
bool AllNaN(const float (&table)[N]) {
  for (const float v : table) {
    if (!std::isnan(v)) return false;
  }
  return true;
}

template <size_t N>
bool AllFinite(const float (&table)[N]) {
  for (const float v : table) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TEST(SharedTablesBeforeTheirBuild, ReadNaNUntilBuiltWhereChecksAreOn) {
  using namespace VDSP;
  const float quarterTurn = SineTable[kWaveTableZeroPhase + kWaveTableEntriesPerTurn / 4];
  if (quarterTurn > 0.4f) GTEST_SKIP() << "an earlier suite of this process built the tables";
#ifdef NDEBUG
  EXPECT_EQ(quarterTurn, 0.0f);
#else
  // All zero (never filled) would be the quiet fault: every band-limited edge a whole step.
  EXPECT_TRUE(AllNaN(BlepStepTable));
  EXPECT_TRUE(AllNaN(BandLimitedRampTable));
  for (int32_t row = 0; row < kBlepResidualRows; ++row) {
    EXPECT_TRUE(AllNaN(BlepStepResidualTable[row])) << row;
    EXPECT_TRUE(AllNaN(BlepRampResidualTable[row])) << row;
  }
  EXPECT_TRUE(AllNaN(SineTable));
  EXPECT_TRUE(AllNaN(ArcSineTable));
  EXPECT_TRUE(AllNaN(TriangleTable));
#endif
  InitSharedTables();
  EXPECT_TRUE(AllFinite(BlepStepTable));
  EXPECT_TRUE(AllFinite(BandLimitedRampTable));
  for (int32_t row = 0; row < kBlepResidualRows; ++row) {
    EXPECT_TRUE(AllFinite(BlepStepResidualTable[row])) << row;
    EXPECT_TRUE(AllFinite(BlepRampResidualTable[row])) << row;
  }
  EXPECT_TRUE(AllFinite(SineTable));
  EXPECT_TRUE(AllFinite(ArcSineTable));
  EXPECT_TRUE(AllFinite(TriangleTable));
  EXPECT_FLOAT_EQ(SineTable[kWaveTableZeroPhase + kWaveTableEntriesPerTurn / 4], 0.5f);
}

TEST(FastPow2, FollowsThePowerOfTwoClosely) {
  // The fraction runs over [0, 1); the cubic stays within 0.26 cent (1.502e-4), the quadratic
  // within 0.34 %.
  for (float x = -20.0f; x <= 20.0f; x += 0.0137f) {
    const double exact = std::exp2(static_cast<double>(x));
    EXPECT_NEAR(VDSP::FastPow2(x) / exact, 1.0, 1.502e-4) << x;
    EXPECT_NEAR(VDSP::FastExp2Quadratic(x) / exact, 1.0, 3.42e-3) << x;
  }
  // Known values: the cubic at f = 0.5 of two exponents, and just below 0.5 the same cubic.
  EXPECT_NEAR(VDSP::FastPow2(0.5f), 1.41408645, 1e-6);
  EXPECT_NEAR(VDSP::FastPow2(-0.5f), 1.41408645 / 2, 1e-6);
  EXPECT_NEAR(VDSP::FastPow2(0.4999f), 1.4139884, 1e-6);
  const float whole[][2] = {{0.0f, 1.0f}, {1.0f, 2.0f}, {-1.0f, 0.5f}, {10.0f, 1024.0f}};
  for (const auto& c : whole) EXPECT_NEAR(VDSP::FastPow2(c[0]), c[1], c[1] * 2e-7) << c[0];
}

TEST(FastPow2, ExtremeInputsSaturateInsteadOfWrapping) {
  const float inf = INFINITY;
  EXPECT_TRUE(std::isfinite(VDSP::FastPow2(1e9f)));
  EXPECT_GT(VDSP::FastPow2(1e9f), 1e37f);
  EXPECT_TRUE(std::isfinite(VDSP::FastPow2(inf)));
  const float tiny = VDSP::FastPow2(-inf);
  EXPECT_GT(tiny, 0.0f);
  EXPECT_LT(tiny, 1e-36f);
  EXPECT_TRUE(std::isnan(VDSP::FastPow2(NAN)));
}

}  // namespace
