// The installer's interaction service: a worker's questions are answered on the window thread,
// and once the service is shut down a waiting worker gets the headless answer.
#include "installer/ui/window_thread_interaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/gui/task_queue.h"

namespace {

using platform::Answer;

// Answers OK and "/chosen", noting the thread each call came on.
class ThreadNoting : public platform::RecordingInteraction {
 public:
  Answer AskOkCancel(const std::string& title, const std::string& text, Answer) override {
    m_thread = std::this_thread::get_id();
    return RecordingInteraction::AskOkCancel(title, text, Answer::kOk);
  }
  std::optional<std::string> ChooseFolder(const platform::FileRequest&) override {
    m_thread = std::this_thread::get_id();
    return std::string("/chosen");
  }
  std::thread::id m_thread;
};

// Runs posted tasks on this thread until the future is ready (at most 10 s).
template <class T>
bool PumpUntil(std::future<T>& result) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    platform::gui::RunPostedTasks();
    if (std::chrono::steady_clock::now() > end) return false;
  }
  return true;
}

TEST(WindowThreadInteraction, AWorkersQuestionIsAnsweredOnTheWindowThread) {
  ThreadNoting screen;
  CWindowThreadInteraction service(screen);
  std::future<Answer> answer = std::async(std::launch::async, [&] {
    return service.AskOkCancel("Confirm:", "Overwrite?", Answer::kCancel);
  });
  ASSERT_TRUE(PumpUntil(answer));
  EXPECT_EQ(answer.get(), Answer::kOk);
  EXPECT_EQ(screen.m_thread, std::this_thread::get_id());
  ASSERT_EQ(screen.Calls().size(), 1u);
  EXPECT_EQ(screen.Calls()[0].text, "Overwrite?");

  std::future<std::optional<std::string>> folder =
      std::async(std::launch::async, [&] { return service.ChooseFolder({}); });
  ASSERT_TRUE(PumpUntil(folder));
  EXPECT_EQ(folder.get(), std::optional<std::string>("/chosen"));
  // On the window thread itself the screen answers at once.
  EXPECT_EQ(service.AskOkCancel("Confirm:", "Here?", Answer::kCancel), Answer::kOk);
}

TEST(WindowThreadInteraction, AfterTheShutDownWorkersGetTheHeadlessAnswers) {
  ThreadNoting screen;
  CWindowThreadInteraction service(screen);
  std::future<Answer> waiting = std::async(std::launch::async, [&] {
    return service.AskOkCancel("Confirm:", "Still there?", Answer::kCancel);
  });
  // The question waits (nobody runs the window thread's tasks) until the service shuts down.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  service.ShutDown();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), Answer::kCancel);  // its default
  std::future<Answer> late = std::async(
      std::launch::async, [&] { return service.AskOkCancel("Confirm:", "Later?", Answer::kOk); });
  ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(late.get(), Answer::kOk);
  platform::gui::RunPostedTasks();  // the dropped question is not shown
  EXPECT_TRUE(screen.Calls().empty());
}

}  // namespace
