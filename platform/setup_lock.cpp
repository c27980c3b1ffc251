#include "platform/setup_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform {

namespace detail {
constinit thread_local int32_t t_setupHolds [[gnu::tls_model("initial-exec")]] = 0;
constinit thread_local bool t_setupKeeps [[gnu::tls_model("initial-exec")]] = false;
}  // namespace detail

namespace {

using detail::t_setupHolds;
using detail::t_setupKeeps;

// Whether the calling thread is making a kept call.
constinit thread_local bool t_sending [[gnu::tls_model("initial-exec")]] = false;

// The locks that keep calls of the calling thread's own (weak: an object may end meanwhile);
// touched only when the thread keeps a call.
std::vector<std::weak_ptr<SetupLock>>& Pending() {
  thread_local std::vector<std::weak_ptr<SetupLock>> pending;
  return pending;
}

}  // namespace

void SetupLock::Broken(const char* what) {
#ifndef NDEBUG
  std::fprintf(stderr, "the set-up lock's rule is broken: %s\n", what);
  std::abort();
#else
  (void)what;
#endif
}

// --- holds ---

int32_t SetupLock::ThreadHolds() { return t_setupHolds; }

// --- the pump ---

int32_t SetupLock::LetGo() {
  if (!HeldHere()) return 0;
  const int32_t levels = m_pumpDepth;
  if (m_depth != levels) Broken("a wait on the user under a hold the thread took for its own work");
  m_pumpDepth = 0;
  t_setupHolds -= levels;
  for (int32_t i = 0; i < levels; ++i) unlock();
  return levels;
}

void SetupLock::Retake(int32_t levels) {
  for (int32_t i = 0; i < levels; ++i) lock();
  m_pumpDepth += levels;
  t_setupHolds += levels;
}

// --- kept calls ---

bool SetupLock::SendingHere() { return t_sending; }

bool SetupLock::Tell(Call call) {
  if (t_setupHolds > 0 || t_sending) {
    call.thread = std::this_thread::get_id();
    {
      const std::lock_guard<std::mutex> guard(m_keptMutex);
      if (Ended()) return false;
      m_kept.push_back(call);
      m_keptCount.store(m_kept.size(), std::memory_order_release);
    }
    // Known to the thread, which makes it once it holds no set-up lock.
    const std::weak_ptr<SetupLock> self = weak_from_this();
    std::vector<std::weak_ptr<SetupLock>>& pending = Pending();
    const bool known = self.expired() || std::any_of(pending.begin(), pending.end(),
                                                     [this](const std::weak_ptr<SetupLock>& lock) {
                                                       return lock.lock().get() == this;
                                                     });
    if (!known) pending.push_back(self);
    t_setupKeeps = t_setupKeeps || !known;
    return true;
  }
  {
    const std::lock_guard<std::mutex> guard(m_keptMutex);
    if (Ended() || m_owner == nullptr) return false;
    m_owner->Taken(call);
  }
  return m_owner->Send(call);
}

void SetupLock::EditKept(const std::function<void(std::deque<Call>&)>& edit) {
  const std::lock_guard<std::mutex> guard(m_keptMutex);
  edit(m_kept);
  m_keptCount.store(m_kept.size(), std::memory_order_release);
}

void SetupLock::SendKeptHere() {
  const std::thread::id self = std::this_thread::get_id();
  while (m_keptCount.load(std::memory_order_acquire) > 0) {
    Call call;
    {
      const std::lock_guard<std::mutex> guard(m_keptMutex);
      const auto mine = std::find_if(m_kept.begin(), m_kept.end(),
                                     [self](const Call& kept) { return kept.thread == self; });
      if (mine == m_kept.end()) return;
      call = *mine;
      m_kept.erase(mine);
      m_keptCount.store(m_kept.size(), std::memory_order_release);
      if (Ended() || m_owner == nullptr) continue;
      m_owner->Taken(call);
      // The object stays while its call is made, whatever another thread ends meanwhile.
      EnterUse();
    }
    // The host may call back into the object here (hold it anew, even keep new calls, which
    // the loop makes in their turn).
    m_owner->Send(call);
    LeaveUse();
  }
}

void SetupLock::SendThreadsKept(SetupLock* released) {
  if (t_setupHolds > 0 || t_sending) return;
  const bool releasedKeeps = released != nullptr && released->Keeps();
  if (!releasedKeeps && !t_setupKeeps) return;
  t_sending = true;
  if (releasedKeeps) {
    // Kept alive while its calls are made (a lock that is not shared lives as long as its
    // holders anyway).
    const std::shared_ptr<SetupLock> keep = released->weak_from_this().lock();
    released->SendKeptHere();
  }
  std::vector<std::weak_ptr<SetupLock>>& pending = Pending();
  while (!pending.empty()) {
    std::vector<std::weak_ptr<SetupLock>> due;
    due.swap(pending);
    for (const std::weak_ptr<SetupLock>& weak : due) {
      if (const std::shared_ptr<SetupLock> lock = weak.lock()) lock->SendKeptHere();
    }
  }
  t_setupKeeps = false;
  t_sending = false;
}

// --- uses and the end ---

void SetupLock::LastUseEnded() {
  if (m_endRun.exchange(true, std::memory_order_acq_rel)) return;
  // The owner lets go of the lock as it goes: it stays until this call is done.
  const std::shared_ptr<SetupLock> keep = weak_from_this().lock();
  if (m_owner != nullptr) m_owner->End();
}

void SetupLock::End() {
  const std::lock_guard<SetupLock> hold(*this);
  {
    const std::lock_guard<std::mutex> guard(m_keptMutex);
    m_ended.store(true, std::memory_order_release);
    m_kept.clear();
    m_keptCount.store(0, std::memory_order_release);
  }
  EndWaits();
}

}  // namespace platform
