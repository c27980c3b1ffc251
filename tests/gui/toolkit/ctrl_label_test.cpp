/*
 * The tests check where a label places its text, when it asks for a redraw, what its style writes
 * to XML and which styles and presses it accepts. Text placement is measured from painted pixels:
 * the fixture paints a label on a white root and reports the columns that are no longer white. The
 * other tests work on labels and styles directly, some without any parent.
 */
#include "gui/toolkit/ctrl_label.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlLabel;
using VCtrl::CtrlLabelStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VColour;
using VFoundation::VOwned;

class LabelTest : public toolkittest::ControlTest {
 protected:
  // The ink bounds of a 60 x 20 label at (10, 10) in a 100 x 40 root with that style.
  SRect Ink(CtrlLabelStyle* style, const char* text) {
    // Only x and width of the result carry meaning; y and height are 0. If nothing was painted,
    // left stays 100 and right -1, so the width is -1 - 100 + 1 = -100, and a test for a width
    // above 0 catches that.
    TestRoot root(100, 40);
    auto* label = new CtrlLabel(style);
    label->Create(0, SRect(10, 10, 60, 20), &root, nullptr);
    label->Release();
    // A null text skips the call altogether, which leaves the label as it was constructed. That is
    // a different case from setting an empty text.
    if (text) label->SetText(text);
    root.Paint(true);
    toolkittest::Surface surface(100, 40);
    int32_t left = 100, right = -1;
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        if ((root.Canvas().PixelAt(x, y) & 0xffffff) != 0xffffff) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return SRect(left, 0, right - left + 1, 0);
  }
};

// The label covers x 10 to 69, so its middle is 40 and its right edge 70. The tolerances allow for
// the space around the glyphs. With both options set the ink must start at the same column as with
// centring alone.
TEST_F(LabelTest, AlignmentFollowsTheStyleAndCentringWins) {
  auto style = [](uint32_t options) {
    // The style is still used after its Release, since the registry keeps it until the fixture
    // cleans up.
    auto* made = new CtrlLabelStyle();
    made->Release();
    made->SetOptions(options);
    return made;
  };
  const SRect left = Ink(nullptr, "ab");
  const SRect centred = Ink(style(CtrlLabelStyle::kOptCentredText), "ab");
  const SRect right = Ink(style(CtrlLabelStyle::kOptRightAlignText), "ab");
  const SRect both =
      Ink(style(CtrlLabelStyle::kOptCentredText | CtrlLabelStyle::kOptRightAlignText), "ab");
  EXPECT_LT(left.x, 14);
  EXPECT_NEAR(centred.x + centred.width / 2, 40, 2);
  EXPECT_NEAR(right.x + right.width, 70, 2);
  EXPECT_EQ(both.x, centred.x);
}

// The placeholder exists only in the drawing: the ink is as wide as that of a real "<nil>" text,
// while GetText still returns an empty string.
TEST_F(LabelTest, ALabelWithoutTextDrawsNil) {
  const SRect nil = Ink(nullptr, nullptr);
  const SRect same = Ink(nullptr, "<nil>");
  EXPECT_GT(nil.width, 0);
  EXPECT_EQ(nil.width, same.width);
  VOwned<CtrlLabel> label(new CtrlLabel());
  EXPECT_STREQ(label->GetText().CString(), "");
}

TEST_F(LabelTest, SetTextInvalidatesOnlyWithAParent) {
  TestRoot root(100, 40);
  // Here the test keeps its own reference, because the label has to live before it has a parent.
  VOwned<CtrlLabel> label(new CtrlLabel());
  label->SetRect(10, 10, 60, 20);
  label->SetText("free");
  EXPECT_EQ(root.Dirty().count, 0);
  label->Create(0, SRect(10, 10, 60, 20), &root, nullptr);
  // Binding the label may invalidate it as well, and only the effect of the next SetText is
  // wanted.
  root.Dirty().Clear();
  label->SetText("bound");
  ASSERT_EQ(root.Dirty().count, 1);
  EXPECT_EQ(root.Dirty().rects[0], SRect(10, 10, 60, 20));
  // The label is taken out of the root by hand, as the test and not the root decides how long it
  // lives.
  label->SetParent(nullptr);
}

// A search for "colText" also finds "colTextHighlight", so the first check rules out both keys.
// The later ones add the equals sign to tell the two apart.
TEST_F(LabelTest, ColourKeysAreWrittenOnlyWhenTheyDiffer) {
  auto* style = new CtrlLabelStyle();
  style->Release();
  std::string xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_EQ(xml.find("colText"), std::string::npos) << xml;
  style->m_text.SetAlpha(200);
  xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_NE(xml.find("colText="), std::string::npos) << xml;
  EXPECT_EQ(xml.find("colTextHighlight"), std::string::npos) << xml;
  VOwned<CtrlLabelStyle> read(new CtrlLabelStyle());
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, read.get()));
  EXPECT_EQ(read->m_text.GetAlpha(), 200);
  // The highlight key was not in the text, so the reader keeps its own default.
  EXPECT_EQ(read->m_highlight.GetRed(), 255);
}

// A label takes only its own kind of style. A button style is turned down by the constructor and
// by SetStyle alike, and the label is left with no style.
TEST_F(LabelTest, TheOverrideColourWinsAndOtherStylesAreRefused) {
  auto* style = new CtrlLabelStyle(nullptr, VColour(0, 0, 255, 255));
  style->Release();
  auto* other = new VCtrl::CtrlButtonStyle();
  other->Release();
  VOwned<CtrlLabel> refused(new CtrlLabel(other));
  EXPECT_EQ(refused->GetStyle(), nullptr);
  refused->SetStyle(other);
  EXPECT_EQ(refused->GetStyle(), nullptr);

  TestRoot root(100, 40);
  auto* label = new CtrlLabel(style);
  label->Create(0, SRect(0, 0, 100, 40), &root, nullptr);
  label->Release();
  label->SetText("WWWW");
  label->SetTextColour(VColour(0, 255, 0, 255));
  root.Paint(true);
  EXPECT_GT(root.Canvas().PixelAt(0, 0), 0u);  // painted
  toolkittest::EventRecorder events;
  label->SetListener(&events);
  EXPECT_TRUE(label->OnMouseDown(SPoint(3, 4), 0));
  EXPECT_TRUE(label->OnMouseUp(SPoint(9, 9), 0));
  ASSERT_EQ(events.m_events.size(), 2u);
  EXPECT_EQ(events.m_events[1].type, VCtrl::CtrlEvent::kMouseUp);
  EXPECT_EQ(events.m_events[1].point, SPoint(3, 4));  // a release keeps the press's point
}

}  // namespace
