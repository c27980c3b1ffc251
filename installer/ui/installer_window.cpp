#include "installer/ui/installer_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/window_root.h"
#include "installer/framework/job_server.h"
#include "installer/framework/utilities.h"
#include "installer/job/install_job.h"
#include "installer/script/ploven_copy.h"
#include "installer/script/script_model.h"
#include "installer/script/variable.h"
#include "installer/ui/pages/install_process_page.h"
#include "installer/ui/pages/location_page.h"
#include "installer/ui/pages/page.h"
#include "installer/ui/pages/page_factory.h"
#include "installer/ui/pages/passive_pages.h"
#include "installer/ui/pages/stage_display.h"
#include "installer/ui/wizard_buttons.h"
#include "platform/fp_guard.h"
#include "platform/gui/task_queue.h"
#include "platform/gui/window_port.h"

using VFoundation::SRect;
using VFoundation::VString;

namespace {

const SRect kBackRect(356, 368, 75, 23);
const SRect kNextRect(436, 368, 75, 23);
const SRect kCancelRect(516, 368, 75, 23);
const SRect kStageRect(0, 0, 130, 400);
const SRect kMessageRect(141, 368, 370, 23);
const SRect kTimerRect(0, 0, 1, 1);
const SRect kPageRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                      IInstallerUIPanel::kHeight);

// The invisible control that carries the progress timer and hands its ticks to the window.
class CTimerControl : public VCtrl::Ctrl {
 public:
  explicit CTimerControl(CInstallerUI* owner) : m_owner(owner) {}
  void Draw(VCtrl::IGraphicsContext*) override {}
  bool OnTimer(uint32_t timerId) override {
    return timerId == CInstallerUI::kProgressTimerId && m_owner->UpdateProgress();
  }

 private:
  CInstallerUI* m_owner;
};

bool IsClass(VFoundation::VObject* object, const char* name) {
  return object != nullptr && VString(object->GetObjectClass()->GetName()).IsEqualToCString(name);
}

}  // namespace

CInstallerUI::CInstallerUI(CInstallScript* parser)
    : m_parser(parser),
      m_windowThread(std::this_thread::get_id()),
      m_self(std::make_shared<CInstallerUI*>(this)) {
  try {
    SetDelegate(this);
    m_server = std::make_unique<VInstall::VJobServer>("Job Server", 1);
    SetSplashScreenOwner(this);
    SetMessageHandler(this);
    if (!m_server->StartServer()) {
      throw VFoundation::VException(0, nullptr,
                                    "Failed to start the thread server. Cannot continue");
    }
  } catch (VFoundation::VException& exception) {
    VString message("Caught VException is constructor of CInstallerUI. Exception message was:\n\n");
    message += exception.GetDescriptionText();
    SetSplashScreenOwner(nullptr);
    SetMessageHandler(nullptr);
    throw VFoundation::VException(0, nullptr, message.CString());
  } catch (...) {
    SetSplashScreenOwner(nullptr);
    SetMessageHandler(nullptr);
    throw VFoundation::VException(0, nullptr,
                                  "Caught an unknown exception in the constructor of CInstallerUI");
  }
}

CInstallerUI::~CInstallerUI() {
  // Tasks still posted find the window gone; the worker (stopped with the server) can no
  // longer reach it.
  m_self.reset();
  m_server.reset();
  if (GetSplashScreenOwner() == this) SetSplashScreenOwner(nullptr);
  if (GetMessageHandler() == this) SetMessageHandler(nullptr);
  OnWindowHidden(this);
  // The root (with its timers and the controls that point back here) goes before them.
  VWindow::Close();
}

VString CInstallerUI::TitleFor(CInstallScript& parser) {
  const CInstallerVariable* name = parser.FindVariable("APPLICATION_NAME");
  VString title(name != nullptr ? name->GetValue().CString() : "Tevrand");
  title += " Installer";
  return title;
}

bool CInstallerUI::OpenWindow() {
  VCtrl::CWindowAttributes attributes(TitleFor(*m_parser).CString(), 2,
                                      SRect(0, 0, kWidth, kHeight));
  // The window's icon is "Installer/Icon.ico" of the program's folder; without a readable one
  // the desktop's default stays.
  VString icon = InstallerFolder(m_parser);
  if (!icon.IsEmpty()) {
    icon.AppendPathComponent("Icon.ico");
    attributes.m_icon.Attach(VInstall::ExtractIconFromFile(icon.CString(), 0));
  }
  if (!Open(attributes, false)) return false;
  return CreateControls();
}

void CInstallerUI::CheckWindowThread(const char* operation) const {
#ifndef NDEBUG
  if (std::this_thread::get_id() != m_windowThread) {
    std::fprintf(stderr, "CInstallerUI::%s touched the window's controls off the window thread\n",
                 operation);
    std::abort();
  }
#else
  (void)operation;
#endif
}

template <class Task>
void CInstallerUI::OnWindowThread(Task task) {
  if (std::this_thread::get_id() == m_windowThread) {
    task(this);
    return;
  }
  std::weak_ptr<CInstallerUI*> self = m_self;
  platform::gui::PostTask([self, task = std::move(task)]() mutable {
    if (std::shared_ptr<CInstallerUI*> window = self.lock()) task(*window);
  });
}

bool CInstallerUI::CreateControls() {
  CheckWindowThread("CreateControls");
  VCtrl::CtrlRoot* root = GetRoot();
  if (root == nullptr || m_back != nullptr) return true;
  try {
    m_buttonStyle.reset(CreateInstallerButtonStyle(m_parser));
    m_back.reset(new VCtrl::CtrlButton(m_buttonStyle.get()));
    m_next.reset(new VCtrl::CtrlButton(m_buttonStyle.get()));
    m_cancel.reset(new VCtrl::CtrlButton(m_buttonStyle.get()));
    m_stages.reset(new CStageDisplayPanel());
    m_timerControl.reset(new CTimerControl(this));
    m_messageLabel.reset(new VCtrl::CtrlLabel());
    m_messageLabel->Create(kMessageLabelId, kMessageRect, root, this);
    m_timerControl->Create(kTimerControlId, kTimerRect, root, nullptr);
    m_back->Create(kBackId, kBackRect, root, this);
    m_next->Create(kNextId, kNextRect, root, this);
    m_cancel->Create(kCancelId, kCancelRect, root, this);
    m_stages->Create(kStageDisplayId, kStageRect, root, this);
    m_back->SetText(kBackText);
    m_next->SetText(kNextText);
    m_cancel->SetText(kCancelText);
    m_messageLabel->SetText(" ");
    m_timerControl->SetVisible(false);
    m_messageLabel->SetEnabled(false);
    BuildPages();
    LoadImages();
    return true;
  } catch (VFoundation::VException& exception) {
    VString message(
        "Caught VException during control creation in CInstallerUI. Exception message was:\n\n");
    message += exception.GetDescriptionText();
    throw VFoundation::VException(0, nullptr, message.CString());
  } catch (...) {
    throw VFoundation::VException(
        0, nullptr, "Caught an unknown exception during control creation in CInstallerUI");
  }
}

void CInstallerUI::BuildPages() {
  InstallerPageList list = BuildInstallerPages(*m_parser, m_stages.get());
  m_pages = std::move(list.pages);
  m_installPage = list.installPage;
  m_currentIndex = 0;
  m_currentPage = m_pages.empty() ? nullptr : m_pages.front().Get();
  if (m_currentPage != nullptr && m_currentPage->PageWillAppear()) ShowPage(m_currentPage);
  UpdateButtons();
}

void CInstallerUI::LoadImages() {
  const CInstallerVariable* folder = m_parser->FindVariable("CWD_FOLDER");
  if (folder == nullptr) return;
  VString path(folder->GetValue());
  m_parser->SubstituteVariables(path);
  m_stages->LoadImages(path);
  if (VCtrl::CtrlRoot* root = GetRoot()) {
    VFoundation::VOwned<VFoundation::VImage> background(
        LoadInstallerImage(m_parser, "InstallerBackground.tga"));
    root->SetBackgroundImage(background.get());
  }
}

void CInstallerUI::ShowAfterPreRun() {
  CheckWindowThread("ShowAfterPreRun");
  if (!CInstallerSplashScreen::IsAnyShown() && !IsShown()) Show();
}

void CInstallerUI::ShowPage(IInstallerUIPanel* page) {
  VCtrl::CtrlRoot* root = GetRoot();
  if (root == nullptr) return;
  page->Create(kPageId, kPageRect, root, this);
  page->Invalidate();
  page->PageDidAppear();
}

void CInstallerUI::RemoveCurrentPage() {
  VCtrl::CtrlRoot* root = GetRoot();
  if (root != nullptr && m_currentPage != nullptr) root->RemoveChild(m_currentPage);
}

void CInstallerUI::Place(VCtrl::Ctrl* control, int32_t id, const SRect& rect) {
  VCtrl::CtrlRoot* root = GetRoot();
  if (root != nullptr && control->GetParent() != root) control->Create(id, rect, root, this);
}

void CInstallerUI::Unplace(VCtrl::Ctrl* control) {
  VCtrl::CtrlRoot* root = GetRoot();
  if (root != nullptr && control->GetParent() == root) root->RemoveChild(control);
}

void CInstallerUI::UpdateButtons() {
  CheckWindowThread("UpdateButtons");
  if (m_back == nullptr) return;
  const WizardButtons buttons =
      WizardButtonsFor(m_currentIndex, m_installPage, GetPageCount(), m_installStarted);
  if (buttons.back) {
    Place(m_back.get(), kBackId, kBackRect);
  } else {
    Unplace(m_back.get());
  }
  if (buttons.next) {
    Place(m_next.get(), kNextId, kNextRect);
  } else {
    Unplace(m_next.get());
  }
  if (buttons.backText != nullptr) m_back->SetText(buttons.backText);
  if (buttons.nextText != nullptr) m_next->SetText(buttons.nextText);
  if (buttons.cancelText != nullptr) m_cancel->SetText(buttons.cancelText);
  m_back->Invalidate();
  m_next->Invalidate();
  m_cancel->Invalidate();
}

void CInstallerUI::ShowMessage(const VString& text) {
  CheckWindowThread("ShowMessage");
  if (m_messageLabel == nullptr) return;
  m_messageLabel->SetText(text.CString());
  m_messageLabel->Invalidate();
}

void CInstallerUI::GoNext() {
  CheckWindowThread("GoNext");
  if (m_currentPage == nullptr) return;
  // An install page shown first was never reached: its Next starts the install there.
  if (!m_installStarted && m_currentIndex == m_installPage) {
    StartInstallOnPage();
    UpdateButtons();
    ShowMessage(" ");
    return;
  }
  if (!m_currentPage->CanLeavePage()) return;
  std::fputs("Completed post load\n", stderr);
  m_stages->NextStage();
  std::fputs("Moved the stage display\n", stderr);
  RemoveCurrentPage();
  ++m_currentIndex;
  m_currentPage = m_currentIndex < GetPageCount() ? m_pages[m_currentIndex].Get() : nullptr;
  if (m_currentPage != nullptr && m_currentPage->PageWillAppear()) {
    ShowPage(m_currentPage);
    if (IsClass(m_currentPage, "CInstallProcessPanel")) {
      if (!StartInstallOnPage()) return;
    } else if (IsClass(m_currentPage, "CCompletionViewPanel")) {
      static_cast<CCompletionViewPanel*>(m_currentPage.Get())
          ->SetInstallResult(m_installSucceeded, m_installFailures);
    }
  }
  UpdateButtons();
  ShowMessage(" ");
}

bool CInstallerUI::StartInstallOnPage() {
  try {
    StartInstall();
    return true;
  } catch (VFoundation::VException& exception) {
    // An install that cannot start (no log folder, no worker) would leave the wizard on the
    // install page with nothing running: the user is told why, and the wizard ends as after a
    // failed install.
    VApplication::Alert("%s", exception.GetDescriptionText().CString());
    JobEnded(false);
    return false;
  }
}

void CInstallerUI::GoBack() {
  CheckWindowThread("GoBack");
  if (m_currentPage == nullptr) {
    ShowMessage(" ");
    return;
  }
  if (m_currentIndex == 0) {
    UpdateButtons();
    return;
  }
  m_stages->PreviousStage();
  RemoveCurrentPage();
  --m_currentIndex;
  m_currentPage = m_pages[m_currentIndex].Get();
  if (m_currentPage->PageWillAppear()) ShowPage(m_currentPage);
  UpdateButtons();
  ShowMessage(" ");
}

void CInstallerUI::PostQuit() {
  if (m_timerControl != nullptr)
    m_timerControl->RemoveTimer(kProgressTimerId, m_timerControl.get());
  // Left before the install started: the empty folders the location pages made go again (an
  // install records them instead).
  if (m_log == nullptr && m_installLogPath.empty()) {
    for (CInstallLocationPanel* location : LocationPages()) location->RemoveMadeFolders();
  }
  Hide();
  m_quitPosted = true;
}

void CInstallerUI::CancelInstall() {
  // The job itself is cancelled, not the server's queue: a job still waiting in the queue
  // would be dropped without its end being reported, and the wizard would wait for it for
  // ever. A cancelled job that has not started yet ends at once when it starts.
  if (m_job != nullptr) m_job->Cancel();
}

void CInstallerUI::CancelPressed() {
  CheckWindowThread("CancelPressed");
  if (m_installRunning) {
    // The job's end moves the wizard on.
    if (VApplication::ConfirmOKCancel(kAbortQuestion)) CancelInstall();
  } else if (m_cancel->GetText().IsEqualToCString(kDoneText) ||
             VApplication::ConfirmOKCancel(kQuitQuestion)) {
    PostQuit();
  }
  ShowMessage(" ");
}

void CInstallerUI::HandleEvent(const platform::gui::Event& event) {
  const platform::ScopedHandlerFloatingPoint floatingPoint;
  VWindow::HandleEvent(event);
}

void CInstallerUI::OnWindowShown(VCtrl::VWindow*) {
  if (GetPort() != nullptr) VApplication::SetParentWindow(GetPort()->Handle());
}

void CInstallerUI::OnWindowHidden(VCtrl::VWindow*) {
  if (GetPort() != nullptr && VApplication::GetParentWindow() == GetPort()->Handle()) {
    VApplication::SetParentWindow(0);
  }
}

bool CInstallerUI::OnWindowShouldClose(VCtrl::VWindow*) {
  CheckWindowThread("OnWindowShouldClose");
  if (m_quitPosted) return true;
  if (!VApplication::ConfirmOKCancel(kQuitQuestion)) return false;
  if (m_installRunning) {
    // The worker still writes files, the log and the uninstall record: the job is cancelled
    // and the program ends when it has ended, so both are complete.
    m_quitWhenJobEnds = true;
    CancelInstall();
    return false;
  }
  PostQuit();
  return true;
}

void CInstallerUI::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kValueChanged) {
    std::fprintf(stderr, "Event with id %d not handled in event handler properly\n",
                 static_cast<int>(event->GetType()));
    return;
  }
  switch (event->m_source->GetId()) {
    case kBackId:
      GoBack();
      break;
    case kNextId:
      GoNext();
      break;
    case kCancelId:
      CancelPressed();
      break;
    default:
      break;
  }
}

IPlovenInstallHost* CInstallerUI::FindPlovenInstallHost() {
  for (const VFoundation::VObjectRef<IInstallerUIPanel>& page : m_pages) {
    if (IsClass(page.Get(), "CWexelKitPieceViewPanel")) {
      return dynamic_cast<IPlovenInstallHost*>(page.Get());
    }
  }
  return nullptr;
}

std::vector<CInstallLocationPanel*> CInstallerUI::LocationPages() const {
  std::vector<CInstallLocationPanel*> pages;
  for (const VFoundation::VObjectRef<IInstallerUIPanel>& page : m_pages) {
    if (auto* location = dynamic_cast<CInstallLocationPanel*>(page.Get())) {
      pages.push_back(location);
    }
  }
  return pages;
}

void CInstallerUI::StartInstall() {
  CheckWindowThread("StartInstall");
  m_installStarted = true;
  Unplace(m_back.get());
  Unplace(m_next.get());
  m_timerControl->AddTimer(kProgressTimerId, kProgressPeriodMs, m_timerControl.get());
  // The rows reach the install page through this window, on the window thread.
  // The folders the location pages made are recorded first: the uninstall removes them after
  // everything the install put into them.
  std::vector<std::string> madeFolders;
  for (const CInstallLocationPanel* location : LocationPages()) {
    const std::vector<std::string>& made = location->GetMadeFolders();
    madeFolders.insert(madeFolders.end(), made.begin(), made.end());
  }
  m_log = VFoundation::VOwned<CInstallLog>(CreateInstallLog(*m_parser, this, madeFolders)).get();
  m_installLogPath = m_log->GetLogPath();
  VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(this, m_parser, m_log.Get()));
  job->SetPlovenInstallHost(FindPlovenInstallHost());
  m_job = job.get();
  if (!m_server->AddJob(job.get())) {
    m_job = nullptr;
    throw VFoundation::VException(
        0, nullptr, "Failed to start the installation thread. Please try rerunning the installer");
  }
  m_installRunning = true;
}

bool CInstallerUI::UpdateProgress() {
  CheckWindowThread("UpdateProgress");
  if (!m_installRunning) return false;
  if (m_currentPage == nullptr || !m_currentPage->IsKindOfClass(CInstallProcessPanel::GetClass())) {
    return false;
  }
  auto* page = static_cast<CInstallProcessPanel*>(m_currentPage.Get());
  const float overall = m_server->GetActiveJobProgress();
  float instruction = 0.0f;
  VFoundation::VObjectRef<VInstall::VJob> job = m_server->GetActiveJob();
  if (auto* install = dynamic_cast<CInstallerThread*>(job.Get())) {
    instruction = install->GetInstructionProgress();
  }
  page->SetOverallProgress(overall * 100.0f);
  page->SetInstructionProgress(instruction * 100.0f);
  return true;
}

void CInstallerUI::JobSucceeded(VInstall::VJobServer*, VInstall::VJob*) {
  OnWindowThread([](CInstallerUI* window) { window->JobEnded(true); });
}

void CInstallerUI::JobFailed(VInstall::VJobServer*, VInstall::VJob*) {
  OnWindowThread([](CInstallerUI* window) { window->JobEnded(false); });
}

void CInstallerUI::JobEnded(bool succeeded) {
  CheckWindowThread("JobEnded");
  if (m_timerControl != nullptr)
    m_timerControl->RemoveTimer(kProgressTimerId, m_timerControl.get());
  m_installRunning = false;
  m_installSucceeded = succeeded;
  // The bars show where the install ended.
  if (m_currentPage != nullptr && m_currentPage->IsKindOfClass(CInstallProcessPanel::GetClass())) {
    auto* page = static_cast<CInstallProcessPanel*>(m_currentPage.Get());
    if (succeeded) page->SetOverallProgress(100.0f);
  }
  // The job has ended and ended the run with it: the run's end has settled what it settles, the
  // log's last line is written and its files are closed (closing it again here does nothing but
  // for a job that never ran), so the count below is final.
  m_job = nullptr;
  if (m_log != nullptr) {
    m_log->SetMessageList(nullptr);
    m_log->Close();
    // The job goes on after a failed instruction and ends as a success: the failure rows of
    // its log (the count the headless install reports, a record that could not be written
    // among them) make the install a failure all the same.
    m_installFailures = m_log->GetFailureCount();
    m_installSucceeded = succeeded && m_installFailures == 0 && !m_log->WriteFailed();
    m_log = nullptr;
  }
  // The install's stage keeps a failed mark, not the done mark the move on would give it.
  if (!m_installSucceeded && m_stages != nullptr) {
    m_stages->SetStageFailed(m_stages->GetCurrentStage());
  }
  GoNext();
  if (m_quitWhenJobEnds) PostQuit();
}

bool CInstallerUI::SplashScreenClosed() {
  CheckWindowThread("SplashScreenClosed");
  return Show();
}

void CInstallerUI::SetMessage(const VString& text) {
  OnWindowThread([copy = std::string(text.CString())](CInstallerUI* window) {
    window->ShowMessage(VString(copy.c_str()));
  });
}

void CInstallerUI::AddMessage(const VString& text) {
  OnWindowThread([copy = std::string(text.CString())](CInstallerUI* window) {
    window->CheckWindowThread("AddMessage");
    IInstallerUIPanel* page =
        window->m_installPage >= 0 && window->m_installPage < window->GetPageCount()
            ? window->m_pages[window->m_installPage].Get()
            : nullptr;
    if (page != nullptr && page->IsKindOfClass(CInstallProcessPanel::GetClass())) {
      static_cast<CInstallProcessPanel*>(page)->AddLogLine(VString(copy.c_str()));
    }
  });
}
