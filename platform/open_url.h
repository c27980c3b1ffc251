// Opening a URL or a file with the user's default program: the desktop's "xdg-open" is
// started with an argument vector (never through a shell) and is not waited for.
#pragma once

#include <string>

namespace platform {

enum class OpenResult {
  kStarted,        // the opener is running and has the target
  kFileNotFound,   // a local file target ("file://" URL) does not exist
  kAccessDenied,   // the opener may not be run
  kOutOfMemory,    // no process could be made
  kNoApplication,  // no opener is installed
};

// Hands the target (a URL, or a path) to the opener program. An empty target opens nothing
// and answers kNoApplication. Finished openers from earlier calls are reaped on each call.
OpenResult OpenWithDefaultApplication(const std::string& target);

// The opener program, "xdg-open" unless replaced (tests name a harmless program here, or one
// that does not exist). Looked up through PATH when it has no '/'. An empty name restores
// the default.
void SetOpenerProgram(const std::string& program);
std::string OpenerProgram();

}  // namespace platform
