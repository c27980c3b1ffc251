// The installer's thread and lock objects: VThread runs one function on its own thread and
// is joined when it is destroyed; VLock is a binary semaphore with timed waits that any
// thread may release. Both keep the foundation's class records ("VThread", "VLock").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/core/critical_section.h"

namespace VInstall {

class VThread : public VFoundation::VThread {
 public:
  using EntryFunction = void (*)(void* argument);

  // Priority levels; only stored (every thread of the process runs at one priority).
  static constexpr int32_t kBelowNormal = 0;
  static constexpr int32_t kNormal = 1;
  static constexpr int32_t kAboveNormal = 2;

  // A new thread object running entry(argument), with the priority level 1; null, with the
  // log line "Error starting thread: -1", when no thread could be started.
  static VThread* StartThread(EntryFunction entry, void* argument);

  // Waits for the thread's function to return (nothing when called on the thread itself).
  ~VThread() override;

  // Stores the level; true.
  bool SetPriority(int32_t level);
  int32_t GetPriority() const { return m_priority; }
  // Waits for the thread's function to return; nothing when it is the calling thread or
  // has been joined already.
  void Join();
  bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  VThread() = default;

  std::thread m_thread;
  int32_t m_priority = kNormal;
};

class VLock : public VFoundation::VLock {
 public:
  VLock() = default;

  // Waits at most that many milliseconds (0: one try); stores and answers whether the lock
  // was obtained.
  bool WaitFor(int32_t milliseconds);
  // Clears the held flag and gives the lock back (a lock that is free stays free: the count
  // never exceeds 1). Named apart from VObject::Release, which drops a reference.
  void ReleaseLock();
  bool IsHeld() const { return m_held.load(std::memory_order_acquire); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_available;
  bool m_free = true;
  std::atomic<bool> m_held{false};
};

}  // namespace VInstall
