// Random number states of the foundation.
//
// VRandom is a plain 32-bit state, embedded in the objects that draw numbers (noise sources,
// oscillators, arpeggiators). It is seeded from the monotonic clock mixed with a
// process-wide word, and advanced by a multiplicative step (factor 16807) into floats
// between 0 and 0.5.
//
// VRandomMT is a Mersenne Twister (MT19937) state.
//
// A state belongs to the object that embeds it and is used by that object's thread only.
// The process-wide mixing words are shared without a lock: two threads seeding at the same
// moment may get the same seed, which is harmless.
#pragma once

#include <cstdint>

namespace VFoundation {

struct VRandom {
  uint32_t state = 0;

  // Seeds the state from the clock (SeedFromCounter of the clock's low 32 bits).
  static void SeedFromClock(VRandom& random);
  static void SeedFromClock(uint32_t& state);
  // x = (counter + mixing word) * 0x0A825735 + 0x35DC5A6B (mod 2^32); the mixing word
  // becomes x, which is returned. So two seeds taken in the same clock tick still differ.
  static uint32_t SeedFromCounter(uint32_t counter);

  // One step of the generator: never above 2^31; 0 stays 0.
  static uint32_t Step(uint32_t state);
  // The float of a stepped state: the bits (state >> 9) | 0x40000000 read as a float f in
  // [2, 3], mapped to (f - 3) * 0.5 + 0.5, in [0, 0.5].
  static float UnitFloatFromState(uint32_t state);
  // Steps the state and answers its float, in [0, 0.5].
  static float NextUnitFloat(VRandom& random);
  static float NextUnitFloat(uint32_t& state);
};

struct VRandomMT {
  static constexpr uint32_t kWords = 624;

  uint32_t index = kWords;
  uint32_t words[kWords] = {};

  // Seeds the state with a value made like VRandom's seed (its own mixing word).
  static void SeedFromClock(VRandomMT& random);
  // The same mixing as VRandom::SeedFromCounter, with VRandomMT's mixing word.
  static uint32_t SeedFromCounter(uint32_t counter);
  // The MT19937 initialisation: word[0] = seed, word[i] = 0x6C078965 *
  // (word[i-1] ^ (word[i-1] >> 30)) + i; index 624.
  static void Seed(VRandomMT& random, uint32_t seed);
  // The next 32-bit number of MT19937 (regenerating the words every 624 numbers).
  static uint32_t NextUInt32(VRandomMT& random);
};

}  // namespace VFoundation
