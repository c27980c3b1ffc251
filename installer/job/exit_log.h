// Where the installer's programs send what the framework logs while it shuts down (the
// class-statistics table): appended to the install log of the run, not to the standard error
// stream at every exit.
#pragma once

#include <string>

// Until logging stops, every line of the shared log is appended to the file at `path` after a
// heading line (the file is opened at the first line and closed when logging stops); with an
// empty path the lines are dropped. Call it right before the framework shuts down.
void SendExitLogTo(const std::string& path);

// The heading line written before the first line.
inline constexpr const char* kExitLogHeading = "Framework statistics at exit:";
