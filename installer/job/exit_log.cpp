/*
 * Replaces the framework's shared log with one that writes to a file. Each line is written under
 * the log's lock and flushed at once, so it does not wait in the buffer for the destructor to
 * close the file.
 */
#include "installer/job/exit_log.h"

#include <cstdio>
#include <utility>

#include "foundation/core/log.h"

namespace {

// A shared log that appends its lines to one file, or drops them.
class ExitLog : public VFoundation::VLog {
 public:
  explicit ExitLog(std::string path) : m_path(std::move(path)) {}
  ~ExitLog() override {
    if (m_file != nullptr) std::fclose(m_file);
  }
  ExitLog(const ExitLog&) = delete;
  ExitLog& operator=(const ExitLog&) = delete;

  void WriteString(const char* line) override {
    if (line == nullptr || m_path.empty()) return;
    // A line is dropped when the lock is not obtained in time, so logging cannot hold up the
    // shutdown indefinitely.
    if (!GetLock().TryEnter(kWriteTimeoutMs)) return;
    if (m_file == nullptr && !m_failed) {
      m_file = std::fopen(m_path.c_str(), "a");
      // Remembers a failed open, so that later lines do not try again.
      m_failed = m_file == nullptr;
      if (m_file != nullptr) std::fprintf(m_file, "\n%s\n", kExitLogHeading);
    }
    if (m_file != nullptr) {
      std::fputs(line, m_file);
      const std::string text(line);
      if (!text.empty() && text.back() != '\n') std::fputc('\n', m_file);
      std::fflush(m_file);
    }
    GetLock().Leave();
  }
  bool WritesToStandardError() const override { return false; }

 private:
  std::string m_path;
  std::FILE* m_file = nullptr;
  bool m_failed = false;
};

}  // namespace

void SendExitLogTo(const std::string& path) {
  auto* log = new ExitLog(path);
  VFoundation::VLog::SetSharedLog(log);
  log->Release();
}
