// The small random-number generator the DSP kernels and the foundation share: a plain 32-bit
// state advanced by a multiplicative congruential step (factor 16807, modulus 2^31 - 1), its
// unit float, and seeds from the monotonic clock mixed with a process-wide word (so two seeds
// taken in one clock tick still differ). Callers embed the state; one owner, no allocation, no
// locks. It lives at the bottom so that both the DSP leaf layer (VDSP::rng) and the
// foundation's VRandom use this one implementation and its one mixing word.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace platform::rng {

// One step of the generator: never above 2^31; 0 stays 0.
constexpr uint32_t Step(uint32_t state) noexcept {
  const uint32_t lo = (state & 0xFFFFu) * 16807u;
  const uint32_t hi = (state >> 16) * 16807u;
  const uint32_t t = hi + ((lo & 0x7FFFu) << 16) + (lo >> 15);
  return (t >> 31) + (t & 0x7FFFFFFFu);
}

// The float of a stepped state: the bits (state >> 9) | 0x40000000 read as a float f in
// [2, 3], mapped to (f - 3) * 0.5 + 0.5, in [0, 0.5].
inline float UnitFloat(uint32_t state) noexcept {
  const float f = std::bit_cast<float>((state >> 9) | 0x40000000u);
  const float centred = f - 3.0f;
  return centred * 0.5f + 0.5f;
}

// Steps the state and answers its float, in [0, 0.5].
inline float NextUnitFloat(uint32_t& state) noexcept {
  state = Step(state);
  return UnitFloat(state);
}

// Steps the state and answers its float in [-1, 0): the bits (state >> 9) | 0x40000000 read
// as a float in [2, 3), minus 3.
inline float NextNegativeUnitFloat(uint32_t& state) noexcept {
  state = Step(state);
  return std::bit_cast<float>((state >> 9) | 0x40000000u) - 3.0f;
}

// x = (counter + word) * 0x0A825735 + 0x35DC5A6B (mod 2^32); the word becomes x, which is
// returned. A word read and written separately (not as one atomic step): two threads seeding
// at the same moment may get the same seed, which is harmless.
uint32_t MixSeed(std::atomic<uint32_t>& word, uint32_t counter) noexcept;
// MixSeed with the generator's process-wide mixing word.
uint32_t SeedFromCounter(uint32_t counter) noexcept;
// SeedFromCounter of the monotonic clock's low 32 bits.
uint32_t SeedFromClock() noexcept;
// Makes the clock seeds repeatable, for comparing renders: from now on SeedFromClock ignores
// the clock, and the mixing word restarts at start, so the seeds taken after two calls with
// the same start are the same sequence.
void RestartSeeds(uint32_t start) noexcept;
// Ends RestartSeeds: SeedFromClock reads the clock again.
void UseClockSeeds() noexcept;

// While it lives, seeds taken leave the mixing word as they found it: for objects made only to
// be copied, whose own seeds are never used, so that the instances made next take the seeds
// they would have taken without them (and repeatable seeds stay comparable). A seed another
// thread takes meanwhile is forgotten too.
class SeedsUntouched {
 public:
  SeedsUntouched() noexcept;
  ~SeedsUntouched();
  SeedsUntouched(const SeedsUntouched&) = delete;
  SeedsUntouched& operator=(const SeedsUntouched&) = delete;

 private:
  uint32_t m_word;
};

}  // namespace platform::rng
