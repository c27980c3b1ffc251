// The splash screen in real X windows (a private Xvfb): it covers the installer window, a
// click on the picture or its time-out takes it off the screen and brings the installer
// window back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "foundation/media/image.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/x11_session.h"
#include "installer/ui/splash_screen.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_window.h"

namespace {

using VFoundation::SRect;

// Reads the steady clock, so the difference of two calls is an elapsed time that a change of the
// system clock can't upset.
double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Pumps events until the condition holds or limitMs has passed. After the deadline it pumps and
// checks once more, so an event that came in during the last wait still counts.
template <class Condition>
bool PumpUntil(Condition condition, double limitMs) {
  const double end = NowMs() + limitMs;
  while (NowMs() < end) {
    platform::gui::Pump(5);
    if (condition()) return true;
    platform::gui::WaitForEvents(2);
  }
  platform::gui::Pump(5);
  return condition();
}

// Plays the installer window and the splash screen's delegate at once. Closing the splash shows
// this window again, and the counter lets a test tell one notification from several.
class Owner : public VCtrl::VWindow, public CInstallerSplashScreenDelegate {
 public:
  bool SplashScreenClosed() override {
    ++m_closed;
    return Show();
  }
  int m_closed = 0;
};

class SplashScreenX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolkittest::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
    VCtrl::InitializeLibrary();
    m_host = std::make_unique<toolkittest::HostConnection>();
    ASSERT_TRUE(m_host->IsOpen());
    m_owner = new Owner();
    ASSERT_TRUE(m_owner->Open(
        VCtrl::CWindowAttributes("Velmorin Installer", 1, SRect(0, 0, 600, 400)), true));
    SetSplashScreenOwner(m_owner);
    m_image = toolkittest::SolidImage(200, 120, 0xff3060a0);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped; a null m_host means that nothing after the
    // skip was created.
    if (m_host == nullptr) return;
    // The registered owner is cleared before m_owner is released, so the registration never
    // outlives the window. The library is shut down last, after the windows and the image.
    SetSplashScreenOwner(nullptr);
    m_splash.reset();
    m_owner->Release();
    m_image->Release();
    m_host.reset();
    VCtrl::UninitializeLibrary();
  }
  xcb_window_t Id(VCtrl::VWindow* window) {
    return static_cast<xcb_window_t>(window->GetPort()->Handle());
  }
  // m_splash keeps the ownership and the caller only borrows the returned pointer, which is null
  // if the presenter made another type.
  CInstallerSplashScreen* Show(int32_t timeOutMs) {
    CSplashScreenPresenter presenter;
    bool shown = false;
    m_splash.reset(presenter.ShowSplashScreen(m_image, timeOutMs, &shown));
    EXPECT_TRUE(shown);
    return dynamic_cast<CInstallerSplashScreen*>(m_splash.get());
  }

  std::unique_ptr<toolkittest::HostConnection> m_host;
  Owner* m_owner = nullptr;
  VFoundation::VImage* m_image = nullptr;
  VFoundation::VOwned<VFoundation::VObject> m_splash;
};

TEST_F(SplashScreenX11Test, AClickOnThePictureBringsTheInstallerWindowBack) {
  const xcb_window_t owner = Id(m_owner);
  // The owner must be on the screen first; otherwise finding it not viewable later would not show
  // that the splash hid it.
  ASSERT_TRUE(PumpUntil([&] { return m_host->IsViewable(owner); }, 2000.0));
  const double opening = NowMs();
  CInstallerSplashScreen* splash = Show(-1);
  ASSERT_NE(splash, nullptr);
  const xcb_window_t picture = Id(splash);
  // (100, 60) is the middle of the 200 x 120 picture; 0x3060a0 is its colour without the alpha
  // byte.
  EXPECT_TRUE(PumpUntil([&] { return m_host->Pixel(picture, 100, 60) == 0x3060a0u; }, 2000.0));
  // The figure: from making the splash screen to its picture on the screen.
  std::printf("splash screen: open to first paint %.1f ms\n", NowMs() - opening);
  EXPECT_TRUE(m_host->IsViewable(picture));
  EXPECT_FALSE(m_host->IsViewable(owner));
  // The picture is centred on the 1280 x 1024 screen.
  m_host->MoveTo(640, 512);
  m_host->Button(1, true);
  m_host->Button(1, false);
  m_host->Sync();
  EXPECT_TRUE(PumpUntil([&] { return !m_host->IsViewable(picture); }, 2000.0));
  EXPECT_TRUE(PumpUntil([&] { return m_host->IsViewable(owner); }, 2000.0));
  EXPECT_EQ(m_owner->m_closed, 1);
}

TEST_F(SplashScreenX11Test, TheTimeOutTakesThePictureAway) {
  CInstallerSplashScreen* splash = Show(300);
  ASSERT_NE(splash, nullptr);
  const xcb_window_t picture = Id(splash);
  const double start = NowMs();
  EXPECT_TRUE(PumpUntil([&] { return m_host->IsViewable(picture); }, 2000.0));
  EXPECT_TRUE(PumpUntil([&] { return m_owner->m_closed == 1; }, 3000.0));
  // The clock is read after Show(300) has returned, so slightly less than 300 ms may be measured;
  // 290 allows for that and still catches an early close.
  EXPECT_GE(NowMs() - start, 290.0);
  EXPECT_TRUE(PumpUntil([&] { return !m_host->IsViewable(picture); }, 2000.0));
  EXPECT_TRUE(PumpUntil([&] { return m_host->IsViewable(Id(m_owner)); }, 2000.0));
}

}  // namespace
