#include "platform/open_url.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

std::mutex g_mutex;
std::string g_program;  // empty: the default opener

// The local path of a "file:" URL (the part after "file://"), or empty for other targets.
std::string LocalPathOf(const std::string& target) {
  static const char kPrefix[] = "file://";
  if (target.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) return std::string();
  return target.substr(sizeof(kPrefix) - 1);
}

}  // namespace

void SetOpenerProgram(const std::string& program) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_program = program;
}

std::string OpenerProgram() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_program.empty() ? std::string("xdg-open") : g_program;
}

OpenResult OpenWithDefaultApplication(const std::string& target) {
  if (target.empty()) return OpenResult::kNoApplication;
  const std::string local = LocalPathOf(target);
  if (!local.empty()) {
    struct stat info;
    if (stat(local.c_str(), &info) != 0) return OpenResult::kFileNotFound;
  }

  const std::string program = OpenerProgram();
  // The argument vector takes pointers to writable characters, so both strings are copied, each
  // with its own NUL.
  std::vector<char> programArg(program.begin(), program.end());
  programArg.push_back('\0');
  std::vector<char> targetArg(target.begin(), target.end());
  targetArg.push_back('\0');
  char* argv[] = {programArg.data(), targetArg.data(), nullptr};

  pid_t pid = 0;
  const int rc = SpawnProgram(&pid, programArg.data(), argv, true);
  // The error number is the return value; errno is not consulted.
  switch (rc) {
    case 0:
      DetachProgram(pid);  // reaped in the background once it ends
      return OpenResult::kStarted;
    case ENOMEM:
    case EAGAIN:
      return OpenResult::kOutOfMemory;
    case EACCES:
    case EPERM:
      return OpenResult::kAccessDenied;
    default:
      return OpenResult::kNoApplication;
  }
}

}  // namespace platform
