#include "foundation/core/random.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/random.h"

namespace VFoundation {

namespace {

// VRandomMT's process-wide mixing word (VRandom's is the shared generator's). Read and written
// separately (not as one atomic step): two seeds at the same moment may coincide, which is
// harmless.
std::atomic<uint32_t> g_randomMTMixing{0};

uint32_t ClockLow32() { return static_cast<uint32_t>(platform::MonotonicNanos()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// VRandom: the generator the DSP kernels share (one implementation, one mixing word) under
// the foundation's names.

uint32_t VRandom::SeedFromCounter(uint32_t counter) {
  return platform::rng::SeedFromCounter(counter);
}

void VRandom::SeedFromClock(uint32_t& state) { state = platform::rng::SeedFromClock(); }

void VRandom::SeedFromClock(VRandom& random) { SeedFromClock(random.state); }

uint32_t VRandom::Step(uint32_t s) { return platform::rng::Step(s); }

float VRandom::UnitFloatFromState(uint32_t s) { return platform::rng::UnitFloat(s); }

float VRandom::NextUnitFloat(uint32_t& state) { return platform::rng::NextUnitFloat(state); }

float VRandom::NextUnitFloat(VRandom& random) { return NextUnitFloat(random.state); }

// ---------------------------------------------------------------------------------------
// VRandomMT

uint32_t VRandomMT::SeedFromCounter(uint32_t counter) {
  return platform::rng::MixSeed(g_randomMTMixing, counter);
}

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
