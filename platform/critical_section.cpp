/*
 * Builds the timed try from single tries and sleeps, using the clock's sleep unless given another.
 */
#include "platform/critical_section.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {

bool CriticalSection::TryEnter(int32_t timeoutMs) {
  return TryEnter(timeoutMs, [](int32_t ms) { SleepMilliseconds(ms); });
}

bool CriticalSection::TryEnter(int32_t timeoutMs, const SleepFunction& sleep) {
  const int32_t step = timeoutMs < kPollStepMs ? timeoutMs : kPollStepMs;
  int32_t remaining = timeoutMs;
  for (;;) {
    // A time-out of 12 sleeps 5, 5 and 2 ms, with a try before each.
    if (TryEnterOnce()) return true;
    if (remaining <= 0) return false;
    sleep(std::min(remaining, step));
    remaining -= step;
    if (remaining <= 0) return false;
  }
}

}  // namespace platform
