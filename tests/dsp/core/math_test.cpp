/*
 * Checks that floor conversion to integers clamps out-of-range input, and that the denormal guard
 * acts only within its scope.
 */
#include "dsp/core/math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/fp_guard.h"

namespace {

TEST(FloorToInt, RoundsTowardMinusInfinityAndStaysInRange) {
  struct Case {
    double in;
    int32_t out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A plain cast of NaN, infinity or 1e30 to int32_t is undefined, so these rows pin 0 and the
  // limits.
  const Case cases[] = {{0.0, 0},
                        {0.999, 0},
                        {-0.001, -1},
                        {-1.0, -1},
                        {2.5, 2},
                        {-2.5, -3},
                        {std::nan(""), 0},
                        {inf, std::numeric_limits<int32_t>::max()},
                        {-inf, std::numeric_limits<int32_t>::min()},
                        {1e30, std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) EXPECT_EQ(VDSP::FloorToInt(c.in), c.out) << c.in;
  EXPECT_EQ(VDSP::FloorToInt(-0.25f), -1);
  EXPECT_EQ(VDSP::FloorToInt64(-1e300), std::numeric_limits<int64_t>::min());
}

TEST(ScopedDenormalGuard, FlushesInsideAndRestoresAfter) {
  // FLT_MIN is the smallest normal float, so half of it is subnormal; volatile keeps the
  // multiplication at run time, under the current floating-point mode.
  volatile float tiny = FLT_MIN;
  {
    platform::ScopedDenormalGuard guard;
    volatile float half = tiny * 0.5f;
    EXPECT_EQ(half, 0.0f);
  }
  volatile float half = tiny * 0.5f;
  EXPECT_GT(half, 0.0f);
}

}  // namespace
