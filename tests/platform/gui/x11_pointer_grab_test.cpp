// The colour picker's pointer grab and screen pixel on a private Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <memory>

#include "platform/gui/window_port.h"
#include "platform/gui/x11_session.h"
#include "platform/gui/x11_window.h"

namespace {

// Counts the button events that reach our window, so a test can tell whose press it was.
class Presses : public platform::gui::WindowOwner {
 public:
  void HandleEvent(const platform::gui::Event& event) override {
    if (event.kind == platform::gui::Event::kButtonDown) ++downs;
    if (event.kind == platform::gui::Event::kButtonUp) ++ups;
  }
  void Idle() override {}
  int32_t downs = 0;
  int32_t ups = 0;
};

TEST(X11PointerGrabTest, AGrabBringsAPressAnywhereAndThePixelIsRead) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  const xcb_window_t parent = host.CreateParent(0, 0, 100, 100);
  // Lies outside our 100 by 100 parent and belongs to the host's connection, so without a grab no
  // press on it comes to us.
  const xcb_window_t green = host.CreateFilled(400, 400, 50, 50, 0x00ff00u);
  Presses presses;
  std::unique_ptr<platform::gui::WindowPort> window =
      platform::gui::CreateChildWindow(parent, 100, 100, &presses);
  ASSERT_NE(window, nullptr);
  // Several short turns, because input passes from the host's connection through the server to
  // ours and may not arrive in the first one.
  auto pump = [&] {
    for (int32_t i = 0; i < 10; ++i) {
      platform::gui::Pump(20);
      host.Sync();
      usleep(2000);
    }
  };
  // X refuses a pointer grab for a window that is not viewable yet, so the new window gets time to
  // appear.
  pump();
  ASSERT_TRUE(platform::gui::GrabPointer(window->Handle()));
  host.MoveTo(420, 420);  // over the other program's window
  host.Button(1, true);
  host.Button(1, false);
  pump();
  EXPECT_EQ(presses.downs, 1);
  EXPECT_EQ(presses.ups, 1);
  uint32_t rgb = 0;
  // The pointer still rests at (420, 420), inside the green window.
  ASSERT_TRUE(platform::gui::ScreenPixelAtPointer(&rgb));
  EXPECT_EQ(rgb, 0x00ff00u);
  platform::gui::UngrabPointer();
  // Without the grab the other window's presses are its own.
  host.Button(1, true);
  host.Button(1, false);
  pump();
  EXPECT_EQ(presses.downs, 1);
  EXPECT_FALSE(platform::gui::GrabPointer(0));
  // Our window goes before its parent, because X destroys children together with the parent.
  window.reset();
  host.Destroy(green);
  host.Destroy(parent);
}

}  // namespace
