#include "installer/ui/installer_run.h"

#include <cstdio>
#include <string>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "gui/views/views_library.h"
#include "installer/script/parser.h"
#include "installer/script/splash_presenter.h"
#include "installer/ui/installer_window.h"
#include "installer/ui/pages/page_factory.h"
#include "installer/ui/splash_screen.h"
#include "installer/ui/toolkit/library.h"
#include "installer/ui/window_thread_interaction.h"
#include "platform/gui/x11_window.h"
#include "platform/interaction.h"

namespace {

// A pump's budget and the longest sleep between two pumps.
constexpr int32_t kPumpBudgetMs = 10;
constexpr int32_t kWaitMs = 20;

// Puts the previous splash-screen presenter back at the end of the run.
class ScopedPresenter {
 public:
  explicit ScopedPresenter(ISplashScreenPresenter* presenter)
      : m_previous(GetSplashScreenPresenter()) {
    SetSplashScreenPresenter(presenter);
  }
  ~ScopedPresenter() { SetSplashScreenPresenter(m_previous); }
  ScopedPresenter(const ScopedPresenter&) = delete;
  ScopedPresenter& operator=(const ScopedPresenter&) = delete;

 private:
  ISplashScreenPresenter* m_previous;
};

}  // namespace

ScopedInstallerToolkit::ScopedInstallerToolkit() {
  VCtrl::InitializeViewsLibrary();
  VCtrl::InitializeInstallerToolkit();
  RegisterInstallerUIClasses();
}

ScopedInstallerToolkit::~ScopedInstallerToolkit() {
  VCtrl::UninitializeInstallerToolkit();
  VCtrl::UninitializeViewsLibrary();
}

int RunInstallerWindow(CInstallScriptParser& parser,
                       const std::function<void(CInstallerUI&)>& eachTurn,
                       std::string* installLogPath) {
  const ScopedInstallerToolkit toolkit;
  CSplashScreenPresenter presenter;
  ScopedPresenter scope(&presenter);
  // The worker's questions reach the window thread's service.
  CWindowThreadInteraction service(platform::CurrentInteraction());
  platform::ScopedInteraction onWindowThread(&service);
  bool reboot = false;
  try {
    VFoundation::VOwned<CInstallerUI> window(new CInstallerUI(&parser));
    if (!window->OpenWindow()) {
      VApplication::Alert("%s", "Cannot open the installer window");
      return -1;
    }
    // Its result does not matter: an aborted {PreRun} still opens the wizard.
    parser.RunPreRunInstructions();
    window->ShowAfterPreRun();
    while (!window->IsQuitPosted()) {
      platform::gui::Pump(kPumpBudgetMs);
      if (eachTurn) eachTurn(*window);
      if (!window->IsQuitPosted()) platform::gui::WaitForEvents(kWaitMs);
    }
    // A worker still asking gets its answer before the window (and its job server, which waits
    // for the worker) goes.
    service.ShutDown();
    reboot = window->IsRebootRequired();
    if (installLogPath != nullptr) *installLogPath = window->GetInstallLogPath();
  } catch (VFoundation::VException& exception) {
    // Told on screen: the window (gone with the exception) never showed, and a user who
    // started the program from a desktop sees no error stream.
    const std::string text = std::string(kFatalExceptionAlert) + exception.Description().CString();
    std::fprintf(stderr, "%s\n", text.c_str());
    VApplication::Alert("%s", text.c_str());
    return -1;
  }
  // After the window has gone.
  if (reboot) VApplication::Alert("%s", kRebootNotice);
  return 0;
}
