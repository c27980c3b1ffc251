// Test support: runs an installer program as a user would, with its output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace installertest {

struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program with the arguments in the folder (at most 60 s); `display` replaces
// DISPLAY (empty: unset). The captured streams pass through two files in the folder, which
// are removed again.
Outcome RunProgram(const char* program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder, const std::string& display = "");

// The same with the standard output a pipe whose reader is gone (as `| head -1` leaves it once
// head has its line): every write to it fails. `out` stays empty.
Outcome RunProgramWithClosedOutput(const char* program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& folder);

// A program started and not waited for, in a process group of its own, its output passing through
// two files in the folder named after `tag`. Ended with its group (SIGKILL) when it goes.
class RunningProgram {
 public:
  RunningProgram(const char* program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, const std::string& tag);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int Pid() const { return m_pid; }
  // What it wrote to its standard output so far.
  std::string Out() const;
  // Waits (at most `seconds`) for its output to hold the text; true when it does.
  bool WaitForOutput(const std::string& text, double seconds) const;
  // Waits (at most `seconds`) for it to end; true when it did, `outcome` then holding its exit
  // status (-1: ended by a signal) and output.
  bool WaitForEnd(double seconds, Outcome* outcome);
  void Signal(int signal) const;

 private:
  int m_pid = -1;
  bool m_ended = false;
  int m_status = 0;
  std::filesystem::path m_out;
  std::filesystem::path m_err;
};

}  // namespace installertest
