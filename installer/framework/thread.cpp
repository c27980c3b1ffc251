/*
 * Runs a function on its own std::thread and provides a timed binary lock built from a mutex, a
 * condition variable and a free flag. StartThread turns a failed start into null, and the
 * destructor goes through Join, so an object being destroyed waits for its function.
 */
#include "installer/framework/thread.h"

#include <chrono>
#include <new>
#include <system_error>

#include "foundation/core/log.h"

namespace VInstall {

VThread* VThread::StartThread(EntryFunction entry, void* argument) {
  auto* thread = new VThread();
  try {
    thread->m_thread = std::thread(entry, argument);
  } catch (const std::system_error&) {
    VFoundation::VLog::Printf("Error starting thread: %i\n", -1);
    thread->VFoundation::VObject::Release();
    return nullptr;
  }
  return thread;
}

VThread::~VThread() { Join(); }

bool VThread::SetPriority(int32_t level) {
  m_priority = level;
  return true;
}

void VThread::Join() {
  if (m_thread.joinable() && !IsCurrentThread()) m_thread.join();
  // A thread that ends its own object cannot wait for itself: it is let go.
  if (m_thread.joinable()) m_thread.detach();
}

bool VLock::WaitFor(int32_t milliseconds) {
  std::unique_lock<std::mutex> hold(m_mutex);
  const bool obtained =
      m_available.wait_for(hold, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                           [this] { return m_free; });
  if (obtained) m_free = false;
  m_held.store(obtained, std::memory_order_release);
  return obtained;
}

void VLock::ReleaseLock() {
  // Cleared before the lock is freed: done afterwards, it could overwrite the true that the next
  // holder has just stored.
  m_held.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_free = true;
  }
  m_available.notify_one();
}

}  // namespace VInstall
