/*
 * Shows one image in a window of the image's size until a click on it or the close timer ends it.
 * Both ways lead to CloseSplash, which acts once, hides the window and then tells the delegate.
 * Show hides the owner window, and it is left to the delegate to act when the splash has closed.
 * The owner is a global that must be set before a splash screen is constructed if it is to be
 * told, because the delegate is looked up in the constructor.
 */
#include "installer/ui/splash_screen.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/window_root.h"

using VFoundation::SRect;

namespace {

// A plain pointer on which no reference is taken here; Show reads it again on each call.
VCtrl::VWindow* g_owner = nullptr;
// The splash screens that exist (window thread only).
std::vector<CInstallerSplashScreen*> g_splashScreens;

// An invisible control that carries a window's timer and hands its ticks on.
class CTimerControl : public VCtrl::Ctrl {
 public:
  explicit CTimerControl(CInstallerSplashScreen* owner) : m_owner(owner) {}
  void Draw(VCtrl::IGraphicsContext*) override {}
  // A tick with another timer id answers false without reaching the splash screen.
  bool OnTimer(uint32_t timerId) override {
    return timerId == CInstallerSplashScreen::kCloseTimerId && m_owner->OnCloseTimer();
  }

 private:
  // A plain back pointer; the splash screen's destructor closes the window before it releases this
  // control.
  CInstallerSplashScreen* m_owner;
};

}  // namespace

void SetSplashScreenOwner(VCtrl::VWindow* owner) { g_owner = owner; }

VCtrl::VWindow* GetSplashScreenOwner() { return g_owner; }

CInstallerSplashScreen::CInstallerSplashScreen(VFoundation::VImage* image, uint32_t timeOutMs)
    : m_imageView(nullptr),
      m_image(nullptr),
      m_timerControl(nullptr),
      m_timeOut(timeOutMs),
      m_delegate(nullptr) {
  // Tested before the object enters g_splashScreens: a constructor that throws does not run its
  // destructor, so a pointer already listed would stay there dangling.
  if (image == nullptr) {
    // No source: the splash screen being built is gone once the exception leaves.
    throw VFoundation::VException(0, nullptr,
                                  "Image is NULL, cannot construct a splash screen with no image!");
  }
  SetDelegate(this);
  g_splashScreens.push_back(this);
  m_image = image;
  // The splash screen keeps its own reference, which the destructor releases, so the caller may
  // drop its own.
  m_image->Retain();
  const VCtrl::CWindowAttributes attributes("SplashScreen", 3,
                                            SRect(0, 0, image->GetWidth(), image->GetHeight()));
  if (Open(attributes, false)) CreateContents();
  // An owner that does not implement the delegate interface gives null here, and CloseSplash then
  // tells nobody.
  if (g_owner != nullptr) m_delegate = dynamic_cast<CInstallerSplashScreenDelegate*>(g_owner);
}

CInstallerSplashScreen::~CInstallerSplashScreen() {
  g_splashScreens.erase(std::remove(g_splashScreens.begin(), g_splashScreens.end(), this),
                        g_splashScreens.end());
  // The root (with its timers and the controls that point back here) goes first.
  VWindow::Close();
  if (m_imageView != nullptr) m_imageView->Release();
  if (m_timerControl != nullptr) m_timerControl->Release();
  if (m_image != nullptr) m_image->Release();
}

bool CInstallerSplashScreen::IsAnyShown() {
  return std::any_of(g_splashScreens.begin(), g_splashScreens.end(),
                     [](const CInstallerSplashScreen* splash) { return splash->IsShown(); });
}

bool CInstallerSplashScreen::CreateContents() {
  VCtrl::CtrlRoot* root = GetRoot();
  // Without a root there is nothing to fill, and an existing image view means the contents were
  // already made; a second call therefore adds no second timer.
  if (root == nullptr || m_imageView != nullptr) return true;
  auto* style = new VCtrl::CtrlImageViewStyle(VCtrl::CtrlImageViewStyle::kOptMouseHandle |
                                              VCtrl::CtrlStyle::kOptNoDefaultDrawing);
  m_imageView = new VCtrl::CtrlImageView(style);
  style->Release();
  m_timerControl = new CTimerControl(this);
  m_imageView->SetImageAt(m_image, VFoundation::SPoint(0, 0));
  m_timerControl->Create(kTimerControlId, SRect(0, 0, 1, 1), root, nullptr);
  // The splash screen is passed as the last argument here, where the timer control gets null: the
  // view's mouse events are to arrive in OnCtrlEvent.
  m_imageView->Create(kImageViewId, root->GetRect(), root, this);
  m_timerControl->SetVisible(false);
  m_imageView->Invalidate();
  // The timer also runs when there is no time-out, at the idle period; OnCloseTimer then answers
  // true without closing anything.
  m_timerControl->AddTimer(
      kCloseTimerId, m_timeOut == kNoTimeOut ? kIdlePeriodMs : static_cast<int32_t>(m_timeOut),
      m_timerControl);
  return true;
}

bool CInstallerSplashScreen::Show() {
  if (g_owner != nullptr) g_owner->Hide();
  return VWindow::Show();
}

bool CInstallerSplashScreen::OnWindowShouldClose(VCtrl::VWindow*) { return true; }

void CInstallerSplashScreen::CloseSplash() {
  // Closed once: a click before the time-out ends the close timer too, so its tick cannot
  // show the installer window again later (over a dialog the user has opened meanwhile).
  if (m_closed) return;
  // Set before the other steps, so a nested call during Hide or the delegate's call returns at
  // once.
  m_closed = true;
  if (m_timerControl != nullptr) m_timerControl->RemoveTimer(kCloseTimerId, m_timerControl);
  Hide();
  if (m_delegate != nullptr) m_delegate->SplashScreenClosed();
}

bool CInstallerSplashScreen::OnCloseTimer() {
  if (m_timeOut == kNoTimeOut) return true;
  CloseSplash();
  // Answers false once the splash has closed, in contrast to the true of an idle tick; CloseSplash
  // has removed the timer by then.
  return false;
}

void CInstallerSplashScreen::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  // The source is checked for null before its id is read. Events that are not a mouse press on the
  // image only produce the line below.
  if (event->GetType() == VCtrl::CtrlEvent::kMouseDown && event->m_source != nullptr &&
      event->m_source->GetId() == kImageViewId) {
    CloseSplash();
    return;
  }
  std::fprintf(stderr, "Event with id %d not handled in event handler properly\n",
               static_cast<int>(event->GetType()));
}

VFoundation::VObject* CSplashScreenPresenter::ShowSplashScreen(VFoundation::VImage* image,
                                                               int32_t timeOutMs, bool* shown) {
  *shown = false;
  try {
    auto* splash =
        new CInstallerSplashScreen(image, timeOutMs < 0 ? CInstallerSplashScreen::kNoTimeOut
                                                        : static_cast<uint32_t>(timeOutMs));
    *shown = splash->Show();
    // The object is returned even when Show answered false, so the caller must look at `shown` and
    // not only at the pointer.
    return splash;
  } catch (VFoundation::VException& exception) {
    std::fprintf(stderr, "%s\n", exception.GetDescriptionText().CString());
    return nullptr;
  }
}
