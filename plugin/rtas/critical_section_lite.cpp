/*
 * Wraps a heap-allocated platform section with blocking and polling entry, and lets a scoped
 * holder pair each entry with its exit. The first default construction publishes the process-wide
 * instance; from then on Retain and Release briefly enter and leave it without changing the count.
 * The holder retains before entering and undoes both in reverse order.
 */
#include "plugin/rtas/critical_section_lite.h"

#include <chrono>
#include <thread>

namespace rtas {

namespace {

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

VCriticalSectionLite::SleepFunction g_sleep = &SleepMs;
VCriticalSectionLite* g_globalLock = nullptr;

// The process-wide instance, made on first use and destroyed when the library goes.
VCriticalSectionLite& ProcessLock() {
  // Must use the int32_t form: the default constructor calls ProcessLock while g_globalLock is
  // still null, so it would re-enter this static's own initialisation.
  static VCriticalSectionLite instance(0);
  return instance;
}

constexpr int32_t kPollMs = 5;

}  // namespace

VCriticalSectionLite::VCriticalSectionLite() : m_section(new platform::CriticalSection()) {
  if (g_globalLock == nullptr) g_globalLock = &ProcessLock();
}

VCriticalSectionLite::VCriticalSectionLite(int32_t /*unused*/)
    : m_section(new platform::CriticalSection()) {}

VCriticalSectionLite::~VCriticalSectionLite() { delete m_section; }

void VCriticalSectionLite::Retain() {
  if (g_globalLock != nullptr) {
    g_globalLock->Enter();
    g_globalLock->Leave();
  }
}

void VCriticalSectionLite::Release() {
  VCriticalSectionLite* global = g_globalLock;
  if (global != nullptr) global->Enter();
  const bool gone = m_refCount == 0;
  if (global != nullptr) global->Leave();
  if (gone) delete this;
}

void VCriticalSectionLite::Enter() {
  if (m_section != nullptr) m_section->Enter();
}

void VCriticalSectionLite::Leave() {
  if (m_section != nullptr) m_section->Leave();
}

bool VCriticalSectionLite::TryEnter(int32_t ms) {
  if (m_section == nullptr) return false;
  if (ms < 1) {
    Enter();
    return true;
  }
  bool taken = false;
  // With ms = 12 the budget runs 12, 7, 2, -3: three tries, and a sleep even after the last
  // failure.
  while (ms > 0 && !taken) {
    taken = m_section->TryEnterOnce();
    if (!taken) {
      g_sleep(kPollMs);
      ms -= kPollMs;
    }
  }
  return taken;
}

void VCriticalSectionLite::SetSleepFunction(SleepFunction sleep) {
  g_sleep = sleep != nullptr ? sleep : &SleepMs;
}

VCriticalSectionLite* VCriticalSectionLite::GetGlobalLock() { return g_globalLock; }

VCriticalSectionLiteHolder::~VCriticalSectionLiteHolder() { Drop(); }

void VCriticalSectionLiteHolder::Hold(VCriticalSectionLite* lock) {
  // Lets go first even when the same lock is passed again, so another thread may take it in
  // between.
  Drop();
  if (lock == nullptr) return;
  m_lock = lock;
  m_lock->Retain();
  m_lock->Enter();
  m_entered = true;
}

void VCriticalSectionLiteHolder::Drop() {
  if (m_lock == nullptr) return;
  // Leaving comes before Release, which may delete a lock whose count is 0.
  if (m_entered) m_lock->Leave();
  m_entered = false;
  m_lock->Release();
  m_lock = nullptr;
}

}  // namespace rtas
