// The codec's owning arrays: reallocation releases the earlier storage (the sanitizer build
// reports a leak otherwise) and a zeroed allocation is zero.
#include "installer/ploven/codec/owned_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ploven::codec {
namespace {

TEST(OwnedArray, ReallocationReleasesTheEarlierArray) {
  OwnedArray<int32_t> samples;
  EXPECT_FALSE(samples);
  ASSERT_TRUE(samples.Allocate(10));
  samples[9] = 1;
  ASSERT_TRUE(samples.Allocate(1000));
  samples[999] = 2;
  EXPECT_EQ(samples.size(), 1000u);
  ASSERT_TRUE(samples.Allocate(0));  // an empty request still yields usable storage
  EXPECT_NE(samples.get(), nullptr);
  samples.Reset();
  EXPECT_FALSE(samples);
}

TEST(OwnedArray, ZeroedAllocationClearsEveryElement) {
  OwnedArray<uint64_t> sums;
  ASSERT_TRUE(sums.Allocate(64));
  for (size_t i = 0; i < 64; ++i) sums[i] = ~uint64_t{0};
  ASSERT_TRUE(sums.AllocateZeroed(64));
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(sums[i], 0u) << i;
}

}  // namespace
}  // namespace ploven::codec
