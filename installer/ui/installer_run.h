// The installer's windowed run for a parsed script: the installer window opens hidden, the
// script's {PreRun} list runs (a splash screen it shows hides the window until it closes),
// the window shows, and the window loop runs until the window asks the program to end. A
// reboot notice follows once the window is gone.
#pragma once

#include <functional>
#include <string>

class CInstallScriptParser;
class CInstallerUI;

inline constexpr const char* kRebootNotice = "Please now reboot your computer!";

// The installer's build of the toolkit (with the views and the window's classes) for the
// life of the object.
class ScopedInstallerToolkit {
 public:
  ScopedInstallerToolkit();
  ~ScopedInstallerToolkit();
  ScopedInstallerToolkit(const ScopedInstallerToolkit&) = delete;
  ScopedInstallerToolkit& operator=(const ScopedInstallerToolkit&) = delete;
};

// Runs the wizard; answers the program's exit code: 0 once the user has left the wizard. An
// exception of the window's construction or page building (a VFoundation::VException)
// passes to the caller. `eachTurn`, when given, is called on the window thread once per turn
// of the window loop (tests drive the window from it). `installLogPath`, when given, receives
// the install log's path once an install has started.
int RunInstallerWindow(CInstallScriptParser& parser,
                       const std::function<void(CInstallerUI&)>& eachTurn = {},
                       std::string* installLogPath = nullptr);
