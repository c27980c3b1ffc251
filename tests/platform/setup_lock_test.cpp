// The set-up lock's contract with its holders and its owner: the calls a thread keeps back go
// out from that thread, in their order, once it holds no set-up lock at all (of two objects'
// as well), and a call a kept call leads to waits for it to return instead of nesting; an ended
// object drops what waits, refuses the pump and goes with its last use, on that use's thread;
// and a debug build fails the run on a call out under the lock and on a wait for the user under
// a hold of the thread's own work.
#include "platform/setup_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// What an owner was asked to do, with the thread that asked and how deep in its own sends.
class RecordingOwner : public SetupLock::Owner {
 public:
  struct Sent {
    int32_t code;
    std::thread::id thread;
    int32_t depth;
  };
  bool Send(const SetupLock::Call& call) override {
    ++m_depth;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      sent.push_back({call.code, std::this_thread::get_id(), m_depth});
    }
    if (call.code == kLeadsOn && lock != nullptr) lock->Tell(Code(kLedTo));
    --m_depth;
    return true;
  }
  void End() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    endedOn = std::this_thread::get_id();
  }
  std::vector<int32_t> Codes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<int32_t> codes;
    for (const Sent& s : sent) codes.push_back(s.code);
    return codes;
  }
  static SetupLock::Call Code(int32_t code) {
    SetupLock::Call call;
    call.code = code;
    return call;
  }

  // A call whose sending tells the lock another one (as a host that calls back).
  static constexpr int32_t kLeadsOn = 100;
  static constexpr int32_t kLedTo = 101;
  SetupLock* lock = nullptr;
  std::vector<Sent> sent;
  std::thread::id endedOn;

 private:
  std::mutex m_mutex;
  int32_t m_depth = 0;
};

struct Object {
  Object() {
    lock->SetOwner(&owner);
    owner.lock = lock.get();
  }
  std::shared_ptr<SetupLock> lock = std::make_shared<SetupLock>();
  RecordingOwner owner;
};

TEST(SetupLock, KeptCallsGoOutFromTheirThreadInOrderOnceItHoldsNoSetupLock) {
  Object a;
  Object b;
  EXPECT_TRUE(a.lock->Tell(RecordingOwner::Code(1)));  // nothing held: made at once
  EXPECT_EQ(a.owner.Codes(), std::vector<int32_t>{1});
  {
    const SetupLock::Hold holdA(a.lock.get(), SetupLock::Hold::Mode::kWait);
    {
      const SetupLock::Hold again(a.lock.get(), SetupLock::Hold::Mode::kTry);
      EXPECT_EQ(a.lock->DepthHere(), 2);
      const SetupLock::Hold holdB(b.lock.get(), SetupLock::Hold::Mode::kWait);
      EXPECT_EQ(SetupLock::ThreadHolds(), 3);
      a.lock->Tell(RecordingOwner::Code(2));
      b.lock->Tell(RecordingOwner::Code(3));
      a.lock->Tell(RecordingOwner::Code(4));
    }
    // Another thread sees the lock held, and keeps nothing here.
    std::thread([&] {
      EXPECT_FALSE(a.lock->try_lock());
      EXPECT_EQ(a.lock->DepthHere(), 0);
    }).join();
    EXPECT_EQ(a.owner.Codes(), std::vector<int32_t>{1});
    EXPECT_TRUE(b.owner.Codes().empty()) << "b's call waits while a is held";
  }
  EXPECT_EQ(a.owner.Codes(), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(b.owner.Codes(), std::vector<int32_t>{3});
  for (const RecordingOwner::Sent& sent : a.owner.sent) {
    EXPECT_EQ(sent.thread, std::this_thread::get_id());
  }
}

TEST(SetupLock, ACallThatAKeptCallLeadsToGoesWhenThatOneReturns) {
  Object a;
  {
    const SetupLock::Hold hold(a.lock.get(), SetupLock::Hold::Mode::kWait);
    a.lock->Tell(RecordingOwner::Code(RecordingOwner::kLeadsOn));
    a.lock->Tell(RecordingOwner::Code(7));
  }
  EXPECT_EQ(a.owner.Codes(),
            (std::vector<int32_t>{RecordingOwner::kLeadsOn, 7, RecordingOwner::kLedTo}));
  for (const RecordingOwner::Sent& sent : a.owner.sent) {
    EXPECT_EQ(sent.depth, 1) << "call " << sent.code << " came inside another";
  }
}

TEST(SetupLock, AnEndedObjectDropsWhatWaitsRefusesThePumpAndGoesWithItsLastUse) {
  Object a;
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::thread::id user;
  std::thread inside([&] {
    user = std::this_thread::get_id();
    a.lock->EnterUse();
    {
      const SetupLock::Hold hold(a.lock.get(), SetupLock::Hold::Mode::kWait);
      a.lock->Tell(RecordingOwner::Code(5));
    }
    // Made at once (nothing held): the owner is not ended yet.
    EXPECT_EQ(a.owner.Codes(), std::vector<int32_t>{5});
    const std::lock_guard<std::mutex> wait(gate);
    a.lock->LeaveUse();
  });
  // The other thread is inside the object while it ends here.
  while (a.owner.Codes().empty()) std::this_thread::yield();
  const uint64_t waitEnds = a.lock->WaitEnds();
  a.lock->EnterUse();
  a.lock->End();
  a.lock->LeaveUse();
  EXPECT_TRUE(a.lock->Ended());
  EXPECT_NE(a.lock->WaitEnds(), waitEnds) << "a wait on the user ends";
  EXPECT_EQ(a.owner.endedOn, std::thread::id()) << "the object stays while a use is under way";
  {
    const SetupLock::Hold hold(a.lock.get(), SetupLock::Hold::Mode::kWait);
    EXPECT_FALSE(a.lock->Tell(RecordingOwner::Code(6))) << "nothing is kept after the end";
  }
  EXPECT_FALSE(a.lock->TryPumpHold());
  held.unlock();
  inside.join();
  EXPECT_EQ(a.owner.endedOn, user) << "the last use ended it, on its thread";
  EXPECT_EQ(a.owner.Codes(), std::vector<int32_t>{5});
}

#ifndef NDEBUG
TEST(SetupLockDeathTest, ADebugBuildFailsOnACallOutOrAWaitForTheUserUnderTheThreadsOwnHold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SetupLock lock;
        const std::lock_guard<SetupLock> hold(lock);
        lock.CheckCallOut();
      },
      "a call out of the object made under its set-up lock");
  EXPECT_DEATH(
      {
        SetupLock lock;
        const SetupLock::Hold own(&lock, SetupLock::Hold::Mode::kWait);
        ASSERT_TRUE(lock.TryPumpHold());
        lock.LetGo();
      },
      "a wait on the user under a hold the thread took for its own work");
  // The pump's own holds alone are let go of and taken back.
  SetupLock lock;
  ASSERT_TRUE(lock.TryPumpHold());
  ASSERT_TRUE(lock.TryPumpHold());
  EXPECT_EQ(lock.LetGo(), 2);
  EXPECT_EQ(lock.DepthHere(), 0);
  lock.Retake(2);
  EXPECT_EQ(lock.DepthHere(), 2);
  lock.ReleasePumpHold();
  lock.ReleasePumpHold();
}
#endif

}  // namespace
}  // namespace platform
