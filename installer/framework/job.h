// A job of the job server: an object with a run operation that the server's worker thread
// calls, a progress fraction and a cancel operation that other threads may call while it
// runs, a priority, and an optional delegate that hears about its life.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/job.h"
#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VInstall {

class VJob;
class VJobServer;

// Told about a job's life. JobQueued comes on the thread that added the job; the other three
// come on the server's worker thread.
class IVJobDelegate {
 public:
  virtual ~IVJobDelegate() = default;
  virtual void JobQueued(VJobServer* server, VJob* job) = 0;
  virtual void JobStarted(VJobServer* server, VJob* job) = 0;
  virtual void JobSucceeded(VJobServer* server, VJob* job) = 0;
  virtual void JobFailed(VJobServer* server, VJob* job) = 0;
};

// Behaviour for the foundation's registered class "VJob" (whose record it uses: Create
// answers null, the class is abstract).
class VJob : public VFoundation::VJob {
 public:
  // Retains the context object (may be null); the delegate is not owned. Times 0, flags
  // cleared, priority 0. A null class means VJob's own.
  explicit VJob(VFoundation::VObject* context = nullptr, IVJobDelegate* delegate = nullptr,
                VFoundation::VClass* cls = nullptr);
  ~VJob() override;

  // "A Job".
  VFoundation::VString Description() override;

  // The work, on the worker thread; the result says whether it succeeded.
  virtual bool Run() = 0;
  // 0..1; may be called from any thread while Run executes.
  virtual float GetProgress() = 0;
  // Asks a running Run to stop soon; may be called from any thread while Run executes.
  virtual bool Cancel() = 0;
  // Sets the running flag.
  virtual void JobStarted();
  // Clears the running and queued flags; false.
  virtual bool JobFinished();
  // Replaces the context object, sets delegate and priority, clears the flags.
  virtual void SetUp(VFoundation::VObject* context, IVJobDelegate* delegate, int32_t priority);
  // Replaces the retained context object.
  virtual void SetContext(VFoundation::VObject* context);

  IVJobDelegate* GetDelegate() const { return m_delegate; }
  VFoundation::VObject* GetContext() const { return m_context; }
  int32_t GetPriority() const { return m_priority; }
  void SetPriority(int32_t priority) { m_priority = priority; }
  bool IsRunning() const { return m_running.load(); }
  bool IsQueued() const { return m_queued.load(); }
  void SetQueued(bool queued) { m_queued.store(queued); }

  // Seconds on the server's stop-watch when the job was added, began and ended its run.
  double GetQueuedTime() const { return m_queuedTime.load(); }
  double GetStartTime() const { return m_startTime.load(); }
  double GetEndTime() const { return m_endTime.load(); }
  void SetQueuedTime(double seconds) { m_queuedTime.store(seconds); }
  void SetStartTime(double seconds) { m_startTime.store(seconds); }
  void SetEndTime(double seconds) { m_endTime.store(seconds); }

 private:
  IVJobDelegate* m_delegate;
  VFoundation::VObjectRef<VFoundation::VObject> m_context;
  std::atomic<double> m_queuedTime{0.0};
  std::atomic<double> m_startTime{0.0};
  std::atomic<double> m_endTime{0.0};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_queued{false};
  int32_t m_priority = 0;
};

}  // namespace VInstall
