/*
 * Drives a button directly through its mouse handlers and setters, then checks its state, the
 * events it reports, its pixels and its XML form. Make builds a button under a root with the
 * fixture's recorder as listener, so the events of a press can be compared in order, while the
 * drawing tests paint the root and read its canvas. The points passed to the mouse handlers are
 * relative to the button, but the pixels are read in root coordinates. Tests that need no parent
 * create the button without a root and own it themselves.
 */
#include "gui/toolkit/ctrl_button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/core/xml_file.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlButton;
using VCtrl::CtrlButtonStyle;
using VCtrl::CtrlEvent;
using VCtrl::SPoint;
using VCtrl::SRect;

using Types = std::vector<int32_t>;

class ButtonTest : public toolkittest::ControlTest {
 protected:
  // A 20 x 10 button at (5, 5) in a 40 x 30 root, styled with those options (or unstyled).
  CtrlButton* Make(TestRoot& root, const uint32_t* options) {
    CtrlButtonStyle* style = nullptr;
    if (options != nullptr) {
      style = new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, *options);
      style->Release();  // the registry holds it
    }
    auto* button = new CtrlButton(style);
    button->Create(0, SRect(5, 5, 20, 10), &root, &m_events);
    // Create has put the button under the root, which keeps it alive from here on; the caller gets
    // a plain pointer and must not release it.
    button->Release();
    return button;
  }
  EventRecorder m_events;
};

TEST_F(ButtonTest, PressesReportAsTheStyleSays) {
  // One row for each kind of press: the events expected at the press, those at the release, and
  // the state left afterwards.
  struct Case {
    uint32_t options;
    Types atPress;
    Types atRelease;
    bool stateAfter;
  };
  // The press turns the button on in all three rows. They differ in whether the value change is
  // reported at the press or at the release, and in whether the button stays on.
  const Case cases[] = {
      {0, {CtrlEvent::kValueChanged, CtrlEvent::kMouseDown}, {}, true},  // toggle
      {CtrlButtonStyle::kOptMomentary, {CtrlEvent::kMouseDown}, {CtrlEvent::kValueChanged}, false},
      {CtrlButtonStyle::kOptMomentary | CtrlButtonStyle::kOptSendOnMouseDown,
       {CtrlEvent::kValueChanged, CtrlEvent::kMouseDown},
       {},
       false},
  };
  for (const Case& c : cases) {
    TestRoot root(40, 30);
    CtrlButton* button = Make(root, &c.options);
    // The recorder belongs to the fixture and outlives the root of each case, so it is emptied
    // before each half of the press.
    m_events.Clear();
    EXPECT_TRUE(button->OnMouseDown(SPoint(3, 3), 1));
    EXPECT_TRUE(button->GetValueBool());
    EXPECT_TRUE(button->IsCaptured());
    EXPECT_EQ(m_events.Types(), c.atPress) << c.options;
    m_events.Clear();
    button->OnMouseUp(SPoint(3, 3), 0);
    EXPECT_EQ(m_events.Types(), c.atRelease) << c.options;
    EXPECT_EQ(button->GetValueBool(), c.stateAfter) << c.options;
    EXPECT_FALSE(button->IsCaptured());
  }
}

TEST_F(ButtonTest, AHeldMomentaryButtonFollowsThePointerAndReportsNothingOutside) {
  TestRoot root(40, 30);
  const uint32_t momentary = CtrlButtonStyle::kOptMomentary;
  CtrlButton* button = Make(root, &momentary);
  button->OnMouseDown(SPoint(3, 3), 0);
  // The button is 20 wide, so x = 30 lies outside it. Leaving turns the button off but keeps the
  // capture, which lets it come back on when the pointer returns.
  button->OnMouseMove(SPoint(30, 3), 0);
  EXPECT_FALSE(button->GetValueBool());
  EXPECT_TRUE(button->IsCaptured());
  button->OnMouseMove(SPoint(4, 4), 0);
  EXPECT_TRUE(button->GetValueBool());
  button->OnMouseMove(SPoint(-5, 4), 0);
  m_events.Clear();
  // The button went off when the pointer left, so a release out here is a cancelled press and not
  // even a value change is sent.
  button->OnMouseUp(SPoint(-5, 4), 0);
  EXPECT_FALSE(button->GetValueBool());
  EXPECT_EQ(m_events.Types(), Types{});
}

TEST_F(ButtonTest, ADoubleClickIsASecondPress) {
  TestRoot root(40, 30);
  const uint32_t toggle = 0;
  CtrlButton* button = Make(root, &toggle);
  button->OnMouseDown(SPoint(3, 3), 0);
  button->OnMouseUp(SPoint(3, 3), 0);
  m_events.Clear();
  // The first click left the toggle on, so taking the double click as another press turns it off
  // again, with the same two events as a single press.
  button->OnDoubleClick(SPoint(3, 3), 0);
  EXPECT_FALSE(button->GetValueBool());
  EXPECT_EQ(m_events.Types(), (Types{CtrlEvent::kValueChanged, CtrlEvent::kMouseDown}));
}

TEST_F(ButtonTest, ValueSettersAreSilent) {
  TestRoot root(40, 30);
  CtrlButton* button = Make(root, nullptr);
  // The limit is one half, exclusive: 0.51 switches on and 0.5 switches off. Just the state is
  // kept, so the value reads back as 0 and not as the 0.5 that was set.
  button->SetValueFloat(0.51f);
  EXPECT_TRUE(button->GetValueBool());
  EXPECT_STREQ(button->GetValueString(), "true");
  button->SetValueFloat(0.5f);
  EXPECT_FALSE(button->GetValueBool());
  EXPECT_EQ(button->GetValueFloat(), 0.0f);
  button->SetValueDouble(1.0);
  EXPECT_TRUE(button->GetValueBool());
  // NaN counts as off. The button is switched on just before, so that the change can be seen.
  button->SetValueFloat(std::nanf(""));
  EXPECT_FALSE(button->GetValueBool());
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(ButtonTest, AStyledButtonWithAnEmptyRectangleIs32Square) {
  auto* style = new CtrlButtonStyle();
  style->Release();
  VFoundation::VOwned<CtrlButton> styled(new CtrlButton(style));
  // With a style, an empty size is replaced by 32 x 32 and the position is kept; without one, the
  // empty rectangle stands.
  styled->Create(0, SRect(4, 4, 0, 0), nullptr, nullptr);
  EXPECT_EQ(styled->GetRect(), SRect(4, 4, 32, 32));
  VFoundation::VOwned<CtrlButton> plain(new CtrlButton());
  plain->Create(0, SRect(4, 4, 0, 0), nullptr, nullptr);
  EXPECT_EQ(plain->GetRect(), SRect(4, 4, 0, 0));
}

TEST_F(ButtonTest, TheDefaultLookIsAFrameAndAStateFill) {
  TestRoot root(40, 30);
  CtrlButton* button = Make(root, nullptr);
  root.Paint(true);
  auto rgb = [&](int32_t x, int32_t y) { return root.Canvas().PixelAt(x, y) & 0xffffff; };
  EXPECT_EQ(rgb(5, 5), 0u);           // the outline
  // Root pixel (10, 10) is (5, 5) inside the button, clear of the outline.
  EXPECT_EQ(rgb(10, 10), 0xffffffu);  // off: white fill
  button->SetValueBool(true);
  root.Paint();
  EXPECT_EQ(rgb(10, 10), 0u);  // on: black fill
}

TEST_F(ButtonTest, ImagesAndDisabledDrawingFollowTheStyle) {
  TestRoot root(40, 30);
  // Drawn from the button's corner at (5, 5), an 8 x 8 image covers pixels 5 to 12, so (6, 6)
  // shows the image and (20, 8) is inside the button but beside it.
  VFoundation::VOwned<VFoundation::VImage> up(toolkittest::SolidImage(8, 8, 0xff00ff00));
  VFoundation::VOwned<VFoundation::VImage> down(toolkittest::SolidImage(8, 8, 0xff0000ff));
  auto* style = new CtrlButtonStyle(up.get(), down.get(), nullptr, nullptr,
                                    CtrlButtonStyle::kOptNoDrawDisabled);
  style->Release();
  auto* button = new CtrlButton(style);
  button->Create(0, SRect(5, 5, 20, 10), &root, nullptr);
  button->Release();
  auto rgb = [&](int32_t x, int32_t y) { return root.Canvas().PixelAt(x, y) & 0xffffff; };
  root.Paint(true);
  // Taken from a pixel outside the button, so the checks below do not depend on the root's colour.
  const uint32_t background = rgb(0, 0);
  EXPECT_EQ(rgb(6, 6), 0x00ff00u);
  EXPECT_EQ(rgb(20, 8), background);  // the image is smaller than the button
  button->SetValueBool(true);
  root.Paint(true);
  EXPECT_EQ(rgb(6, 6), 0x0000ffu);
  // With kOptNoDrawDisabled a disabled button paints nothing at all, so the background shows where
  // the image was.
  button->SetEnabled(false);
  root.Paint(true);
  EXPECT_EQ(rgb(6, 6), background);
  EXPECT_EQ(rgb(5, 5), background);
}

TEST_F(ButtonTest, StyleAndCaptionSurviveXml) {
  auto* style =
      new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, CtrlButtonStyle::kOptDrawText);
  style->Release();
  style->m_textOffset = 4;
  style->m_fillOn = VFoundation::VColour(1, 2, 3, 255);
  const std::string xml = VFoundation::xmltest::WriteXML(style);
  // A new style starts out momentary, so the cleared option has to be written out; if it were left
  // out, the style read back below would keep its own default and the options would differ.
  EXPECT_NE(xml.find("optMomentary=\"false\""), std::string::npos) << xml;
  // A colour that was not changed is left out of the XML.
  EXPECT_EQ(xml.find("colFillOff"), std::string::npos) << xml;
  VFoundation::VOwned<CtrlButtonStyle> read(new CtrlButtonStyle());
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, read.get()));
  EXPECT_EQ(read->GetOptions(), CtrlButtonStyle::kOptDrawText);
  EXPECT_EQ(read->m_textOffset, 4);
  EXPECT_EQ(read->m_fillOn.GetBlue(), 3);

  VFoundation::VOwned<CtrlButton> button(new CtrlButton());
  button->SetText("Go");
  VFoundation::VOwned<CtrlButton> copy(new CtrlButton());
  ASSERT_TRUE(
      VFoundation::xmltest::ReadXML(VFoundation::xmltest::WriteXML(button.get()), copy.get()));
  EXPECT_STREQ(copy->GetText().CString(), "Go");
}

}  // namespace
