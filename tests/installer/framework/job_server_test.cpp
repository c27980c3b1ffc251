/*
 * Tests the job server, which runs queued jobs one at a time on a worker thread, and the VLock and
 * VThread classes. A TestJob acts out one way a job can end, and a RecordingDelegate notes what
 * the server reports about it; the test thread waits for a flag or an event before it goes on.
 * Jobs are added without StartServer in many cases, since AddJob gets the worker going. The jobs,
 * the delegate and the tests share state across threads, so flags are atomic and events are kept
 * under a mutex.
 */
#include "installer/framework/job_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/sandbox_support.h"
#include "foundation/core/exception.h"

namespace VInstall {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to five seconds for the condition.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so one that already holds succeeds at once. A
  // condition that never comes true ends in false rather than a hung test.
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// For comparisons that must not depend on where a "queued" event falls among the events of the
// worker thread.
std::vector<std::string> Sorted(std::vector<std::string> events) {
  std::sort(events.begin(), events.end());
  return events;
}

// Records every call it gets as "<event> <job name>".
class RecordingDelegate : public IVJobDelegate {
 public:
  void JobQueued(VJobServer*, VJob* job) override { Record("queued", job); }
  void JobStarted(VJobServer*, VJob* job) override { Record("started", job); }
  void JobSucceeded(VJobServer*, VJob* job) override { Record("succeeded", job); }
  void JobFailed(VJobServer*, VJob* job) override { Record("failed", job); }
  std::vector<std::string> Events() {
    // Returns a copy made under the lock, so the caller can walk through it while the worker adds
    // more events.
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_events;
  }
  bool Has(const std::string& event) {
    const auto events = Events();
    return std::find(events.begin(), events.end(), event) != events.end();
  }

 private:
  void Record(const char* what, VJob* job) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_events.push_back(std::string(what) + " " + job->Description().CString());
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

// A job whose outcome is fixed by its kind. The test thread sets the flags while Run polls them on
// the worker, hence the atomics.
class TestJob : public VJob {
 public:
  enum class Kind {
    kSucceed,
    kFail,
    kThrowVException,
    kThrowOther,
    kUntilReleased,
    kUntilCancelled
  };

  TestJob(const char* name, Kind kind, IVJobDelegate* delegate, int32_t priority = 0)
      : VJob(nullptr, delegate), m_name(name), m_kind(kind) {
    SetPriority(priority);
  }
  VFoundation::VString Description() override { return m_name; }
  bool Run() override {
    // The time is written before the flag. m_runStarted is not atomic, so a test may read it only
    // after it has seen m_ran set, which guarantees that the write is visible.
    m_runStarted = Clock::now();
    m_ran = true;
    switch (m_kind) {
      case Kind::kSucceed:
        return true;
      case Kind::kFail:
        return false;
      case Kind::kThrowVException:
        throw VFoundation::VException(7, nullptr, "job broke");
      case Kind::kThrowOther:
        throw std::runtime_error("job broke");
      // Cancelling ends this kind as well, so a server that is destroyed after a failed assertion
      // does not wait for a release that will not come.
      case Kind::kUntilReleased:
        while (!m_released && !m_cancelled)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
      // Ends with false, so a cancelled job of this kind counts as failed.
      case Kind::kUntilCancelled:
        while (!m_cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    return false;
  }
  float GetProgress() override {
    // The server asks for the progress while it holds its active-job lock, so a slow answer here
    // keeps that lock busy for 300 ms.
    if (m_slowProgress) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0.25f;
  }
  bool Cancel() override {
    // Only raises the flag. Run notices it at its next poll, about a millisecond later, so the job
    // may still be running when this returns.
    m_cancelled = true;
    return true;
  }

  VFoundation::VString m_name;
  Kind m_kind;
  std::atomic<bool> m_ran{false};
  std::atomic<bool> m_released{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_slowProgress{false};
  Clock::time_point m_runStarted;
};

using Kind = TestJob::Kind;
using JobRef = VFoundation::VOwned<TestJob>;

// The returned reference is the test's own. The server takes another while it has the job, so a
// retain count of 1 later shows that the server has let go.
JobRef MakeJob(const char* name, Kind kind, IVJobDelegate* delegate, int32_t priority = 0) {
  return JobRef(new TestJob(name, kind, delegate, priority));
}

// Locals of a test body are destroyed before these members, so a job still in the server at that
// point lives on the server's own reference.
class JobServerTest : public ::testing::Test {
 protected:
  // Declared first, so it outlives the server and its worker.
  RecordingDelegate m_delegate;
  // The queue of a server made for two threads holds three jobs.
  VFoundation::VOwned<VJobServer> m_server{new VJobServer("Test Server", 2)};
};

TEST_F(JobServerTest, HigherPriorityRunsFirstAndEqualOnesInOrder) {
  // Keeps the worker busy so that the other jobs collect in the queue and their order is decided
  // there. The wait below matters: until it has started, the blocker would itself take one of the
  // three places.
  JobRef blocker = MakeJob("blocker", Kind::kUntilReleased, &m_delegate);
  ASSERT_TRUE(m_server->AddJob(blocker.get()));
  ASSERT_TRUE(WaitUntil([&] { return blocker->m_ran.load(); }));
  JobRef a = MakeJob("a", Kind::kSucceed, &m_delegate);
  JobRef b = MakeJob("b", Kind::kSucceed, &m_delegate);
  JobRef urgent = MakeJob("urgent", Kind::kSucceed, &m_delegate, 1);
  ASSERT_TRUE(m_server->AddJob(a.get()));
  ASSERT_TRUE(m_server->AddJob(b.get()));
  ASSERT_TRUE(m_server->AddJob(urgent.get()));
  EXPECT_EQ(m_server->PendingCount(), 3);
  JobRef extra = MakeJob("extra", Kind::kSucceed, &m_delegate);
  EXPECT_FALSE(m_server->AddJob(extra.get()));  // the queue is full
  blocker->m_released = true;
  // "b" has the lowest place in the order, so its success means that the rest have finished.
  ASSERT_TRUE(WaitUntil([&] { return m_delegate.Has("succeeded b"); }));
  std::vector<std::string> started;
  for (const std::string& event : m_delegate.Events()) {
    // "started " has eight characters, so what is left is the job's name.
    if (event.rfind("started ", 0) == 0) started.push_back(event.substr(8));
  }
  EXPECT_EQ(started, (std::vector<std::string>{"blocker", "urgent", "a", "b"}));
  // A refused job is not reported to the delegate.
  EXPECT_FALSE(m_delegate.Has("queued extra"));
  EXPECT_FALSE(a->IsQueued());
  EXPECT_FALSE(a->IsRunning());
  EXPECT_GE(a->GetEndTime(), a->GetStartTime());
  EXPECT_GE(a->GetStartTime(), a->GetQueuedTime());
}

TEST_F(JobServerTest, KillCancelsTheRunningJobAndDropsQueuedOnes) {
  JobRef running = MakeJob("running", Kind::kUntilCancelled, &m_delegate);
  ASSERT_TRUE(m_server->AddJob(running.get()));
  ASSERT_TRUE(WaitUntil([&] { return running->m_ran.load(); }));
  EXPECT_EQ(m_server->GetActiveJob().Get(), running.get());
  EXPECT_FLOAT_EQ(m_server->GetActiveJobProgress(), 0.25f);
  JobRef queued = MakeJob("queued", Kind::kSucceed, &m_delegate);
  ASSERT_TRUE(m_server->AddJob(queued.get()));
  // The running job is not counted as pending.
  EXPECT_NE(std::string(m_server->Description().CString()).find("JobsPending: 1"),
            std::string::npos);
  EXPECT_TRUE(m_server->KillAllJobs());
  EXPECT_TRUE(running->m_cancelled);
  ASSERT_TRUE(WaitUntil([&] { return m_delegate.Has("failed running"); }));
  // The failure is reported before the active job is cleared, so the two need separate waits.
  ASSERT_TRUE(WaitUntil([&] { return !m_server->GetActiveJob(); }));
  // Gives the worker time to pick up the queued job, in case it had not really been dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(queued->m_ran);
  EXPECT_EQ(m_server->PendingCount(), 0);
  EXPECT_EQ(queued->GetRetainCount(), 1);  // released by the server
  // The dropped job gets no further event: it is neither started nor reported as failed.
  EXPECT_EQ(Sorted(m_delegate.Events()),
            (std::vector<std::string>{"failed running", "queued queued", "queued running",
                                      "started running"}));
  // With no active job the progress is 0, not the last job's 0.25.
  EXPECT_FLOAT_EQ(m_server->GetActiveJobProgress(), 0.0f);
}

TEST_F(JobServerTest, FailingAndThrowingJobsAreReportedAndTheWorkerGoesOn) {
  struct Case {
    Kind kind;
    const char* logged;
  } cases[] = {{Kind::kFail, ""},
               {Kind::kThrowVException, "VException in server: Test Server (stage:9)\n"},
               {Kind::kThrowOther, "Exception in server: Test Server (stage:9)\n"}};
  for (const Case& c : cases) {
    testsupport::ScopedCapture log;
    // A delegate for each case keeps the events of one case out of the next.
    RecordingDelegate delegate;
    JobRef bad = MakeJob("bad", c.kind, &delegate);
    JobRef next = MakeJob("next", Kind::kSucceed, &delegate);
    ASSERT_TRUE(m_server->AddJob(bad.get()));
    // The second job proves that the worker survived: an exception that escaped a thread would end
    // the whole program.
    ASSERT_TRUE(m_server->AddJob(next.get()));
    ASSERT_TRUE(WaitUntil([&] { return delegate.Has("succeeded next"); }));
    std::vector<std::string> served;
    for (const std::string& event : delegate.Events()) {
      // The "queued" events are left out because they may fall before or after the worker's
      // "started"; the remaining ones have a fixed order.
      if (event.rfind("queued ", 0) != 0) served.push_back(event);
    }
    EXPECT_EQ(served, (std::vector<std::string>{"started bad", "failed bad", "started next",
                                                "succeeded next"}));
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    if (c.kind == Kind::kThrowVException) {
      // The id and text come from the exception itself. Its source was given as null and is logged
      // as "Unknown".
      EXPECT_NE(log.Text().find("Exception id: 7 src: Unknown descr: job broke\n"),
                std::string::npos);
    }
    EXPECT_FALSE(bad->IsRunning());
  }
}

// While the active-job lock is held elsewhere for longer than 100 ms, the active job is not
// read: the reference stays empty.
TEST_F(JobServerTest, ActiveJobReferenceIsEmptyWhenTheLockIsBusy) {
  JobRef running = MakeJob("running", Kind::kUntilCancelled, &m_delegate);
  ASSERT_TRUE(m_server->AddJob(running.get()));
  ASSERT_TRUE(WaitUntil([&] { return running->m_ran.load(); }));
  running->m_slowProgress = true;
  std::thread reader([&] { m_server->GetActiveJobProgress(); });  // holds the lock 300 ms
  // Gives the reader time to take the lock. GetActiveJob then starts at about 50 ms and gives up
  // at about 150 ms, well before the reader lets go at 300 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  EXPECT_EQ(m_server->GetActiveJob().Get(), nullptr);
  // 90 rather than 100 leaves some room for timer differences.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  reader.join();
  // The next call finds the lock free, which shows that the empty result meant a busy lock and not
  // a missing job.
  running->m_slowProgress = false;
  EXPECT_EQ(m_server->GetActiveJob().Get(), running.get());
  m_server->KillAllJobs();
}

TEST_F(JobServerTest, StartsOnlyOnce) {
  // True here shows that the constructor had not started the worker. A second start is refused,
  // and so is a null job.
  EXPECT_TRUE(m_server->StartServer());
  EXPECT_TRUE(m_server->IsRunning());
  EXPECT_FALSE(m_server->StartServer());
  EXPECT_FALSE(m_server->AddJob(nullptr));
}

TEST_F(JobServerTest, DestructionStopsTheRunningJobAndTheWorker) {
  JobRef running = MakeJob("running", Kind::kUntilCancelled, &m_delegate);
  JobRef queued = MakeJob("queued", Kind::kSucceed, &m_delegate);
  ASSERT_TRUE(m_server->AddJob(running.get()));
  ASSERT_TRUE(WaitUntil([&] { return running->m_ran.load(); }));
  ASSERT_TRUE(m_server->AddJob(queued.get()));
  // Opened just before the destruction, so that it catches the messages of the destructor and of
  // the ending thread.
  testsupport::ScopedCapture log;
  const auto start = Clock::now();
  // Destruction cancels the running job, waits for the worker and drops the queue. The counts of 1
  // below show that both jobs were released.
  m_server.reset();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_TRUE(running->m_cancelled);
  EXPECT_FALSE(queued->m_ran);
  EXPECT_EQ(queued->GetRetainCount(), 1);
  EXPECT_EQ(running->GetRetainCount(), 1);
  // The server was going away: the delegate heard nothing after the start.
  EXPECT_EQ(Sorted(m_delegate.Events()),
            (std::vector<std::string>{"queued queued", "queued running", "started running"}));
  EXPECT_NE(log.Text().find("VJobServer [DESTRUCTOR]: Test Server  Server running: yes\n"),
            std::string::npos);
  EXPECT_NE(log.Text().find("VJobServer [DESTRUCTOR]: Test Server  END\n"), std::string::npos);
  EXPECT_NE(log.Text().find("[Test Server] thread ENDED"), std::string::npos);
}

// A job added to an idle server starts within 60 ms.
TEST_F(JobServerTest, IdleServerStartsAJobQuickly) {
  // Started beforehand so that creating the thread is not part of the measured time.
  ASSERT_TRUE(m_server->StartServer());
  Clock::duration worst{};
  for (int i = 0; i < 5; ++i) {
    // Lets the worker finish the previous job and go idle again, since waking from idle is what is
    // measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // A job needs no delegate.
    JobRef job = MakeJob("quick", Kind::kSucceed, nullptr);
    const auto added = Clock::now();
    ASSERT_TRUE(m_server->AddJob(job.get()));
    ASSERT_TRUE(WaitUntil([&] { return job->m_ran.load(); }));
    // Keeps the slowest of the five starts, so a single late one is enough to fail the test.
    worst = std::max(worst, job->m_runStarted - added);
  }
  const double ms = std::chrono::duration<double, std::milli>(worst).count();
  RecordProperty("worst_start_ms", std::to_string(ms));
  std::printf("idle server: worst start after %.2f ms\n", ms);
  EXPECT_LT(ms, 60.0);
}

TEST(InstallerLock, WaitsReleasesAndTimesOut) {
  VLock lock;
  // A wait of 0 ms is a plain attempt: it takes a free lock and returns at once.
  EXPECT_TRUE(lock.WaitFor(0));
  EXPECT_TRUE(lock.IsHeld());
  const auto start = Clock::now();
  // The lock does not recognise its holder, so a second wait fails even on the same thread, after
  // the full 20 ms.
  EXPECT_FALSE(lock.WaitFor(20));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(19));
  std::thread other([&] { lock.ReleaseLock(); });  // any thread may give it back
  other.join();
  EXPECT_TRUE(lock.WaitFor(100));
  lock.ReleaseLock();
  lock.ReleaseLock();  // a free lock stays free: one holder at a time
  EXPECT_TRUE(lock.WaitFor(0));
  // Had the extra release been counted, this second attempt would succeed and the lock would have
  // two holders.
  EXPECT_FALSE(lock.WaitFor(0));
  EXPECT_STREQ(lock.GetClassName(), "VLock");
}

TEST(InstallerThread, RunsAndJoins) {
  std::atomic<int> value{0};
  // The thread writes to a local of this test through a bare pointer, so it has to be joined
  // before the test returns.
  VThread* thread = VThread::StartThread(
      [](void* argument) { static_cast<std::atomic<int>*>(argument)->store(42); }, &value);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetPriority(), VThread::kNormal);
  EXPECT_TRUE(thread->SetPriority(VThread::kAboveNormal));
  EXPECT_EQ(thread->GetPriority(), VThread::kAboveNormal);
  // Joining comes before the read, so the stored 42 is certain to be there.
  thread->Join();
  EXPECT_EQ(value.load(), 42);
  EXPECT_STREQ(thread->GetClassName(), "VThread");
  // Gives back the reference that StartThread returned, once the thread has ended.
  thread->VFoundation::VObject::Release();
}

}  // namespace
}  // namespace VInstall
