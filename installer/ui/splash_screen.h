// CInstallerSplashScreen: a frameless window on top that shows one image (a product picture
// during the script's {PreRun} list). Showing it hides the installer window; it hides itself
// when its time-out has passed or when the user clicks the image, whichever comes first, and
// then tells the installer window (its delegate), which shows itself again. Everything runs on
// the window thread.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/window.h"
#include "installer/script/splash_presenter.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {
class CtrlImageView;
}

// The side of the installer window that hears of a splash screen's end.
class CInstallerSplashScreenDelegate {
 public:
  virtual ~CInstallerSplashScreenDelegate() = default;
  // Shows the installer window again; answers whether it is shown.
  virtual bool SplashScreenClosed() = 0;
};

// The program-wide splash-screen owner: the installer window (not retained; null for none).
// A splash screen hides it while it shows and tells its CInstallerSplashScreenDelegate side
// (when it has one) when it closes.
void SetSplashScreenOwner(VCtrl::VWindow* owner);
VCtrl::VWindow* GetSplashScreenOwner();

class CInstallerSplashScreen : public VCtrl::VWindow,
                               public VCtrl::VWindowDelegate,
                               public VCtrl::ICtrlListener {
 public:
  // The script's -1: no time-out, only a click closes the splash screen.
  static constexpr uint32_t kNoTimeOut = 0xFFFFFFFF;
  // The period of the close timer without a time-out (its ticks do nothing).
  static constexpr int32_t kIdlePeriodMs = 1000;
  static constexpr int32_t kImageViewId = 10000;
  static constexpr int32_t kTimerControlId = 10001;
  static constexpr uint32_t kCloseTimerId = 10001;

  // Opens the window (hidden) at the image's size with the image in it and starts the close
  // timer. Throws a VFoundation::VException without an image. The delegate is the owner set
  // at this time, if any.
  CInstallerSplashScreen(VFoundation::VImage* image, uint32_t timeOutMs);
  ~CInstallerSplashScreen() override;
  CInstallerSplashScreen(const CInstallerSplashScreen&) = delete;
  CInstallerSplashScreen& operator=(const CInstallerSplashScreen&) = delete;

  // Hides the owner's window, then shows the splash window; answers what showing answers.
  bool Show();
  // The window's contents: the image view and the control that carries the close timer.
  bool CreateContents();

  // --- VWindowDelegate ---
  bool OnWindowShouldClose(VCtrl::VWindow* window) override;
  // --- ICtrlListener --- (a press on the image closes the splash screen)
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  // A tick of the close timer: hides the splash screen unless it has no time-out; answers
  // whether the timer keeps running.
  bool OnCloseTimer();

  // Whether any splash screen is on the screen now.
  static bool IsAnyShown();

  uint32_t GetTimeOut() const { return m_timeOut; }
  VCtrl::CtrlImageView* GetImageView() const { return m_imageView; }
  VCtrl::Ctrl* GetTimerControl() const { return m_timerControl; }
  CInstallerSplashScreenDelegate* GetSplashDelegate() const { return m_delegate; }

 private:
  // Hides the splash window, ends the close timer and tells the delegate, once.
  void CloseSplash();

  VCtrl::CtrlImageView* m_imageView;
  VFoundation::VImage* m_image;
  VCtrl::Ctrl* m_timerControl;
  uint32_t m_timeOut;
  CInstallerSplashScreenDelegate* m_delegate;
  bool m_closed = false;
};

// The window's side of the ShowSplashScreen instruction: makes and shows a splash screen.
class CSplashScreenPresenter : public ISplashScreenPresenter {
 public:
  // -1 (or any negative time-out) waits for a click. Null, not shown, when the splash screen
  // cannot be made.
  VFoundation::VObject* ShowSplashScreen(VFoundation::VImage* image, int32_t timeOutMs,
                                         bool* shown) override;
};
