/*
 * Formats messages into single lines and passes them to one shared, reference-counted log, or
 * straight to the error stream while logging is off. Printf retains the shared log, builds the
 * line on the caller's stack under that log's lock, and calls the virtual WriteString after
 * leaving the lock, since writing takes it again. One mutex guards the shared slot and another
 * each log's list of open scopes; a release that can destroy a log happens outside the slot's
 * mutex. Logging is off until StartLogging runs or a VLogCapture exists.
 */
#include "foundation/core/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/date.h"
#include "foundation/core/types.h"
#include "platform/interaction.h"

namespace VFoundation {

namespace {

// Process-wide state of the log. The shared-log pointer is guarded so that a thread that is
// logging keeps the log alive while another thread replaces it.
std::mutex g_sharedMutex;
// Owns one reference while not null; read and changed under g_sharedMutex.
VLog* g_sharedLog = nullptr;
std::atomic<bool> g_beforeStart{true};
std::atomic<bool> g_stopped{false};
// On only while a scope's start or end line is printed: suppresses the elapsed-time prefix.
std::atomic<bool> g_scopeLine{false};

// The shared log, made on first use, retained for the caller; null when logging is off.
VLog* AcquireSharedLog() {
  std::lock_guard<std::mutex> guard(g_sharedMutex);
  if (g_beforeStart.load() || g_stopped.load()) return nullptr;
  // The new log's first reference belongs to the slot and the Retain below adds the caller's: the
  // count goes from 1 to 2, and the caller's Release brings it back to 1.
  if (g_sharedLog == nullptr) g_sharedLog = new VLog();
  g_sharedLog->Retain();
  return g_sharedLog;
}

// Alerts of the interaction service also go to the log, unless the log itself writes to the
// error stream (where the service writes them anyway).
void AlertLogHook(const char* line) {
  VLog* log = AcquireSharedLog();
  if (log == nullptr) return;
  // Asked before Release, after which another thread may have destroyed the log.
  const bool separate = !log->WritesToStandardError();
  log->Release();
  if (separate) VLog::Printf("%s", line);
}

void InstallAlertLogHook() { platform::SetInteractionLogHook(&AlertLogHook); }

// The log that VLogCapture installs: keeps every finished line.
class VLogRecorder : public VLog {
 public:
  void WriteString(const char* line) override {
    if (line == nullptr) return;
    if (!GetLock().TryEnter(kWriteTimeoutMs)) return;
    {
      // The lines have a mutex of their own, so a reader can copy them without taking the log's
      // lock.
      std::lock_guard<std::mutex> guard(m_linesMutex);
      m_lines.emplace_back(line);
    }
    GetLock().Leave();
  }
  bool WritesToStandardError() const override { return false; }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(m_linesMutex);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_linesMutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_linesMutex;
  std::vector<std::string> m_lines;
};

}  // namespace

VIMPLEMENT_CLASS(VLog, VObject)
VIMPLEMENT_CLASS(VLogFile, VLog)
VIMPLEMENT_CLASS_GETTER(VLog::VLogContext, "VLogContext", VObject, nullptr, nullptr)
// A scope needs its title and log: it cannot be made by name.
VObject* VLog::VLogContext::Create() { return nullptr; }

// ---- VLog ----

VLog::VLog(VClass* cls) : VObject(cls ? cls : GetClass()), m_level(0) {}

VLog::~VLog() {
  // Scopes still open are closed silently: their end lines would need this log.
  std::vector<VLogContext*> open;
  {
    std::lock_guard<std::mutex> guard(m_contextsMutex);
    open.swap(m_contexts);
  }
  // Innermost first, and inside the destructor body: a scope's destructor restores the level
  // through its log pointer, so this object's level must still exist.
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->Release();
}

void VLog::SetLevel(int32_t level) {
  m_level.store(std::clamp(level, 0, kMaxLevel), std::memory_order_relaxed);
}

int32_t VLog::ContextCount() const {
  std::lock_guard<std::mutex> guard(m_contextsMutex);
  return static_cast<int32_t>(m_contexts.size());
}

void VLog::PushContext(VLogContext* context) {
  // The list owns this reference; BeginContext then drops its own, which leaves the list as the
  // scope's owner.
  context->Retain();
  std::lock_guard<std::mutex> guard(m_contextsMutex);
  m_contexts.push_back(context);
}

VLog::VLogContext* VLog::PopContext() {
  std::lock_guard<std::mutex> guard(m_contextsMutex);
  if (m_contexts.empty()) return nullptr;
  // The list's reference passes to the caller, who has to release it.
  VLogContext* context = m_contexts.back();
  m_contexts.pop_back();
  return context;
}

double VLog::InnermostElapsed(bool* open) const {
  std::lock_guard<std::mutex> guard(m_contextsMutex);
  *open = !m_contexts.empty();
  // Read under the mutex, so the scope cannot be popped and destroyed by another thread in the
  // meantime.
  return *open ? m_contexts.back()->ElapsedSeconds() : 0.0;
}

void VLog::WriteString(const char* line) {
  if (line == nullptr) return;
  if (!m_lock.TryEnter(kWriteTimeoutMs)) return;
  std::fputs(line, stderr);
  const size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] != '\n') std::fputc('\n', stderr);
  m_lock.Leave();
}

void VLog::WriteSeparator() {
  Printf("%s\n", "------------------------------------------------------------------------------");
}

// The buffer must hold kLineBytes. At level 3, with a scope open for 1.5 seconds, "%i voices" with
// 8 becomes three spaces, "1.5000 " and "8 voices".
void VLog::FormatLine(char* line, bool withElapsed, const char* format, va_list args) {
  const VScopedCLocale cLocale;  // numbers are written with a decimal point
  size_t pos = static_cast<size_t>(std::clamp(GetLevel(), 0, kMaxLevel));
  std::memset(line, ' ', pos);
  line[pos] = '\0';
  if (withElapsed) {
    bool open = false;
    const double elapsed = InnermostElapsed(&open);
    if (open) {
      const int n = VSPrintf(line + pos, kLineBytes - pos, "%5.4lf ", elapsed);
      // Keeps pos at 1023 or less, so the message always has room for at least its terminating
      // zero.
      if (n > 0) pos = std::min(pos + static_cast<size_t>(n), static_cast<size_t>(kLineBytes - 1));
    }
  }
  VVSPrintf(line + pos, kLineBytes - pos, format, args);
}

// ---- the shared log ----

VLog* VLog::SharedLog() {
  VLog* log = AcquireSharedLog();
  if (log != nullptr) log->Release();  // the shared slot keeps its own reference
  return log;
}

void VLog::SetSharedLog(VLog* log) {
  VLog* previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_sharedMutex);
    // Installing the log already in the slot changes nothing, its reference count included.
    if (log == g_sharedLog) return;
    std::fflush(stderr);
    previous = g_sharedLog;
    g_sharedLog = log;
    if (log != nullptr) log->Retain();
  }
  // Released after the mutex is left: destroying the log can close scopes whose end lines go
  // through AcquireSharedLog, which locks the same mutex.
  if (previous != nullptr) previous->Release();
}

void VLog::ReleaseSharedLog() {
  VLog* previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_sharedMutex);
    previous = g_sharedLog;
    g_sharedLog = nullptr;
  }
  if (previous != nullptr) previous->Release();
}

void VLog::StopLogging() {
  ReleaseSharedLog();
  g_stopped.store(true);
}

void VLog::StartLogging() {
  g_beforeStart.store(false);
  g_stopped.store(false);
  InstallAlertLogHook();
}

bool VLog::IsLoggingOn() { return !g_beforeStart.load() && !g_stopped.load(); }

void VLog::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

void VLog::VPrintf(const char* format, va_list args) {
  if (format == nullptr) return;
  VLog* log = AcquireSharedLog();
  // With logging off the message goes out as it is, without indent, prefix or the 1024-byte limit.
  if (log == nullptr) {
    const VScopedCLocale cLocale;
    std::vfprintf(stderr, format, args);
    return;
  }
  // A message whose lock is not obtained in time is dropped. Formatting and writing take the lock
  // separately, so lines of two threads can be written in another order than they were formatted.
  if (log->m_lock.TryEnter(kFormatTimeoutMs)) {
    char line[kLineBytes];
    log->FormatLine(line, !g_scopeLine.load(), format, args);
    log->m_lock.Leave();
    log->WriteString(line);
  }
  log->Release();
}

// The log is not retained here; the caller keeps it alive for the length of the call.
void VLog::PrintfTo(VLog* log, const char* format, ...) {
  if (log == nullptr || format == nullptr) return;
  if (!log->m_lock.TryEnter(kFormatTimeoutMs)) return;
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  log->FormatLine(line, false, format, args);
  va_end(args);
  log->m_lock.Leave();
  log->WriteString(line);
}

void VLog::IncreaseIndent() {
  if (VLog* log = AcquireSharedLog()) {
    log->SetLevel(log->GetLevel() + 1);
    log->Release();
  }
}

void VLog::DecreaseIndent() {
  if (VLog* log = AcquireSharedLog()) {
    log->SetLevel(log->GetLevel() - 1);
    log->Release();
  }
}

void VLog::BeginContext(const char* title) {
  VLog* log = AcquireSharedLog();
  if (log == nullptr) return;
  // The constructor prints the start line before the scope joins the list. While logging is off no
  // scope is made at all.
  VLogContext* context = new VLogContext(title, log);
  log->PushContext(context);
  context->Release();
  log->Release();
}

void VLog::EndContext() {
  VLog* log = AcquireSharedLog();
  if (log == nullptr) return;
  // Normally the last reference, so this destroys the scope and prints its end line while the log
  // is still retained.
  if (VLogContext* context = log->PopContext()) context->Release();
  log->Release();
}

// ---- timed scopes ----

VLog::VLogContext::VLogContext(const char* title, VLog* log)
    : VObject(GetClass()), m_title(title), m_watch(true), m_savedLevel(0), m_log(log) {
  g_scopeLine.store(true);
  Printf("[ %s - START ]\n", m_title.CString());
  // Saved after the start line and before the level rises: from level 2, the start line has two
  // spaces and the lines inside have three.
  m_savedLevel = m_log != nullptr ? m_log->GetLevel() : 0;
  if (m_log != nullptr && IsLoggingOn()) {
    if (VLog* shared = AcquireSharedLog()) {
      shared->SetLevel(shared->GetLevel() + 1);
      shared->Release();
    }
  }
  g_scopeLine.store(false);
}

VLog::VLogContext::~VLogContext() {
  // Restored before the end line, so that it lines up with the start line. Putting back the saved
  // value also undoes unbalanced indents inside the scope, and at level 10, where the rise was
  // clamped, it gives 10 again rather than 9.
  if (m_log != nullptr) m_log->SetLevel(std::max(m_savedLevel, 0));
  g_scopeLine.store(true);
  Printf("[ %s - END ] %5.4lf\n", m_title.CString(), m_watch.ElapsedSeconds());
  g_scopeLine.store(false);
}

// ---- VLogFile ----

VLogFile::VLogFile(const char* path, VClass* cls)
    : VLog(cls ? cls : GetClass()), m_path(nullptr), m_file(nullptr), m_flush(true) {
  // A failed open is not reported here; IsOpen tells, and lines then go to the error stream.
  if (path != nullptr) Open(path);
}

VLogFile::~VLogFile() { Close(); }

bool VLogFile::Open(const char* path) {
  if (m_file != nullptr || path == nullptr) return false;
  m_path = new char[kPathBytes];
  std::strncpy(m_path, path, kPathBytes - 1);
  // strncpy writes no terminating zero when the path fills the buffer; longer paths are cut to 259
  // bytes.
  m_path[kPathBytes - 1] = '\0';
  m_file = std::fopen(m_path, "w");
  if (m_file == nullptr) {
    // The path is kept only along with an open file, so a later Open can try again.
    delete[] m_path;
    m_path = nullptr;
    return false;
  }
  WriteString(VDate::CurrentTimeString().c_str());
  return true;
}

bool VLogFile::Restart(const char* path) {
  if (m_file == nullptr || path == nullptr) return false;
  // The path as Open keeps it.
  if (std::strncmp(m_path, path, kPathBytes - 1) != 0) return false;
  if (!GetLock().TryEnter(kFileWriteTimeoutMs)) return false;
  struct stat named {};
  struct stat open {};
  // Device and inode numbers are compared because a path can come to name another file: after a
  // rename and a new file at the old path, the inode differs and the restart is refused.
  bool restarted = m_file != nullptr && ::stat(m_path, &named) == 0 &&
                   ::fstat(fileno(m_file), &open) == 0 && named.st_dev == open.st_dev &&
                   named.st_ino == open.st_ino;
  if (restarted) {
    // Text still buffered must go out before the file is emptied, or it would turn up in the new
    // contents.
    std::fflush(m_file);
    restarted = ::ftruncate(fileno(m_file), 0) == 0;
    // Truncating does not move the write position: after 5000 bytes, the next write would
    // otherwise leave a gap of 5000 zero bytes in front.
    std::rewind(m_file);
  }
  GetLock().Leave();
  // Written after the lock is left, since WriteString takes it itself.
  if (restarted) WriteString(VDate::CurrentTimeString().c_str());
  return restarted;
}

bool VLogFile::RestartShared(const char* path) {
  VLog* shared = AcquireSharedLog();
  if (shared == nullptr) return false;
  // The class check comes first because the cast itself checks nothing; subclasses of VLogFile
  // pass too.
  const bool restarted =
      shared->IsKindOfClass(GetClass()) && static_cast<VLogFile*>(shared)->Restart(path);
  shared->Release();
  return restarted;
}

// Unlike the base version this adds no line end, so text without one runs on into the next line.
void VLogFile::WriteString(const char* line) {
  if (m_file == nullptr) {
    VLog::WriteString(line);
    return;
  }
  if (line == nullptr) return;
  if (!GetLock().TryEnter(kFileWriteTimeoutMs)) return;
  // Checked again under the lock: another thread may have closed the file during the wait, and the
  // line is then dropped.
  if (m_file != nullptr) {
    // A line (at most kLineBytes) fits the file's buffer: the flush hands it to the system in
    // one write, with no reopening and no wait for the disk.
    std::fputs(line, m_file);
    if (m_flush) std::fflush(m_file);
  }
  GetLock().Leave();
}

bool VLogFile::Close() {
  if (m_file == nullptr) return false;
  const bool locked = GetLock().TryEnter(kWriteTimeoutMs);
  std::fflush(m_file);
  std::fclose(m_file);
  m_file = nullptr;
  delete[] m_path;
  m_path = nullptr;
  if (locked) GetLock().Leave();
  return true;
}

// ---- alert ----

int32_t VAlert(const char* format, ...) {
  // Zeroed, so a null format shows an empty alert.
  char text[2080] = {0};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    VVSPrintf(text, sizeof text, format, args);
    va_end(args);
  }
  InstallAlertLogHook();
  return static_cast<int32_t>(platform::CurrentInteraction().Alert("Alert", text));
}

// ---- capture for tests ----

VLogCapture::VLogCapture()
    : m_log(new VLogRecorder()),
      m_previous(nullptr),
      m_beforeStart(g_beforeStart.load()),
      m_stopped(g_stopped.load()) {
  {
    std::lock_guard<std::mutex> guard(g_sharedMutex);
    m_previous = g_sharedLog;
    // This reference keeps the previous log alive when SetSharedLog below releases the slot's.
    if (m_previous != nullptr) m_previous->Retain();
  }
  g_beforeStart.store(false);
  g_stopped.store(false);
  VLog::SetSharedLog(m_log);
}

VLogCapture::~VLogCapture() {
  // The slot takes its own reference to the previous log before the capture drops the one it held.
  // Nested captures must end in reverse order, as each puts back what it found. With no previous
  // log the slot is left empty.
  VLog::SetSharedLog(m_previous);
  if (m_previous != nullptr) m_previous->Release();
  g_beforeStart.store(m_beforeStart);
  g_stopped.store(m_stopped);
  m_log->Release();
}

std::vector<std::string> VLogCapture::Lines() const {
  // The cast holds because the constructor makes m_log a VLogRecorder.
  return static_cast<VLogRecorder*>(m_log)->Lines();
}

std::string VLogCapture::Text() const {
  std::string text;
  // Works on a copy of the lines and adds nothing between them: "a\n" and "b" give "a\nb".
  for (const std::string& line : Lines()) text += line;
  return text;
}

void VLogCapture::Clear() { static_cast<VLogRecorder*>(m_log)->Clear(); }

}  // namespace VFoundation
