/*
 * Checks that the colour picker keeps its sliders, text boxes, swatch and hex box in step, and
 * when it reports a change. The fixture feeds it in two ways: Type goes through a text box's
 * in-place edit, played by a fake line edit, and Slide hands the picker a slider's event. Either
 * one updates the colour and the other widgets, and Changes then counts what the picker itself
 * sent to the listener.
 */
#include "gui/toolkit/ctrl_colour_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/fake_line_edit.h"
#include "gui/toolkit/test_root.h"
#include "platform/gui/window_port.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::FakeLineEdit;
using toolkittest::TestRoot;
using VCtrl::CtrlColourPicker;
using VCtrl::CtrlEvent;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VColour;

class ColourPickerTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_picker = new CtrlColourPicker();
    m_picker->Create(4, SRect(7, 9, 50, 60), &m_root, &m_events);
    m_picker->Release();
  }
  void TearDown() override {
    // Capture and text boxes are dealt with first, while the toolkit is still running; the base
    // class shuts it down.
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    VCtrl::CtrlTextBox::FinalizeClass();
    ControlTest::TearDown();
  }

  // Types the text into the picker's text box through its in-place edit.
  void Type(int32_t id, const char* text) {
    // A negative id stands for the hex box, which is fetched separately from the numbered text
    // boxes.
    VCtrl::CtrlTextBox* box = id < 0 ? m_picker->GetHexTextBox() : m_picker->GetTextBox(id);
    // A failed ASSERT leaves this helper but not the test that called it, so the test's own checks
    // still run.
    ASSERT_NE(box, nullptr);
    box->OnDoubleClick(SPoint(1, 1), 0);
    ASSERT_NE(FakeLineEdit::Open(), nullptr);
    FakeLineEdit::Open()->Type(text);
    // Return ends the edit and passes the text on to the picker.
    FakeLineEdit::Open()->Key(platform::gui::kKeyReturn);
  }
  // A slider moved to the value, as a drag reports it.
  void Slide(int32_t id, float value) {
    VCtrl::CtrlSlider* slider = m_picker->GetSlider(id);
    slider->SetValueFloat(value);
    CtrlEvent* event = CtrlEvent::GetSharedEvent(slider, CtrlEvent::kValueChanged, 0);
    // The picker's own report carries this point on, which the half-alpha test checks by its x of
    // 2.
    event->SetPoint(SPoint(2, 3));
    m_picker->OnCtrlEvent(event);
  }
  std::string Text(int32_t id) { return m_picker->GetTextBox(id)->GetText().CString(); }
  std::string Hex() { return m_picker->GetHexTextBox()->GetText().CString(); }
  int32_t Changes() {
    int32_t count = 0;
    for (const toolkittest::RecordedEvent& event : m_events.m_events) {
      // Events from the inner widgets are not counted, just value changes that name the picker as
      // their source.
      count += event.type == CtrlEvent::kValueChanged && event.source == m_picker ? 1 : 0;
    }
    return count;
  }

  // Members are destroyed in reverse order, so the factory outlives the root.
  toolkittest::FakeLineEditFactory m_factory;
  TestRoot m_root{300, 300};
  EventRecorder m_events;
  CtrlColourPicker* m_picker = nullptr;
};

TEST_F(ColourPickerTest, AnyRectangleGivesTwoHundredSquareWithItsWidgets) {
  EXPECT_EQ(m_picker->GetRect().x, 7);
  EXPECT_EQ(m_picker->GetRect().y, 9);
  EXPECT_EQ(m_picker->GetWidth(), 200);
  EXPECT_EQ(m_picker->GetHeight(), 200);
  // Swatch, seven sliders, eight text boxes, fifteen labels, two buttons.
  EXPECT_EQ(m_picker->GetChildCount(), 33);
  EXPECT_EQ(m_picker->GetSlider(CtrlColourPicker::kAlphaSlider)->GetRect().x, 133 + 54);
  EXPECT_EQ(m_picker->GetButton(CtrlColourPicker::kPickButton)->GetRect().y, 178);
  EXPECT_EQ(Text(CtrlColourPicker::kRedText), "255");
  EXPECT_EQ(Text(CtrlColourPicker::kSecondHsbText), "1.000000");
  // The box starts with six digits; later updates write eight, with alpha last.
  EXPECT_EQ(Hex(), "ffffff");
  // A second creation keeps the children.
  m_picker->Create(4, SRect(0, 0, 10, 10), &m_root, &m_events);
  EXPECT_EQ(m_picker->GetChildCount(), 33);
  EXPECT_NE(VFoundation::VClass::ClassWithName("CtrlColourPicker"), nullptr);
}

TEST_F(ColourPickerTest, TypedComponentsAreClampedAndMoveTheirSliders) {
  struct Case {
    const char* typed;
    int32_t red;
    int32_t changes;
  } const cases[] = {{"300", 255, 0}, {"-5", 0, 1}, {"128", 128, 1}, {"x", 0, 1}};
  // The rows build on each other. 300 is clamped to 255, which red already is, so nothing is
  // reported; -5 becomes 0; 128 is taken as it is; and "x" reads as 0, a change from 128.
  for (const Case& c : cases) {
    m_events.Clear();
    Type(CtrlColourPicker::kRedText, c.typed);
    EXPECT_EQ(m_picker->GetColour().GetRed(), c.red) << c.typed;
    EXPECT_NEAR(m_picker->GetSlider(CtrlColourPicker::kRedSlider)->GetValueFloat(), c.red / 255.0f,
                1e-6)
        << c.typed;
    EXPECT_EQ(Changes(), c.changes) << c.typed;
  }
  EXPECT_EQ(Hex(), "00ffffff");
  EXPECT_EQ(m_picker->GetSwatch()->GetColour().GetRed(), 0);
}

TEST_F(ColourPickerTest, HalfAlphaIsHexSevenF) {
  // 0.5 * 255 = 127.5 is cut down to 127, not rounded up to 128, hence 7f.
  Slide(CtrlColourPicker::kAlphaSlider, 0.5f);
  EXPECT_EQ(m_picker->GetColour().GetAlpha(), 127);
  EXPECT_EQ(Hex(), "ffffff7f");
  EXPECT_EQ(Changes(), 1);
  EXPECT_EQ(m_events.m_events.back().point.x, 2);
  // A slider does not rewrite its own model's texts.
  EXPECT_EQ(Text(CtrlColourPicker::kAlphaText), "255");
}

TEST_F(ColourPickerTest, OkAlwaysReportsAndTheHexBoxIsNotReadBack) {
  // No colour was changed before this press, yet OK sends a value change.
  VCtrl::CtrlButton* ok = m_picker->GetButton(CtrlColourPicker::kOkButton);
  ok->OnMouseDown(SPoint(3, 3), 0);
  ok->OnMouseUp(SPoint(3, 3), 0);
  EXPECT_EQ(Changes(), 1);
  EXPECT_EQ(m_events.m_events.back().source, m_picker);

  m_events.Clear();
  // The typed text stays in the box, but the colour does not follow it: red is still 255, not
  // 0x12.
  Type(-1, "123456");
  EXPECT_EQ(m_picker->GetColour().GetRed(), 255);
  EXPECT_EQ(Hex(), "123456");
  EXPECT_EQ(Changes(), 0);
}

TEST_F(ColourPickerTest, ShownHsbValuesTypedBackKeepTheColour) {
  // Black and grey have no hue of their own, and the second colour has an alpha other than 255;
  // typing back the hue shown must not disturb any of these, although the text is rounded.
  const VColour colours[] = {VColour(200, 100, 50, 255), VColour(12, 250, 99, 40),
                             VColour(0, 0, 0, 255), VColour(77, 77, 77, 255)};
  for (const VColour& colour : colours) {
    m_picker->SetColour(colour);
    m_events.Clear();
    const std::string hue = Text(CtrlColourPicker::kHueText);
    Type(CtrlColourPicker::kHueText, hue.c_str());
    EXPECT_EQ(m_picker->GetColour().GetRed(), colour.GetRed()) << hue;
    EXPECT_EQ(m_picker->GetColour().GetGreen(), colour.GetGreen()) << hue;
    EXPECT_EQ(m_picker->GetColour().GetBlue(), colour.GetBlue()) << hue;
    EXPECT_EQ(m_picker->GetColour().GetAlpha(), colour.GetAlpha());
    EXPECT_EQ(Changes(), 0);
  }
  // Hue 0, full saturation and brightness: red.
  m_picker->SetColour(VColour(255, 255, 255, 255));
  // White has saturation 0, brightness 1 and hue 0. Raising the saturation alone takes green and
  // blue to 0, and the RGB texts follow.
  Type(CtrlColourPicker::kSecondHsbText, "1");
  EXPECT_EQ(Hex(), "ff0000ff");
  EXPECT_EQ(Text(CtrlColourPicker::kGreenText), "0");
}

TEST_F(ColourPickerTest, SetColourShowsItEverywhereWithoutAReport) {
  m_picker->SetColour(VColour(255, 0, 0, 255));
  EXPECT_EQ(Hex(), "ff0000ff");
  EXPECT_EQ(Text(CtrlColourPicker::kGreenText), "0");
  EXPECT_EQ(Text(CtrlColourPicker::kSecondHsbText), "1.000000");
  EXPECT_EQ(m_picker->GetSwatch()->GetColour().GetGreen(), 0);
  EXPECT_EQ(Changes(), 0);
}

}  // namespace
