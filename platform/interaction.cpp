/*
 * Keeps the process-wide choice of interaction service and implements two services that never wait
 * for a user. Callers reach the service through CurrentInteraction, which falls back to the
 * headless one while no other is installed. The headless service settles a request on the spot,
 * reporting alerts and questions as one line. The recording service notes the request and then
 * takes its reply from a script, both under one mutex, so replies must be queued before the call
 * that needs them.
 */
#include "platform/interaction.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

HeadlessInteraction g_headless;
// Null stands for g_headless. The atomic guards only the pointer; an installed service must
// outlive its use by callers.
std::atomic<Interaction*> g_current{nullptr};
std::atomic<InteractionLogHook> g_logHook{nullptr};

const char* AnswerName(Answer a) {
  switch (a) {
    case Answer::kOk:
      return "OK";
    case Answer::kCancel:
      return "Cancel";
    case Answer::kYes:
      return "Yes";
    case Answer::kNo:
      return "No";
  }
  return "?";
}

// One line to the log hook and the error stream; the text is never used as a format.
void Report(const std::string& line) {
  // Loaded once, so the hook tested is the hook called even if another thread removes it in
  // between.
  if (InteractionLogHook hook = g_logHook.load()) hook(line.c_str());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

Answer HeadlessInteraction::Alert(const std::string& title, const std::string& text) {
  Report(title + ": " + text + "\n");
  return Answer::kOk;
}

Answer HeadlessInteraction::AskOkCancel(const std::string& title, const std::string& text,
                                        Answer defaultAnswer) {
  // Nobody is there to agree: a default that is not one of the box's answers cancels.
  if (defaultAnswer != Answer::kOk) defaultAnswer = Answer::kCancel;
  // Built after the default is settled, so the line shows the answer really returned: a default of
  // kYes reads "[answered Cancel]".
  Report(title + ": " + text + " [answered " + AnswerName(defaultAnswer) + "]\n");
  return defaultAnswer;
}

Answer HeadlessInteraction::AskYesNoCancel(const std::string& title, const std::string& text,
                                           Answer defaultAnswer) {
  // kNo stays kNo, while kOk, which this box does not offer, becomes kCancel.
  if (defaultAnswer != Answer::kYes && defaultAnswer != Answer::kNo)
    defaultAnswer = Answer::kCancel;
  Report(title + ": " + text + " [answered " + AnswerName(defaultAnswer) + "]\n");
  return defaultAnswer;
}

std::optional<std::string> HeadlessInteraction::ChooseOpenFile(const FileRequest&) {
  return std::nullopt;
}

// Nobody chose a file: a suggested name is no choice, so nothing is written anywhere.
std::optional<std::string> HeadlessInteraction::ChooseSaveFile(const FileRequest&) {
  return std::nullopt;
}

std::optional<std::string> HeadlessInteraction::ChooseFolder(const FileRequest&) {
  return std::nullopt;
}

// The reference stays with the service found at this load; a later SetInteraction does not
// redirect it.
Interaction& CurrentInteraction() {
  Interaction* current = g_current.load();
  return current != nullptr ? *current : g_headless;
}

// Answers null when the headless default was in use, and passing that null back restores it.
// Nested ScopedInteraction objects rely on this and must end in reverse order.
Interaction* SetInteraction(Interaction* service) {
  Interaction* previous = g_current.exchange(service);
  return previous;
}

void SetInteractionLogHook(InteractionLogHook hook) { g_logHook.store(hook); }

// ---- recording fake ----

void RecordingInteraction::Record(Kind kind, const std::string& title, const std::string& text,
                                  Answer defaultAnswer) {
  // The caller holds m_mutex, which is not recursive, so it must not be locked again here.
  m_calls.push_back(Call{kind, title, text, defaultAnswer});
}

// Needs m_mutex held. Both question kinds draw on this one queue in call order, and an answer is
// not checked against the question.
Answer RecordingInteraction::NextAnswer(Answer defaultAnswer) {
  if (m_answers.empty()) return defaultAnswer;
  Answer a = m_answers.front();
  m_answers.pop_front();
  return a;
}

// Needs m_mutex held. Takes the oldest entry of this kind and leaves the others: with a save path
// queued before an open path, an open request gets the second entry and the first stays.
std::optional<std::string> RecordingInteraction::NextPath(Kind kind) {
  for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
    if (it->first == kind) {
      // Copied out first, because erase destroys the entry.
      std::optional<std::string> path = it->second;
      m_paths.erase(it);
      return path;
    }
  }
  return std::nullopt;
}

Answer RecordingInteraction::Alert(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Takes nothing from the answer queue, so a queued answer waits for the next question.
  Record(Kind::kAlert, title, text, Answer::kOk);
  return Answer::kOk;
}

Answer RecordingInteraction::AskOkCancel(const std::string& title, const std::string& text,
                                         Answer defaultAnswer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Record(Kind::kOkCancel, title, text, defaultAnswer);
  return NextAnswer(defaultAnswer);
}

Answer RecordingInteraction::AskYesNoCancel(const std::string& title, const std::string& text,
                                            Answer defaultAnswer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Record(Kind::kYesNoCancel, title, text, defaultAnswer);
  return NextAnswer(defaultAnswer);
}

std::optional<std::string> RecordingInteraction::ChooseOpenFile(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A chooser has no message or default, so the title fills both texts and kCancel stands in.
  Record(Kind::kOpenFile, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kOpenFile);
}

std::optional<std::string> RecordingInteraction::ChooseSaveFile(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Record(Kind::kSaveFile, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kSaveFile);
}

std::optional<std::string> RecordingInteraction::ChooseFolder(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Record(Kind::kFolder, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kFolder);
}

void RecordingInteraction::QueueAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back(answer);
}

// An empty path scripts a cancelled chooser and is used up like any other entry.
void RecordingInteraction::QueuePath(Kind kind, std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_paths.emplace_back(kind, std::move(path));
}

std::vector<RecordingInteraction::Call> RecordingInteraction::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made before the lock is released, so the caller can read it while other threads go
  // on recording.
  return m_calls;
}

void RecordingInteraction::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Drops the unused script with the calls, so leftovers cannot answer later requests.
  m_calls.clear();
  m_answers.clear();
  m_paths.clear();
}

}  // namespace platform
