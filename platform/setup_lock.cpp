#include "platform/setup_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform {

namespace {

// What a thread does with the set-up locks: its holds of them all, whether it is making a kept
// call, and the locks that keep calls of its own (weak: an object may end meanwhile).
struct ThreadState {
  int32_t holds = 0;
  bool sending = false;
  std::vector<std::weak_ptr<SetupLock>> pending;
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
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

// --- the lock ---

void SetupLock::lock() {
  m_mutex.lock();
  if (m_depth++ == 0) m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool SetupLock::try_lock() {
  if (!m_mutex.try_lock()) return false;
  if (m_depth++ == 0) m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void SetupLock::unlock() {
  if (--m_depth == 0) m_holder.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex.unlock();
}

// --- holds ---

SetupLock::Hold::Hold(SetupLock* lock, Mode mode) : m_lock(lock) {
  if (m_lock == nullptr) return;
  if (mode == Mode::kWait) {
    m_lock->lock();
    m_held = true;
  } else {
    m_held = m_lock->try_lock();
  }
  if (m_held) ++State().holds;
}

SetupLock::Hold::~Hold() {
  if (!m_held) return;
  ThreadState& state = State();
  --state.holds;
  m_lock->unlock();
  if (state.holds == 0) SendThreadsKept(m_lock);
}

int32_t SetupLock::ThreadHolds() { return State().holds; }

// --- the pump ---

bool SetupLock::TryPumpHold() {
  if (Ended() || !try_lock()) return false;
  // End sets its mark while it holds the lock: held here, the mark stands as it is read.
  if (Ended()) {
    unlock();
    return false;
  }
  EnterUse();
  ++m_pumpDepth;
  ++State().holds;
  return true;
}

void SetupLock::ReleasePumpHold() {
  ThreadState& state = State();
  --m_pumpDepth;
  --state.holds;
  unlock();
  if (state.holds == 0) SendThreadsKept(this);
  LeaveUse();
}

int32_t SetupLock::LetGo() {
  if (!HeldHere()) return 0;
  const int32_t levels = m_pumpDepth;
  if (m_depth != levels) Broken("a wait on the user under a hold the thread took for its own work");
  m_pumpDepth = 0;
  State().holds -= levels;
  for (int32_t i = 0; i < levels; ++i) unlock();
  return levels;
}

void SetupLock::Retake(int32_t levels) {
  for (int32_t i = 0; i < levels; ++i) lock();
  m_pumpDepth += levels;
  State().holds += levels;
}

// --- kept calls ---

bool SetupLock::SendingHere() { return State().sending; }

bool SetupLock::Tell(Call call) {
  ThreadState& state = State();
  if (state.holds > 0 || state.sending) {
    call.thread = std::this_thread::get_id();
    {
      const std::lock_guard<std::mutex> guard(m_keptMutex);
      if (Ended()) return false;
      m_kept.push_back(call);
      m_keptCount.store(m_kept.size(), std::memory_order_release);
    }
    // Known to the thread, which makes it once it holds no set-up lock.
    const std::weak_ptr<SetupLock> self = weak_from_this();
    const bool known = self.expired() || std::any_of(state.pending.begin(), state.pending.end(),
                                                     [this](const std::weak_ptr<SetupLock>& lock) {
                                                       return lock.lock().get() == this;
                                                     });
    if (!known) state.pending.push_back(self);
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
  ThreadState& state = State();
  if (state.holds > 0 || state.sending) return;
  const bool releasedKeeps =
      released != nullptr && released->m_keptCount.load(std::memory_order_acquire) > 0;
  if (!releasedKeeps && state.pending.empty()) return;
  state.sending = true;
  if (releasedKeeps) {
    // Kept alive while its calls are made (a lock that is not shared lives as long as its
    // holders anyway).
    const std::shared_ptr<SetupLock> keep = released->weak_from_this().lock();
    released->SendKeptHere();
  }
  while (!state.pending.empty()) {
    std::vector<std::weak_ptr<SetupLock>> pending;
    pending.swap(state.pending);
    for (const std::weak_ptr<SetupLock>& weak : pending) {
      if (const std::shared_ptr<SetupLock> lock = weak.lock()) lock->SendKeptHere();
    }
  }
  state.sending = false;
}

// --- uses and the end ---

void SetupLock::LeaveUse() {
  if (m_uses.fetch_sub(1, std::memory_order_acq_rel) != 1 || !Ended()) return;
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
