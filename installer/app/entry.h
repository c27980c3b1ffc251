// The installer program's entry: it starts the framework, finds the install script, parses
// it and shuts the framework down again. Alerts and the file chooser go through the
// interaction service, so a run needs no display.
//
//   tevrand-install [--headless [--select NAME]... [--deselect NAME]...] [--root DIR]
//                   [SCRIPT.tis]
//
// --root puts every special folder below DIR (as TEVRAND_ROOT does). --headless runs the
// install without a window: the {PreRun} list, then every section (with --select only the
// named optional ones, without those named by --deselect), printing a progress line each
// second. Without it the script is only parsed. Without a script path the script is looked
// for beside the program.
#pragma once

#include "foundation/core/string.h"

// The text that ends the parse-failure alert.
inline constexpr const char* kSupportAddress = "support@tevrand.com";

// Finds the install script for the program in `programFolder`:
//   1. "Installer/InstallScript.tis";
//   2. the first "*.tis" (any letter case) in "Installer", names compared without case;
//   3. "InstallScript.tis";
//   4. the first "*.tis" in the program folder;
//   5. the user's choice, after an alert ("Please choose the install script").
// False, after the alerts, when the user chooses nothing or a file not ending in ".tis".
bool LocateInstallScript(const VFoundation::VString& programFolder, VFoundation::VString& path);

// Runs the program; answers the process's exit code: 0, 1 when a headless install failed, was
// cancelled or wrote failure rows, -1 when no script was found, the script failed to parse, the
// install could not start or an exception reached the entry.
int InstallerMain(int argc, char** argv);
