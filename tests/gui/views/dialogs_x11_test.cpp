// The dialogs and a combo box on a private X server, driven with XTest input as a user would;
// each test saves a screenshot of what it showed into the build tree (dialogs_x11_*.png).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/toolkit/x11_session.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/dialogs.h"
#include "gui/views/views_library.h"
#include "platform/gui/canvas.h"
#include "platform/gui/x11_window.h"
#include "tools/xdrive/connection.h"

namespace VCtrl {
namespace {

using Clock = std::chrono::steady_clock;

// Pumps the windows until the condition holds or two seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  // The deadline uses the steady clock, so a change of the system time cannot stretch or cut it.
  // The condition is tested after each pump, because the windows change state only while their
  // events are being handled.
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end) {
    platform::gui::Pump(10);
    if (done()) return true;
    platform::gui::WaitForEvents(5);
  }
  // One last test, for a condition that came true during the final wait.
  return done();
}

// For moments with no condition to test, such as letting a repaint finish before a screenshot. It
// keeps handling events and takes the full time on each call.
void PumpFor(int32_t milliseconds) {
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < end) {
    platform::gui::Pump(10);
    platform::gui::WaitForEvents(5);
  }
}

// The path is relative, so the image lands in the working directory. A failed ASSERT_NE returns
// from this helper only; the calling test goes on, marked as failed.
void Screenshot(CtrlRoot* root, const char* name) {
  const std::string path = std::string("dialogs_x11_") + name + ".png";
  ASSERT_NE(root->GetBackBuffer(), nullptr);
  EXPECT_TRUE(root->GetBackBuffer()->WritePng(path.c_str())) << path;
}

class DialogX11Test : public ::testing::Test {
 protected:
  // The order matters: the connection needs a running server, and the library is set up after
  // both. GTEST_SKIP returns from here at once, leaving m_hostConnection null.
  void SetUp() override {
    if (!XvfbSession()) GTEST_SKIP() << "no X server could be started";
    m_hostConnection = std::make_unique<toolkittest::HostConnection>();
    ASSERT_TRUE(m_hostConnection->IsOpen());
    InitializeViewsLibrary();
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too, so the flag keeps the library from
    // being closed when no server started.
    if (m_started) UninitializeViewsLibrary();
  }
  // The assignment is intended: it stores the result for TearDown as well as returning it.
  bool XvfbSession() { return m_started = toolkittest::XvfbSession::Start(); }
  toolkittest::HostConnection& Host() { return *m_hostConnection; }

  static xcb_window_t Id(VWindow* window) {
    return static_cast<xcb_window_t>(window->GetPort()->Handle());
  }
  // The screen point of a window point of the dialog's window.
  SPoint OnScreen(VWindow* window, const SPoint& point) {
    xdrive::Rect bounds;
    // With the window at (300, 200), the point (4, 4) becomes (304, 204). If the bounds cannot be
    // read, the point comes back unchanged, still in window coordinates.
    if (!Host().Bounds(Id(window), &bounds)) return point;
    return SPoint(bounds.x + point.x, bounds.y + point.y);
  }
  // Clicks the middle of the button: one at x 100 with width 80 is hit at x 140. The index follows
  // the order of GetButtons() and is not checked against its size.
  void ClickButton(ModalDialog& dialog, size_t index) {
    const SRect rect = dialog.GetButtons()[index]->GetAbsoluteRect();
    EXPECT_TRUE(
        Host().Click(Id(dialog.GetWindow()), rect.x + rect.width / 2, rect.y + rect.height / 2));
    Host().Sync();
  }
  // Key input goes to the window that holds the input focus, so a test calls this before its first
  // TapKey.
  void Focus(ModalDialog& dialog) {
    Host().SetFocus(Id(dialog.GetWindow()));
    Host().Sync();
  }
  void TapKey(uint32_t keysym) {
    const uint8_t code = Host().KeycodeOf(keysym);
    // X keycodes start at 8, so 0 means that the keyboard map has no key for this keysym.
    ASSERT_NE(code, 0) << keysym;
    Host().Tap(code);
    Host().Sync();
  }
  // A key tapped with a modifier key (Control_L, Shift_L) held.
  void TapWith(uint32_t modifier, uint32_t keysym) {
    const uint8_t held = Host().KeycodeOf(modifier);
    ASSERT_NE(held, 0) << modifier;
    // The modifier has to be down before the tap and up after it. If TapKey fails its assertion,
    // it returns only from itself, so the modifier is still released here.
    Host().Key(held, true);
    TapKey(keysym);
    Host().Key(held, false);
    Host().Sync();
  }
  void TypeLetters(const char* letters) {
    // For Latin-1 characters the keysym equals the character code, so 'a' is sent as 0x61. No
    // Shift is held, which is why the tests type lower-case letters.
    for (const char* c = letters; *c != 0; ++c) TapKey(static_cast<unsigned char>(*c));
  }
  // Waits until the dialog's window is shown and drawn.
  void WaitShown(ModalDialog& dialog) {
    const xcb_window_t id = Id(dialog.GetWindow());
    ASSERT_TRUE(PumpUntil([&] { return Host().IsViewable(id); }));
    // A viewable window is mapped but may not have painted yet, so it gets a little more time to
    // draw.
    PumpFor(150);
  }

  bool m_started = false;
  std::unique_ptr<toolkittest::HostConnection> m_hostConnection;
};

TEST_F(DialogX11Test, AnAlertIsShownAndAClickOnOkEndsIt) {
  MessageDialog dialog("Alert", "The sample folder \"Drums\" cannot be read.",
                       MessageDialog::Buttons::kOk);
  // Open returns while the box is still on screen; the answer arrives later, as the test pumps
  // events.
  ASSERT_TRUE(dialog.Open());
  WaitShown(dialog);
  Screenshot(dialog.GetRoot(), "alert");
  // The screen shows the dialog's face colour at its top left corner.
  const SPoint corner = OnScreen(dialog.GetWindow(), SPoint(4, 4));
  // This reads the root window on the server rather than the back buffer, so it proves that the
  // drawing reached the screen.
  EXPECT_EQ(Host().Pixel(Host().Root(), corner.x, corner.y), 0xecececu);
  ClickButton(dialog, 0);
  EXPECT_TRUE(PumpUntil([&] { return dialog.IsFinished(); }));
  EXPECT_EQ(dialog.GetAnswer(), platform::Answer::kOk);
}

TEST_F(DialogX11Test, BoxesShownOneAfterAnotherEachGetTheirWindow) {
  // With no other window, each box opens and closes the display connection.
  for (int i = 0; i < 8; ++i) {
    // The box lives for one pass of the loop, so it is destroyed, unanswered, before the next one
    // is made.
    MessageDialog dialog("Alert", "Again.", MessageDialog::Buttons::kOk);
    ASSERT_TRUE(dialog.Open()) << i;
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetRoot()->GetBackBuffer() != nullptr; })) << i;
  }
}

TEST_F(DialogX11Test, AYesNoCancelBoxTakesTabAndReturn) {
  MessageDialog dialog("Confirm:", "Save the changes to the preset \"Glass Pad\"?",
                       MessageDialog::Buttons::kYesNoCancel);
  ASSERT_TRUE(dialog.Open());
  WaitShown(dialog);
  Focus(dialog);
  TapKey(0xff09);  // Tab: the focus moves to No
  // Return answers with the focused button, so the test waits for the focus to reach index 1
  // before pressing it.
  ASSERT_TRUE(PumpUntil([&] { return dialog.GetFocusButton() == 1; }));
  PumpFor(100);
  Screenshot(dialog.GetRoot(), "yes_no_cancel");
  TapKey(0xff0d);  // Return
  EXPECT_TRUE(PumpUntil([&] { return dialog.IsFinished(); }));
  EXPECT_EQ(dialog.GetAnswer(), platform::Answer::kNo);
}

TEST_F(DialogX11Test, TheOpenChooserTakesATypedNameAndReturn) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("dialogs_x11_" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(folder + "/Kits");
  for (const char* name : {"kick.wav", "snare.wav", "hat.wav", "readme.txt"}) {
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    std::fclose(file);
  }
  platform::FileRequest request;
  request.initialFolder = folder;
  request.extensions = {"wav"};
  FileDialog dialog(FileDialog::Mode::kOpen, request);
  ASSERT_TRUE(dialog.Open());
  WaitShown(dialog);
  // The folder holds four files and a subfolder; the extension filter leaves the three .wav files.
  EXPECT_EQ(dialog.GetFiles().size(), 3u);
  Focus(dialog);
  for (unsigned char keysym : {'h', 'a', 't', '.', 'w', 'a', 'v'}) {
    TapKey(keysym == '.' ? 0x2e : keysym);
  }
  // The whole name must have arrived before Return is pressed, or the dialog could end with part
  // of it.
  ASSERT_TRUE(PumpUntil([&] { return dialog.GetNameField()->GetValue() == "hat.wav"; }))
      << dialog.GetNameField()->GetValue();
  PumpFor(100);
  Screenshot(dialog.GetRoot(), "open_file");
  TapKey(0xff0d);
  EXPECT_TRUE(PumpUntil([&] { return dialog.IsFinished(); }));
  EXPECT_EQ(dialog.GetPath(), folder + "/hat.wav");
  std::filesystem::remove_all(folder);
}

// The save chooser proposes its name selected (drawn white on blue), so typing replaces it;
// Ctrl+A and Shift+Home select the name again after End.
TEST_F(DialogX11Test, TheSaveChooserProposesItsNameSelectedAndTakesTheSelectionKeys) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("dialogs_x11_save_" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(folder);
  platform::FileRequest request;
  request.title = "Save Preset";
  request.initialFolder = folder;
  request.extensions = {"preset"};
  request.defaultName = "Glass Pad.preset";
  FileDialog dialog(FileDialog::Mode::kSave, request);
  ASSERT_TRUE(dialog.Open());
  WaitShown(dialog);
  // Taken before any typing, since the first letter replaces the selection that is measured below.
  Screenshot(dialog.GetRoot(), "save_name_selected");
  const platform::gui::Canvas* buffer = dialog.GetRoot()->GetBackBuffer();
  ASSERT_NE(buffer, nullptr);
  const SRect field = dialog.GetNameField()->GetAbsoluteRect();
  int32_t selection = 0;
  int32_t white = 0;
  // The inset of two pixels on each side keeps the field's border out of the counts.
  for (int32_t y = field.y + 2; y < field.y + field.height - 2; ++y) {
    for (int32_t x = field.x + 2; x < field.x + field.width - 2; ++x) {
      const uint32_t pixel = buffer->PixelAt(x, y) & 0xffffff;
      selection += pixel == 0x3366cc ? 1 : 0;
      white += pixel == 0xffffff ? 1 : 0;
    }
  }
  // The name's width of blue, with its letters in white; the rest of the field is white.
  EXPECT_GT(selection, 20 * (field.height - 4)) << selection;
  EXPECT_GT(white, 200) << white;

  const auto holds = [&](const char* value) {
    return PumpUntil([&] { return dialog.GetNameField()->GetValue() == value; });
  };
  Focus(dialog);
  // Nothing is selected by the test first: had the name not been selected already, the letters
  // would be added to it.
  TypeLetters("bell");
  EXPECT_TRUE(holds("bell")) << dialog.GetNameField()->GetValue();
  TapKey(0xff57);        // End
  // Without a working Ctrl+A the next letters would give "bellorgan".
  TapWith(0xffe3, 'a');  // Ctrl+A
  TypeLetters("organ");
  EXPECT_TRUE(holds("organ")) << dialog.GetNameField()->GetValue();
  TapKey(0xff57);
  // Selects from the caret at the end back to the start; if that failed, the field would read
  // "organkeys".
  TapWith(0xffe1, 0xff50);  // Shift+Home
  TypeLetters("keys");
  EXPECT_TRUE(holds("keys")) << dialog.GetNameField()->GetValue();
  TapKey(0xff0d);
  EXPECT_TRUE(PumpUntil([&] { return dialog.IsFinished(); }));
  // The typed name has no extension, and the path is expected without ".preset" added.
  EXPECT_EQ(dialog.GetPath(), folder + "/keys");
  std::filesystem::remove_all(folder);
}

TEST_F(DialogX11Test, AnOpenedComboBoxShowsAllItsRows) {
  VFoundation::VOwned<VWindow> window(new VWindow());
  ASSERT_TRUE(window->Open(CWindowAttributes("Combo", 1, SRect(0, 0, 240, 160)), true));
  CtrlRoot* root = window->GetRoot();
  auto* combo = new CtrlComboBox();
  combo->Create(1, SRect(20, 20, 120, 20), root, nullptr);
  // Gives up the test's own reference; the pointer is used further on, so it relies on the root
  // keeping the combo box.
  combo->Release();
  for (const char* size : {"Small", "Medium", "Full"}) {
    combo->AddItem(size, nullptr, VFoundation::VColour(0, 0, 0, 255));
  }
  const xcb_window_t id = Id(window.get());
  ASSERT_TRUE(PumpUntil([&] { return Host().IsViewable(id); }));
  PumpFor(100);
  // The point (30, 30) lies inside the combo box, which spans 20 to 140 across and 20 to 40 down.
  ASSERT_TRUE(Host().Click(id, 30, 30));
  Host().Sync();
  CtrlPopUpMenu* menu = combo->GetMenu();
  // The menu has a parent only while it is open, so this tells when the click has taken effect.
  ASSERT_TRUE(PumpUntil([&] { return menu->GetParent() != nullptr; }));
  PumpFor(150);
  Screenshot(root, "combo_box");
  // Each row of the open menu holds dark text pixels.
  const platform::gui::Canvas* buffer = root->GetBackBuffer();
  ASSERT_NE(buffer, nullptr);
  const SRect shown = menu->GetAbsoluteRect();
  const int32_t rowHeight = menu->GetRowHeight();
  for (int32_t row = 0; row < 3; ++row) {
    int32_t dark = 0;
    // The 2 skips the menu's edge. With the menu at y 40 and rows 18 high, row 1 covers y 60 to
    // 77.
    for (int32_t y = shown.y + 2 + row * rowHeight; y < shown.y + 2 + (row + 1) * rowHeight; ++y) {
      for (int32_t x = shown.x + 2; x < shown.x + shown.width - 2; ++x) {
        // Only the low byte, the blue channel, is tested: the black item text is near 0 there and
        // a light background is far above 96.
        dark += (buffer->PixelAt(x, y) & 0xff) < 96 ? 1 : 0;
      }
    }
    EXPECT_GT(dark, 10) << "row " << row;
  }
  // A menu that is still open is taken off its parent before the window closes.
  if (menu->GetParent() != nullptr) menu->GetParent()->RemoveChild(menu);
  window->Close();
}

}  // namespace
}  // namespace VCtrl
