// CInstallerUI: the installer's one window. 600 by 400 pixels: the wizard's pages (one per
// {Pages} record) one at a time on the right, the list of their titles (the stages) on the
// left, Back, Next and Cancel and a message line at the bottom. It owns the job server,
// starts the install job when the user reaches the install progress page, feeds that page's
// bars from a 5000 ms timer and moves on by itself when the job ends.
//
// Everything that touches a control runs on the window thread (the thread that made the
// window). The worker's calls (the job's end, the log's rows, status texts) are posted to
// the window thread through the toolkit's task queue; debug builds stop the program when a
// control operation runs on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/window.h"
#include "installer/framework/job.h"
#include "installer/job/install_log.h"
#include "installer/script/message_handler.h"
#include "installer/ui/splash_screen.h"

class CInstallLocationPanel;
class CInstallScriptParser;
class CInstallerThread;
class CStageDisplayPanel;
class IInstallerUIPanel;
class IPlovenInstallHost;

namespace VCtrl {
class CtrlButton;
class CtrlButtonStyle;
class CtrlLabel;
}  // namespace VCtrl

namespace VInstall {
class VJobServer;
}

class CInstallerUI : public VCtrl::VWindow,
                     public VCtrl::VWindowDelegate,
                     public VCtrl::ICtrlListener,
                     public VInstall::IVJobDelegate,
                     public CInstallerSplashScreenDelegate,
                     public CSetMessageHandler,
                     public IInstallMessageList {
 public:
  static constexpr int32_t kWidth = 600;
  static constexpr int32_t kHeight = 400;
  static constexpr int32_t kBackId = 0;
  static constexpr int32_t kNextId = 1;
  static constexpr int32_t kCancelId = 2;
  static constexpr int32_t kStageDisplayId = 4;
  static constexpr int32_t kMessageLabelId = 5;
  static constexpr int32_t kTimerControlId = 50683;
  static constexpr int32_t kPageId = 1000;
  static constexpr uint32_t kProgressTimerId = 50683;
  static constexpr int32_t kProgressPeriodMs = 5000;

  static constexpr const char* kQuitQuestion =
      "Are you sure you wish to quit the installation process?";
  static constexpr const char* kAbortQuestion =
      "Installation is in progress, are you sure you want to abort this process?";

  // Makes the window object (not yet open), sets itself as the program's message handler and
  // starts the job server. Throws a VFoundation::VException when the job server cannot start.
  explicit CInstallerUI(CInstallScriptParser* parser);
  ~CInstallerUI() override;
  CInstallerUI(const CInstallerUI&) = delete;
  CInstallerUI& operator=(const CInstallerUI&) = delete;

  // The window's title: the script's APPLICATION_NAME and " Installer".
  static VFoundation::VString TitleFor(CInstallScriptParser& parser);
  // Opens the window hidden (fixed size, minimise box) and builds its controls and pages;
  // false when no window can be made. Throws what CreateControls throws.
  bool OpenWindow();
  // The controls and the pages. Throws a VFoundation::VException for pages that break the
  // order rules or cannot be made from their options.
  bool CreateControls();
  // After the script's {PreRun} list: shows the window unless a splash screen is up (which
  // shows it when it closes).
  void ShowAfterPreRun();

  // --- the wizard (window thread) ---
  void GoNext();
  void GoBack();
  void CancelPressed();
  void UpdateButtons();
  // The progress timer's tick; false ends the timer.
  bool UpdateProgress();

  // --- platform::gui::WindowOwner --- (the window's message handler) Every event is handled
  // in the engine's floating-point state; the caller's state, rounding included, comes back on
  // every way out, also when a handler changed it or threw (platform/fp_guard.h).
  void HandleEvent(const platform::gui::Event& event) override;
  // --- VWindowDelegate --- (always asks; during the install a yes cancels the job and the
  // program ends once the job has ended)
  bool OnWindowShouldClose(VCtrl::VWindow* window) override;
  // While the window is shown it owns the program's dialogs, which stay above it.
  void OnWindowShown(VCtrl::VWindow* window) override;
  void OnWindowHidden(VCtrl::VWindow* window) override;
  // --- ICtrlListener --- (the three buttons)
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;
  // --- IVJobDelegate --- (worker thread: posted to the window thread)
  void JobQueued(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobStarted(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobSucceeded(VInstall::VJobServer* server, VInstall::VJob* job) override;
  void JobFailed(VInstall::VJobServer* server, VInstall::VJob* job) override;
  // --- CInstallerSplashScreenDelegate ---
  bool SplashScreenClosed() override;
  // --- CSetMessageHandler --- (any thread)
  void SetMessage(const VFoundation::VString& text) override;
  void SetRebootRequired() override { m_rebootRequired.store(true); }
  // --- IInstallMessageList --- (the install log's rows, any thread)
  void AddMessage(const VFoundation::VString& text) override;

  // Whether the window asked the program to end (the quit message).
  bool IsQuitPosted() const { return m_quitPosted; }
  bool IsRebootRequired() const { return m_rebootRequired.load(); }
  bool IsInstallRunning() const { return m_installRunning; }
  // False after a job that failed or was cancelled and after one whose log counted failures.
  bool DidInstallSucceed() const { return m_installSucceeded; }
  // The failure rows the install's log counted (0 before an install).
  int32_t GetInstallFailures() const { return m_installFailures; }
  // The install log's path of the install started (empty before one).
  const std::string& GetInstallLogPath() const { return m_installLogPath; }

  int32_t GetCurrentPageIndex() const { return m_currentIndex; }
  int32_t GetInstallPageIndex() const { return m_installPage; }
  int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }
  IInstallerUIPanel* GetPage(int32_t index) const { return m_pages.at(index).Get(); }
  IInstallerUIPanel* GetCurrentPage() const { return m_currentPage.Get(); }
  VCtrl::CtrlButton* GetBackButton() const { return m_back.get(); }
  VCtrl::CtrlButton* GetNextButton() const { return m_next.get(); }
  VCtrl::CtrlButton* GetCancelButton() const { return m_cancel.get(); }
  VCtrl::CtrlLabel* GetMessageLabel() const { return m_messageLabel.get(); }
  CStageDisplayPanel* GetStageDisplay() const { return m_stages.get(); }
  VCtrl::Ctrl* GetTimerControl() const { return m_timerControl.get(); }
  VInstall::VJobServer* GetJobServer() const { return m_server.get(); }

  // Stops the program (debug builds) when called off the window thread.
  void CheckWindowThread(const char* operation) const;

 private:
  void BuildPages();
  // The stage marks and the background from the resources folder (the buttons take theirs
  // with their look).
  void LoadImages();
  void ShowPage(IInstallerUIPanel* page);
  void RemoveCurrentPage();
  void Place(VCtrl::Ctrl* control, int32_t id, const VFoundation::SRect& rect);
  void Unplace(VCtrl::Ctrl* control);
  void StartInstall();
  // StartInstall; an install that cannot start is told and ends the install (false).
  bool StartInstallOnPage();
  void CancelInstall();
  IPlovenInstallHost* FindPlovenInstallHost();
  // The install location pages, in page order.
  std::vector<CInstallLocationPanel*> LocationPages() const;
  void JobEnded(bool succeeded);
  void ShowMessage(const VFoundation::VString& text);
  void PostQuit();
  // Runs the task on the window thread: at once when called there, else posted (and dropped
  // when the window is gone by then).
  template <class Task>
  void OnWindowThread(Task task);

  CInstallScriptParser* m_parser;
  std::thread::id m_windowThread;
  // Posted tasks hold a weak reference: the window's end empties it.
  std::shared_ptr<CInstallerUI*> m_self;
  int32_t m_currentIndex = 0;
  int32_t m_installPage = -1;
  std::vector<VFoundation::VObjectRef<IInstallerUIPanel>> m_pages;
  VFoundation::VObjectRef<IInstallerUIPanel> m_currentPage;
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> m_buttonStyle;
  VFoundation::VOwned<VCtrl::CtrlButton> m_back;
  VFoundation::VOwned<VCtrl::CtrlButton> m_next;
  VFoundation::VOwned<VCtrl::CtrlButton> m_cancel;
  VFoundation::VOwned<CStageDisplayPanel> m_stages;
  VFoundation::VOwned<VCtrl::Ctrl> m_timerControl;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_messageLabel;
  // The running install's log (the job holds it too); closed when the job has ended.
  VFoundation::VObjectRef<CInstallLog> m_log;
  std::string m_installLogPath;
  // The running install job (the server holds it too).
  VFoundation::VObjectRef<CInstallerThread> m_job;
  std::unique_ptr<VInstall::VJobServer> m_server;
  bool m_installRunning = false;
  bool m_installStarted = false;
  bool m_installSucceeded = false;
  int32_t m_installFailures = 0;
  // A close confirmed during the install: the program ends when the job has ended.
  bool m_quitWhenJobEnds = false;
  bool m_quitPosted = false;
  std::atomic<bool> m_rebootRequired{false};
};
