// The interaction service: alerts, questions and file choosers. Everything in the system
// that would show a modal box asks the current service. The default is headless: alerts go
// to the error stream (and to the log hook, when one is installed), questions are answered
// with their default (the answer that stands when nobody answers), file choosers are
// cancelled; it never blocks. GUI builds install a
// service that shows real dialogs; tests install a RecordingInteraction.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Answers, with the values of the system's message-box results.
enum class Answer : int { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

// A file or folder request. Extensions are given without the dot ("wav"); empty means any.
struct FileRequest {
  std::string title;
  std::string initialFolder;
  std::string defaultName;
  std::vector<std::string> extensions;
  // How a folder chooser makes a typed folder that does not exist, once the user agreed:
  // answers an empty text when the folder was made, else why it was not. Without it the
  // chooser makes the folder (and its missing parents) itself.
  std::function<std::string(const std::string& folder)> createFolder = nullptr;
};

class Interaction {
 public:
  virtual ~Interaction() = default;
  // Shows a message with one OK button; answers kOk.
  virtual Answer Alert(const std::string& title, const std::string& text) = 0;
  // OK / Cancel question; defaultAnswer (kOk or kCancel) is the answer when nobody can give
  // one.
  virtual Answer AskOkCancel(const std::string& title, const std::string& text,
                             Answer defaultAnswer) = 0;
  // Yes / No / Cancel question; defaultAnswer is one of the three, as above.
  virtual Answer AskYesNoCancel(const std::string& title, const std::string& text,
                                Answer defaultAnswer) = 0;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> ChooseOpenFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> ChooseSaveFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> ChooseFolder(const FileRequest& request) = 0;
};

// Writes alerts to the error stream (and the log hook), answers every question with its
// default (a default that is not one of the question's answers cancels) and cancels every
// file and folder chooser.
class HeadlessInteraction : public Interaction {
 public:
  Answer Alert(const std::string& title, const std::string& text) override;
  Answer AskOkCancel(const std::string& title, const std::string& text,
                     Answer defaultAnswer) override;
  Answer AskYesNoCancel(const std::string& title, const std::string& text,
                        Answer defaultAnswer) override;
  std::optional<std::string> ChooseOpenFile(const FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const FileRequest& request) override;
  std::optional<std::string> ChooseFolder(const FileRequest& request) override;
};

// The service in use (the headless one unless another is installed).
Interaction& CurrentInteraction();
// Installs a service (not owned; null restores the headless default); answers the previous one.
Interaction* SetInteraction(Interaction* service);

// Where the headless service also writes alert texts: the foundation installs its log here.
// The hook receives one finished line; null removes it.
using InteractionLogHook = void (*)(const char* line);
void SetInteractionLogHook(InteractionLogHook hook);

// A test fake: records every call and answers from a script (each call kind has its own
// queue); with an empty queue a question gets its default and a chooser gets nothing.
class RecordingInteraction : public Interaction {
 public:
  enum class Kind { kAlert, kOkCancel, kYesNoCancel, kOpenFile, kSaveFile, kFolder };
  struct Call {
    Kind kind;
    std::string title;
    std::string text;  // the message, or the request's title for choosers
    Answer defaultAnswer;
  };

  Answer Alert(const std::string& title, const std::string& text) override;
  Answer AskOkCancel(const std::string& title, const std::string& text,
                     Answer defaultAnswer) override;
  Answer AskYesNoCancel(const std::string& title, const std::string& text,
                        Answer defaultAnswer) override;
  std::optional<std::string> ChooseOpenFile(const FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const FileRequest& request) override;
  std::optional<std::string> ChooseFolder(const FileRequest& request) override;

  void QueueAnswer(Answer answer);                             // for the next question
  void QueuePath(Kind kind, std::optional<std::string> path);  // for the next chooser of kind
  std::vector<Call> Calls() const;
  void Clear();

 private:
  Answer NextAnswer(Answer defaultAnswer);
  std::optional<std::string> NextPath(Kind kind);
  void Record(Kind kind, const std::string& title, const std::string& text, Answer defaultAnswer);

  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::deque<Answer> m_answers;
  std::deque<std::pair<Kind, std::optional<std::string>>> m_paths;
};

// Installs a service for the life of the scope, then puts the previous one back.
class ScopedInteraction {
 public:
  explicit ScopedInteraction(Interaction* service) : m_previous(SetInteraction(service)) {}
  ~ScopedInteraction() { SetInteraction(m_previous); }
  ScopedInteraction(const ScopedInteraction&) = delete;
  ScopedInteraction& operator=(const ScopedInteraction&) = delete;

 private:
  Interaction* m_previous;
};

}  // namespace platform
