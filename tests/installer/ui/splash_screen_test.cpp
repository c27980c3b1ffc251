// The splash screen in recorded windows: its time-out on a fake clock, a click on its image,
// and what it tells the installer window.
#include "installer/ui/splash_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/media/image.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window_root.h"
#include "platform/gui/canvas.h"
#include "platform/gui/timer_queue.h"

namespace {

using VFoundation::SRect;

std::vector<toolkittest::RecordingPort*> g_ports;

std::unique_ptr<platform::gui::WindowPort> MakePort(const VCtrl::CWindowAttributes&, const char*,
                                                    platform::gui::WindowOwner*) {
  auto port = std::make_unique<toolkittest::RecordingPort>();
  g_ports.push_back(port.get());
  return port;
}

// The installer window's part: a window that shows itself when the splash screen closes.
class Owner : public VCtrl::VWindow, public CInstallerSplashScreenDelegate {
 public:
  bool SplashScreenClosed() override {
    ++m_closed;
    return Show();
  }
  int m_closed = 0;
};

class SplashScreenTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_ports.clear();
    VCtrl::VWindow::SetPortFactory(&MakePort);
    m_image = toolkittest::SolidImage(200, 120, 0xff3060a0);
  }
  void TearDown() override {
    SetSplashScreenOwner(nullptr);
    m_splash.reset();
    if (m_owner != nullptr) m_owner->Release();
    m_image->Release();
    VCtrl::VWindow::SetPortFactory(nullptr);
    ControlTest::TearDown();
  }
  // The installer window, opened hidden, as the owner.
  void MakeOwner() {
    m_owner = new Owner();
    m_owner->Open(VCtrl::CWindowAttributes("Velmorin Installer", 1, SRect(0, 0, 600, 400)), false);
    SetSplashScreenOwner(m_owner);
  }
  // A shown splash screen whose timers run on the fake clock.
  CInstallerSplashScreen* MakeSplash(uint32_t timeOut) {
    m_splash = std::make_unique<CInstallerSplashScreen>(m_image, timeOut);
    m_splash->GetRoot()->SetTimerQueue(&m_queue);
    m_splash->GetRoot()->StartPendingTimers();
    m_splash->Show();
    return m_splash.get();
  }
  // Moves the fake clock on, one millisecond at a time, running the splash's due timers.
  void Advance(int64_t milliseconds) {
    for (int64_t i = 0; i < milliseconds; ++i) {
      ++m_now;
      std::vector<uint32_t> due;
      m_queue.CollectDue(&due);
      for (uint32_t id : due) m_splash->GetRoot()->TimerTick(id);
    }
  }
  void Click() {
    platform::gui::Event press;
    press.kind = platform::gui::Event::kButtonDown;
    press.button = 1;
    press.x = 50;
    press.y = 40;
    m_splash->HandleEvent(press);
    platform::gui::Event release = press;
    release.kind = platform::gui::Event::kButtonUp;
    m_splash->HandleEvent(release);
  }

  int64_t m_now = 0;
  platform::gui::TimerQueue m_queue{[this] { return m_now; }};
  VFoundation::VImage* m_image = nullptr;
  Owner* m_owner = nullptr;
  std::unique_ptr<CInstallerSplashScreen> m_splash;
};

TEST_F(SplashScreenTest, TheWindowIsAFramelessPictureOfTheImagesSize) {
  CInstallerSplashScreen* splash = MakeSplash(3000);
  EXPECT_EQ(splash->GetRect(), SRect(0, 0, 200, 120));
  VCtrl::CtrlImageView* view = splash->GetImageView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetId(), CInstallerSplashScreen::kImageViewId);
  EXPECT_EQ(view->GetRect(), SRect(0, 0, 200, 120));
  EXPECT_EQ(view->GetImage(), m_image);
  EXPECT_FALSE(splash->GetTimerControl()->IsVisible());
  EXPECT_EQ(splash->GetTimerControl()->GetId(), CInstallerSplashScreen::kTimerControlId);
  EXPECT_TRUE(splash->IsShown());
  EXPECT_EQ(splash->GetSplashDelegate(), nullptr);
  // The picture fills the window, to its edges.
  splash->GetRoot()->Paint(SRect(0, 0, 200, 120));
  const platform::gui::Canvas* canvas = splash->GetRoot()->GetBackBuffer();
  ASSERT_NE(canvas, nullptr);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 119}, std::pair{100, 60}}) {
    EXPECT_EQ(canvas->PixelAt(x, y) & 0xffffff, 0x3060a0u) << x << "," << y;
  }
}

TEST_F(SplashScreenTest, WithoutAnImageThereIsNoSplashScreen) {
  try {
    CInstallerSplashScreen splash(nullptr, 3000);
    FAIL() << "built without an image";
  } catch (VFoundation::VException& exception) {
    EXPECT_STREQ(exception.GetDescriptionText().CString(),
                 "Image is NULL, cannot construct a splash screen with no image!");
  }
  EXPECT_TRUE(g_ports.empty());  // no window was made
}

// Time-out 3000: the installer window is hidden while the splash shows; after 3 s the splash
// hides and the installer window shows.
TEST_F(SplashScreenTest, TheTimeOutHidesItAndShowsTheInstallerWindow) {
  MakeOwner();
  m_owner->Show();
  CInstallerSplashScreen* splash = MakeSplash(3000);
  EXPECT_EQ(splash->GetSplashDelegate(), m_owner);
  EXPECT_FALSE(m_owner->IsShown());
  Advance(2999);
  EXPECT_TRUE(splash->IsShown());
  EXPECT_EQ(m_owner->m_closed, 0);
  Advance(1);
  EXPECT_FALSE(splash->IsShown());
  EXPECT_TRUE(m_owner->IsShown());
  EXPECT_EQ(m_owner->m_closed, 1);
  Advance(10000);  // the timer has ended
  EXPECT_EQ(m_owner->m_closed, 1);
}

// -1: the ticks come every second and do nothing; only a click closes it.
TEST_F(SplashScreenTest, WithoutATimeOutItWaitsForAClick) {
  MakeOwner();
  CInstallerSplashScreen* splash = MakeSplash(CInstallerSplashScreen::kNoTimeOut);
  Advance(60000);
  EXPECT_TRUE(splash->IsShown());
  EXPECT_FALSE(m_owner->IsShown());
  Click();
  EXPECT_FALSE(splash->IsShown());
  EXPECT_TRUE(m_owner->IsShown());
  EXPECT_EQ(m_owner->m_closed, 1);
}

// A click before the time-out hides it at once and ends its close timer: the owner hears of
// the close once, and nothing shows (and raises) the owner again when the time-out passes.
TEST_F(SplashScreenTest, AClickBeforeTheTimeOutEndsTheCloseTimer) {
  MakeOwner();
  CInstallerSplashScreen* splash = MakeSplash(3000);
  Advance(1000);
  Click();
  EXPECT_FALSE(splash->IsShown());
  EXPECT_TRUE(m_owner->IsShown());
  EXPECT_EQ(m_owner->m_closed, 1);
  Advance(4000);
  EXPECT_EQ(m_owner->m_closed, 1);
  EXPECT_TRUE(m_owner->IsShown());
  EXPECT_FALSE(splash->IsShown());
  std::vector<uint32_t> due;
  m_now += 10000;
  m_queue.CollectDue(&due);
  EXPECT_TRUE(due.empty());
}

// Made while no owner is set: closing only hides it.
TEST_F(SplashScreenTest, WithoutAnOwnerClosingOnlyHides) {
  CInstallerSplashScreen* splash = MakeSplash(500);
  MakeOwner();  // too late for this splash screen
  m_owner->Show();
  Advance(500);
  EXPECT_FALSE(splash->IsShown());
  EXPECT_EQ(m_owner->m_closed, 0);
}

// The ShowSplashScreen instruction's way to the window: a shown splash screen that the caller
// keeps; -1 waits for a click.
TEST_F(SplashScreenTest, ThePresenterShowsASplashScreenTheCallerKeeps) {
  MakeOwner();
  m_owner->Show();
  CSplashScreenPresenter presenter;
  bool shown = false;
  VFoundation::VOwned<VFoundation::VObject> made(presenter.ShowSplashScreen(m_image, -1, &shown));
  ASSERT_NE(made, nullptr);
  auto* splash = dynamic_cast<CInstallerSplashScreen*>(made.get());
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(splash->IsShown());
  EXPECT_FALSE(m_owner->IsShown());
  EXPECT_EQ(splash->GetTimeOut(), CInstallerSplashScreen::kNoTimeOut);
  EXPECT_EQ(presenter.ShowSplashScreen(nullptr, 100, &shown), nullptr);
  EXPECT_FALSE(shown);
}

}  // namespace
