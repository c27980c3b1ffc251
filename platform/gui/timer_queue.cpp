/*
 * Keeps timers in a flat vector of id, interval and absolute deadline, measured against one
 * millisecond clock. Start sets a deadline, CollectDue reports the ids that reached theirs and
 * moves those deadlines on, and MillisecondsToNext tells how long the owner can wait before
 * collecting again.
 */
#include "platform/gui/timer_queue.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace platform::gui {

namespace {

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

TimerQueue::TimerQueue(Clock clock) : m_clock(std::move(clock)) {}

int64_t TimerQueue::Now() const { return m_clock ? m_clock() : MonotonicMilliseconds(); }

void TimerQueue::Start(uint32_t id, int64_t intervalMs) {
  // The floor keeps stored intervals above 0, which IsRunning needs: it takes 0 from IntervalOf as
  // not running.
  intervalMs = std::max<int64_t>(intervalMs, 1);
  const int64_t deadline = Now() + intervalMs;
  for (Timer& timer : m_timers) {
    if (timer.id == id) {
      timer.interval = intervalMs;
      timer.deadline = deadline;
      return;
    }
  }
  m_timers.push_back({id, intervalMs, deadline});
}

void TimerQueue::Kill(uint32_t id) {
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                [id](const Timer& timer) { return timer.id == id; }),
                 m_timers.end());
}

void TimerQueue::KillAll() { m_timers.clear(); }

bool TimerQueue::IsRunning(uint32_t id) const { return IntervalOf(id) != 0; }

int64_t TimerQueue::IntervalOf(uint32_t id) const {
  for (const Timer& timer : m_timers) {
    if (timer.id == id) return timer.interval;
  }
  return 0;
}

void TimerQueue::CollectDue(std::vector<uint32_t>* due) {
  due->clear();
  const int64_t now = Now();
  for (Timer& timer : m_timers) {
    if (timer.deadline <= now) {
      due->push_back(timer.id);
      // Counted from now, not from the old deadline: with interval 100 and deadline 1000, a
      // collection at 1350 reports the id once and sets 1450.
      timer.deadline = now + timer.interval;
    }
  }
}

int64_t TimerQueue::MillisecondsToNext() const {
  if (m_timers.empty()) return -1;
  int64_t next = m_timers.front().deadline;
  for (const Timer& timer : m_timers) next = std::min(next, timer.deadline);
  return std::max<int64_t>(0, next - Now());
}

}  // namespace platform::gui
