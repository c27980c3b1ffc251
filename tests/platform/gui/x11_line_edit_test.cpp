// The line edit under a private Xvfb: a second connection plays the host and the user.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "platform/gui/line_edit.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_session.h"
#include "platform/gui/x11_window.h"

namespace {

using platform::gui::LineEdit;
using platform::gui::LineEditSpec;

class Owner : public platform::gui::LineEditOwner {
 public:
  bool OnLineEditKey(int32_t key) override {
    keys.push_back(key);
    if (key == platform::gui::kKeyReturn) {
      text = edit->Text(1024);
      edit.reset();  // closes inside the call, as the text box does
      return true;
    }
    return false;
  }
  void OnLineEditPressOutside() override { ++pressesOutside; }
  void OnLineEditFocusLost() override { ++focusLosses; }

  std::unique_ptr<LineEdit> edit;
  std::vector<int32_t> keys;
  std::string text;
  int32_t pressesOutside = 0;
  int32_t focusLosses = 0;
};

class WindowEvents : public platform::gui::WindowOwner {
 public:
  void HandleEvent(const platform::gui::Event& event) override {
    if (event.kind == platform::gui::Event::kButtonDown) ++presses;
  }
  void Idle() override {}
  int32_t presses = 0;
};

class X11LineEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
    m_host = std::make_unique<x11test::HostConnection>();
    ASSERT_TRUE(m_host->IsOpen());
    m_parent = m_host->CreateParent(100, 100, 300, 100);
    // Our own window fills the host's: the edit opens in it, as over an editor.
    m_window = platform::gui::CreateChildWindow(m_parent, 300, 100, &m_windowEvents);
    ASSERT_NE(m_window, nullptr);
    m_host->SetFocus(m_parent);
    Pump(50);
  }
  void TearDown() override {
    m_owner.edit.reset();
    m_window.reset();
    if (m_host != nullptr && m_parent != 0) m_host->Destroy(m_parent);
  }

  // In our window, or with `inHost` straight in the host's.
  void Open(bool capture, const char* text, bool inHost = false) {
    LineEditSpec spec;
    spec.x = 10;
    spec.y = 20;
    spec.width = 120;
    spec.height = 20;
    spec.text = text;
    spec.capturePresses = capture;
    const uintptr_t parent = inHost ? m_parent : m_window->Handle();
    m_owner.edit = platform::gui::CreateLineEdit(parent, spec, &m_owner);
    ASSERT_NE(m_owner.edit, nullptr);
    Pump(50);
  }
  void Pump(int32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      platform::gui::Pump(20);
      m_host->Sync();
      usleep(2000);
    } while (std::chrono::steady_clock::now() < end);
  }
  void Tap(uint32_t keysym) {
    const uint8_t keycode = m_host->KeycodeOf(keysym);
    ASSERT_NE(keycode, 0) << keysym;
    m_host->Tap(keycode);
    Pump(30);
  }
  // The pixel of the edit at (x, y), read through the host's window.
  uint32_t Pixel(int32_t x, int32_t y) { return m_host->Pixel(m_parent, 10 + x, 20 + y); }

  std::unique_ptr<x11test::HostConnection> m_host;
  xcb_window_t m_parent = 0;
  WindowEvents m_windowEvents;
  std::unique_ptr<platform::gui::WindowPort> m_window;
  Owner m_owner;
};

TEST_F(X11LineEditTest, TypingGoesToTheEditWhichGivesTheFocusBack) {
  Open(true, "bc");
  EXPECT_EQ(m_host->Focus(), static_cast<xcb_window_t>(m_owner.edit->Handle()));
  EXPECT_EQ(Pixel(0, 0), 0x000000u);  // the border
  EXPECT_EQ(Pixel(60, 1), 0xffffffu);
  Tap(0xff50);  // Home
  Tap('a');
  Tap(0xff57);  // End
  Tap('d');
  EXPECT_EQ(m_owner.edit->Text(100), "abcd");
  Tap(0xff0d);  // Return: the owner closes the edit inside the call
  EXPECT_EQ(m_owner.text, "abcd");
  EXPECT_EQ(m_owner.edit, nullptr);
  EXPECT_EQ(m_host->Focus(), m_parent);
  EXPECT_FALSE(m_host->SawError());
}

TEST_F(X11LineEditTest, APressElsewhereIsCapturedOrTakesTheFocusAway) {
  for (const bool capture : {true, false}) {
    m_windowEvents.presses = 0;
    m_owner.pressesOutside = 0;
    m_owner.focusLosses = 0;
    Open(capture, "x");
    m_host->MoveTo(100 + 250, 100 + 80);
    m_host->Button(1, true);
    m_host->Button(1, false);
    Pump(50);
    EXPECT_EQ(m_owner.pressesOutside, capture ? 1 : 0);
    EXPECT_EQ(m_owner.focusLosses, capture ? 0 : 1);
    EXPECT_EQ(m_windowEvents.presses, capture ? 0 : 1);
    m_owner.edit.reset();
  }
}

TEST_F(X11LineEditTest, TheCaretBlinksWithoutAllocating) {
  // Straight in the host's window, so that the pumps run the edit alone.
  m_window.reset();
  Open(true, "", true);
  Pump(100);
  // An empty edit has its caret at the start of the text area.
  bool sawBlack = false;
  bool sawWhite = false;
  const int64_t before = VDSP::harness::AllocationCount();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
  while (std::chrono::steady_clock::now() < end) {
    platform::gui::Pump(20);
    usleep(20000);
  }
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
  // Both states show on the screen.
  for (int32_t i = 0; i < 40 && !(sawBlack && sawWhite); ++i) {
    Pump(30);
    const uint32_t pixel = Pixel(3, 10);
    sawBlack |= pixel == 0x000000u;
    sawWhite |= pixel == 0xffffffu;
  }
  EXPECT_TRUE(sawBlack);
  EXPECT_TRUE(sawWhite);
}

TEST_F(X11LineEditTest, AParentThatIsNotThereGivesNoEdit) {
  LineEditSpec spec;
  spec.width = 10;
  spec.height = 10;
  EXPECT_EQ(platform::gui::CreateLineEdit(0x7ffffff0u, spec, &m_owner), nullptr);
  EXPECT_EQ(platform::gui::CreateLineEdit(0, spec, &m_owner), nullptr);
}

}  // namespace
