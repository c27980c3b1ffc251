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
// The alert of an exception that ends the program (its description follows).
inline constexpr const char* kFatalExceptionAlert =
    "Caught vexception in main function. Cannot continue operation.\nError reason: ";

// The installer's build of the toolkit (with the views and the window's classes) for the
// life of the object.
class ScopedInstallerToolkit {
 public:
  ScopedInstallerToolkit();
  ~ScopedInstallerToolkit();
  ScopedInstallerToolkit(const ScopedInstallerToolkit&) = delete;
  ScopedInstallerToolkit& operator=(const ScopedInstallerToolkit&) = delete;
};

// Runs the wizard; answers the program's exit code: 0 once the user has left the wizard, -1
// when the window cannot be made. An exception of the window's construction or page building
// (a VFoundation::VException: pages out of order, page options that cannot be used) ends the
// run with -1 after the alert kFatalExceptionAlert, which the user sees on screen while the
// toolkit is still up (the error stream gets it too). `eachTurn`, when given, is called on the
// window thread once per turn of the window loop (tests drive the window from it).
// `installLogPath`, when given, receives the install log's path once an install has started.
int RunInstallerWindow(CInstallScriptParser& parser,
                       const std::function<void(CInstallerUI&)>& eachTurn = {},
                       std::string* installLogPath = nullptr);
