/*
 * Checks two random generators: a small one with a single 32-bit state and a Mersenne Twister.
 * Seeds come from a counter mixed with the seed the same kind produced before, so seeding calls
 * depend on earlier ones in the process. Draws update the state passed in, and are compared with
 * known values, range limits and the standard library's mt19937.
 */
#include "foundation/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using VFoundation::VRandom;
using VFoundation::VRandomMT;

namespace {

constexpr uint32_t kSeedMultiplier = 0x0A825735u;
constexpr uint32_t kSeedIncrement = 0x35DC5A6Bu;

TEST(RandomSeed, SeedsInTheSameTickDiffer) {
  // The second seed mixes in the first, so an unchanged counter still gives a new state.
  const uint32_t first = VRandom::SeedFromCounter(1000);
  const uint32_t second = VRandom::SeedFromCounter(1000);
  EXPECT_NE(first, second);
  // The first seed depends on whatever was seeded earlier, so only the second has a predictable
  // value. The unsigned arithmetic wraps modulo 2^32.
  EXPECT_EQ(second, (1000u + first) * kSeedMultiplier + kSeedIncrement);

  VRandom a;
  VRandom b;
  VRandom::SeedFromClock(a);
  VRandom::SeedFromClock(b);
  EXPECT_NE(a.state, b.state);
}

TEST(RandomSeed, EachKindHasItsOwnMixingWord) {
  const uint32_t plain = VRandom::SeedFromCounter(7);
  const uint32_t mt = VRandomMT::SeedFromCounter(7);
  // The twister's seeding in between must not disturb this: the result builds on plain, not on mt.
  const uint32_t plainAgain = VRandom::SeedFromCounter(7);
  EXPECT_EQ(plainAgain, (7u + plain) * kSeedMultiplier + kSeedIncrement);
  EXPECT_EQ(VRandomMT::SeedFromCounter(7), (7u + mt) * kSeedMultiplier + kSeedIncrement);
}

struct StepCase {
  uint32_t state;
  uint32_t next;
  float value;
};

TEST(RandomDraw, KnownStatesAndValues) {
  // lo = (s & 0xFFFF) * 16807, hi = (s >> 16) * 16807,
  // t = hi + ((lo & 0x7FFF) << 16) + (lo >> 15), s' = (t >> 31) + (t & 0x7FFFFFFF);
  // value = float bits ((s' >> 9) | 0x40000000) - 3, halved, plus 0.5.
  const StepCase cases[] = {
      {0u, 0u, 0.0f},                   // 0 is a fixed point: value 0
      {1u, 1101463552u, 0.256454468f},  // 16807 << 16
      {1101463552u, 282475249u, 0.0657688379f},
      {12345u, 1848580283u, 0.430406094f},
      {1746271u, 2147483591u, 0.5f - 1.0f / 8388608.0f},  // the largest value reachable
  };
  for (const StepCase& c : cases) {
    // A copy, because the draw overwrites the state it is given.
    uint32_t s = c.state;
    const float value = VRandom::NextUnitFloat(s);
    EXPECT_EQ(s, c.next) << c.state;
    EXPECT_FLOAT_EQ(value, c.value) << c.state;
  }
}

TEST(RandomDraw, RangeEnds) {
  EXPECT_EQ(VRandom::UnitFloatFromState(0), 0.0f);
  // The float steps reduce to (s >> 9) / 2^23; here that is 4194303 / 8388608, one step below 0.5.
  EXPECT_EQ(VRandom::UnitFloatFromState(0x7FFFFFFFu), 0.5f - 1.0f / 8388608.0f);
  EXPECT_EQ(VRandom::UnitFloatFromState(0x80000000u), 0.5f);  // only for a state of 2^31
  // t >> 31 is at most 1 and the masked part at most 2^31 - 1, so no step exceeds 2^31. This input
  // gives t = 2147500454, hence 1 + 16806 = 16807.
  EXPECT_EQ(VRandom::Step(0xFFFFFFFFu) <= 0x80000000u, true);
}

TEST(RandomDraw, ManyDrawsStayInRangeAndSpread) {
  VRandom r;
  // The start must not be 0, which would repeat forever.
  r.state = 0x12345678u;
  double sum = 0.0;
  float low = 1.0f;
  float high = 0.0f;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    const float v = VRandom::NextUnitFloat(r);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 0.5f);
    ASSERT_LE(r.state, 0x80000000u);
    sum += v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Values spread evenly over 0 to 0.5 average 0.25.
  EXPECT_NEAR(sum / kDraws, 0.25, 0.01);
  EXPECT_LT(low, 0.001f);
  EXPECT_GT(high, 0.499f);
}

TEST(RandomMT, SeedingIsTheMT19937Initialisation) {
  VRandomMT mt;
  VRandomMT::Seed(mt, 5489u);
  // An index of 624 means all words are used up, so the first draw has to generate a new block.
  EXPECT_EQ(mt.index, 624u);
  EXPECT_EQ(mt.words[0], 5489u);
  EXPECT_EQ(mt.words[1], 1301868182u);
  std::mt19937 reference(5489u);
  // 2000 draws run past three blocks of 624, so regeneration is compared as well.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(VRandomMT::NextUInt32(mt), reference()) << i;
}

TEST(RandomMT, ClockSeedsDiffer) {
  static VRandomMT a;
  static VRandomMT b;
  VRandomMT::SeedFromClock(a);
  VRandomMT::SeedFromClock(b);
  EXPECT_EQ(a.index, 624u);
  // Word 0 holds the seed itself, so comparing it compares the seeds.
  EXPECT_NE(a.words[0], b.words[0]);
}

}  // namespace
