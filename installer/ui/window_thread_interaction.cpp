/*
 * Lets any thread ask a question that the window thread's service answers. Each public method
 * wraps its call in a lambda for OnWindowThread, which runs it directly, posts it and waits, or
 * turns to the headless service. The mutex in Shared guards both the closed flag and the replies.
 */
#include "installer/ui/window_thread_interaction.h"

#include <utility>

#include "platform/gui/task_queue.h"

using platform::Answer;
using platform::FileRequest;

CWindowThreadInteraction::CWindowThreadInteraction(platform::Interaction& screen)
    : m_windowThread(std::this_thread::get_id()),
      m_screen(screen),
      m_shared(std::make_shared<Shared>()) {}

CWindowThreadInteraction::~CWindowThreadInteraction() { ShutDown(); }

// The flag is set under the mutex so that an asker about to sleep cannot miss the wake-up.
void CWindowThreadInteraction::ShutDown() {
  std::lock_guard<std::mutex> hold(m_shared->mutex);
  m_shared->closed = true;
  m_shared->answered.notify_all();
}

template <class Result, class Ask>
Result CWindowThreadInteraction::OnWindowThread(Ask ask) {
  // Posting from the window thread would make it wait for a task only it can run.
  if (std::this_thread::get_id() == m_windowThread) return ask(m_screen);
  // The extra optional marks an answer's arrival: a file chooser that returns nullopt still ends
  // the wait.
  struct Reply {
    std::optional<Result> value;
  };
  // Shared with the task, because the asker may leave after a shutdown while the task is still
  // queued.
  auto reply = std::make_shared<Reply>();
  std::shared_ptr<Shared> shared = m_shared;
  {
    std::lock_guard<std::mutex> hold(shared->mutex);
    if (shared->closed) return ask(m_headless);
  }
  platform::Interaction* screen = &m_screen;
  platform::gui::PostTask([shared, reply, screen, ask]() mutable {
    {
      std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->closed) return;  // the asker has its headless answer already
    }
    // Runs without the lock, so ShutDown and other askers are not blocked while the question is
    // open.
    Result value = ask(*screen);
    std::lock_guard<std::mutex> hold(shared->mutex);
    reply->value = std::move(value);
    shared->answered.notify_all();
  });
  std::unique_lock<std::mutex> hold(shared->mutex);
  // All askers share one condition variable, so each wakes on any answer and checks its own reply.
  shared->answered.wait(hold, [&] { return reply->value.has_value() || shared->closed; });
  // An answer that has arrived wins even when the service has closed meanwhile.
  if (reply->value.has_value()) return std::move(*reply->value);
  hold.unlock();
  return ask(m_headless);
}

// The lambda copies its arguments, as a queued task may outlive the caller's strings.
Answer CWindowThreadInteraction::Alert(const std::string& title, const std::string& text) {
  return OnWindowThread<Answer>(
      [title, text](platform::Interaction& service) { return service.Alert(title, text); });
}

Answer CWindowThreadInteraction::AskOkCancel(const std::string& title, const std::string& text,
                                             Answer defaultAnswer) {
  return OnWindowThread<Answer>([title, text, defaultAnswer](platform::Interaction& service) {
    return service.AskOkCancel(title, text, defaultAnswer);
  });
}

Answer CWindowThreadInteraction::AskYesNoCancel(const std::string& title, const std::string& text,
                                                Answer defaultAnswer) {
  return OnWindowThread<Answer>([title, text, defaultAnswer](platform::Interaction& service) {
    return service.AskYesNoCancel(title, text, defaultAnswer);
  });
}

std::optional<std::string> CWindowThreadInteraction::ChooseOpenFile(const FileRequest& request) {
  return OnWindowThread<std::optional<std::string>>(
      [request](platform::Interaction& service) { return service.ChooseOpenFile(request); });
}

std::optional<std::string> CWindowThreadInteraction::ChooseSaveFile(const FileRequest& request) {
  return OnWindowThread<std::optional<std::string>>(
      [request](platform::Interaction& service) { return service.ChooseSaveFile(request); });
}

std::optional<std::string> CWindowThreadInteraction::ChooseFolder(const FileRequest& request) {
  return OnWindowThread<std::optional<std::string>>(
      [request](platform::Interaction& service) { return service.ChooseFolder(request); });
}
