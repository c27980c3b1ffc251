// Starting programs: a program named by its absolute path is started with an argument vector
// (no shell, nothing joined or re-split) and the caller's environment, and may be waited for
// while a cancel flag is polled. Programs that are not waited for are reaped in the
// background, so none stays behind as a zombie.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Why a program cannot be started: empty when it can. The path must be absolute and name an
// existing regular file that the caller may execute.
std::string CheckProgram(const std::string& program);

// Starts the program with `arguments` after its own path as argv[0]. False, with `error`
// set, when it cannot be started.
// posix_spawn of the program (posix_spawnp, searching PATH, with `search`) with the argument
// vector and the environment, a closed pipe's signal (which the installer programs ignore) back
// at its default in the child, so that a started program behaves as one started from a shell.
// Answers what posix_spawn answers.
int SpawnProgram(pid_t* pid, const char* program, char* const argv[], bool search);

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments, pid_t* pid,
                  std::string* error);

enum class WaitOutcome { kExited, kSignalled, kCancelled, kFailed };

// Waits for a started program, polling `cancelled` every few milliseconds. On exit `code`
// holds the exit status (or the signal number). When cancelled, the program keeps running
// and is reaped in the background once it ends.
WaitOutcome WaitForProgram(pid_t pid, const std::function<bool()>& cancelled, int* code);

// Leaves a started program to run on its own; it is reaped in the background.
void DetachProgram(pid_t pid);

}  // namespace platform
