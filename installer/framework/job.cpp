/*
 * Keeps the state shared by derived jobs; the flags are atomic because other threads may read them
 * during a run, while context, delegate and priority are plain fields.
 */
#include "installer/framework/job.h"

namespace VInstall {

VJob::VJob(VFoundation::VObject* context, IVJobDelegate* delegate, VFoundation::VClass* cls)
    : VFoundation::VJob(cls ? cls : GetClass()), m_delegate(delegate), m_context(context) {}

VJob::~VJob() = default;

VFoundation::VString VJob::Description() { return VFoundation::VString("A Job"); }

void VJob::JobStarted() { m_running.store(true); }

bool VJob::JobFinished() {
  m_running.store(false);
  // The server leaves this flag set when it takes a job, so IsQueued stays true throughout the
  // run.
  m_queued.store(false);
  return false;
}

void VJob::SetUp(VFoundation::VObject* context, IVJobDelegate* delegate, int32_t priority) {
  m_context = context;
  m_delegate = delegate;
  m_priority = priority;
  m_running.store(false);
  m_queued.store(false);
}

void VJob::SetContext(VFoundation::VObject* context) { m_context = context; }

}  // namespace VInstall
