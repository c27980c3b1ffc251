/*
 * Tests a ring of samples whose size is a power of two, so that an index wraps by masking, even a
 * negative one. The tests start with sizing and clearing, go on to single cubic reads, and end
 * with runs of reads and writes. The run tests take the one-sample operations as their reference,
 * so a fault in those shows up in the earlier tests first.
 */
#include "dsp/core/buffer_pow2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using VDSP::VBufferPow2;

TEST(BufferPow2, SizeIsTheSmallestPowerOfTwoThatHoldsTheLength) {
  // For example, 5 rounds up to 8 with mask 7, and 131073 is one past 2^17 and so needs 2^18. Zero
  // and negative lengths give one sample with mask 0, down to INT32_MIN, where subtracting 1
  // before rounding would overflow.
  const struct {
    int32_t length;
    int32_t size;
  } cases[] = {{0, 1}, {1, 1},       {-5, 1},         {2, 2},           {3, 4},        {4, 4},
               {5, 8}, {2000, 2048}, {88200, 131072}, {131073, 262144}, {INT32_MIN, 1}};
  for (const auto& c : cases) {
    VBufferPow2 line;
    line.SetSize(c.length);
    EXPECT_EQ(line.Size(), c.size) << c.length;
    EXPECT_EQ(line.Mask(), c.size - 1) << c.length;
    for (int32_t i = 0; i < line.Size(); ++i) ASSERT_EQ(line[i], 0.0f) << c.length;
  }
}

TEST(BufferPow2, TheSameSizeKeepsTheSamplesAnotherSizeClearsThem) {
  VBufferPow2 line;
  line.SetSize(5);
  for (int32_t i = 0; i < 8; ++i) line[i] = static_cast<float>(i + 1);
  line.SetSize(7);  // still 8
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(line[i], static_cast<float>(i + 1));
  line.SetSize(9);
  ASSERT_EQ(line.Size(), 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(line[i], 0.0f);
}

// A cleared resize leaves every sample 0, whether the line keeps its size or gets another.
TEST(BufferPow2, ClearedResizeLeavesSilenceAtTheSameAndAnotherSize) {
  VBufferPow2 line;
  // The sizes become 8, 8, 16 and 4: the same size once, then a larger and a smaller one. Filling
  // with ones first makes any sample left uncleared visible.
  for (const int32_t length : {5, 7, 9, 3}) {
    for (int32_t i = 0; i < line.Size(); ++i) line[i] = 1.0f;
    line.SetSizeCleared(length);
    for (int32_t i = 0; i < line.Size(); ++i) EXPECT_EQ(line[i], 0.0f) << length;
  }
}

TEST(BufferPow2, IndicesWrapAndAnUnsizedLineHoldsOneSample) {
  VBufferPow2 unsized;
  // With one sample the mask is 0, so every index and every position lands on that sample.
  unsized[12345] = 3.0f;
  EXPECT_EQ(unsized[-7], 3.0f);
  EXPECT_EQ(unsized.ReadCubic(17.5), 3.0f);
  VBufferPow2 line;
  line.SetSize(8);
  // With mask 7, both -1 and 15 come out as 7.
  line[-1] = 4.0f;
  EXPECT_EQ(line[7], 4.0f);
  EXPECT_EQ(line[15], 4.0f);
}

TEST(BufferPow2, CubicReadIsExactAtWholePositionsAndWraps) {
  VBufferPow2 line;
  line.SetSize(16);
  for (int32_t i = 0; i < 16; ++i) line[i] = std::sin(0.7f * static_cast<float>(i)) + 0.1f * i;
  for (int32_t i = -20; i < 40; ++i) {
    EXPECT_EQ(line.ReadCubic(i), line[i]) << i;
  }
  EXPECT_EQ(line.ReadCubic(-1.0), line[15]);  // the last sample of the ring
  EXPECT_FLOAT_EQ(line.ReadCubic(3.25), line.ReadCubic(3.25 + 16.0));
}

TEST(BufferPow2, CubicReadReproducesPolynomialsUpToTheThirdDegree) {
  VBufferPow2 line;
  line.SetSize(64);
  for (int32_t k = 0; k < 64; ++k) line[k] = static_cast<float>(k);
  // The range keeps the four points around p inside 0 to 63. Nearer the ends they would wrap
  // across the jump from 63 back to 0, where the ring no longer follows the polynomial.
  for (double p = 1.0; p < 61.0; p += 0.37) EXPECT_NEAR(line.ReadCubic(p), p, 2e-5 * p) << p;
  auto cubic = [](double x) { return 0.01 * x * x * x - 0.2 * x * x + x - 3.0; };
  for (int32_t k = 0; k < 64; ++k) line[k] = static_cast<float>(cubic(k));
  for (double p = 1.0; p < 61.0; p += 0.37) EXPECT_NEAR(line.ReadCubic(p), cubic(p), 1e-3) << p;
}

TEST(BufferPow2, ReadBehindUsesOnlyWrittenSamples) {
  VBufferPow2 line;
  line.SetSize(32);
  // The ring's oldest samples (past the newest one) are huge: no read below may see them.
  for (int32_t k = 0; k < 32; ++k) line[k] = 1e6f;
  const int32_t newest = 20;
  for (int32_t k = 0; k <= newest; ++k) line[k] = static_cast<float>(k);  // a ramp
  EXPECT_EQ(line.ReadBehind(newest, 0.0f), 20.0f);
  // A negative delay and NaN both count as no delay and give the newest sample.
  EXPECT_EQ(line.ReadBehind(newest, -3.0f), 20.0f);
  EXPECT_EQ(line.ReadBehind(newest, std::nanf("")), 20.0f);
  EXPECT_EQ(line.ReadBehind(newest, 1.0f), 19.0f);
  // At delay 0.25 the position is 19.75, and four points centred there would be 18 to 21, with 21
  // still holding 1e6. Below one sample the read must therefore use points no later than 20, which
  // costs nothing on a ramp.
  for (const float delay : {0.01f, 0.25f, 0.5f, 0.99f, 1.5f, 1.99f, 2.5f, 7.75f}) {
    EXPECT_NEAR(line.ReadBehind(newest, delay), newest - delay, 1e-4f) << delay;
  }
  // Continuous where the four points move back (delays just below and above 1).
  EXPECT_NEAR(line.ReadBehind(newest, 0.9999f), line.ReadBehind(newest, 1.0001f), 1e-3f);
}

}  // namespace

namespace {

// A run read with one delay gives, frame by frame, what single reads give: across the ring's
// end, for whole delays, fractions, delays below one sample and none at all.
TEST(BufferPow2, RunReadMatchesSingleReads) {
  VBufferPow2 line;
  line.SetSize(64);
  for (int32_t k = 0; k < 64; ++k) line[k] = std::sin(0.37f * static_cast<float>(k)) + 0.01f * k;
  const float delays[] = {0.0f, -2.0f, std::nanf(""), 0.3f, 1.0f, 1.75f, 5.5f, 17.0f, 40.125f};
  for (const float delay : delays) {
    // A run of 40 frames starting at 30 or 58 passes the end of the 64 samples on the way, 100
    // starts beyond it, and 0 with a long delay reaches back across it.
    for (const int32_t newest : {0, 3, 30, 58, 63, 100}) {
      float run[40];
      line.ReadBehindRun(newest, delay, run, 40);
      for (int32_t j = 0; j < 40; ++j) {
        const float single = line.ReadBehind(newest + j, delay);
        EXPECT_NEAR(run[j], single, 1e-6f * std::max(1.0f, std::fabs(single)))
            << "delay " << delay << " newest " << newest << " frame " << j;
      }
    }
  }
  // A ring too short for four samples in order still reads through its mask.
  VBufferPow2 tiny;
  tiny.SetSize(2);
  tiny[0] = 1.0f;
  tiny[1] = -1.0f;
  float run[5];
  tiny.ReadBehindRun(1, 0.5f, run, 5);
  for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(run[j], tiny.ReadBehind(1 + j, 0.5f), 1e-6f) << j;
}

TEST(BufferPow2, RunWriteWrapsAndKeepsTheLastSamplesOfALongRun) {
  // With size 16, a run of 6 from 13 fills 13, 14, 15, 0, 1 and 2. With size 8, a run of 20 from 5
  // covers indices 5 to 24, so only the last eight values, 13 to 20, remain, with 20 at position
  // 0.
  const struct {
    int32_t size;
    int32_t first;
    int32_t count;
  } cases[] = {{16, 3, 5}, {16, 13, 6}, {16, -2, 4}, {8, 5, 20}, {0, 7, 3}};
  for (const auto& c : cases) {
    VBufferPow2 line;
    line.SetSize(c.size);
    VBufferPow2 expected;
    expected.SetSize(c.size);
    std::vector<float> run(static_cast<size_t>(c.count));
    for (int32_t j = 0; j < c.count; ++j) {
      run[static_cast<size_t>(j)] = static_cast<float>(j + 1);
      // Writing one sample at a time in order lets later values replace earlier ones, which is the
      // result WriteRun must match.
      expected[c.first + j] = static_cast<float>(j + 1);
    }
    line.WriteRun(c.first, run.data(), c.count);
    for (int32_t i = 0; i < std::max(line.Size(), 1); ++i) {
      EXPECT_EQ(line[i], expected[i]) << "size " << c.size << " first " << c.first << " at " << i;
    }
  }
}

}  // namespace
