/*
 * Starts programs through posix_spawn, polls for their end, and collects those nobody waits for. A
 * detached pid goes into a shared list under a mutex. No thread watches that list: it is swept
 * when StartProgram or DetachProgram is called, so an ended program may stay unreaped until the
 * next such call.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<pid_t> g_detached;  // started, not waited for, not yet reaped

// The caller holds g_mutex. An ended entry is overwritten by the last one and i stays put, so that
// the moved entry is examined too; the list's order is not kept. ECHILD means the pid is no longer
// a child to wait for, so it is dropped as well.
void ReapDetachedLocked() {
  for (size_t i = 0; i < g_detached.size();) {
    int status = 0;
    const pid_t done = waitpid(g_detached[i], &status, WNOHANG);
    if (done == g_detached[i] || (done < 0 && errno == ECHILD)) {
      g_detached[i] = g_detached.back();
      g_detached.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace

std::string CheckProgram(const std::string& program) {
  if (program.empty() || program[0] != '/') return "the program path is not absolute";
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return "the program does not exist";
  if (!S_ISREG(st.st_mode)) return "the program is not a regular file";
  if (access(program.c_str(), X_OK) != 0) return "the program may not be executed";
  return std::string();
}

int SpawnProgram(pid_t* pid, const char* program, char* const argv[], bool search) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    // Without attributes the program is still started, but it inherits the caller's handling of
    // SIGPIPE.
    return search ? posix_spawnp(pid, program, nullptr, nullptr, argv, environ)
                  : posix_spawn(pid, program, nullptr, nullptr, argv, environ);
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the child needs this reset to get the default
  // action.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int result = search ? posix_spawnp(pid, program, nullptr, &attributes, argv, environ)
                            : posix_spawn(pid, program, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return result;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments, pid_t* pid,
                  std::string* error) {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    ReapDetachedLocked();
  }
  std::string problem = CheckProgram(program);
  if (problem.empty()) {
    // The pointers borrow from program and arguments, which outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int result = SpawnProgram(pid, program.c_str(), argv.data(), false);
    if (result == 0) return true;
    problem = std::strerror(result);
  }
  if (error != nullptr) *error = problem;
  return false;
}

WaitOutcome WaitForProgram(pid_t pid, const std::function<bool()>& cancelled, int* code) {
  for (;;) {
    int status = 0;
    // WNOHANG returns at once with 0 while the program runs, which leaves room to poll the cancel
    // flag.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) {
        if (code != nullptr) *code = WEXITSTATUS(status);
        return WaitOutcome::kExited;
      }
      if (WIFSIGNALED(status)) {
        if (code != nullptr) *code = WTERMSIG(status);
        return WaitOutcome::kSignalled;
      }
      continue;  // stopped or continued: keep waiting
    }
    // An interrupted call falls through to the cancel check and the next round; other errors end
    // the wait with code left unset.
    if (done < 0 && errno != EINTR) return WaitOutcome::kFailed;
    if (cancelled && cancelled()) {
      // The pid now belongs to the detached list, so the caller must not wait for it again.
      DetachProgram(pid);
      return WaitOutcome::kCancelled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DetachProgram(pid_t pid) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_detached.push_back(pid);
  ReapDetachedLocked();
}

}  // namespace platform
