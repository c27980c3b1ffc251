// Tasks posted from other threads run on the thread that runs the queue, in the order they
// were posted, never inside the post; the wake descriptor tells a waiting loop that work came.
#include "platform/gui/task_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform::gui {
namespace {

bool WakeReadable() {
  pollfd fd = {WakeDescriptor(), POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

TEST(TaskQueue, TasksFromOtherThreadsRunInOrderOnTheRunningThread) {
  RunPostedTasks();  // nothing left from another test
  const std::thread::id runner = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> offThread{0};
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      PostTask([&, i] {
        if (std::this_thread::get_id() != runner) ++offThread;
        order.push_back(i);
      });
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing ran inside a post
  ASSERT_GE(WakeDescriptor(), 0);
  EXPECT_TRUE(WakeReadable());
  EXPECT_EQ(RunPostedTasks(), 1000);
  EXPECT_FALSE(WakeReadable());
  EXPECT_EQ(offThread.load(), 0);
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(RunPostedTasks(), 0);
}

TEST(TaskQueue, ATaskPostedByATaskWaitsForTheNextRun) {
  RunPostedTasks();
  int ran = 0;
  PostTask([&] {
    ++ran;
    PostTask([&] { ++ran; });
  });
  PostTask(nullptr);  // an empty task is not queued
  EXPECT_EQ(RunPostedTasks(), 1);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(WakeReadable());
  EXPECT_EQ(RunPostedTasks(), 1);
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace platform::gui
