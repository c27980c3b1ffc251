// Whether a descriptor may have something to read, known without a system call: a thread of
// the watch's own waits for the descriptor to poll readable and raises a flag; the reader
// reads only while the flag is up and lowers it once a read found nothing left, and the
// thread then waits for the next data. The window pump reads the X connection this way, so
// that an idle pump with no event makes no read at all, while an event that comes is seen by
// the next pump after it came.
#pragma once

#include <atomic>
#include <thread>

namespace platform::gui {

class ReadableWatch {
 public:
  // Starts watching `fd` (which must stay open until the watch is gone). When the thread
  // cannot start or its poll fails, Readable() answers true from then on.
  explicit ReadableWatch(int fd);
  ~ReadableWatch();
  ReadableWatch(const ReadableWatch&) = delete;
  ReadableWatch& operator=(const ReadableWatch&) = delete;

  // Whether the descriptor polled readable (or hung up) since the last Drained.
  bool Readable() const { return m_state.load(std::memory_order_acquire) != kWaiting; }
  // A read found nothing left: the thread waits for the descriptor again. Whatever comes
  // after the read raises the flag anew.
  void Drained();
  // The caller saw the descriptor readable itself (a loop's own wait): the flag goes up.
  void MarkReadable();

 private:
  // kUnwatched: no thread watches (it could not start, or its poll failed).
  enum State : int { kWaiting = 0, kReadable = 1, kStopping = 2, kUnwatched = 3 };
  void Run();

  const int m_fd;
  int m_stop = -1;  // an eventfd that ends the thread's wait
  std::atomic<int> m_state{kUnwatched};
  std::thread m_thread;
};

}  // namespace platform::gui
