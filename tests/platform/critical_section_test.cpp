/*
 * Checks that the lock's owner can enter it again and that a timed try polls, sleeping in short
 * steps until the lock frees or the timeout is used up. Contended cases need a second thread to
 * hold the lock, because a try by the owner succeeds at once.
 */
#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/held_lock.h"

namespace {

using HeldOnAnotherThread = testing_support::HeldOnAnotherThread<platform::CriticalSection>;

TEST(CriticalSection, OwnerReentersAndMustLeaveEachTime) {
  platform::CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter(0));
  cs.Leave();
  cs.Leave();
  EXPECT_TRUE(cs.TryEnter(0));
  cs.Leave();
}

struct PollCase {
  int32_t timeout;
  std::vector<int32_t> sleeps;
};

TEST(CriticalSection, TimedTryPollsInStepsOfAtMostFiveMilliseconds) {
  // Zero and negative timeouts give up without a sleep; 12 is split into 5, 5 and the remaining 2.
  const PollCase cases[] = {
      {0, {}}, {-3, {}}, {3, {3}}, {5, {5}}, {12, {5, 5, 2}}, {100, std::vector<int32_t>(20, 5)},
  };
  platform::CriticalSection cs;
  HeldOnAnotherThread busy(cs);
  for (const auto& c : cases) {
    std::vector<int32_t> sleeps;
    // The callback only records each step, so even the timeout of 100 costs no real waiting.
    EXPECT_FALSE(cs.TryEnter(c.timeout, [&](int32_t ms) { sleeps.push_back(ms); }));
    EXPECT_EQ(sleeps, c.sleeps) << "timeout " << c.timeout;
  }
}

TEST(CriticalSection, TimedTryWaitsRoughlyItsTimeout) {
  platform::CriticalSection cs;
  HeldOnAnotherThread busy(cs);
  const int64_t start = platform::MonotonicNanos();
  EXPECT_FALSE(cs.TryEnter(30));
  const int64_t elapsedMs = (platform::MonotonicNanos() - start) / 1000000;
  EXPECT_GE(elapsedMs, 30);
  EXPECT_LT(elapsedMs, 1000);
}

TEST(CriticalSection, TimedTrySucceedsWhenTheLockFreesInTime) {
  platform::CriticalSection cs;
  // Set from inside the lock, so the try below cannot run before the thread holds it.
  std::atomic<bool> held{false};
  std::thread t([&] {
    cs.Enter();
    held = true;
    platform::SleepMilliseconds(20);
    cs.Leave();
  });
  while (!held) platform::SleepMilliseconds(1);
  EXPECT_TRUE(cs.TryEnter(500));
  cs.Leave();
  t.join();
}

}  // namespace
