/*
 * Checks how two selectors turn a float control value into an item index; at positive infinity
 * SelectItem gives the last item, env::Select the first.
 */
#include "dsp/kernels/control_select.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/kernels/envelope.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SelectItem, ChoosesKFromAQuarterBelowToThreeQuartersAbove) {
  // Of 4 items, 1.7499 still gives 1 and 1.75 gives 2, while 9 stops at 3.
  const struct {
    float x;
    int32_t item;
  } cases[] = {{0.0f, 0}, {0.7499f, 0}, {0.75f, 1}, {1.7499f, 1}, {1.75f, 2}, {2.75f, 3},
               {3.0f, 3}, {9.0f, 3},    {-0.5f, 0}, {NAN, 0},     {kInf, 3},  {-kInf, 0}};
  for (const auto& c : cases) EXPECT_EQ(VDSP::SelectItem(c.x, 4), c.item) << c.x;
}

TEST(SelectItem, EnvelopeModeTakesAnyNonFiniteValueAsTheFirstItem) {
  EXPECT_EQ(VDSP::env::Select(kInf, 3), 0);
  EXPECT_EQ(VDSP::env::Select(-kInf, 3), 0);
  EXPECT_EQ(VDSP::env::Select(NAN, 3), 0);
  // A finite value still reaches the last item.
  EXPECT_EQ(VDSP::env::Select(1.9f, 3), 2);
}

}  // namespace
