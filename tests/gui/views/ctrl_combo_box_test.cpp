/*
 * Tests two drop-down selectors: index clamping, text lookup, the popup list and the step buttons.
 * The fixture builds each combo under a TestRoot with m_events as its listener, and Reports
 * reduces what was heard to the value reports. A selection set by code is expected to stay silent,
 * while a choice in the popup or a click on a step button gives one report, with the combo as its
 * source.
 */
#include "gui/views/ctrl_combo_box.h"

#include <gtest/gtest.h>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/ctrl_popup_menu.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlComboBox;
using VCtrl::CtrlComboBox2;
using VCtrl::CtrlComboBox2Style;
using VCtrl::CtrlEvent;
using VCtrl::SPoint;
using VCtrl::SRect;

const VFoundation::VColour kBlack(0, 0, 0, 255);

class ComboBoxTest : public toolkittest::ControlTest {
 protected:
  // Serves both combo classes. The root keeps the combo after Release, so the returned pointer is
  // borrowed and must not be used once the root is gone.
  template <class Combo>
  Combo* Make(TestRoot& root, VCtrl::CtrlStyle* style, SRect rect,
              std::initializer_list<const char*> items) {
    auto* combo = new Combo(style);
    combo->Create(4, rect, &root, &m_events);
    combo->Release();
    for (const char* item : items) combo->AddItem(item, nullptr, kBlack);
    return combo;
  }
  // The reports heard (9 and 11), without the focus events.
  std::vector<int32_t> Reports() const {
    std::vector<int32_t> reports;
    for (int32_t type : m_events.Types()) {
      if (type == CtrlEvent::kValueChanged || type == CtrlEvent::kEndedWithoutValue) {
        reports.push_back(type);
      }
    }
    return reports;
  }
  // Belongs to the fixture, so it outlives the TestRoot local to a test body, whose controls
  // report to it.
  EventRecorder m_events;
};

TEST_F(ComboBoxTest, SelectionIsClampedIntoTheItems) {
  TestRoot root(200, 200);
  auto* combo = Make<CtrlComboBox>(root, nullptr, SRect(0, 0, 80, 16), {"a", "b", "c"});
  // With three items, 25 is cut to 2 and -4 is raised to 0; the text follows the index.
  EXPECT_TRUE(combo->SetSelectedIndex(25));
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
  EXPECT_STREQ(combo->GetText().CString(), "c");
  combo->SetValueInt(-4);
  EXPECT_EQ(combo->GetValueInt(), 0);
  EXPECT_STREQ(combo->GetSelectedText(), "a");

  auto* empty = Make<CtrlComboBox>(root, nullptr, SRect(0, 30, 80, 16), {});
  empty->SetText("old");
  // With no items there is no index to clamp to, so the old text is cleared.
  empty->SetSelectedIndex(1);
  EXPECT_STREQ(empty->GetText().CString(), "");
  EXPECT_EQ(empty->FindItem("a"), -1);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ComboBoxTest, FindItemIsCaseSensitiveAndFindsTheFirst) {
  TestRoot root(200, 200);
  auto* combo = Make<CtrlComboBox>(root, nullptr, SRect(0, 0, 80, 16), {"Saw", "saw", "Saw"});
  EXPECT_EQ(combo->FindItem("saw"), 1);
  EXPECT_EQ(combo->FindItem("Saw"), 0);
  EXPECT_EQ(combo->FindItem("SAW"), -1);
}

TEST_F(ComboBoxTest, APressOpensTheListAndAChoiceReachesTheListener) {
  TestRoot root(200, 200);
  auto* combo = Make<CtrlComboBox>(root, nullptr, SRect(10, 10, 80, 16), {"a", "b", "c"});
  EXPECT_TRUE(combo->OnMouseDown(SPoint(2, 2), 0));
  VCtrl::CtrlPopUpMenu* menu = combo->GetMenu();
  EXPECT_EQ(menu->GetParent(), &root);
  // The combo starts at y 10 and is 16 high, so the list opens at 26, in the coordinates of the
  // root.
  EXPECT_EQ(menu->GetY(), 26);
  const int32_t row = menu->GetRowHeight();
  // Two pixels, two full rows and one more pixel land in the third row, "c".
  menu->OnMouseMove(SPoint(5, 2 + 2 * row + 1), 0);
  menu->OnMouseUp(SPoint(5, 2 + 2 * row + 1), 0);
  EXPECT_EQ(menu->GetParent(), nullptr);
  EXPECT_STREQ(combo->GetText().CString(), "c");
  EXPECT_EQ(Reports(), std::vector<int32_t>{CtrlEvent::kValueChanged});
  EXPECT_EQ(m_events.m_events.back().source, combo);

  combo->SetEnabled(false);
  EXPECT_FALSE(combo->OnMouseDown(SPoint(2, 2), 0));
}

TEST_F(ComboBoxTest, TheStepButtonsWrap) {
  TestRoot root(200, 200);
  VFoundation::VImage* image = toolkittest::SolidImage(10, 12, 0xff808080);
  auto* style = new CtrlComboBox2Style(image, image, image, image, image, image);
  image->Release();
  auto* combo = Make<CtrlComboBox2>(root, style, SRect(10, 10, 80, 16), {"a", "b", "c"});
  style->Release();
  combo->SetSelectedIndex(0);
  const auto click = [&root](VCtrl::Ctrl* button) {
    const SPoint at = button->GetAbsolutePosition();
    // The event enters at the root, so the point must be absolute; 2 pixels in lies within the 10
    // x 12 button.
    root.MouseDown(at.x + 2, at.y + 2);
    root.MouseUp(at.x + 2, at.y + 2);
  };
  click(combo->GetDecrementButton());
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
  click(combo->GetIncrementButton());
  EXPECT_EQ(combo->GetSelectedIndex(), 0);
  EXPECT_EQ(Reports().size(), 2u);
  EXPECT_EQ(m_events.m_events.back().source, combo);
}

TEST_F(ComboBoxTest, StepButtonsSitSideBySideOrStacked) {
  TestRoot root(200, 200);
  VFoundation::VImage* image = toolkittest::SolidImage(10, 12, 0xff808080);
  auto* style = new CtrlComboBox2Style(image, image, image, image, image, image);
  image->Release();
  // Two 12-pixel buttons need a height of 24. At 16 they sit side by side and the face loses 20 of
  // its 80 pixels; at 24 they stack, increment on top, and it loses 10.
  auto* low = Make<CtrlComboBox2>(root, style, SRect(0, 0, 80, 16), {});
  EXPECT_EQ(low->GetFaceRect(), SRect(0, 0, 60, 16));
  EXPECT_EQ(low->GetDecrementRect(), SRect(60, 0, 10, 12));
  EXPECT_EQ(low->GetIncrementRect(), SRect(70, 0, 10, 12));
  auto* tall = Make<CtrlComboBox2>(root, style, SRect(0, 30, 80, 24), {});
  EXPECT_EQ(tall->GetFaceRect(), SRect(0, 0, 70, 24));
  EXPECT_EQ(tall->GetIncrementRect(), SRect(70, 0, 10, 12));
  EXPECT_EQ(tall->GetDecrementRect(), SRect(70, 12, 10, 12));
  style->Release();

  auto* plain = Make<CtrlComboBox2>(root, nullptr, SRect(0, 60, 80, 16), {});
  EXPECT_EQ(plain->GetFaceRect(), SRect(0, 0, 80, 16));
  EXPECT_EQ(plain->GetDecrementButton(), nullptr);
}

}  // namespace
