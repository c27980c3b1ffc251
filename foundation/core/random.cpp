#include "foundation/core/random.h"

#include <atomic>
#include <bit>

#include "platform/clock.h"

namespace VFoundation {

namespace {

constexpr uint32_t kSeedMultiplier = 0x0A825735u;
constexpr uint32_t kSeedIncrement = 0x35DC5A6Bu;

// The process-wide mixing words, one per kind of state. Read and written separately (not
// as one atomic step): two seeds at the same moment may coincide, which is harmless.
std::atomic<uint32_t> g_randomMixing{0};
std::atomic<uint32_t> g_randomMTMixing{0};

uint32_t Mix(std::atomic<uint32_t>& word, uint32_t counter) {
  const uint32_t x =
      (counter + word.load(std::memory_order_relaxed)) * kSeedMultiplier + kSeedIncrement;
  word.store(x, std::memory_order_relaxed);
  return x;
}

uint32_t ClockLow32() { return static_cast<uint32_t>(platform::MonotonicNanos()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// VRandom

uint32_t VRandom::SeedFromCounter(uint32_t counter) { return Mix(g_randomMixing, counter); }

void VRandom::SeedFromClock(uint32_t& state) { state = SeedFromCounter(ClockLow32()); }

void VRandom::SeedFromClock(VRandom& random) { SeedFromClock(random.state); }

uint32_t VRandom::Step(uint32_t s) {
  const uint32_t lo = (s & 0xFFFFu) * 16807u;
  const uint32_t hi = (s >> 16) * 16807u;
  const uint32_t t = hi + ((lo & 0x7FFFu) << 16) + (lo >> 15);
  return (t >> 31) + (t & 0x7FFFFFFFu);
}

float VRandom::UnitFloatFromState(uint32_t s) {
  const float f = std::bit_cast<float>((s >> 9) | 0x40000000u);
  const float centred = f - 3.0f;
  return centred * 0.5f + 0.5f;
}

float VRandom::NextUnitFloat(uint32_t& state) {
  state = Step(state);
  return UnitFloatFromState(state);
}

float VRandom::NextUnitFloat(VRandom& random) { return NextUnitFloat(random.state); }

// ---------------------------------------------------------------------------------------
// VRandomMT

uint32_t VRandomMT::SeedFromCounter(uint32_t counter) { return Mix(g_randomMTMixing, counter); }

void VRandomMT::SeedFromClock(VRandomMT& random) { Seed(random, SeedFromCounter(ClockLow32())); }

void VRandomMT::Seed(VRandomMT& random, uint32_t seed) {
  random.words[0] = seed;
  for (uint32_t i = 1; i < kWords; ++i) {
    const uint32_t previous = random.words[i - 1];
    random.words[i] = 0x6C078965u * (previous ^ (previous >> 30)) + i;
  }
  random.index = kWords;
}

uint32_t VRandomMT::NextUInt32(VRandomMT& random) {
  constexpr uint32_t kMiddle = 397;
  constexpr uint32_t kMatrix = 0x9908B0DFu;
  constexpr uint32_t kUpper = 0x80000000u;
  constexpr uint32_t kLower = 0x7FFFFFFFu;
  if (random.index >= kWords) {
    for (uint32_t i = 0; i < kWords; ++i) {
      const uint32_t y = (random.words[i] & kUpper) | (random.words[(i + 1) % kWords] & kLower);
      random.words[i] = random.words[(i + kMiddle) % kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    random.index = 0;
  }
  uint32_t y = random.words[random.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

}  // namespace VFoundation
