// The glue's light lock: blocking and polled tries, the count that never changes, and the
// scoped holder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "plugin/rtas/critical_section_lite.h"

namespace rtas {
namespace {

std::atomic<int32_t> g_sleeps{0};
// Takes the place of the lock's own sleep. It counts the call and still sleeps for the time asked,
// so the elapsed time can be checked as well as the count.
void CountingSleep(int32_t ms) {
  g_sleeps.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Holds the lock on another thread until released.
class OtherThreadHolds {
 public:
  // Returns only once the other thread has entered the lock, so a caller's next try is sure to
  // meet a held lock. The thread keeps a pointer to this object, which must stay where it is until
  // the release.
  explicit OtherThreadHolds(VCriticalSectionLite& lock) {
    m_thread = std::thread([&lock, this] {
      lock.Enter();
      m_entered.set_value();
      m_release.get_future().wait();
      lock.Leave();
    });
    m_entered.get_future().wait();
  }
  // May be called twice: after the join the thread is no longer joinable, so the promise is not
  // set a second time, which would throw. The destructor relies on this, and a thread still
  // joinable there would end the program.
  void Release() {
    if (m_thread.joinable()) {
      m_release.set_value();
      m_thread.join();
    }
  }
  ~OtherThreadHolds() { Release(); }

 private:
  std::promise<void> m_entered;
  std::promise<void> m_release;
  std::thread m_thread;
};

// A budget of 6 ms gives two tries and 12 ms gives three, the budget divided by 5 and rounded up.
// The holder must be another thread, because the lock lets its owner in again.
TEST(LightLock, PolledTriesMakeCeilOfAFifthOfTheBudget) {
  VCriticalSectionLite::SetSleepFunction(&CountingSleep);
  VCriticalSectionLite lock;
  OtherThreadHolds holder(lock);
  const struct {
    int32_t ms;
    int32_t attempts;
  } cases[] = {{1, 1}, {5, 1}, {6, 2}, {10, 2}, {12, 3}};
  for (const auto& c : cases) {
    g_sleeps = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.TryEnter(c.ms)) << c.ms;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Every failed try is followed by one 5 ms sleep.
    EXPECT_EQ(g_sleeps.load(), c.attempts) << c.ms;
    EXPECT_GE(elapsed, std::chrono::milliseconds(5 * c.attempts)) << c.ms;
  }
  holder.Release();
  g_sleeps = 0;
  EXPECT_TRUE(lock.TryEnter(12));
  EXPECT_EQ(g_sleeps.load(), 0);
  lock.Leave();
  // The sleep function is shared by all locks, so the counting one is taken out before other tests
  // run.
  VCriticalSectionLite::SetSleepFunction(nullptr);
}

// A budget of 0 or less waits without limit. The flag is set before the release, so a try that
// gave up within the 30 ms would find it still false.
TEST(LightLock, BudgetBelowOneBlocksUntilFree) {
  for (const int32_t ms : {0, -3}) {
    VCriticalSectionLite lock;
    std::atomic<bool> released{false};
    auto holder = std::make_unique<OtherThreadHolds>(lock);
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      released = true;
      holder->Release();
    });
    EXPECT_TRUE(lock.TryEnter(ms)) << ms;
    EXPECT_TRUE(released.load()) << ms;
    lock.Leave();
    releaser.join();
  }
}

// Each successful entry, the nested one too, needs its own Leave.
TEST(LightLock, ReentrantForItsOwner) {
  VCriticalSectionLite lock;
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter(5));
  lock.Leave();
  lock.Leave();
}

// One Retain against two Releases would bring a real count down, yet it still reads 1.
TEST(LightLock, ReleaseLeavesEitherFormAlive) {
  VCriticalSectionLite plain;
  VCriticalSectionLite global(0);
  for (VCriticalSectionLite* lock : {&plain, &global}) {
    lock->Retain();
    lock->Release();
    lock->Release();
    EXPECT_EQ(lock->GetRetainCount(), 1);
    EXPECT_TRUE(lock->TryEnter(5));  // still a working lock (ASan would see a freed one)
    lock->Leave();
  }
  EXPECT_NE(VCriticalSectionLite::GetGlobalLock(), nullptr);
}

TEST(LightLock, HolderGivenASecondLockReleasesTheFirst) {
  VCriticalSectionLite first;
  VCriticalSectionLite second;
  {
    VCriticalSectionLiteHolder holder(&first);
    EXPECT_TRUE(holder.IsEntered());
    holder.Hold(&second);
    // The first is free for another thread now; the second is not.
    auto tryOn = [](VCriticalSectionLite& lock) {
      // The try runs on a thread of its own, since on this one the re-entrant lock would let it in
      // even while held.
      return std::async(std::launch::async,
                        [&lock] {
                          const bool taken = lock.TryEnter(5);
                          if (taken) lock.Leave();
                          return taken;
                        })
          .get();
    };
    EXPECT_TRUE(tryOn(first));
    EXPECT_FALSE(tryOn(second));
  }
  // The holder's scope has ended, so the second lock is free as well.
  EXPECT_TRUE(std::async(std::launch::async, [&second] {
                const bool taken = second.TryEnter(5);
                if (taken) second.Leave();
                return taken;
              }).get());
}

}  // namespace
}  // namespace rtas
