#include "dsp/kernels/delay_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using VDSP::FeedbackFilter;

// The block form of the feedback filter follows the per-sample form over a long run, at the
// slowest and the fastest coefficients, and leaves the same state behind.
TEST(FeedbackFilter, BlockRunMatchesTheSampleRun) {
  const struct {
    float lowCut;
    float highCut;
  } cases[] = {{0.0f, 0.0f}, {0.2f, 0.8f}, {1.0f, 1.0f}, {0.7f, 0.1f}};
  for (const auto& c : cases) {
    FeedbackFilter single;
    single.SetCuts(c.lowCut, c.highCut);
    FeedbackFilter block = single;
    std::vector<float> x(3000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05f * static_cast<float>(i)) + 0.3f;
    std::vector<float> y(x.size());
    for (size_t first = 0; first < x.size(); first += 128) {
      const auto count = static_cast<int32_t>(std::min<size_t>(128, x.size() - first));
      block.RunBlock(x.data() + first, y.data() + first, count);
    }
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(y[i], single.Run(x[i]), 1e-5f) << c.lowCut << " " << c.highCut << " at " << i;
    }
    EXPECT_NEAR(block.lowState, single.lowState, 1e-5f);
    EXPECT_NEAR(block.highState, single.highState, 1e-5f);
  }
}

}  // namespace
