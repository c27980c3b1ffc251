// A recursive lock with a polled timed try: the operating-system lock under the
// foundation's critical sections.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

class CriticalSection {
 public:
  // The sleep used between tries; tests replace it to observe the polling.
  using SleepFunction = std::function<void(int32_t ms)>;

  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Blocks until the calling thread owns the lock; the owner may enter again.
  void Enter() { m_mutex.lock(); }
  // Leaves once; every Enter and successful TryEnter needs one Leave.
  void Leave() { m_mutex.unlock(); }
  // One try without waiting.
  bool TryEnterOnce() { return m_mutex.try_lock(); }

  // Tries to own the lock within timeoutMs milliseconds. Polls: one try, then sleeps of
  // at most 5 ms each, trying again after every sleep while time remains. A time-out of 0
  // or less makes exactly one try. The time-out is the sum of the sleeps.
  bool TryEnter(int32_t timeoutMs);
  bool TryEnter(int32_t timeoutMs, const SleepFunction& sleep);

  static constexpr int32_t kPollStepMs = 5;

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace platform
