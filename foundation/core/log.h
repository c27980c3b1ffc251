// The shared log of the framework. VLog::Printf formats a message, indents it by the current
// level (one space per level, 0 to 10), puts the elapsed seconds of the innermost timed scope
// in front of it and hands the finished line to the shared log, which writes it to the
// standard error stream (VLog) or to a file (VLogFile). Timed scopes print a start and an end
// line. Before the library starts logging and after it stops, messages go straight to the
// standard error stream.
//
// Tests capture what is logged with VLogCapture (see the end of this file).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/core/stop_watch.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VLog : public VObject {
  VDECLARE_CLASS(VLog)

  class VLogContext;

  // The finished line is at most this many bytes with its terminating zero.
  static constexpr int32_t kLineBytes = 1024;
  static constexpr int32_t kMaxLevel = 10;
  // Time-outs of the log's lock, in milliseconds.
  static constexpr int32_t kFormatTimeoutMs = 100;
  static constexpr int32_t kWriteTimeoutMs = 100;

  explicit VLog(VClass* cls = nullptr);
  ~VLog() override;
  VLog(const VLog&) = delete;
  VLog& operator=(const VLog&) = delete;

  // Writes the finished line unchanged to the standard error stream, adding a line end when
  // the text is not empty and does not end with one. Dropped when the lock is not obtained
  // within 100 ms.
  virtual void WriteString(const char* line);
  // A line of 78 '-' characters.
  virtual void WriteSeparator();
  // Whether this log's lines end up on the standard error stream.
  virtual bool WritesToStandardError() const { return true; }

  int32_t GetLevel() const { return m_level.load(std::memory_order_relaxed); }
  // Sets the level, kept within 0..10.
  void SetLevel(int32_t level);
  VCriticalSection& GetLock() { return m_lock; }
  // The number of open timed scopes of this log.
  int32_t ContextCount() const;

  // --- the shared log ---
  // Null unless logging is on; otherwise the shared log, a plain VLog made on first use.
  // Not retained for the caller.
  static VLog* SharedLog();
  // Installs a new shared log (retained); the previous one is released.
  static void SetSharedLog(VLog* log);
  static void ReleaseSharedLog();
  // Releases the shared log and switches to stopped: messages go to the error stream.
  static void StopLogging();
  // Leaves the before-start mode (and a stopped mode): messages go to the shared log.
  static void StartLogging();
  // Logging is on once started and until stopped.
  static bool IsLoggingOn();

  static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void VPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
  // Formats for the given log, indented by its level, without the elapsed-time prefix and
  // whatever the switches say.
  static void PrintfTo(VLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

  static void IncreaseIndent();
  static void DecreaseIndent();
  // Opens and closes a timed scope on the shared log.
  static void BeginContext(const char* title);
  static void EndContext();

  // A timed scope: prints "[ title - START ]" when made and "[ title - END ] seconds" when
  // destroyed; lines logged while it is open are indented one level deeper.
  class VLogContext : public VObject {
    VDECLARE_CLASS(VLogContext)

    VLogContext(const char* title, VLog* log);
    ~VLogContext() override;
    double ElapsedSeconds() const { return m_watch.ElapsedSeconds(); }
    const char* GetTitle() const { return m_title.CString(); }

   private:
    VString m_title;
    VStopWatch m_watch;
    int32_t m_savedLevel;
    VLog* m_log;  // not retained
  };

 protected:
  // Builds the finished line (level spaces, optional prefix, message) into line.
  void FormatLine(char* line, bool withElapsed, const char* format, va_list args);

 private:
  friend class VLogCapture;

  void PushContext(VLogContext* context);
  VLogContext* PopContext();
  double InnermostElapsed(bool* open) const;

  std::atomic<int32_t> m_level;
  VCriticalSection m_lock;
  mutable std::mutex m_contextsMutex;
  std::vector<VLogContext*> m_contexts;  // retained, innermost last
};

// A log that writes to a file (opened with mode "w", begun with the local date and time,
// flushed after every line). The file stays open until the log closes it; a later user of the
// same file begins it again with Restart rather than opening it anew. Without an open file it
// writes as VLog does.
class VLogFile : public VLog {
  VDECLARE_CLASS(VLogFile)

  static constexpr int32_t kPathBytes = 260;
  static constexpr int32_t kFileWriteTimeoutMs = 1000;

  // Opens the file when a path is given.
  explicit VLogFile(const char* path = nullptr, VClass* cls = nullptr);
  ~VLogFile() override;

  // False when a file is already open or the file does not open. On success the file starts
  // with the current local date and time (asctime form, no line end of its own).
  bool Open(const char* path);
  bool Close();
  // Begins the open file again as Open of that path would, without closing it: when the file
  // at the path is the one open, it is emptied and starts with the current local date and
  // time. False, with nothing changed, when no file is open or the path names another file
  // (a file removed or replaced since it was opened included).
  bool Restart(const char* path);
  // Restart on the shared log when it is a log file; false when it is not or Restart is.
  static bool RestartShared(const char* path);
  bool IsOpen() const { return m_file != nullptr; }
  const char* GetPath() const { return m_path; }
  // On (from construction), every line is written to the file as it is logged, one write of
  // the open file per line, so that what was logged is in the file when the process dies
  // before the next line; off, lines collect in the file's buffer, written when it fills or
  // the file closes.
  void SetFlushAfterEachLine(bool flush) { m_flush = flush; }

  void WriteString(const char* line) override;
  bool WritesToStandardError() const override { return m_file == nullptr; }

 private:
  char* m_path;
  FILE* m_file;
  bool m_flush;
};

// Shows text (at most 2079 characters) in an alert titled "Alert" through the interaction
// service; answers the button (1, OK).
int32_t VAlert(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test support: while it lives, logging is on and every finished line of the shared log is
// recorded (unchanged, as handed to WriteString). The previous shared log and switches come
// back when it is destroyed.
//
//   VLogCapture capture;
//   VLog::Printf("%i voices\n", 8);
//   EXPECT_EQ(capture.Text(), "8 voices\n");
class VLogCapture {
 public:
  VLogCapture();
  ~VLogCapture();
  VLogCapture(const VLogCapture&) = delete;
  VLogCapture& operator=(const VLogCapture&) = delete;

  // Every recorded line, concatenated.
  std::string Text() const;
  std::vector<std::string> Lines() const;
  void Clear();
  // The recording log (the shared log while the capture lives).
  VLog* Log() const { return m_log; }

 private:
  VLog* m_log;
  VLog* m_previous;
  bool m_beforeStart;
  bool m_stopped;
};

}  // namespace VFoundation
