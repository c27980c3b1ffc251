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

}  // namespace installertest
