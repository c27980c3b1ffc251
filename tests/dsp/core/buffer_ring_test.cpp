#include "dsp/core/buffer_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/buffer_pow2.h"

namespace {

using VDSP::VBufferPow2;
using VDSP::VBufferRing;

// The plain reference of a position: index modulo length, 0 .. length - 1.
int32_t Modulo(int64_t index, int32_t length) {
  const int64_t r = index % length;
  return static_cast<int32_t>(r < 0 ? r + length : r);
}

TEST(BufferRing, SizeIsTheLengthAskedForAndNewStorageIsSilent) {
  const struct {
    int32_t length, channels;
    int32_t size, width;
  } cases[] = {{0, 1, 1, 1},       {-5, 0, 1, 1},      {1, 1, 1, 1},         {5, 1, 5, 1},
               {4749, 8, 4749, 8}, {1746, 4, 1746, 4}, {88330, 1, 88330, 1}, {INT32_MIN, 3, 1, 3}};
  for (const auto& c : cases) {
    VBufferRing line;
    line.SetSize(c.length, c.channels);
    EXPECT_EQ(line.Size(), c.size) << c.length;
    EXPECT_EQ(line.Channels(), c.width) << c.length;
    const size_t samples = static_cast<size_t>(c.size) * static_cast<size_t>(c.width);
    // An unprepared shape (one frame of one sample) keeps the line's own sample.
    EXPECT_EQ(line.Bytes(), samples == 1 ? 0 : samples * sizeof(float)) << c.length;
    EXPECT_TRUE(std::all_of(line.Data(), line.Data() + samples, [](float x) { return x == 0.0f; }))
        << c.length;
  }
}

TEST(BufferRing, TheSameShapeKeepsTheSamplesAnotherShapeOrAClearedResizeSilencesThem) {
  VBufferRing line;
  line.SetSize(5, 2);
  for (int32_t i = 0; i < 10; ++i) line.Data()[i] = static_cast<float>(i + 1);
  line.SetSize(5, 2);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(line.Data()[i], static_cast<float>(i + 1));
  EXPECT_EQ(line.Frame(3)[1], 8.0f);
  for (const auto& [length, channels] : {std::pair{6, 2}, {6, 3}, {6, 3}, {2, 1}}) {
    std::fill_n(line.Data(), line.Size() * line.Channels(), 1.0f);
    line.SetSizeCleared(length, channels);
    ASSERT_EQ(line.Size(), length);
    ASSERT_EQ(line.Channels(), channels);
    for (int32_t i = 0; i < length * channels; ++i) EXPECT_EQ(line.Data()[i], 0.0f) << length;
  }
  line.Data()[1] = 3.0f;
  line.Clear();
  EXPECT_EQ(line[1], 0.0f);
}

// Wrap, Back and Next answer the plain modulo for indices near the ring, beyond it and at the
// ends of the integers, for rings of one frame, a few frames and the reverb's and the
// ping-pong delay's lengths.
TEST(BufferRing, PositionsMatchThePlainModulo) {
  for (const int32_t length : {1, 2, 3, 7, 64, 4749, 88330}) {
    VBufferRing line;
    line.SetSize(length);
    std::vector<int64_t> indices = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
    for (int64_t i = -3 * int64_t{length} - 2; i <= 3 * int64_t{length} + 2;
         i += std::max(1, length / 97)) {
      indices.push_back(i);
    }
    for (const int64_t k : {-1, 0, 1}) {
      for (const int64_t m : {-2, -1, 1, 2}) indices.push_back(m * length + k);
    }
    for (const int64_t i : indices) {
      ASSERT_EQ(line.Wrap(static_cast<int32_t>(i)), Modulo(i, length)) << length << " " << i;
    }
    for (int32_t p = 0; p < length; p += std::max(1, length / 31)) {
      ASSERT_EQ(line.Next(p), Modulo(p + 1, length)) << length << " " << p;
      ASSERT_EQ(line.FramesToEnd(p), length - p);
      for (const int32_t distance :
           {0, 1, 3, p, p + 1, length - 1, length, length + 2, 5 * length + 3, 1 << 30}) {
        ASSERT_EQ(line.Back(p, distance), Modulo(int64_t{p} - distance, length))
            << length << " " << p << " " << distance;
      }
    }
  }
}

// A block walked in runs up to the ring's end (FramesToEnd, then on from position 0) visits
// the positions the plain modulo gives frame by frame, for blocks that end before the ring's
// end, on it, across it and round the ring more than once.
TEST(BufferRing, RunsBetweenWrapPointsVisitThePositionsOfEveryFrame) {
  const struct {
    int32_t length, start, frames;
  } cases[] = {{10, 0, 5},        {10, 3, 7},          {10, 3, 8},       {10, 9, 1},
               {10, 9, 2},        {10, 9, 25},         {1, 0, 4},        {7, 6, 13},
               {4749, 4700, 512}, {88330, 88329, 128}, {88330, 0, 88330}};
  for (const auto& c : cases) {
    VBufferRing line;
    line.SetSize(c.length);
    std::vector<int32_t> visited;
    int32_t runs = 0;
    int32_t p = c.start;
    for (int32_t done = 0; done < c.frames; ++runs) {
      const int32_t run = std::min(c.frames - done, line.FramesToEnd(p));
      ASSERT_GT(run, 0);
      for (int32_t t = 0; t < run; ++t) visited.push_back(p + t);
      done += run;
      p = line.Wrap(p + run);
    }
    ASSERT_EQ(visited.size(), static_cast<size_t>(c.frames));
    for (int32_t j = 0; j < c.frames; ++j) {
      ASSERT_EQ(visited[j], Modulo(int64_t{c.start} + j, c.length)) << c.length << " " << j;
    }
    EXPECT_EQ(p, Modulo(int64_t{c.start} + c.frames, c.length));
    // One run per time the block reaches the ring's end, and one more for what follows.
    EXPECT_EQ(runs, (c.start % c.length + c.frames + c.length - 1) / c.length) << c.length;
  }
}

TEST(BufferRing, RunWriteWrapsAndKeepsTheLastSamplesOfALongRun) {
  const struct {
    int32_t length, first, count;
  } cases[] = {{16, 3, 5},   {16, 13, 6}, {16, -2, 4}, {13, 12, 1}, {13, 12, 2},
               {13, 0, 13},  {13, 5, 13}, {13, 5, 14}, {8, 5, 20},  {5, 37, 3},
               {5, -12, 11}, {1, 7, 3},   {13, 4, 0}};
  for (const auto& c : cases) {
    VBufferRing line;
    line.SetSize(c.length);
    std::vector<float> expected(static_cast<size_t>(c.length), 0.0f);
    std::vector<float> run(static_cast<size_t>(c.count));
    for (int32_t j = 0; j < c.count; ++j) {
      run[static_cast<size_t>(j)] = static_cast<float>(j + 1);
      expected[static_cast<size_t>(Modulo(int64_t{c.first} + j, c.length))] =
          static_cast<float>(j + 1);
    }
    line.WriteRun(c.first, run.data(), c.count);
    for (int32_t i = 0; i < c.length; ++i) {
      EXPECT_EQ(line[i], expected[i])
          << "length " << c.length << " first " << c.first << " at " << i;
    }
  }
}

// Both lines given the same stream of samples (longer than either ring, written at
// consecutive indices in runs that cross the rings' ends) read the same bits: single reads
// and run reads, whole, fractional, below one sample and no delay, reaching from the newest
// sample back to the oldest the shorter ring holds, and runs starting at every position of
// the ring (so that they cross its end at every frame of the run).
TEST(BufferRing, ReadsGiveThePowerOfTwoLinesBits) {
  for (const int32_t length : {1, 3, 4, 5, 6, 37, 100, 1000}) {
    VBufferRing ring;
    ring.SetSize(length);
    VBufferPow2 pow2;
    pow2.SetSize(length);
    const int32_t total = 3 * pow2.Size() + 11;
    std::vector<float> stream(static_cast<size_t>(total));
    for (int32_t t = 0; t < total; ++t) {
      stream[t] = std::sin(0.37f * static_cast<float>(t)) * (1.0f + 0.001f * static_cast<float>(t));
    }
    int32_t written = 0;
    for (int32_t run = 1; written < total; run = run * 3 % 17 + 1) {
      const int32_t count = std::min(run, total - written);
      ring.WriteRun(written, stream.data() + written, count);
      pow2.WriteRun(written, stream.data() + written, count);
      written += count;
    }
    // The longest delay whose cubic stays within the ring.
    const float longest = static_cast<float>(length - 3);
    std::vector<float> delays = {0.0f,  -2.0f, std::nanf(""),  0.3f,           0.999f, 1.0f,
                                 1.75f, 2.5f,  longest - 1.0f, longest - 0.5f, longest};
    for (float d = 3.0f; d < longest; d += 0.37f * static_cast<float>(length) / 10.0f) {
      delays.push_back(d);
    }
    for (const float delay : delays) {
      if (delay > longest) continue;
      // The oldest sample a read reaches lies this far behind its newest.
      const int32_t reach = delay > 0.0f ? static_cast<int32_t>(delay) + 3 : 0;
      std::vector<float> fromRing(static_cast<size_t>(length));
      std::vector<float> fromPow2(static_cast<size_t>(length));
      for (int32_t newest = total - length + reach; newest < total; ++newest) {
        ASSERT_EQ(std::bit_cast<uint32_t>(ring.ReadBehind(ring.Wrap(newest), delay)),
                  std::bit_cast<uint32_t>(pow2.ReadBehind(newest, delay)))
            << "length " << length << " delay " << delay << " newest " << newest;
        // A run from here to the stream's newest sample.
        const int32_t count = total - newest;
        ring.ReadBehindRun(newest, delay, fromRing.data(), count);
        pow2.ReadBehindRun(newest, delay, fromPow2.data(), count);
        for (int32_t j = 0; j < count; ++j) {
          ASSERT_EQ(std::bit_cast<uint32_t>(fromRing[j]), std::bit_cast<uint32_t>(fromPow2[j]))
              << "length " << length << " delay " << delay << " newest " << newest << " frame "
              << j;
        }
      }
    }
  }
}

}  // namespace
