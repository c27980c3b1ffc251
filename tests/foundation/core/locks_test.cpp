// Critical sections with their polled timed try, scoped holders, the handle classes and
// the atomic counters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/core/critical_section.h"

using namespace VFoundation;

namespace {

// Holds a critical section on another thread until told to let go.
class OtherThreadHolder {
 public:
  // Returns only once the new thread has entered the section, so a test's next TryEnter is sure to
  // find it busy. It would wait forever if someone else held the section for good.
  explicit OtherThreadHolder(VCriticalSection* section) {
    m_thread = std::thread([this, section] {
      section->Enter();
      {
        // wait gives m_mutex up while it sleeps; otherwise the constructor and LetGo could not
        // take it to read or set the flags.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_letGo; });
      }
      // The section has to be left by the thread that entered it, and before m_holding is cleared:
      // LetGo waits for that flag, and its caller then counts on a free section.
      section->Leave();
      std::unique_lock<std::mutex> lock(m_mutex);
      m_holding = false;
      m_changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_holding; });
  }
  ~OtherThreadHolder() {
    // A test may have called LetGo already. A second call finds m_holding false and returns at
    // once. Without it the thread would sleep on and join would never return.
    LetGo();
    m_thread.join();
  }
  // Returns once the other thread has left the section.
  void LetGo() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_letGo = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_holding; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_holding = false;
  bool m_letGo = false;
  std::thread m_thread;
};

// Answers whether another thread can take the section right now.
bool FreeForOtherThreads(VCriticalSection* section) {
  bool taken = false;
  // The calling thread may own the section, and an owner can always enter again, so the question
  // has to be put from a fresh thread. join makes the answer readable without a lock.
  std::thread([&] {
    taken = section->TryEnter(0);
    if (taken) section->Leave();
  }).join();
  return taken;
}

}  // namespace

TEST(CriticalSectionTest, TryEnterZeroFailsAtOnceWhenAnotherThreadHoldsIt) {
  VCriticalSection* section = new VCriticalSection();
  {
    OtherThreadHolder holder(section);
    std::vector<int32_t> sleeps;
    // The callback is told the length of each wait in milliseconds, so an empty list proves that
    // the try gave up without waiting.
    EXPECT_FALSE(section->TryEnter(0, [&](int32_t ms) { sleeps.push_back(ms); }));
    EXPECT_TRUE(sleeps.empty());
  }
  section->Release();
}

TEST(CriticalSectionTest, TheOwnerEntersAgainAndMustLeaveAsOftenAsItEntered) {
  VCriticalSection* section = new VCriticalSection();
  section->Enter();
  // The depth goes 1 with Enter, 2 with this try, then 1 and 0 with the two Leave calls. Another
  // thread can get in only at 0.
  EXPECT_TRUE(section->TryEnter(0));
  EXPECT_FALSE(FreeForOtherThreads(section));
  section->Leave();
  EXPECT_FALSE(FreeForOtherThreads(section));
  section->Leave();
  EXPECT_TRUE(FreeForOtherThreads(section));
  section->Release();
}

TEST(CriticalSectionTest, TimedTryOnABusySectionSleepsInStepsOfAtMostFiveMilliseconds) {
  // The steps add up to the time-out, with the remainder last: 12 gives 5, 5 and 2, and 100 gives
  // twenty steps of 5. Zero and negative time-outs do not wait at all.
  struct Case {
    int32_t timeout;
    std::vector<int32_t> sleeps;
  } cases[] = {
      {0, {}}, {-3, {}}, {3, {3}}, {5, {5}}, {12, {5, 5, 2}}, {100, std::vector<int32_t>(20, 5)},
  };
  VCriticalSection* section = new VCriticalSection();
  {
    OtherThreadHolder holder(section);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.timeout);
      std::vector<int32_t> sleeps;
      EXPECT_FALSE(section->TryEnter(c.timeout, [&](int32_t ms) { sleeps.push_back(ms); }));
      EXPECT_EQ(sleeps, c.sleeps);
    }
  }
  section->Release();
}

TEST(CriticalSectionTest, TimedTryTakesTheSectionOnceTheHolderLetsGoDuringTheWait) {
  VCriticalSection* section = new VCriticalSection();
  {
    OtherThreadHolder holder(section);
    std::vector<int32_t> sleeps;
    EXPECT_TRUE(section->TryEnter(12, [&](int32_t ms) {
      sleeps.push_back(ms);
      // LetGo comes back only after the other thread has left, so the try after this first step of
      // 5 must succeed and the remaining 7 ms are not used.
      holder.LetGo();
    }));
    EXPECT_EQ(sleeps, std::vector<int32_t>{5});
    // The successful try made this thread the owner, so it has to leave before the section is
    // released below.
    section->Leave();
  }
  section->Release();
}

TEST(CriticalSectionTest, TimedTryReallyWaitsAboutTheTimeOut) {
  VCriticalSection* section = new VCriticalSection();
  {
    OtherThreadHolder holder(section);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(section->TryEnter(12));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Only the lower bound is checked, since a busy machine may oversleep by any amount.
    EXPECT_GE(waited, std::chrono::milliseconds(12));
  }
  section->Release();
}

TEST(CriticalSectionTest, RegisteredLockClassesAreMadeByName) {
  struct Case {
    const char* name;
    bool makes;
  } cases[] = {{"VCriticalSection", true},
               {"VMutex", true},
               {"VLock", true},
               {"VSemaphore", true},
               {"VThread", false}};
  // Asking each class for its record registers it, which the lookup by name below depends on.
  VCriticalSection::GetClass();
  VMutex::GetClass();
  VLock::GetClass();
  VSemaphore::GetClass();
  VThread::GetClass();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VClass* cls = VClass::ClassWithName(c.name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetParent(), VObject::GetClass());
    VObject* made = cls->CreateInstance();
    // VThread has a record like the others, but its CreateInstance answers null.
    EXPECT_EQ(made != nullptr, c.makes);
    if (made != nullptr) {
      EXPECT_TRUE(made->IsMemberOfClass(cls));
      made->Release();
    }
  }
  VMutex* mutex = new VMutex();
  VLock* lock = new VLock();
  VSemaphore* semaphore = new VSemaphore();
  // A mutex and a lock have their handle from construction on; a semaphore made without arguments
  // has none yet.
  EXPECT_NE(mutex->GetHandle(), nullptr);
  EXPECT_NE(lock->GetHandle(), nullptr);
  EXPECT_FALSE(lock->GetFlag());
  EXPECT_EQ(semaphore->GetHandle(), nullptr);
  mutex->Release();
  lock->Release();
  semaphore->Release();
}

TEST(ScopedLockTest, HoldsAndRetainsTheLockForTheLengthOfTheBlock) {
  VCriticalSection* section = new VCriticalSection();
  {
    VScopedLock holder(section);
    EXPECT_TRUE(holder.IsEntered());
    // One reference comes from new, the other from the holder.
    EXPECT_EQ(section->GetRetainCount(), 2);
    EXPECT_FALSE(FreeForOtherThreads(section));
  }
  EXPECT_EQ(section->GetRetainCount(), 1);
  EXPECT_TRUE(FreeForOtherThreads(section));
  section->Release();
}

TEST(ScopedLockTest, KeepsTheLockAliveWhenItsOwnerDropsIt) {
  VCriticalSection* section = new VCriticalSection();
  VScopedLock holder(section);
  section->Release();  // the holder's reference is now the only one
  EXPECT_EQ(section->GetRetainCount(), 1);
  EXPECT_FALSE(FreeForOtherThreads(section));
}

TEST(ScopedLockTest, ANullLockDoesNothing) {
  VScopedLock holder(nullptr);
  EXPECT_EQ(holder.GetLock(), nullptr);
  EXPECT_FALSE(holder.IsEntered());
}

TEST(ScopedLockTest, RePointingLeavesTheOldLockAndTakesTheNewOne) {
  VCriticalSection* first = new VCriticalSection();
  VCriticalSection* second = new VCriticalSection();
  {
    VScopedLock holder(first);
    holder.SetLock(second);
    EXPECT_EQ(holder.GetLock(), second);
    EXPECT_TRUE(FreeForOtherThreads(first));
    EXPECT_EQ(first->GetRetainCount(), 1);
    EXPECT_FALSE(FreeForOtherThreads(second));
    EXPECT_EQ(second->GetRetainCount(), 2);
    // Unlock forgets the lock as well as leaving it, so the end of the block has nothing more to
    // release; the count of 1 below confirms it.
    holder.Unlock();
    EXPECT_TRUE(FreeForOtherThreads(second));
    EXPECT_EQ(holder.GetLock(), nullptr);
  }
  EXPECT_EQ(second->GetRetainCount(), 1);
  first->Release();
  second->Release();
}

TEST(ScopedLockTest, RePointingAtTheHeldLockWhenOnlyTheHolderKeepsItAlive) {
  VCriticalSection* section = new VCriticalSection();
  VScopedLock holder(section);
  section->Release();
  holder.SetLock(section);  // must not destroy the lock between leaving and re-entering
  // A count above 1 would mean that re-entering left a surplus reference, and the section would
  // then outlive the holder.
  EXPECT_EQ(section->GetRetainCount(), 1);
  EXPECT_TRUE(holder.IsEntered());
  EXPECT_FALSE(FreeForOtherThreads(section));
}

TEST(InterlockedTest, IncrementAndDecrementAnswerTheNewValue) {
  int32_t value = 7;
  EXPECT_EQ(VInterlockedIncrement(&value), 8);
  EXPECT_EQ(VInterlockedDecrement(&value), 7);
  EXPECT_EQ(VInterlockedDecrement(&value), 6);
  EXPECT_EQ(value, 6);
}

TEST(InterlockedTest, CompareExchangeStoresOnlyWhenTheExpectedValueIsHeld) {
  struct Case {
    int32_t held;
    int32_t expected;
    bool stores;
  } cases[] = {{5, 5, true}, {5, 4, false}, {-1, -1, true}, {0, 1, false}};
  for (const Case& c : cases) {
    int32_t value = c.held;
    // The new value comes before the expected one. The result tells whether 42 was stored; on a
    // mismatch the held value stays as it was.
    EXPECT_EQ(VInterlockedCompareExchange(&value, 42, c.expected), c.stores);
    EXPECT_EQ(value, c.stores ? 42 : c.held);
  }
}

TEST(InterlockedTest, CountersStayExactUnderContention) {
  int32_t counter = 0;
  int32_t casCounter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        VInterlockedIncrement(&counter);
        for (;;) {
          // Other threads change this plain integer at the same time, so it has to be read
          // atomically; an ordinary read would be a data race.
          const int32_t seen = std::atomic_ref<int32_t>(casCounter).load();
          // Fails when another thread stored since the load, and the loop then reads again. Each
          // round thus adds exactly one, 4 x 10000 in all.
          if (VInterlockedCompareExchange(&casCounter, seen + 1, seen)) break;
        }
      }
    });
  }
  // The plain reads below are allowed only because no thread is running any more.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(casCounter, 40000);
}
