/*
 * Runs queued jobs one at a time on a worker thread, which AddJob starts when none is running.
 * AddJob puts a retained job into m_pending by priority; Serve loops over ServePass, which takes
 * the front job, makes it active, runs it and tells its delegate the outcome, while Recover
 * finishes a job whose pass threw. m_queueLock guards the pending list, m_activeLock the active
 * job and m_startLock the thread pointer; the worker holds m_runningLock while it serves. Clearing
 * m_running ends the loop after the current pass.
 */
#include "installer/framework/job_server.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "installer/framework/utilities.h"

namespace VInstall {

using VFoundation::VLog;

namespace {

// Holds a critical section for a block.
class Hold {
 public:
  explicit Hold(VFoundation::VCriticalSection& section) : m_section(section) { m_section.Enter(); }
  ~Hold() { m_section.Leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  VFoundation::VCriticalSection& m_section;
};

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr int32_t kRunningLockWaitMs = 500;
constexpr int32_t kPauseLockWaitMs = 50;
constexpr int32_t kIdleSleepMs = 5;
constexpr int32_t kActiveJobTryMs = 100;
constexpr int32_t kDestructorTryMs = 100;

}  // namespace

// The capacity limits waiting jobs only, since the active one has left the queue: a threadCount of
// 1 allows 2 pending jobs, and 0 or a negative count allows 1.
VJobServer::VJobServer(const char* name, int32_t threadCount, VFoundation::VClass* cls)
    : VFoundation::VJobServer(cls ? cls : GetClass()),
      m_name(name),
      m_capacity(static_cast<size_t>(threadCount > 0 ? threadCount : 0) + 1) {}

VJobServer::~VJobServer() {
  VLog::Printf("VJobServer [DESTRUCTOR]: %s  START\n", m_name.CString());
  const bool free = m_runningLock.WaitFor(kDestructorTryMs);
  if (free) m_runningLock.ReleaseLock();
  VLog::Printf("VJobServer [DESTRUCTOR]: %s  Server running: %s\n", m_name.CString(),
               free ? "no" : "yes");
  // The worker is joined before the stop-watch is deleted, because its passes read the watch
  // through Elapsed.
  StopWorker();
  DropPendingJobs();
  SetActiveJob(nullptr);
  delete m_watch.exchange(nullptr);
  VLog::Printf("VJobServer [DESTRUCTOR]: %s  END\n", m_name.CString());
}

VFoundation::VString VJobServer::Description() {
  VFoundation::VString text;
  {
    Hold queue(m_queueLock);
    text.Format("%s  JobsPending: %i\n", VObject::Description().CString(),
                static_cast<int>(m_pending.size()));
    text += "[pending jobs]";
    for (VJob* job : m_pending) {
      text += "\n  ";
      text += job->Description();
    }
  }
  VFoundation::VObjectRef<VJob> active = GetActiveJob();
  if (active) {
    text += "\nActive Job:\n";
    text += active->Description();
  } else {
    text += "\nNo active Job.\n";
  }
  return text;
}

bool VJobServer::AddJob(VJob* job) {
  if (job == nullptr) return false;
  if (!m_running.load()) StartServer();
  bool queued = false;
  {
    Hold queue(m_queueLock);
    if (m_pending.size() < m_capacity) {
      auto position = m_pending.begin();
      // Passing equal priorities keeps them first come, first served: with 5, 3, 3 pending, a new
      // 4 goes right after the 5 and a new 3 goes last.
      while (position != m_pending.end() && (*position)->GetPriority() >= job->GetPriority()) {
        ++position;
      }
      job->Retain();
      m_pending.insert(position, job);
      job->SetQueued(true);
      if (m_watch.load() != nullptr) job->SetQueuedTime(Elapsed());
      queued = true;
    }
  }
  // Called after the queue lock is released, so a slow delegate does not hold up the queue.
  if (queued && job->GetDelegate() != nullptr) job->GetDelegate()->JobQueued(this, job);
  return queued;
}

bool VJobServer::StartServer() {
  Hold start(m_startLock);
  if (m_running.load() || m_thread != nullptr) return false;
  // A zero wait only probes whether a worker still serves; the lock is released below so that the
  // new worker can take it within its 500 ms.
  if (!m_runningLock.WaitFor(0)) return false;
  m_thread = VThread::StartThread(&VJobServer::WorkerEntry, this);
  if (m_thread != nullptr) m_thread->SetPriority(m_priorityLevel);
  m_runningLock.ReleaseLock();
  // Polls for at most 100 ms (10 times 10 ms), so a true result does not prove that the worker has
  // begun.
  for (int i = 0; i < 10 && !m_running.load(); ++i) SleepMs(10);
  return true;
}

float VJobServer::GetActiveJobProgress() {
  // Holding the lock during the call keeps the worker from releasing the job meanwhile.
  Hold active(m_activeLock);
  return m_activeJob != nullptr ? m_activeJob->GetProgress() : 0.0f;
}

// Null means either no active job or that the lock was not obtained within the time limit.
VFoundation::VObjectRef<VJob> VJobServer::GetActiveJob() {
  VFoundation::VObjectRef<VJob> job;
  if (!m_activeLock.TryEnter(kActiveJobTryMs)) return job;
  job = m_activeJob;
  m_activeLock.Leave();
  return job;
}

bool VJobServer::KillAllJobs() {
  // The queue is emptied first, so the worker cannot take a pending job once the active one
  // gives up.
  DropPendingJobs();
  Hold active(m_activeLock);
  // Only asks the job to stop; the call returns without waiting for Run to end.
  if (m_activeJob != nullptr) m_activeJob->Cancel();
  return true;
}

int32_t VJobServer::PendingCount() {
  Hold queue(m_queueLock);
  return static_cast<int32_t>(m_pending.size());
}

void VJobServer::WorkerEntry(void* server) {
  if (server != nullptr) static_cast<VJobServer*>(server)->Serve();
}

void VJobServer::Serve() {
  m_running.store(true);
  VLog::Printf("[%s] thread STARTED\n", m_name.CString());
  delete m_watch.exchange(new VFoundation::VStopWatch(true));
  const bool obtained = m_runningLock.WaitFor(kRunningLockWaitMs);
  if (!obtained) {
    VLog::Printf("[%s] (server thread) ERROR: did not obtain server running lock! Aborting.\n",
                 m_name.CString());
  }
  while (obtained && m_running.load()) {
    int32_t stage = 3;
    VFoundation::VObjectRef<VJob> job;
    bool reported = false;
    try {
      ServePass(stage, job, reported);
    } catch (VFoundation::VException& exception) {
      VLog::Printf("VException in server: %s (stage:%i)\n", m_name.CString(), stage);
      LogObjectDescription(&exception);
      Recover(stage, job, reported);
    } catch (...) {
      VLog::Printf("Exception in server: %s (stage:%li)\n", m_name.CString(),
                   static_cast<long>(stage));
      Recover(stage, job, reported);
    }
  }
  {
    // Lets a StartServer call that is still setting up this thread finish first.
    Hold start(m_startLock);
    VLog::Printf("[%s] thread ENDED  %li\n", m_name.CString(),
                 static_cast<long>(std::time(nullptr)));
  }
  if (obtained) m_runningLock.ReleaseLock();
}

void VJobServer::ServePass(int32_t& stage, VFoundation::VObjectRef<VJob>& job, bool& reported) {
  stage = 3;
  // Whoever holds the pause lock keeps new jobs from starting but does not interrupt a running
  // one. Giving up after 50 ms lets Serve check m_running again.
  if (!m_pauseLock.WaitFor(kPauseLockWaitMs)) return;
  m_pauseLock.ReleaseLock();
  stage = 5;
  if (PendingCount() == 0) {
    SleepMs(kIdleSleepMs);
    return;
  }
  stage = 6;
  job = TakeNextJob();
  // The queue may have been emptied since the count was read.
  if (!job) return;
  stage = 7;
  SetActiveJob(job);
  stage = 8;
  IVJobDelegate* delegate = job->GetDelegate();
  job->JobStarted();
  if (delegate != nullptr) delegate->JobStarted(this, job);
  stage = 9;
  job->SetStartTime(Elapsed());
  const bool result = job->Run();
  job->SetEndTime(Elapsed());
  stage = 13;
  if (m_running.load() && delegate != nullptr) {
    // Set before the delegate is called, so if JobSucceeded throws, Recover does not report the
    // same job as failed too.
    reported = true;
    if (result) {
      delegate->JobSucceeded(this, job);
    } else {
      delegate->JobFailed(this, job);
    }
  }
  reported = true;
  stage = 16;
  job->JobFinished();
  stage = 18;
  SetActiveJob(nullptr);
}

// The stage tells how far the pass got. If Run throws at stage 9, the job gets an end time,
// JobFailed and JobFinished; if JobFinished itself throws at stage 16, it is not called again.
void VJobServer::Recover(int32_t stage, VJob* job, bool reported) {
  try {
    if (job != nullptr && stage <= 9 && !reported) {
      job->SetEndTime(Elapsed());
      IVJobDelegate* delegate = job->GetDelegate();
      if (m_running.load() && delegate != nullptr) delegate->JobFailed(this, job);
    }
    if (job != nullptr && stage < 16) job->JobFinished();
  } catch (...) {
    VLog::Printf("Exception in server: %s (stage:%li)\n", m_name.CString(),
                 static_cast<long>(stage));
  }
  SetActiveJob(nullptr);
}

VFoundation::VObjectRef<VJob> VJobServer::TakeNextJob() {
  VFoundation::VObjectRef<VJob> job;
  Hold queue(m_queueLock);
  if (!m_pending.empty()) {
    job.Attach(m_pending.front());  // takes over the queue's reference
    m_pending.pop_front();
  }
  return job;
}

void VJobServer::SetActiveJob(VJob* job) {
  Hold active(m_activeLock);
  // Retaining first keeps the object alive when the new job is already the active one.
  if (job != nullptr) job->Retain();
  if (m_activeJob != nullptr) m_activeJob->Release();
  m_activeJob = job;
}

double VJobServer::Elapsed() const {
  const VFoundation::VStopWatch* watch = m_watch.load();
  return watch != nullptr ? watch->ElapsedSeconds() : 0.0;
}

void VJobServer::StopWorker() {
  m_running.store(false);
  {
    Hold active(m_activeLock);
    if (m_activeJob != nullptr) m_activeJob->Cancel();
  }
  VThread* thread = nullptr;
  {
    Hold start(m_startLock);
    thread = m_thread;
    m_thread = nullptr;
  }
  // Joined without the start lock, which the worker itself takes on its way out; holding it here
  // would deadlock.
  if (thread != nullptr) {
    thread->Join();
    thread->VFoundation::VObject::Release();
  }
}

void VJobServer::DropPendingJobs() {
  std::deque<VJob*> dropped;
  {
    Hold queue(m_queueLock);
    // Swapping the list out lets the jobs be released, and perhaps destroyed, without the queue
    // lock. Their delegates are not told.
    dropped.swap(m_pending);
  }
  for (VJob* job : dropped) {
    job->SetQueued(false);
    job->Release();
  }
}

}  // namespace VInstall
