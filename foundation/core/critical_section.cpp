/*
 * Implements the lock objects over a platform section and standard C++ primitives.
 * VCriticalSection forwards to the section it contains, while the handle classes keep a primitive
 * behind an untyped pointer and destroy it with themselves. VScopedLock runs construction,
 * re-pointing and destruction through SetLock, which keeps retain paired with release and enter
 * with leave. The counters act atomically on plain integers that the caller owns.
 */
#include "foundation/core/critical_section.h"

#include <atomic>
#include <mutex>
#include <new>
#include <semaphore>

#include "platform/critical_section.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VCriticalSection, VObject)
VIMPLEMENT_CLASS(VMutex, VObject)
VIMPLEMENT_CLASS(VLock, VObject)
VIMPLEMENT_CLASS(VSemaphore, VObject)
VIMPLEMENT_CLASS_NOCREATE(VThread, VObject)

// ---------------------------------------------------------------------------------------
// VCriticalSection

VCriticalSection::VCriticalSection(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VCriticalSection::~VCriticalSection() = default;

bool VCriticalSection::TryEnter(int32_t timeoutMs) { return m_section.TryEnter(timeoutMs); }

bool VCriticalSection::TryEnter(int32_t timeoutMs, const SleepFunction& sleep) {
  return m_section.TryEnter(timeoutMs, sleep);
}

// ---------------------------------------------------------------------------------------
// Handle classes

using BinarySemaphore = std::binary_semaphore;

// A failed allocation does not throw here; it leaves the handle null, so GetHandle can answer
// null.
VMutex::VMutex(VClass* cls)
    : VObject(cls ? cls : GetClass()), m_handle(new (std::nothrow) std::mutex()) {}

VMutex::~VMutex() {
  // The cast must name the type the constructor created, since deleting through a void pointer is
  // undefined.
  if (m_handle != nullptr) delete static_cast<std::mutex*>(m_handle);
  m_handle = nullptr;
}

VLock::VLock(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_flag(false),
      m_handle(new (std::nothrow) BinarySemaphore(1)) {}

VLock::~VLock() {
  if (m_handle != nullptr) delete static_cast<BinarySemaphore*>(m_handle);
  m_handle = nullptr;
}

VSemaphore::VSemaphore(VClass* cls) : VObject(cls ? cls : GetClass()), m_handle(nullptr) {}

VSemaphore::~VSemaphore() {
  // Nothing in the framework gives this object a handle; when one is set it is a
  // binary semaphore like VLock's.
  if (m_handle != nullptr) delete static_cast<BinarySemaphore*>(m_handle);
  m_handle = nullptr;
}

VThread::VThread(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VThread::~VThread() = default;

// ---------------------------------------------------------------------------------------
// VScopedLock

VScopedLock::VScopedLock(VCriticalSection* lock) : m_lock(nullptr), m_entered(false) {
  SetLock(lock);
}

VScopedLock::~VScopedLock() { SetLock(nullptr); }

void VScopedLock::SetLock(VCriticalSection* lock) {
  // The new lock is retained before the old one is released, so re-pointing a holder at
  // the lock it holds cannot destroy that lock in between.
  if (lock != nullptr) lock->Retain();
  if (m_lock != nullptr) {
    if (m_entered) {
      // Leave comes before Release, because giving up the last reference may destroy the section.
      m_lock->Leave();
      m_entered = false;
    }
    m_lock->Release();
    m_lock = nullptr;
  }
  if (lock != nullptr) {
    m_lock = lock;
    // Enter blocks until the section can be had, and the mark is set once it returns. Re-pointing
    // at the lock already held also leaves and enters again, so another thread may get in between.
    m_lock->Enter();
    m_entered = true;
  }
}

// ---------------------------------------------------------------------------------------
// Atomic counters

int32_t VInterlockedIncrement(int32_t* value) {
  if (value == nullptr) return 0;
  // fetch_add answers the old value, hence the + 1: a counter of 4 becomes 5 and 5 is returned.
  return std::atomic_ref<int32_t>(*value).fetch_add(1, std::memory_order_seq_cst) + 1;
}

int32_t VInterlockedDecrement(int32_t* value) {
  if (value == nullptr) return 0;
  return std::atomic_ref<int32_t>(*value).fetch_sub(1, std::memory_order_seq_cst) - 1;
}

bool VInterlockedCompareExchange(int32_t* value, int32_t newValue, int32_t expected) {
  if (value == nullptr) return false;
  // On a mismatch the value found is written into expected, which is a local copy here, so the
  // caller learns just true or false.
  return std::atomic_ref<int32_t>(*value).compare_exchange_strong(expected, newValue,
                                                                  std::memory_order_seq_cst);
}

}  // namespace VFoundation
