// The install without a window: what the installer window does from its first page to its
// last, driven from the command line. The {PreRun} list runs, the sections are chosen, the
// install log is opened as the window opens it, the install job runs on a job server and a
// progress line is printed each second. SIGINT and SIGTERM cancel the install: the
// instruction that runs finishes (a copy is never left half written) and the log's last row
// says that the install was cancelled.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CInstallScriptParser;

struct HeadlessInstallOptions {
  // With any name here, the optional sections not named are not installed.
  std::vector<std::string> selected;
  // Optional sections not to install.
  std::vector<std::string> deselected;
  // Seconds between progress lines.
  double progressPeriod = 1.0;
};

// Marks the sections to install. False, with a message on `messages`, for a name that is no
// section of the script, or a section that is not optional and was deselected.
bool ChooseSections(CInstallScriptParser& parser, const HeadlessInstallOptions& options,
                    std::FILE* messages);

// Runs the whole install. 0 when it succeeded, 1 when it failed or was cancelled, -1 when it
// could not start (sections, log); messages and progress lines go to `out`.
int RunHeadlessInstall(CInstallScriptParser& parser, const HeadlessInstallOptions& options,
                       std::FILE* out);
