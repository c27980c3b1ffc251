// The colour picker's Pick on a private X server: a second connection plays another program.
#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_colour_picker.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/x11_session.h"

namespace {

using VCtrl::CtrlColourPicker;
using VCtrl::SPoint;
using VCtrl::SRect;

class ColourPickerTest : public toolkittest::ControlTest {
 protected:
  void TearDown() override {
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    ControlTest::TearDown();
  }
};

// Pick over a window of another program filled red: the pixel under the pointer at the next
// release is the colour, and nothing is reported.
TEST_F(ColourPickerTest, PickOverARedWindowTakesItsColourSilently) {
  if (!toolkittest::XvfbSession::Start()) GTEST_SKIP() << "no X server could be started";
  toolkittest::TestRoot root(300, 300);
  toolkittest::EventRecorder events;
  auto* picker = new CtrlColourPicker();
  picker->Create(4, SRect(0, 0, 200, 200), &root, &events);
  picker->Release();
  toolkittest::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  const xcb_window_t red = host.CreateFilled(300, 300, 100, 100, 0xff0000u);
  host.MoveTo(350, 350);
  VCtrl::CtrlButton* pick = picker->GetButton(CtrlColourPicker::kPickButton);
  pick->OnMouseDown(SPoint(3, 3), 0);
  pick->OnMouseUp(SPoint(3, 3), 0);
  EXPECT_TRUE(picker->IsPicking());
  EXPECT_EQ(VCtrl::Ctrl::GetCaptureCtrl(), picker);
  events.Clear();
  picker->OnMouseUp(SPoint(-100, -100), 0);
  EXPECT_FALSE(picker->IsPicking());
  EXPECT_EQ(VCtrl::Ctrl::GetCaptureCtrl(), nullptr);
  EXPECT_STREQ(picker->GetHexTextBox()->GetText().CString(), "ff0000ff");
  EXPECT_EQ(picker->GetColour().GetAlpha(), 255);
  EXPECT_EQ(events.m_events.size(), 0u);
  host.Destroy(red);
}

}  // namespace
