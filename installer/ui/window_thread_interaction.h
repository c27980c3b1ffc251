// The installer's interaction service: questions and alerts from any thread are shown by the
// window thread's service (the on-screen dialogs). The install job's instructions run on the
// worker thread; their questions are posted to the window thread, and the worker waits for
// the answer. Once the service is shut down (the window loop has ended), questions from other
// threads get the headless answers at once, also those still waiting.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/interaction.h"

class CWindowThreadInteraction : public platform::Interaction {
 public:
  // Made on the window thread; `screen` (not owned) answers there and must outlive this.
  explicit CWindowThreadInteraction(platform::Interaction& screen);
  ~CWindowThreadInteraction() override;
  CWindowThreadInteraction(const CWindowThreadInteraction&) = delete;
  CWindowThreadInteraction& operator=(const CWindowThreadInteraction&) = delete;

  // Questions from other threads get the headless answers from now on.
  void ShutDown();

  platform::Answer Alert(const std::string& title, const std::string& text) override;
  platform::Answer AskOkCancel(const std::string& title, const std::string& text,
                               platform::Answer defaultAnswer) override;
  platform::Answer AskYesNoCancel(const std::string& title, const std::string& text,
                                  platform::Answer defaultAnswer) override;
  std::optional<std::string> ChooseOpenFile(const platform::FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const platform::FileRequest& request) override;
  std::optional<std::string> ChooseFolder(const platform::FileRequest& request) override;

  // What the posted questions share with the service.
  struct Shared {
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
  };

 private:
  // Runs `ask` with the screen's service on the window thread (posting it from another
  // thread and waiting), or with the headless service once shut down.
  template <class Result, class Ask>
  Result OnWindowThread(Ask ask);

  std::thread::id m_windowThread;
  platform::Interaction& m_screen;
  platform::HeadlessInteraction m_headless;
  std::shared_ptr<Shared> m_shared;
};
