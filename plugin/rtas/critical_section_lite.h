// The small lock of the RTAS glue: a heap-held recursive section with enter, leave and a
// polling try-enter, plus the retain and release pair of counted objects that a scoped holder
// uses. The count of this light form stays at 1, so Release never deletes it; Retain and
// Release pass through one process-wide instance, so no lock goes while another thread is
// inside Retain.
#pragma once

#include <cstdint>

#include "platform/critical_section.h"

namespace rtas {

class VCriticalSectionLite {
 public:
  // Sleeps between tries of TryEnter; tests replace it to count the tries.
  using SleepFunction = void (*)(int32_t ms);

  // Points the process-wide lock pointer at the process-wide instance when it is not set.
  VCriticalSectionLite();
  // The process-wide instance's form: does not touch the pointer (the argument is unused).
  explicit VCriticalSectionLite(int32_t unused);
  virtual ~VCriticalSectionLite();
  VCriticalSectionLite(const VCriticalSectionLite&) = delete;
  VCriticalSectionLite& operator=(const VCriticalSectionLite&) = delete;

  // Waits while another thread is inside Release; the count does not change.
  virtual void Retain();
  // Deletes the object when its count is 0 (never: the count stays 1).
  virtual void Release();

  void Enter();
  void Leave();
  // Below 1 ms: blocks and answers true. Otherwise ceil(ms / 5) tries without waiting, with a
  // 5 ms sleep after each failed one.
  bool TryEnter(int32_t ms);

  int32_t GetRetainCount() const { return m_refCount; }
  static void SetSleepFunction(SleepFunction sleep);
  // The lock Retain and Release pass through (null before the first default construction).
  static VCriticalSectionLite* GetGlobalLock();

 private:
  platform::CriticalSection* m_section;
  int32_t m_refCount = 1;
};

// Holds one lock entered for its lifetime; taking another lock lets go of the first.
class VCriticalSectionLiteHolder {
 public:
  VCriticalSectionLiteHolder() = default;
  explicit VCriticalSectionLiteHolder(VCriticalSectionLite* lock) { Hold(lock); }
  ~VCriticalSectionLiteHolder();
  VCriticalSectionLiteHolder(const VCriticalSectionLiteHolder&) = delete;
  VCriticalSectionLiteHolder& operator=(const VCriticalSectionLiteHolder&) = delete;

  void Hold(VCriticalSectionLite* lock);
  bool IsEntered() const { return m_entered; }

 private:
  void Drop();

  VCriticalSectionLite* m_lock = nullptr;
  bool m_entered = false;
};

}  // namespace rtas
