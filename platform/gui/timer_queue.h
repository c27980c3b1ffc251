// One monotonic queue of GUI timers under integer ids. Nothing here blocks or calls back: the
// owner asks which timers are due and runs them itself, so a stale id can be looked up and
// dropped before anything is touched. A due timer fires once per collection however late it
// is (no burst); its next deadline is one interval after the collection.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::gui {

class TimerQueue {
 public:
  // Milliseconds of a monotonic clock; the default reads CLOCK_MONOTONIC. Tests pass a fake.
  using Clock = std::function<int64_t()>;

  explicit TimerQueue(Clock clock = nullptr);

  // Starts (or restarts) the timer: first due one interval from now. Intervals below 1 ms
  // count as 1 ms.
  void Start(uint32_t id, int64_t intervalMs);
  // Nothing for an id that does not run.
  void Kill(uint32_t id);
  void KillAll();
  bool IsRunning(uint32_t id) const;
  int64_t IntervalOf(uint32_t id) const;  // 0 when not running
  size_t Count() const { return m_timers.size(); }
  // Replaces *due with the ids whose deadline has come, in the order they were started.
  void CollectDue(std::vector<uint32_t>* due);
  // Milliseconds until the next deadline (0 when one is due), or -1 without timers.
  int64_t MillisecondsToNext() const;
  int64_t Now() const;

 private:
  struct Timer {
    uint32_t id;
    int64_t interval;
    int64_t deadline;
  };
  Clock m_clock;
  std::vector<Timer> m_timers;
};

}  // namespace platform::gui
