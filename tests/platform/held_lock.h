// A lock held on a thread of its own from construction until Release (or destruction), as a
// set-up, an edit or a block running on another thread would hold it. For any lock with Enter
// and Leave.
#pragma once

#include <atomic>
#include <thread>

namespace testing_support {

template <class Lock>
class HeldOnAnotherThread {
 public:
  explicit HeldOnAnotherThread(Lock& lock)
      : m_thread([this, &lock] {
          lock.Enter();
          m_held = true;
          while (!m_release) std::this_thread::yield();
          lock.Leave();
        }) {
    while (!m_held) std::this_thread::yield();
  }
  ~HeldOnAnotherThread() { Release(); }
  HeldOnAnotherThread(const HeldOnAnotherThread&) = delete;
  HeldOnAnotherThread& operator=(const HeldOnAnotherThread&) = delete;
  void Release() {
    m_release = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_release{false};
  std::thread m_thread;
};

}  // namespace testing_support
