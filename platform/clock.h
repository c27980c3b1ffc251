// Monotonic time and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds on the monotonic clock (CLOCK_MONOTONIC); only differences are meaningful.
int64_t MonotonicNanos();

// Ticks per second of MonotonicNanos (always 1e9); kept so callers can scale tick counts.
constexpr int64_t kMonotonicTicksPerSecond = 1000000000;

// Sleeps the calling thread for the given number of milliseconds (nothing for 0 or less).
void SleepMilliseconds(int32_t ms);

}  // namespace platform
