/*
 * Starts a program in a child process with fork and execv, sends its streams to files in the
 * working folder and turns its wait status into an Outcome. The blocking calls share one helper
 * that waits for the end and then reads and removes the files. RunningProgram instead returns at
 * once, leaves its files in place to be polled while the program writes, and kills the process
 * group and removes the files in its destructor.
 */
#include "installer/app/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "app/sandbox_support.h"

namespace installertest {

namespace fs = std::filesystem;

namespace {

// The program and its arguments as an argument vector for execv.
class Command {
 public:
  Command(const char* program, const std::vector<std::string>& arguments) : m_words({program}) {
    m_words.insert(m_words.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once m_words is full: growing the vector moves its strings, which
    // would leave earlier pointers dangling.
    for (std::string& word : m_words) m_argv.push_back(word.data());
    m_argv.push_back(nullptr);
  }
  char* const* Argv() { return m_argv.data(); }

 private:
  std::vector<std::string> m_words;
  std::vector<char*> m_argv;
};

Outcome Run(const char* program, const std::vector<std::string>& arguments, const fs::path& folder,
            const std::string& display, bool closedOutput) {
  // The names are fixed, so two of these runs at once in one folder would overwrite each other's
  // output.
  const fs::path out = folder / ".out";
  const fs::path err = folder / ".err";
  Command command(program, arguments);
  int pipeEnds[2] = {-1, -1};
  if (closedOutput && pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Changed in the child only, so the caller's own DISPLAY stays as it is.
    if (display.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
    if (closedOutput) {
      // The child's copy of the reading end must go too: while it is open the pipe still has a
      // reader and writes succeed.
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 1);
    } else {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    }
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // The alarm outlives execv; a program that leaves SIGALRM alone is ended by it after 60 s,
    // which gives status -1.
    alarm(60);
    execv(program, command.Argv());
    _exit(127);
  }
  if (closedOutput) {
    close(pipeEnds[0]);  // the reader goes before the program writes anything
    close(pipeEnds[1]);
  }
  Outcome outcome;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = testsupport::ReadFile(out);
  outcome.err = testsupport::ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

}  // namespace

Outcome RunProgram(const char* program, const std::vector<std::string>& arguments,
                   const fs::path& folder, const std::string& display) {
  return Run(program, arguments, folder, display, false);
}

Outcome RunProgramWithClosedOutput(const char* program, const std::vector<std::string>& arguments,
                                   const fs::path& folder) {
  return Run(program, arguments, folder, "", true);
}

RunningProgram::RunningProgram(const char* program, const std::vector<std::string>& arguments,
                               const fs::path& folder, const std::string& tag)
    : m_out(folder / ("." + tag + ".out")), m_err(folder / ("." + tag + ".err")) {
  Command command(program, arguments);
  m_pid = fork();
  if (m_pid == 0) {
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    dup2(open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    alarm(60);
    execv(program, command.Argv());
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first; the destructor's kill
  // relies on it.
  if (m_pid > 0) setpgid(m_pid, m_pid);
}

RunningProgram::~RunningProgram() {
  if (m_pid > 0) {
    // The negative id reaches the whole group, including helpers the program started that stayed
    // in it.
    kill(-m_pid, SIGKILL);
    if (!m_ended) waitpid(m_pid, nullptr, 0);
  }
  fs::remove(m_out);
  fs::remove(m_err);
}

std::string RunningProgram::Out() const { return testsupport::ReadFile(m_out); }

bool RunningProgram::WaitForOutput(const std::string& text, double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Out().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool RunningProgram::WaitForEnd(double seconds, Outcome* outcome) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!m_ended) {
    // WNOHANG gives 0 while the program runs. Its end can be collected once only, so m_ended and
    // m_status keep it for later calls and the destructor.
    const pid_t done = waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid) {
      m_ended = true;
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome->status = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
  outcome->out = Out();
  outcome->err = testsupport::ReadFile(m_err);
  return true;
}

// Reaches the program alone, not its group.
void RunningProgram::Signal(int signal) const { kill(m_pid, signal); }

}  // namespace installertest
