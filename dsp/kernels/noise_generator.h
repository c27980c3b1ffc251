// Per-voice random source: white values from a multiplicative congruential generator
// (multiplier 16807, modulus 2^31 - 1), pink values from a sixteen-row Voss sum and brown values
// from a bounded random walk. A plain value type: no allocation, no locks, one owner.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/core/random.h"

namespace VDSP {

class VNoiseGenerator {
 public:
  static constexpr int kPinkRows = 16;
  static constexpr int kMaxAttempts = 10;
  static constexpr float kPinkLimit = 2.0f;
  static constexpr float kBrownLimit = 4.0f;

  // A cleared generator seeded from the clock.
  VNoiseGenerator() noexcept { m_seed = rng::SeedFromClock(); }
  // A cleared generator with a given seed (repeatable sequences).
  explicit VNoiseGenerator(uint32_t seed) noexcept { m_seed = seed; }

  // Draws a new seed from the clock and keeps the rest of the state.
  void Reseed() noexcept { m_seed = rng::SeedFromClock(); }
  void SetSeed(uint32_t seed) noexcept { m_seed = seed; }
  uint32_t GetSeed() const noexcept { return m_seed; }

  // One generator step; the float whose bits are (seed >> 9) | 0x40000000, minus 3, halved.
  // The stepped seed never exceeds 2^31 - 1, so these values lie in [-0.5, 0).
  float NextWhite() noexcept {
    m_seed = rng::Step(m_seed);
    return (Mantissa(m_seed) - 3.0f) * 0.5f;
  }

  // One generator step mapped onto [-0.5, 0.5) with zero mean: the same float minus 2.5. The
  // pink and brown sums are built from these; summing the one-sided white values would drive
  // both to their limits.
  float NextWhiteBipolar() noexcept {
    m_seed = rng::Step(m_seed);
    return Mantissa(m_seed) - 2.5f;
  }

  // Voss pink noise in [-0.5, 0.5): row k (the counter's lowest set bit) gets a new draw each
  // call, so row 0 changes every second call, row 1 every fourth, and so on.
  float NextPink() noexcept {
    const int row = std::countr_zero(m_counter) % kPinkRows;  // a zero counter uses row 0
    const float old = m_pinkRows[row];
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      const float w = NextWhiteBipolar();
      m_pinkRows[row] = w;
      const float s = m_pinkSum - old + w;
      if (s >= -kPinkLimit && s <= kPinkLimit) {
        m_pinkSum = s;
        break;
      }
    }
    ++m_counter;
    return (NextWhiteBipolar() + m_pinkSum) * 0.2f;
  }

  // A random walk kept within [-4, 4], scaled to [-1, 1]; each call moves by less than 0.125.
  float NextBrown() noexcept {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      const float s = m_brown + NextWhiteBipolar();
      if (s >= -kBrownLimit && s <= kBrownLimit) {
        m_brown = s;
        break;
      }
    }
    return m_brown * 0.25f;
  }

  uint32_t GetCounter() const noexcept { return m_counter; }
  float GetPinkSum() const noexcept { return m_pinkSum; }
  float GetBrownState() const noexcept { return m_brown; }

 private:
  static float Mantissa(uint32_t seed) noexcept {
    return std::bit_cast<float>((seed >> 9) | 0x40000000u);
  }

  uint32_t m_seed = 0;
  uint32_t m_counter = 1;
  float m_pinkSum = 0.0f;
  float m_brown = 0.0f;
  float m_pinkRows[kPinkRows] = {};
};

}  // namespace VDSP
