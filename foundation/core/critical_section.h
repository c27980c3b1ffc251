// Lock objects of the foundation: the recursive critical section every container, pool and
// log locks with (with a polled timed try), the registered handle classes VMutex, VLock,
// VSemaphore and VThread, the scoped holder VScopedLock and the atomic counters.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/object.h"
#include "platform/critical_section.h"

namespace VFoundation {

class VCriticalSection : public VObject {
  VDECLARE_CLASS(VCriticalSection)

  // The sleep used between tries of TryEnter (milliseconds); tests pass their own.
  using SleepFunction = std::function<void(int32_t ms)>;

  // A null class means VCriticalSection's own class.
  explicit VCriticalSection(VClass* cls = nullptr);
  ~VCriticalSection() override;

  // Blocks until the calling thread owns the section; the owner may enter again.
  void Enter() { m_section.Enter(); }
  // Leaves once.
  void Leave() { m_section.Leave(); }
  // True when the calling thread now owns the section. One try, then, while time remains,
  // sleeps of at most 5 ms each followed by another try; 0 or less makes exactly one try.
  bool TryEnter(int32_t timeoutMs);
  bool TryEnter(int32_t timeoutMs, const SleepFunction& sleep);

 private:
  // Part of the object: every container and node has a section, which costs no allocation of
  // its own.
  platform::CriticalSection m_section;
};

// Owns an operating-system mutex (unnamed, not initially owned). No lock operations.
class VMutex : public VObject {
  VDECLARE_CLASS(VMutex)

  explicit VMutex(VClass* cls = nullptr);
  ~VMutex() override;
  VMutex(const VMutex&) = delete;
  VMutex& operator=(const VMutex&) = delete;

  void* GetHandle() const { return m_handle; }

 private:
  void* m_handle;
};

// Owns a binary semaphore (initial count 1, maximum 1) and a flag. No lock operations.
class VLock : public VObject {
  VDECLARE_CLASS(VLock)

  explicit VLock(VClass* cls = nullptr);
  ~VLock() override;
  VLock(const VLock&) = delete;
  VLock& operator=(const VLock&) = delete;

  void* GetHandle() const { return m_handle; }
  bool GetFlag() const { return m_flag; }

 private:
  bool m_flag;
  void* m_handle;
};

// Holds a semaphore handle, none when made. No lock operations.
class VSemaphore : public VObject {
  VDECLARE_CLASS(VSemaphore)

  explicit VSemaphore(VClass* cls = nullptr);
  ~VSemaphore() override;
  VSemaphore(const VSemaphore&) = delete;
  VSemaphore& operator=(const VSemaphore&) = delete;

  void* GetHandle() const { return m_handle; }

 private:
  void* m_handle;
};

// A registered class without operations; it cannot be made by name.
class VThread : public VObject {
  VDECLARE_CLASS(VThread)

  explicit VThread(VClass* cls = nullptr);
  ~VThread() override;
};

// Retains and enters a critical section for the length of a block; leaves and releases it
// at the end. Not a VObject.
class VScopedLock {
 public:
  // Stores the lock; when not null, retains it and enters it (blocking).
  explicit VScopedLock(VCriticalSection* lock = nullptr);
  // Leaves the lock when this holder entered it, then releases it.
  ~VScopedLock();
  VScopedLock(const VScopedLock&) = delete;
  VScopedLock& operator=(const VScopedLock&) = delete;

  // Re-points the holder: first does what the destructor does, then takes the new lock as
  // the constructor does (null leaves the holder empty).
  void SetLock(VCriticalSection* lock);
  // Leaves and releases the held lock now; the holder is then empty.
  void Unlock() { SetLock(nullptr); }

  VCriticalSection* GetLock() const { return m_lock; }
  bool IsEntered() const { return m_entered; }

 private:
  VCriticalSection* m_lock;
  bool m_entered;
};

// Atomic operations on a 32-bit integer in memory; full barriers.
// Increments and answers the new value.
int32_t VInterlockedIncrement(int32_t* value);
// Decrements and answers the new value.
int32_t VInterlockedDecrement(int32_t* value);
// Stores newValue only when *value equals expected, as one atomic step; true when it stored.
bool VInterlockedCompareExchange(int32_t* value, int32_t newValue, int32_t expected);

}  // namespace VFoundation
