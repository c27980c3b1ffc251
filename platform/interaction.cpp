#include "platform/interaction.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

HeadlessInteraction g_headless;
std::atomic<Interaction*> g_current{nullptr};
std::atomic<InteractionLogHook> g_logHook{nullptr};

const char* AnswerName(Answer a) {
  switch (a) {
    case Answer::kOk: return "OK";
    case Answer::kCancel: return "Cancel";
    case Answer::kYes: return "Yes";
    case Answer::kNo: return "No";
  }
  return "?";
}

// One line to the log hook and the error stream; the text is never used as a format.
void Report(const std::string& line) {
  if (InteractionLogHook hook = g_logHook.load()) hook(line.c_str());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

Answer HeadlessInteraction::Alert(const std::string& title, const std::string& text) {
  Report(title + ": " + text + "\n");
  return Answer::kOk;
}

Answer HeadlessInteraction::AskOkCancel(const std::string& title, const std::string& text, Answer default_answer) {
  if (default_answer != Answer::kOk && default_answer != Answer::kCancel) default_answer = Answer::kOk;
  Report(title + ": " + text + " [answered " + AnswerName(default_answer) + "]\n");
  return default_answer;
}

Answer HeadlessInteraction::AskYesNoCancel(const std::string& title, const std::string& text,
                                           Answer default_answer) {
  if (default_answer == Answer::kOk) default_answer = Answer::kYes;
  Report(title + ": " + text + " [answered " + AnswerName(default_answer) + "]\n");
  return default_answer;
}

std::optional<std::string> HeadlessInteraction::ChooseOpenFile(const FileRequest&) { return std::nullopt; }

std::optional<std::string> HeadlessInteraction::ChooseSaveFile(const FileRequest& request) {
  if (request.default_name.empty()) return std::nullopt;
  if (request.initial_folder.empty() || request.default_name.front() == '/') return request.default_name;
  std::string path = request.initial_folder;
  if (path.back() != '/') path += '/';
  return path + request.default_name;
}

std::optional<std::string> HeadlessInteraction::ChooseFolder(const FileRequest&) { return std::nullopt; }

Interaction& CurrentInteraction() {
  Interaction* current = g_current.load();
  return current != nullptr ? *current : g_headless;
}

Interaction* SetInteraction(Interaction* service) {
  Interaction* previous = g_current.exchange(service);
  return previous;
}

void SetInteractionLogHook(InteractionLogHook hook) { g_logHook.store(hook); }

// ---- recording fake ----

void RecordingInteraction::Record(Kind kind, const std::string& title, const std::string& text, Answer default_answer) {
  calls_.push_back(Call{kind, title, text, default_answer});
}

Answer RecordingInteraction::NextAnswer(Answer default_answer) {
  if (answers_.empty()) return default_answer;
  Answer a = answers_.front();
  answers_.pop_front();
  return a;
}

std::optional<std::string> RecordingInteraction::NextPath(Kind kind) {
  for (auto it = paths_.begin(); it != paths_.end(); ++it) {
    if (it->first == kind) {
      std::optional<std::string> path = it->second;
      paths_.erase(it);
      return path;
    }
  }
  return std::nullopt;
}

Answer RecordingInteraction::Alert(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kAlert, title, text, Answer::kOk);
  return Answer::kOk;
}

Answer RecordingInteraction::AskOkCancel(const std::string& title, const std::string& text, Answer default_answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kOkCancel, title, text, default_answer);
  return NextAnswer(default_answer);
}

Answer RecordingInteraction::AskYesNoCancel(const std::string& title, const std::string& text,
                                            Answer default_answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kYesNoCancel, title, text, default_answer);
  return NextAnswer(default_answer);
}

std::optional<std::string> RecordingInteraction::ChooseOpenFile(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kOpenFile, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kOpenFile);
}

std::optional<std::string> RecordingInteraction::ChooseSaveFile(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kSaveFile, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kSaveFile);
}

std::optional<std::string> RecordingInteraction::ChooseFolder(const FileRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(Kind::kFolder, request.title, request.title, Answer::kCancel);
  return NextPath(Kind::kFolder);
}

void RecordingInteraction::QueueAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

void RecordingInteraction::QueuePath(Kind kind, std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.emplace_back(kind, std::move(path));
}

std::vector<RecordingInteraction::Call> RecordingInteraction::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingInteraction::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  answers_.clear();
  paths_.clear();
}

}  // namespace platform
