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
// second. Without it the installer window opens, which needs a display. Without a script path
// the script is looked for beside the program. --help prints the usage.
#pragma once

#include "foundation/core/string.h"

// The text that ends the parse-failure alert.
inline constexpr const char* kSupportAddress = "support@tevrand.com";

// What --help prints (on the standard output); also printed after a wrong option.
inline constexpr const char* kInstallerUsage =
    "usage: tevrand-install [--headless [--select NAME]... [--deselect NAME]...\n"
    "                       [--kit-size INDEX] [--kit-piece NAME]...] [--root DIR] "
    "[SCRIPT.tis]\n"
    "\n"
    "Installs what the install script describes. Without a script path the script is looked\n"
    "for beside the program (Installer/InstallScript.tis, then any *.tis).\n"
    "\n"
    "  --headless        install without a window, printing a progress line each second\n"
    "  --select NAME     install only the named optional sections (repeatable)\n"
    "  --deselect NAME   leave the named optional section out (repeatable)\n"
    "  --kit-size INDEX  the install size of the kit-piece page\n"
    "  --kit-piece NAME  install only the named kit pieces (\"CATEGORY/PIECE\", repeatable)\n"
    "  --root DIR        put every special folder below DIR (as TEVRAND_ROOT does)\n"
    "  --help            print this text\n"
    "\n"
    "Without --headless the installer window opens; it needs a display.\n"
    "Exit status: with --headless 0 when the install succeeded, 1 when it failed, was\n"
    "cancelled or wrote failure rows; with the window 0 once the user has left it; 255 when\n"
    "no script was found, the script did not parse or the install could not start.\n";

// Printed on the standard error stream by a run without --headless and without a display.
inline constexpr const char* kNoDisplay =
    "tevrand-install: no display to open the installer window on (DISPLAY is not set or the X "
    "server cannot be reached).\nRun it with --headless to install without a window.\n";

// Finds the install script for the program in `programFolder`:
//   1. "Installer/InstallScript.tis";
//   2. the first "*.tis" (any letter case) in "Installer", names compared without case;
//   3. "InstallScript.tis";
//   4. the first "*.tis" in the program folder;
//   5. the user's choice, after an alert ("Please choose the install script").
// False, after the alerts, when the user chooses nothing or a file not ending in ".tis".
bool LocateInstallScript(const VFoundation::VString& programFolder, VFoundation::VString& path);

// Runs the program; answers the process's exit code: 0 (also after --help and after the user
// left the installer window), 1 when a headless
// install failed, was cancelled or wrote failure rows, -1 when the command line is wrong, no
// script was found, the script failed to parse, no window can be opened, the install could not
// start or an exception reached the entry.
int InstallerMain(int argc, char** argv);
