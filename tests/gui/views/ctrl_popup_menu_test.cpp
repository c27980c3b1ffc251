/*
 * Tests a flat pop-up menu that is created without a parent and gets its root and listener when
 * shown. Moving the mouse over rows already changes the selection; a release then ends the
 * showing, with a value report if the row is new, or with an ended-without-value report if it is
 * the old one or the release falls outside. Longer lists scroll under a timer, which the tests
 * drive by advancing the root's clock.
 */
#include "gui/views/ctrl_popup_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/drawing_recorder.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlPopUpMenu;
using VCtrl::SPoint;
using VCtrl::SRect;

const VFoundation::VColour kBlack(0, 0, 0, 255);

class PopUpMenuTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_menu = new CtrlPopUpMenu();
    m_menu->Create(CtrlPopUpMenu::kMenuId, SRect(0, 0, 100, 20), nullptr, nullptr);
  }
  void TearDown() override {
    m_menu->Release();
    ControlTest::TearDown();
  }
  void AddRows(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      m_menu->AddItem(std::to_string(i).c_str(), i, nullptr, kBlack);
    }
  }
  // A point inside the row (relative to the first visible row).
  SPoint Row(int32_t row) const { return SPoint(5, 2 + row * m_menu->GetRowHeight() + 1); }

  // The reports heard (9 and 11), without the focus events.
  std::vector<int32_t> Reports() const {
    std::vector<int32_t> reports;
    for (int32_t type : m_events.Types()) {
      // Focus events reach the same recorder, and leaving them in would break the exact
      // comparisons of reports.
      if (type != CtrlEvent::kFocus) reports.push_back(type);
    }
    return reports;
  }

  CtrlPopUpMenu* m_menu = nullptr;
  EventRecorder m_events;
};

// The first showing picks a new row, the second picks row 3 again, and the third leaves the list
// after hovering over row 1; the last two both end without a value.
TEST_F(PopUpMenuTest, AReleaseReportsANewChoiceOrNone) {
  TestRoot root(400, 400);
  AddRows(5);
  m_menu->ShowAt(SPoint(10, 10), 0, &root, &m_events, -1);
  EXPECT_TRUE(m_menu->IsCaptured());
  m_menu->OnMouseMove(Row(3), 0);
  m_menu->OnMouseUp(Row(3), 0);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 3);
  EXPECT_FALSE(m_menu->IsVisible());

  m_menu->ShowAt(SPoint(10, 10), 0, &root, &m_events, -1);
  m_menu->OnMouseMove(Row(3), 0);
  m_menu->OnMouseUp(Row(3), 0);

  m_menu->ShowAt(SPoint(10, 10), 0, &root, &m_events, -1);
  m_menu->OnMouseMove(Row(1), 0);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 1);
  m_menu->OnMouseUp(SPoint(300, 5), 0);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 3);  // restored
  EXPECT_EQ(Reports(),
            (std::vector<int32_t>{CtrlEvent::kValueChanged, CtrlEvent::kEndedWithoutValue,
                                  CtrlEvent::kEndedWithoutValue}));
  EXPECT_EQ(m_events.m_events.back().source, m_menu);
}

TEST_F(PopUpMenuTest, TheOpeningReleaseOutsideKeepsTheMenuOpen) {
  TestRoot root(400, 400);
  AddRows(5);
  m_menu->ShowAt(SPoint(10, 10), 0, &root, &m_events, -1);
  // No row has been entered since the menu was shown, so this release counts as part of the click
  // that opened it. In the test above a release outside did end the showing, because the mouse had
  // been over a row before.
  m_menu->OnMouseUp(SPoint(300, 300), 0);
  EXPECT_TRUE(m_menu->IsVisible());
  EXPECT_TRUE(Reports().empty());
  m_menu->OnMouseDown(Row(2), 0);
  m_menu->OnMouseMove(Row(2), 0);
  m_menu->OnMouseUp(Row(2), 0);
  EXPECT_EQ(Reports(), std::vector<int32_t>{CtrlEvent::kValueChanged});
}

TEST_F(PopUpMenuTest, TwentyRowsInEightScrollByTimerAndByPage) {
  TestRoot root(400, 400);
  AddRows(20);
  m_menu->ShowAt(SPoint(10, 10), 8, &root, &m_events, -1);
  EXPECT_TRUE(m_menu->IsScrollable());
  EXPECT_TRUE(m_menu->GetScrollBar()->IsVisible());
  EXPECT_FLOAT_EQ(m_menu->GetScrollBar()->GetKnobProportion(), 0.4f);
  EXPECT_EQ(m_menu->GetShownRect().height, m_menu->GetRowHeight() * 8 + 4);

  m_menu->OnMouseMove(Row(1), 0);
  m_menu->OnMouseMove(Row(11), 0);  // three rows below the list: two rows a tick
  EXPECT_EQ(m_menu->GetScrollStep(), 2);
  EXPECT_TRUE(m_menu->IsTimerRunning());
  // The move has asked for a timer; it has to be started in the root before advancing the clock
  // can fire it.
  root.StartPendingTimers();
  // One tick moves the first row from 0 to 2, and the selection sticks to the last visible row, 2
  // + 7 = 9. Further ticks stop at first row 20 - 8 = 12, where row 19 is visible, and the timer
  // ends itself.
  root.Advance(100);
  EXPECT_EQ(m_menu->GetFirstRow(), 2);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 9);
  root.Advance(1000);
  EXPECT_EQ(m_menu->GetFirstRow(), 12);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 19);
  EXPECT_FALSE(m_menu->IsTimerRunning());
  EXPECT_EQ(root.GetTimerCount(), 0);

  EXPECT_TRUE(m_menu->OnKeyDown(36, 0));  // Home
  EXPECT_EQ(m_menu->GetFirstRow(), 0);
  EXPECT_TRUE(m_menu->OnKeyDown(34, 0));  // Page Down
  // A page is one row less than the eight shown, so the first row goes from 0 to 7, and the last
  // row then visible is selected: 7 + 7 = 14.
  EXPECT_EQ(m_menu->GetFirstRow(), 7);
  EXPECT_EQ(m_menu->GetSelectedIndex(), 14);
  EXPECT_TRUE(m_menu->OnKeyDown(36, 0));
  EXPECT_TRUE(m_menu->OnKeyDown(38, 0));  // Up on row 0
  EXPECT_EQ(m_menu->GetSelectedIndex(), 0);
  EXPECT_TRUE(m_menu->OnKeyDown(35, 0));  // End, then Down on the last row
  EXPECT_TRUE(m_menu->OnKeyDown(40, 0));
  EXPECT_EQ(m_menu->GetSelectedIndex(), 19);
  EXPECT_FALSE(m_menu->OnKeyDown(65, 0));
  m_events.Clear();
  EXPECT_TRUE(m_menu->OnKeyDown(27, 0));  // Escape: closed, no report
  EXPECT_FALSE(m_menu->IsVisible());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(PopUpMenuTest, NearTheBottomItOpensUpwardByTheFlipOffset) {
  TestRoot root(400, 100);
  AddRows(5);
  m_menu->ShowAt(SPoint(10, 80), 5, &root, &m_events, 20);
  // Below y 80 the root has 20 pixels left, too few for five rows, so the menu goes above the
  // point by its own height and by the flip offset of 20.
  const int32_t shown = m_menu->GetRowHeight() * 5 + 4;
  EXPECT_EQ(m_menu->GetY(), 80 - shown - 20);
  EXPECT_EQ(m_menu->GetZOrder(), 20);
  m_menu->Close(false);
  EXPECT_EQ(m_menu->GetZOrder(), 0);
}

TEST_F(PopUpMenuTest, AnEmptyMenuShowsNull) {
  toolkittest::Surface empty(100, 30);
  m_menu->DrawSelection(&empty.Context(), nullptr);
  EXPECT_EQ(m_menu->GetSelectedItemText(), nullptr);

  toolkittest::Surface named(100, 30);
  auto* other = new CtrlPopUpMenu();
  other->Create(CtrlPopUpMenu::kMenuId, SRect(0, 0, 100, 20), nullptr, nullptr);
  other->AddItem("<null>", 0, nullptr, kBlack);
  other->DrawSelection(&named.Context(), nullptr);
  other->Release();
  // A lower bound first: without it two blank surfaces would also pass the equality that follows.
  EXPECT_GT(empty.CountRgb(0), 40);  // text and frame
  EXPECT_EQ(empty.CountRgb(0), named.CountRgb(0));
}

TEST_F(PopUpMenuTest, EveryRowsTextLandsInsideItsOwnRow) {
  TestRoot root(400, 400);
  for (const char* text : {"Small", "Medium", "Full"}) m_menu->AddItem(text, 0, nullptr, kBlack);
  m_menu->ShowAt(SPoint(10, 10), 0, &root, &m_events, -1);
  viewtest::DrawingRecorder recorder;
  m_menu->Draw(&recorder);
  const std::vector<std::string> expected = {"Small", "Medium", "Full"};
  ASSERT_EQ(recorder.Texts(), expected);
  const int32_t height = m_menu->GetRowHeight();
  for (int32_t i = 0; i < 3; ++i) {
    const viewtest::DrawingRecorder::Op* op = recorder.FindText(expected[i]);
    ASSERT_TRUE(op->clipped) << i;
    EXPECT_EQ(op->clip.y, height * i + 2) << i;  // row i's own rectangle
    EXPECT_GE(op->y, op->clip.y) << i;
    EXPECT_LT(op->y, op->clip.Bottom()) << i;
    EXPECT_GE(op->x, op->clip.x) << i;
    EXPECT_LT(op->x, op->clip.Right()) << i;
  }
  // The menu is still shown and outlives this local root, so it is taken out before the root goes.
  root.RemoveChild(m_menu);
}

TEST_F(PopUpMenuTest, SelectionOutsideTheRowsIsRefused) {
  AddRows(3);
  EXPECT_FALSE(m_menu->SetSelectedIndex(-1));
  EXPECT_FALSE(m_menu->SetSelectedIndex(3));
  EXPECT_TRUE(m_menu->SetSelectedIndex(2));
  EXPECT_STREQ(m_menu->GetSelectedItemText(), "2");
  m_menu->RemoveAllItems();
  // With no rows left the index falls back to 0, though there is no row 0, and the full-length
  // knob says there is nothing to scroll.
  EXPECT_EQ(m_menu->GetSelectedIndex(), 0);
  EXPECT_FLOAT_EQ(m_menu->GetScrollBar()->GetKnobProportion(), 1.0f);
}

}  // namespace
