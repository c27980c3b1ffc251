#include "platform/gui/readable_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform::gui {

ReadableWatch::ReadableWatch(int fd) : m_fd(fd) {
  if (m_fd < 0) return;
  m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_stop < 0) return;
  // The flag starts up: the first reader reads whatever came before the thread polled.
  m_state.store(kReadable, std::memory_order_relaxed);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_state.store(kUnwatched, std::memory_order_relaxed);
    close(m_stop);
    m_stop = -1;
  }
}

ReadableWatch::~ReadableWatch() {
  if (!m_thread.joinable()) return;
  m_state.store(kStopping, std::memory_order_release);
  m_state.notify_one();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
  m_thread.join();
  close(m_stop);
}

void ReadableWatch::Drained() {
  int expected = kReadable;
  if (m_state.compare_exchange_strong(expected, kWaiting, std::memory_order_acq_rel)) {
    m_state.notify_one();
  }
}

void ReadableWatch::MarkReadable() {
  int expected = kWaiting;
  m_state.compare_exchange_strong(expected, kReadable, std::memory_order_acq_rel);
}

void ReadableWatch::Run() {
  while (true) {
    // Until the reader has drained what the last poll saw (or the watch stops).
    m_state.wait(kReadable, std::memory_order_acquire);
    if (m_state.load(std::memory_order_acquire) == kStopping) return;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (m_state.load(std::memory_order_acquire) == kStopping) return;
    if (ready < 0 && errno != EINTR) {
      // Nothing tells the reader any more: it reads at every turn, as without a watch.
      int seen = m_state.load(std::memory_order_acquire);
      while (seen != kStopping &&
             !m_state.compare_exchange_weak(seen, kUnwatched, std::memory_order_acq_rel)) {
      }
      return;
    }
    if (ready <= 0 || fds[0].revents == 0) continue;
    int expected = kWaiting;
    m_state.compare_exchange_strong(expected, kReadable, std::memory_order_acq_rel);
  }
}

}  // namespace platform::gui
