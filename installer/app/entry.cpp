/*
 * Runs the installer from command line to exit code. InstallerMain reads the options, starts the
 * framework, settles the script path (given, or found by LocateInstallScript), parses the script
 * and passes the parser to the headless run or to the window run. Either run fills in the path of
 * the install log, which ShutDown later uses for the framework's last report. Options are judged
 * before the framework starts, so a wrong one needs no shut-down; after that, each return goes
 * through ShutDown.
 */
#include "installer/app/entry.h"

#include <strings.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"
#include "foundation/library/foundation_library.h"
#include "gui/views/dialogs.h"
#include "installer/framework/disk_info.h"
#include "installer/framework/utilities.h"
#include "installer/job/exit_log.h"
#include "installer/job/headless_install.h"
#include "installer/script/install_paths.h"
#include "installer/script/parser.h"
#include "installer/ui/installer_run.h"
#include "platform/gui/x11_connection.h"
#include "platform/interaction.h"

using VFoundation::VString;

namespace {

// The last sentence is left open: the alert prints kSupportAddress directly after this text.
constexpr const char* kParseFailure =
    "Failed to parse the installation script.\nCannot continue with execution.\nPlease contact "
    "Tevrand technical support\n";

// The path of a fixed name below the program folder, when something exists there.
bool FixedScript(const VString& folder, const char* relative, VString& path) {
  // Works on a copy and writes the result only on a hit, so a miss leaves the caller's path as it
  // was for the next place to try.
  VString candidate(folder);
  candidate.AppendPathComponent(relative);
  if (!VFoundation::VFileManager::FileExistsAtPath(candidate.CString())) return false;
  path = candidate;
  return true;
}

// The first "*.tis" file of the folder, names compared without regard to letter case.
bool FirstScriptIn(const VString& folder, VString& path) {
  VFoundation::VOwned<VFoundation::VFileInfoArray> list(
      VFoundation::VFileManager::DirectoryContentsAtPath(folder.CString(), "tis", true, false));
  // No list counts the same as a folder without scripts, and the search goes on elsewhere.
  if (!list) return false;
  const char* best = nullptr;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const VFoundation::VFileInfo* entry = list->At(i);
    if (entry->m_isDirectory) continue;
    // Keeps the smallest name seen so far: from "b.tis" and "A.tis" it takes "A.tis". Names that
    // differ only in case compare equal, and the one listed first stays. The pointer is borrowed
    // from the list, which outlives its use.
    if (best == nullptr || strcasecmp(entry->GetPath(), best) < 0) best = entry->GetPath();
  }
  if (best == nullptr) return false;
  path = folder;
  path.AppendPathComponent(best);
  return true;
}

// The length test comes first, as a path shorter than four characters would put the comparison
// before the start of the text.
bool EndsWithScriptExtension(const VString& path) {
  return path.Length() >= 4 && std::strcmp(path.CString() + path.Length() - 4, ".tis") == 0;
}

// readlink writes no terminating zero, so the length is passed along with the buffer. A failed
// read gives an empty path.
VString ProgramPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? VString(buffer, static_cast<uint32_t>(n)) : VString();
}

// The framework's shut-down report goes to the run's install log (or nowhere).
void ShutDown(const std::string& installLogPath) {
  // The shared disk list goes while the framework is still up.
  VInstall::VDiskInfo::FreeDriveList();
  // Only the stop that shuts the framework down reports (and then stops logging).
  if (VFoundation::LibraryInitCount() == 1) SendExitLogTo(installLogPath);
  VFoundation::UninitializeLibrary(false);
}

// Whether an X display can be opened for the installer window.
bool HasDisplay() {
  // This is only a probe: the connection is given back at once.
  platform::gui::x11::ConnectionInfo info;
  if (!platform::gui::x11::AcquireConnection(&info)) return false;
  platform::gui::x11::ReleaseConnection();
  return true;
}

// An option that takes a value.
bool TakesValue(const char* option) {
  // Each name here needs its own branch in InstallerMain's loop. Without one, the option would
  // pass the checks and be taken as the script path.
  for (const char* name : {"--select", "--deselect", "--kit-size", "--kit-piece", "--root"}) {
    if (std::strcmp(option, name) == 0) return true;
  }
  return false;
}

}  // namespace

// The places are tried in turn and the first hit ends the search. The path is written only on
// success, so after false it still holds what the caller put there.
bool LocateInstallScript(const VString& programFolder, VString& path) {
  VString installer(programFolder);
  installer.AppendPathComponent("Installer");
  if (FixedScript(programFolder, "Installer/InstallScript.tis", path) ||
      FirstScriptIn(installer, path) || FixedScript(programFolder, "InstallScript.tis", path) ||
      FirstScriptIn(programFolder, path)) {
    return true;
  }
  VApplication::Alert("%s",
                      "Unable to automatically locate the InstallScript.\n This file should "
                      "normally be located in\nCWD/Installer/InstallScript.tis\nPlease find the "
                      "file required.");
  VString chosen = VApplication::OpenFileDialog("Please choose the install script",
                                                programFolder.CString(), "Installer files (*.TIS)");
  // The user gets one choice; a refused file does not bring the chooser back.
  if (chosen.IsEmpty() || !EndsWithScriptExtension(chosen)) {
    VApplication::Alert(
        "%s", "This applications needs an install script (*.tis) to run. Please try again later");
    return false;
  }
  path = chosen;
  return true;
}

int InstallerMain(int argc, char** argv) {
  // A closed output (a pipe whose reader went, as `| head -1`) ends no install half way: the
  // install log and the exit status still tell what a lost line would have said.
  std::signal(SIGPIPE, SIG_IGN);
  VString scriptPath;
  bool headless = false;
  HeadlessInstallOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kInstallerUsage, stdout);
      return 0;
    }
    // This test and the next run before anything is started, so they can return directly. The
    // shell sees -1 as 255.
    if (TakesValue(argv[i]) && i + 1 >= argc) {
      std::fprintf(stderr, "tevrand-install: %s needs a value\n%s", argv[i], kInstallerUsage);
      return -1;
    }
    // A script whose name begins with a dash is taken for an option; it can be given as
    // "./-name.tis".
    if (argv[i][0] == '-' && !TakesValue(argv[i]) && std::strcmp(argv[i], "--headless") != 0) {
      std::fprintf(stderr, "tevrand-install: unknown option %s\n%s", argv[i], kInstallerUsage);
      return -1;
    }
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
      continue;
    }
    // The next argument is taken as it stands, even one that looks like an option: "--select
    // --headless" selects a section called "--headless".
    if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) {
      options.selected.emplace_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--deselect") == 0 && i + 1 < argc) {
      options.deselected.emplace_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--kit-size") == 0 && i + 1 < argc) {
      options.kitSize = std::atoi(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--kit-piece") == 0 && i + 1 < argc) {
      options.kitPieces.emplace_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      // By its real path: the record then names what the uninstall finds, whichever way its
      // root is given.
      setenv("TEVRAND_ROOT", RealFolderPath(argv[++i]).c_str(), 1);
      continue;
    }
    // The last plain argument wins: of "a.tis b.tis" only "b.tis" is used.
    scriptPath = argv[i];
  }
  VFoundation::InitializeLibrary();
  VInstall::InitializeHInstance(reinterpret_cast<const void*>(&InstallerMain));
  // The script search starts from this path's folder, so it must be set before
  // LocateInstallScript. A path already known is kept.
  if (VApplication::GetModuleFilePath().IsEmpty()) {
    VApplication::SetModuleFilePath(ProgramPath().CString());
  }
  VApplication::SetApplicationNames("TIS", "Tevrand");
  int exitCode = 0;
  // Declared outside the try block so that the single delete below covers normal and exceptional
  // ends; it stays null when no parser was made.
  CInstallScriptParser* parser = nullptr;
  // Stays empty until a run sets it, so a stop before any run gives ShutDown no log to write to.
  std::string installLogPath;
  try {
    if (scriptPath.IsEmpty() &&
        !LocateInstallScript(VApplication::GetModuleFilePath().DirectoryPath(), scriptPath)) {
      ShutDown(installLogPath);
      return -1;
    }
    parser = new CInstallScriptParser();
    if (!parser->ParseInstallScript(scriptPath.CString())) {
      VApplication::Alert("%s%s", kParseFailure, kSupportAddress);
      exitCode = -1;
    } else {
      // A script need not define the variable; the title then falls back to a fixed name.
      const CInstallerVariable* name = parser->FindVariable("APPLICATION_NAME");
      VString title(name != nullptr ? name->GetValue().CString() : "Tevrand");
      title += " Installer";
      VFoundation::VLog::Printf("%s: %s parsed\n", title.CString(), scriptPath.CString());
      if (headless) {
        exitCode = RunHeadlessInstall(*parser, options, stdout, &installLogPath);
      } else if (!HasDisplay()) {
        std::fprintf(stderr, "%s", kNoDisplay);
        exitCode = -1;
      } else {
        // Alerts, questions and choosers come up on screen, on this (the window) thread.
        VCtrl::ScreenInteraction screen;
        // Declared after the screen object and so destroyed before it: the service never outlasts
        // the object it points to.
        platform::ScopedInteraction onScreen(&screen);
        exitCode = RunInstallerWindow(*parser, {}, &installLogPath);
      }
    }
  } catch (VFoundation::VException& exception) {
    // Unwinding has already ended the on-screen scope, so this alert is raised outside it.
    VApplication::Alert("%s%s", kFatalExceptionAlert, exception.Description().CString());
    exitCode = -1;
  } catch (...) {
    VApplication::Alert("%s",
                        "Caught unknown exception in main function. Cannot continue operation.\n");
    exitCode = -1;
  }
  // The parser goes before the framework it was built on is stopped.
  delete parser;
  ShutDown(installLogPath);
  return exitCode;
}
