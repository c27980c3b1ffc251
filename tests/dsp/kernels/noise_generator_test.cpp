#include "dsp/kernels/noise_generator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using VDSP::VNoiseGenerator;

TEST(NoiseGenerator, WhiteStepsFromSeedOne) {
  struct Step {
    uint32_t seed;
    float value;
  };
  const Step steps[] = {
      {1101463552u, -0.2435455322265625f},
      {282475249u, -0.434231162071228f},
      {680030165u, -0.3416682481765747f},
  };
  VNoiseGenerator noise(1);
  for (const Step& s : steps) {
    EXPECT_EQ(noise.NextWhite(), s.value);
    EXPECT_EQ(noise.GetSeed(), s.seed);
  }
}

TEST(NoiseGenerator, ZeroSeedIsAFixedPoint) {
  VNoiseGenerator noise(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(noise.NextWhite(), -0.5f);
  EXPECT_EQ(noise.GetSeed(), 0u);
}

TEST(NoiseGenerator, AnyStartingSeedStaysBelowTheModulus) {
  const uint32_t seeds[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 12345u};
  for (uint32_t seed : seeds) {
    VNoiseGenerator noise(seed);
    for (int i = 0; i < 4; ++i) {
      const float w = noise.NextWhite();
      EXPECT_LE(noise.GetSeed(), 0x7FFFFFFFu) << seed;
      EXPECT_GE(w, -0.5f);
      EXPECT_LT(w, 0.5f);
    }
  }
}

TEST(NoiseGenerator, PinkRowsFollowTheCounterBits) {
  // Each pink step replaces one row (the counter's lowest set bit): with the rows known, the
  // pink sum after each step is the sum of the rows. Row 0 changes on odd counts only.
  VNoiseGenerator noise(7);
  VNoiseGenerator draws(7);
  float rows[16] = {};
  for (uint32_t count = 1; count <= 64; ++count) {
    EXPECT_EQ(noise.GetCounter(), count);
    const float pink = noise.NextPink();
    const int row = std::countr_zero(count) % 16;
    float sum = 0.0f;
    for (int r = 0; r < 16; ++r) sum += r == row ? 0.0f : rows[r];
    // The same draws taken directly: accepted row value, then the extra white value.
    const float w = draws.NextWhiteBipolar();
    rows[row] = w;
    const float extra = draws.NextWhiteBipolar();
    EXPECT_NEAR(noise.GetPinkSum(), sum + w, 1e-5) << count;
    EXPECT_NEAR(pink, (extra + noise.GetPinkSum()) * 0.2f, 1e-6) << count;
  }
}

TEST(NoiseGenerator, PinkAndBrownStayBoundedAndCentred) {
  // Long runs from several seeds: every value within its range, the pink sum within [-2, 2],
  // the brown walk within [-4, 4] moving by less than 0.125 a step, and both centred on 0
  // rather than pinned to a limit.
  for (uint32_t seed : {1u, 99u, 123456789u}) {
    VNoiseGenerator noise(seed);
    double pinkMean = 0;
    double brownMean = 0;
    float previousBrown = 0.0f;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const float pink = noise.NextPink();
      ASSERT_GE(pink, -0.5f);
      ASSERT_LT(pink, 0.5f);
      ASSERT_LE(std::fabs(noise.GetPinkSum()), 2.0f);
      const float brown = noise.NextBrown();
      ASSERT_LE(std::fabs(brown), 1.0f);
      ASSERT_LT(std::fabs(brown - previousBrown), 0.125f);
      previousBrown = brown;
      pinkMean += pink;
      brownMean += brown;
    }
    EXPECT_LT(std::fabs(pinkMean / n), 0.05) << seed;
    EXPECT_LT(std::fabs(brownMean / n), 0.5) << seed;
  }
}

TEST(NoiseGenerator, FirstBrownValueIsSmall) {
  for (uint32_t seed : {1u, 2u, 0x7FFFFFFEu}) {
    VNoiseGenerator noise(seed);
    const float brown = noise.NextBrown();
    EXPECT_GE(brown, -0.125f);
    EXPECT_LT(brown, 0.125f);
  }
}

TEST(NoiseGenerator, ClockSeedsDiffer) {
  VNoiseGenerator a;
  VNoiseGenerator b;
  EXPECT_NE(a.GetSeed(), b.GetSeed());
}

}  // namespace
