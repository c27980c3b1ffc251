#include "platform/gui/task_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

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
}

int32_t RunPostedTasks() {
  TaskQueue& queue = Queue();
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard<std::mutex> guard(queue.lock);
    due.swap(queue.tasks);
    if (queue.wake >= 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = read(queue.wake, &count, sizeof count);
    }
  }
  for (auto& task : due) task();
  return static_cast<int32_t>(due.size());
}

int WakeDescriptor() { return Queue().wake; }

}  // namespace platform::gui
