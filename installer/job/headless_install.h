// The install without a window: what the installer window does from its first page to its
// last, driven from the command line. The {PreRun} list runs, the sections are chosen, the
// install log is opened as the window opens it, the install job runs on a job server and a
// progress line is printed each second. SIGINT and SIGTERM cancel the install within a
// second: a copy that runs stops between two blocks (its destination stays as it was, no
// temporary is left) and the log's last row says that the install was cancelled. The end
// says when any instruction failed ("Installation finished with N failures (see LOG)"), and
// an install whose log or record could not be written fails, naming the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installer/job/kit_piece_model.h"

class CInstallScript;
class CInstallScriptParser;

struct HeadlessInstallOptions {
  // With any name here, the optional sections not named are not installed.
  std::vector<std::string> selected;
  // Optional sections not to install.
  std::vector<std::string> deselected;
  // Seconds between progress lines.
  double progressPeriod = 1.0;
  // The install size of the kit-piece page (an index of its list); below 0 the first.
  int kitSize = -1;
  // With any name here ("<category> <piece>" or "<category>/<piece>"), only the kit pieces
  // named are installed.
  std::vector<std::string> kitPieces;
};

// Marks the sections to install. False, with a message on `messages`, for a name that is no
// section of the script, or a section that is not optional and was deselected.
bool ChooseSections(CInstallScript& parser, const HeadlessInstallOptions& options,
                    std::FILE* messages);

// The choice of the script's kit-piece page ("WexelKitPieceView"), made as the options say;
// null, with a message on `messages`, for a script without that page or a choice that cannot
// be made (an unknown size or piece, no install path variable, too little space). `found`
// tells whether the script has the page.
std::unique_ptr<KitPieceModel> ChooseKitPieces(CInstallScript& parser,
                                               const HeadlessInstallOptions& options,
                                               std::FILE* messages, bool& found);

// Runs the whole install. 0 when it succeeded without a failure or exception row, 1 when it
// failed, was cancelled or wrote such rows, -1 when it could not start (sections, log);
// messages and progress lines go to `out`. `installLogPath`, when given, receives the install
// log's path once the log was opened.
int RunHeadlessInstall(CInstallScriptParser& parser, const HeadlessInstallOptions& options,
                       std::FILE* out, std::string* installLogPath = nullptr);
