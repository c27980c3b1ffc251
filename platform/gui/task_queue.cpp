#include "platform/gui/task_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::gui {

namespace {

struct TaskQueue {
  std::mutex lock;
  std::vector<std::function<void()>> tasks;
  // Readable while tasks wait: written at each post, drained when the tasks are taken.
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Posts not taken yet, counted after each post (and its write to `wake`): a pump with
  // nothing posted neither locks the queue nor makes a system call for the descriptor.
  std::atomic<uint32_t> untaken{0};
};

TaskQueue& Queue() {
  static TaskQueue queue;
  return queue;
}

}  // namespace

void PostTask(std::function<void()> task) {
  if (!task) return;
  TaskQueue& queue = Queue();
  {
    const std::lock_guard<std::mutex> guard(queue.lock);
    queue.tasks.push_back(std::move(task));
  }
  if (queue.wake >= 0) {
    const uint64_t one = 1;
    // A full counter still polls readable, so a failed write loses no wake-up.
    [[maybe_unused]] const ssize_t written = write(queue.wake, &one, sizeof one);
  }
  queue.untaken.fetch_add(1, std::memory_order_release);
}

namespace {

// Takes the posts counted so far and runs their tasks (out of line: a pump with nothing posted,
// the usual one, looks at the count alone).
[[gnu::noinline]] int32_t RunUntaken(TaskQueue& queue) {
  // Counted and drained before the tasks are taken: a post counted after this is taken (and
  // its write drained) by the next call at the latest, and every task queued before it is
  // taken now.
  if (queue.untaken.exchange(0, std::memory_order_acquire) == 0) return 0;
  if (queue.wake >= 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(queue.wake, &count, sizeof count);
  }
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard<std::mutex> guard(queue.lock);
    due.swap(queue.tasks);
  }
  for (auto& task : due) task();
  return static_cast<int32_t>(due.size());
}

}  // namespace

int32_t RunPostedTasks() {
  TaskQueue& queue = Queue();
  if (queue.untaken.load(std::memory_order_relaxed) == 0) return 0;
  return RunUntaken(queue);
}

int WakeDescriptor() { return Queue().wake; }

}  // namespace platform::gui
