/*
 * Reads the monotonic clock as one nanosecond count and sleeps for a full duration despite
 * signals.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kMonotonicTicksPerSecond + ts.tv_nsec;
}

void SleepMilliseconds(int32_t ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // namespace platform
