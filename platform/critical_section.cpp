#include "platform/critical_section.h"

#include <algorithm>

#include "platform/clock.h"

namespace platform {

bool CriticalSection::TryEnter(int32_t timeout_ms) {
  return TryEnter(timeout_ms, [](int32_t ms) { SleepMilliseconds(ms); });
}

bool CriticalSection::TryEnter(int32_t timeout_ms, const SleepFunction& sleep) {
  const int32_t step = timeout_ms < kPollStepMs ? timeout_ms : kPollStepMs;
  int32_t remaining = timeout_ms;
  for (;;) {
    if (TryEnterOnce()) return true;
    if (remaining <= 0) return false;
    sleep(std::min(remaining, step));
    remaining -= step;
    if (remaining <= 0) return false;
  }
}

}  // namespace platform
