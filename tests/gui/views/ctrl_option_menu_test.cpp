/*
 * Tests a pop-up menu whose items are added by slash-separated paths and send commands. ShowAt
 * attaches the menu to a root, sizes it, captures the mouse and picks a side to open to; a release
 * on a row or a press outside detaches it. The fixture's own reference keeps the menu alive
 * between showings. Mouse points are in the coordinates of the menu they are passed to, and rows
 * are 16 pixels high below a 2-pixel edge.
 */
#include "gui/views/ctrl_option_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/value.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"
#include "gui/views/text_wrap.h"
#include "platform/gui/text.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::CtrlOptionMenu;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::CmdEvent;

class CommandRecorder : public VFoundation::ICmdListener {
 public:
  void OnCmdEvent(CmdEvent* event) override {
    if (event != nullptr) m_ids.push_back(event->cmdID);
  }
  std::vector<int32_t> m_ids;
};

class OptionMenuTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_menu = new CtrlOptionMenu();
  }
  // The root is a local of the test and is already gone when this runs; the fixture's reference is
  // what lets the menu outlast it.
  void TearDown() override {
    m_menu->Release();
    ControlTest::TearDown();
  }
  void Add(const char* path, int32_t id, bool enabled = true) {
    m_menu->AddItem(nullptr, path, CmdEvent(id, VFoundation::VValue(), &m_commands), enabled);
  }
  // A point in the row of the first column, in the menu's coordinates.
  static SPoint Row(int32_t row) { return SPoint(10, 2 + row * 16 + 8); }

  CtrlOptionMenu* m_menu = nullptr;
  CommandRecorder m_commands;
};

// The first component is matched without regard to case, so A/x and a/y share one sub-menu and
// four paths make three rows: A, B and plain.
TEST_F(OptionMenuTest, PathsNestIntoSubMenusIgnoringCase) {
  Add("A/x", 1);
  Add("a/y", 2);
  Add("B/z", 3);
  Add("plain", 4);
  ASSERT_EQ(m_menu->GetItemCount(), 3);
  CtrlOptionMenu* bankA = m_menu->FindSubMenu("A");
  ASSERT_NE(bankA, nullptr);
  EXPECT_EQ(bankA->GetItemCount(), 2);
  EXPECT_STREQ(bankA->GetItemAt(1)->GetText().CString(), "y");
  EXPECT_NE(m_menu->FindSubMenu("b"), nullptr);
  EXPECT_EQ(m_menu->FindSubMenu("plain"), nullptr);
  EXPECT_EQ(m_menu->GetItemAt(3), nullptr);

  // With paths off the slash is plain text, and the item becomes row 3 of the menu itself.
  m_menu->SetPathsEnabled(false);
  Add("C/w", 5);
  EXPECT_STREQ(m_menu->GetItemAt(3)->GetText().CString(), "C/w");
}

TEST_F(OptionMenuTest, ThousandsOfSlashesNestSixteenLevelsAtMost) {
  std::string path;
  for (int i = 0; i < 3000; ++i) path += "p/";
  path += "leaf";
  Add(path.c_str(), 1);
  int32_t depth = 0;
  CtrlOptionMenu* menu = m_menu;
  while (CtrlOptionMenu* next = menu->FindSubMenu("p")) {
    menu = next;
    ++depth;
  }
  // The top menu counts as the first level, so the sub-menus below it are one fewer than the
  // limit. Each takes the two characters of a "p/" off the path; the rest, slashes included, is
  // the text of the single row at the bottom.
  EXPECT_EQ(depth, CtrlOptionMenu::kMaxDepth - 1);
  ASSERT_EQ(menu->GetItemCount(), 1);
  EXPECT_EQ(menu->GetItemAt(0)->GetText().Length(),
            path.size() - 2 * (CtrlOptionMenu::kMaxDepth - 1));
}

TEST_F(OptionMenuTest, AClickKeepsItOpenAndTheNextReleaseChooses) {
  TestRoot root(400, 400);
  Add("one", 1);
  Add("two", 2);
  m_menu->ShowAt(SPoint(10, 10), 100, &root, 20, 0);
  EXPECT_EQ(m_menu->GetParent(), &root);
  EXPECT_EQ(m_menu->GetRect(), SRect(10, 10, 100, 2 * 16 + 3));
  EXPECT_EQ(m_menu->GetDirection(), 1);
  EXPECT_TRUE(m_menu->IsCaptured());
  m_menu->OnMouseUp(SPoint(2, -2), 0);  // the opening click's release, 2 pixels away
  EXPECT_EQ(m_menu->GetParent(), &root);
  m_menu->OnMouseMove(Row(1), 0);
  EXPECT_EQ(m_menu->GetHighlightedRow(), 1);
  m_menu->OnMouseUp(Row(1), 0);
  EXPECT_EQ(m_menu->GetParent(), nullptr);
  EXPECT_EQ(m_commands.m_ids, std::vector<int32_t>{2});
}

TEST_F(OptionMenuTest, SubMenuRowsAndDisabledRowsSendNothing) {
  TestRoot root(400, 400);
  Add("bank/x", 1);
  Add("off", 2, false);
  // Row 0 leads to a sub-menu and row 1 is disabled; a release on either closes the menu without a
  // command, and the second pass shows the same menu again.
  for (int32_t row : {0, 1}) {
    m_menu->ShowAt(SPoint(10, 10), 100, &root, 20, 0);
    m_menu->OnMouseMove(Row(row), 0);
    m_menu->OnMouseUp(Row(row), 0);
    EXPECT_EQ(m_menu->GetParent(), nullptr) << row;
  }
  EXPECT_TRUE(m_commands.m_ids.empty());
}

TEST_F(OptionMenuTest, ASubMenuOpensBesideItsRowAndAChoiceClosesTheChain) {
  TestRoot root(400, 400);
  Add("bank/x", 1);
  Add("bank/y", 2);
  m_menu->ShowAt(SPoint(10, 10), 100, &root, 20, 0);
  m_menu->OnMouseMove(Row(0), 0);
  CtrlOptionMenu* bank = m_menu->GetOpenSubMenu();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetParent(), &root);
  // The sub-menu overlaps its 100-pixel parent by 6 and sits one step higher in z order. The
  // capture is with it, so the test sends the next events to bank.
  EXPECT_EQ(bank->GetX(), 10 + 94);
  EXPECT_EQ(bank->GetZOrder(), 21);
  EXPECT_TRUE(bank->IsCaptured());
  bank->OnMouseMove(Row(1), 0);
  bank->OnMouseUp(Row(1), 0);
  EXPECT_EQ(bank->GetParent(), nullptr);
  EXPECT_EQ(m_menu->GetParent(), nullptr);
  EXPECT_EQ(m_commands.m_ids, std::vector<int32_t>{2});
}

TEST_F(OptionMenuTest, NearTheRightEdgeItFlipsLeft) {
  TestRoot root(400, 400);
  Add("bank/x", 1);
  m_menu->ShowAt(SPoint(350, 10), 100, &root, 20, 0);
  EXPECT_EQ(m_menu->GetDirection(), -1);
  // Opening to the right would reach 350 + 100 = 450 in a root of 400, so the right edge goes to
  // the point instead: 350 - 100 = 250. The sub-menu keeps that direction, at 250 - 94 = 156.
  EXPECT_EQ(m_menu->GetX(), 250);
  m_menu->OnMouseMove(Row(0), 0);
  ASSERT_NE(m_menu->GetOpenSubMenu(), nullptr);
  EXPECT_EQ(m_menu->GetOpenSubMenu()->GetX(), 250 - 94);
  EXPECT_EQ(m_menu->GetOpenSubMenu()->GetDirection(), -1);
}

TEST_F(OptionMenuTest, OverflowGoesIntoColumns) {
  TestRoot root(800, 100);
  for (int32_t i = 0; i < 20; ++i) Add(std::to_string(i).c_str(), i);
  m_menu->ShowAt(SPoint(0, 0), 100, &root, 20, 0);
  // The root's 100 pixels less 3 for the edges hold six rows of 16, so 20 rows need four columns.
  // Row 1 of the second column is therefore row 6 + 1 = 7.
  EXPECT_EQ(m_menu->GetColumns(), 4);  // 6 rows a column
  EXPECT_EQ(m_menu->GetWidth(), 400);
  EXPECT_EQ(m_menu->GetHeight(), 6 * 16 + 3);
  m_menu->OnMouseMove(SPoint(100 + 2, Row(1).y), 0);  // the second column's second row
  EXPECT_EQ(m_menu->GetHighlightedRow(), 7);
}

TEST_F(OptionMenuTest, EveryRowsTextLandsInsideItsOwnRowInEachColumn) {
  TestRoot root(800, 100);
  std::vector<std::string> names;
  for (int32_t i = 0; i < 8; ++i) {  // two columns of six and two rows
    names.push_back("row" + std::to_string(i));
    Add(names.back().c_str(), i);
  }
  m_menu->ShowAt(SPoint(0, 0), 100, &root, 20, 0);
  ASSERT_EQ(m_menu->GetColumns(), 2);
  viewtest::DrawingRecorder recorder;
  m_menu->Draw(&recorder);
  ASSERT_EQ(recorder.Texts(), names);
  for (int32_t i = 0; i < 8; ++i) {
    // The list of texts matched above, so the name is found and the pointer is not null. For i = 7
    // the row is the second in column 1: its clip starts at x 102, y 18.
    const viewtest::DrawingRecorder::Op* op = recorder.FindText(names[i]);
    ASSERT_TRUE(op->clipped) << i;
    EXPECT_EQ(op->clip.x, 100 * (i / 6) + 2) << i;
    EXPECT_EQ(op->clip.y, 16 * (i % 6) + 2) << i;
    EXPECT_GE(op->y, op->clip.y) << i;
    EXPECT_LT(op->y, op->clip.Bottom()) << i;
    EXPECT_GE(op->x, op->clip.x) << i;
    EXPECT_LT(op->x, op->clip.Right()) << i;
  }
}

TEST_F(OptionMenuTest, ARowWiderThanItsColumnWidensTheMenuWhichStaysInsideTheRoot) {
  // Widening depends on measured text, so without a default text font the check would mean
  // nothing.
  ASSERT_NE(VApplication::VFont::GetDefaultFont()->GetTextFont(), nullptr);
  // Six rows a column: eight rows make two columns, asked 40 wide near the right edge.
  TestRoot root(600, 100);
  const std::string longest = "A preset name far wider than its column";
  Add(longest.c_str(), 0);
  for (int32_t i = 1; i < 8; ++i) Add(std::to_string(i).c_str(), i);
  m_menu->ShowAt(SPoint(580, 0), 40, &root, 20, 0);
  ASSERT_EQ(m_menu->GetColumns(), 2);
  viewtest::DrawingRecorder recorder;
  m_menu->Draw(&recorder);
  const viewtest::DrawingRecorder::Op* op = recorder.FindText(longest);
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(op->clipped);
  // The whole text lies inside its row.
  EXPECT_LE(op->clip.x + op->x + VCtrl::DefaultFontTextWidth(longest), op->clip.Right());
  // Both columns are inside the root.
  EXPECT_GE(m_menu->GetX(), 0);
  EXPECT_LE(m_menu->GetX() + m_menu->GetWidth(), root.GetWidth());
}

TEST_F(OptionMenuTest, APressOutsideClosesAndReachesTheParent) {
  TestRoot root(400, 400);
  Add("one", 1);
  m_menu->ShowAt(SPoint(10, 10), 100, &root, 20, 0);
  EXPECT_TRUE(m_menu->OnMouseDown(Row(0), 0));
  EXPECT_EQ(m_menu->GetParent(), &root);
  EXPECT_FALSE(m_menu->OnMouseDown(SPoint(300, 300), 0));  // the root takes no presses
  EXPECT_EQ(m_menu->GetParent(), nullptr);
  EXPECT_TRUE(m_commands.m_ids.empty());
}

}  // namespace
