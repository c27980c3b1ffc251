/*
 * Makes 32-bit seeds by folding a counter, from the clock or fixed at 0, into a word that each
 * seed replaces. The atomics are relaxed because they carry only their own values and publish no
 * other data.
 */
#include "platform/random.h"

#include "platform/clock.h"

namespace platform::rng {

namespace {

constexpr uint32_t kSeedMultiplier = 0x0A825735u;
constexpr uint32_t kSeedIncrement = 0x35DC5A6Bu;

// The generator's process-wide mixing word.
std::atomic<uint32_t> g_mixing{0};
// While set, clock seeds come from a fixed sequence instead of the clock (RestartSeeds).
std::atomic<bool> g_repeatable{false};

}  // namespace

uint32_t MixSeed(std::atomic<uint32_t>& word, uint32_t counter) noexcept {
  const uint32_t x =
      (counter + word.load(std::memory_order_relaxed)) * kSeedMultiplier + kSeedIncrement;
  word.store(x, std::memory_order_relaxed);
  return x;
}

uint32_t SeedFromCounter(uint32_t counter) noexcept { return MixSeed(g_mixing, counter); }

uint32_t SeedFromClock() noexcept {
  // With the counter fixed at 0 the sequence depends on the word alone: after RestartSeeds(0) the
  // first seed is 0x35DC5A6B.
  if (g_repeatable.load(std::memory_order_relaxed)) return SeedFromCounter(0);
  return SeedFromCounter(static_cast<uint32_t>(platform::MonotonicNanos()));
}

void RestartSeeds(uint32_t start) noexcept {
  g_mixing.store(start, std::memory_order_relaxed);
  g_repeatable.store(true, std::memory_order_relaxed);
}

void UseClockSeeds() noexcept { g_repeatable.store(false, std::memory_order_relaxed); }

SeedsUntouched::SeedsUntouched() noexcept : m_word(g_mixing.load(std::memory_order_relaxed)) {}

// Puts back the word saved at construction, so nested guards must end in reverse order, as scopes
// do.
SeedsUntouched::~SeedsUntouched() { g_mixing.store(m_word, std::memory_order_relaxed); }

}  // namespace platform::rng
