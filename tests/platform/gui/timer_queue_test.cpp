/*
 * Runs the timer queue on a clock the test moves by hand, so deadlines are hit to the millisecond
 * without waiting. CollectDue empties the list it is given before it fills it, which lets the
 * tests reuse one vector.
 */
#include "platform/gui/timer_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::gui::TimerQueue;

TEST(TimerQueue, DueTimersFireOnceWithoutABurst) {
  int64_t now = 1000;
  TimerQueue queue([&now] { return now; });
  std::vector<uint32_t> due;
  queue.Start(1, 50);
  queue.Start(2, 20);
  // Timer 1 is due at 1050 and timer 2 at 1020, so the nearer deadline decides.
  EXPECT_EQ(queue.MillisecondsToNext(), 20);
  now += 19;
  queue.CollectDue(&due);
  EXPECT_TRUE(due.empty());
  now += 1;
  queue.CollectDue(&due);
  EXPECT_EQ(due, std::vector<uint32_t>{2});
  now += 500;  // late: each fires once, the next deadline counts from now
  queue.CollectDue(&due);
  EXPECT_EQ(due, (std::vector<uint32_t>{1, 2}));
  queue.CollectDue(&due);
  EXPECT_TRUE(due.empty());
  // Both fired at 1520, so the next deadlines are 1570 and 1540.
  EXPECT_EQ(queue.MillisecondsToNext(), 20);
}

TEST(TimerQueue, RestartsReplaceAndKillsForget) {
  int64_t now = 0;
  TimerQueue queue([&now] { return now; });
  std::vector<uint32_t> due;
  queue.Start(7, 10);
  queue.Start(7, 30);  // the same id: one timer with the new interval
  EXPECT_EQ(queue.Count(), 1u);
  EXPECT_EQ(queue.IntervalOf(7), 30);
  queue.Start(8, 0);  // below 1 ms counts as 1 ms
  EXPECT_EQ(queue.IntervalOf(8), 1);
  queue.Kill(8);
  // Killing an id that never ran does nothing.
  queue.Kill(99);
  now = 30;
  queue.CollectDue(&due);
  EXPECT_EQ(due, std::vector<uint32_t>{7});
  queue.KillAll();
  EXPECT_FALSE(queue.IsRunning(7));
  // With no timer left the answer is -1, as 0 would mean one is due now.
  EXPECT_EQ(queue.MillisecondsToNext(), -1);
}

TEST(TimerQueue, TheDefaultClockIsMonotonic) {
  TimerQueue queue;
  const int64_t first = queue.Now();
  EXPECT_GE(queue.Now(), first);
}

}  // namespace
