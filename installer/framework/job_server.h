// The job server: jobs queued by priority (larger first, equal ones in the order they came)
// and run one at a time on the server's own worker thread. The installer window owns one
// server, "Job Server", and hands it the install job.
//
// Destroying the server stops the worker: it clears the running flag, cancels the active
// job, waits for the worker to end and then releases the jobs still queued (without telling
// their delegates). A job that throws is reported as failed and the worker goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/core/critical_section.h"
#include "foundation/core/job.h"
#include "foundation/core/object.h"
#include "foundation/core/stop_watch.h"
#include "foundation/core/string.h"
#include "installer/framework/job.h"
#include "installer/framework/thread.h"

namespace VInstall {

// Behaviour for the foundation's registered class "VJobServer" (whose record it uses: Create
// answers null, a server is made with a name).
class VJobServer : public VFoundation::VJobServer {
 public:
  // The pending queue holds threadCount + 1 jobs; one worker thread serves it.
  VJobServer(const char* name, int32_t threadCount, VFoundation::VClass* cls = nullptr);
  ~VJobServer() override;
  VJobServer(const VJobServer&) = delete;
  VJobServer& operator=(const VJobServer&) = delete;

  // The object's description, "  JobsPending: " and the count, the pending jobs, then
  // "\nActive Job:\n" and the active job's description, or "\nNo active Job.\n".
  VFoundation::VString Description() override;

  // Queues the job (retained) before the first pending job of lower priority, starting the
  // worker first when it is not running, and tells the job's delegate JobQueued. False for
  // null or a full queue (no delegate call).
  virtual bool AddJob(VJob* job);

  // Starts the worker and waits up to 100 ms for it to run. False when it runs already or
  // its running lock is held; true otherwise, also when no thread could be started (logged).
  bool StartServer();
  // The active job's progress, or 0 when idle.
  float GetActiveJobProgress();
  // The active job (retained for the caller); empty when idle or when the active-job lock is
  // not obtained within 100 ms.
  VFoundation::VObjectRef<VJob> GetActiveJob();
  // Cancels the active job and drops the pending ones (released without delegate calls).
  // True.
  bool KillAllJobs();

  bool IsRunning() const { return m_running.load(); }
  int32_t PendingCount();
  const VFoundation::VString& GetName() const { return m_name; }
  void SetPriorityLevel(int32_t level) { m_priorityLevel = level; }

 private:
  static void WorkerEntry(void* server);
  void Serve();
  // One pass of the worker loop; `stage` tells how far it came.
  void ServePass(int32_t& stage, VFoundation::VObjectRef<VJob>& job, bool& reported);
  // After an exception in a pass: a job that was taken and not yet reported is reported as
  // failed and finished; the active job is cleared.
  void Recover(int32_t stage, VJob* job, bool reported);
  VFoundation::VObjectRef<VJob> TakeNextJob();
  void SetActiveJob(VJob* job);
  double Elapsed() const;
  void StopWorker();
  void DropPendingJobs();

  VFoundation::VString m_name;
  size_t m_capacity;
  std::deque<VJob*> m_pending;  // retained, in the order they run
  VJob* m_activeJob = nullptr;  // retained
  VFoundation::VCriticalSection m_queueLock;
  VFoundation::VCriticalSection m_activeLock;
  VFoundation::VCriticalSection m_startLock;
  std::atomic<bool> m_running{false};
  VLock m_pauseLock;
  VLock m_runningLock;
  VThread* m_thread = nullptr;
  int32_t m_priorityLevel = VThread::kNormal;
  std::atomic<VFoundation::VStopWatch*> m_watch{nullptr};
};

}  // namespace VInstall
