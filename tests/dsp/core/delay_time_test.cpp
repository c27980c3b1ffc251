/*
 * Pins down how a time setting, a sync setting and a tempo become a delay in seconds. The rounding
 * and note length helpers are checked alone first; then DelayTimeSeconds is checked for its choice
 * of mode and for the formula of either mode.
 */
#include "dsp/core/delay_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/note_division.h"

namespace {

// For example, 1.7 + 0.25 = 1.95 floors to 1, while -0.3 + 0.25 = -0.05 floors to -1, where a
// plain cast would give 0. NaN has no defined conversion to an integer in C++, so it needs its own
// result, 0.
TEST(IndexRound, IsTheFloorOfXPlusAQuarter) {
  const struct {
    float x;
    int32_t r;
  } cases[] = {{1.7f, 1}, {1.75f, 2}, {-0.3f, -1}, {2.0f, 2}, {22050.003f, 22050}, {0.74f, 0}};
  for (const auto& c : cases) EXPECT_EQ(VDSP::IndexRound(c.x), c.r) << c.x;
  EXPECT_EQ(VDSP::IndexRound(std::nanf("")), 0);
}

// The length is 2^-value beats, so 2 gives 0.25. Values at or below the second argument, here -9,
// give 1e10 instead of 2^9 = 512.
TEST(NoteDivisionLength, GivesTheBeatsOfEveryDivision) {
  const struct {
    float value;
    float beats;
  } cases[] = {
      {-9.0f, 1e10f},
      {-12.0f, 1e10f},
      {0.0f, 1.0f},
      {2.0f, 0.25f},
      {-2.0f, 4.0f},
      {6.0f, 1.0f / 64},
      {-0.585f, 1.5f},
      {std::log2(1.5f), 2.0f / 3.0f},
      {1.0f + std::log2(1.5f), 1.0f / 3.0f},
      {-std::log2(1.5f) + 1.0f, 0.75f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(VDSP::NoteDivisionLength(c.value, -9.0f), c.beats, 1e-4f * c.beats) << c.value;
  }
}

TEST(DelayTimeSeconds, SyncPicksSecondsOrBeats) {
  // At 60 BPM a time of 0 is 0.5 s in seconds mode and a quarter note, 1 s, in beats mode.
  const struct {
    float sync;
    int32_t mode;
  } cases[] = {{0.0f, 0}, {0.5f, 0}, {0.74f, 0}, {-3.0f, 0}, {0.75f, 1}, {1.0f, 1}, {7.0f, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(VDSP::DelaySyncModeOf(c.sync), c.mode) << c.sync;
    EXPECT_NEAR(VDSP::DelayTimeSeconds(0.0f, c.sync, 1.0f), c.mode == 0 ? 0.5f : 1.0f, 1e-6f)
        << c.sync;
  }
}

TEST(DelayTimeSeconds, SecondsModeIsTwoToTheTimeMinusOne) {
  const struct {
    float time;
    float seconds;
  } cases[] = {{1.0f, 1.0f}, {0.0f, 0.5f}, {-6.0f, 0.0078125f}, {2.0f, 2.0f}};
  // The tempo of 2 beats per second must leave these results alone: -6 gives 2^-7 = 0.0078125 s.
  for (const auto& c : cases) {
    EXPECT_NEAR(VDSP::DelayTimeSeconds(c.time, 0.0f, 2.0f), c.seconds, 1e-6f + 1e-5f * c.seconds)
        << c.time;
  }
}

TEST(DelayTimeSeconds, BeatsModeDividesTheDivisionByTheTempo) {
  const struct {
    float time;
    float bps;
    float seconds;
  } cases[] = {
      {0.0f, 2.0f, 0.5f},                        // a quarter at 120 BPM
      {-1.0f, 2.0f, 0.25f},                      // an eighth
      {std::log2(1.5f), 2.0f, 0.75f},            // a dotted quarter
      {std::log2(2.0f / 3.0f), 2.0f, 1.0f / 3},  // a quarter triplet
      {2.0f, 1.0f, 4.0f},                        // a whole note at 60 BPM
  };
  // The result is 2^time / bps, so a larger time is a longer note, the reverse of the sign in
  // NoteDivisionLength.
  for (const auto& c : cases) {
    EXPECT_NEAR(VDSP::DelayTimeSeconds(c.time, 1.0f, c.bps), c.seconds, 1e-5f) << c.time;
  }
}

}  // namespace
