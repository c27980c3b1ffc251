/*
 * Tests the table view with a data source that makes up its rows and notes which ones are asked
 * for, and a delegate that logs the calls it gets. Build wires source, delegate and column to the
 * table before Create; the tests then send keys, clicks and bar events and check the first and the
 * selected row. An edit runs the other way: the column writes the editor's text back to the
 * source.
 */
#include "gui/views/table_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrl {
namespace {

// Answers `rows` rows whose cells are "r<row>" and records which rows it was asked for.
class Rows : public ICtrlTableViewDataSource {
 public:
  explicit Rows(int32_t rows) : m_rows(rows) {}
  int32_t GetRowCount(CtrlTableView*) override { return m_rows; }
  // The same string is overwritten and handed out again on each call, so a cell's value holds only
  // until the next one is asked for.
  VFoundation::VObject* GetCellValue(CtrlTableView*, CtrlTableColumn*, int32_t row) override {
    m_asked.push_back(row);
    m_cell = ("r" + std::to_string(row)).c_str();
    return &m_cell;
  }
  void SetCellValue(CtrlTableView*, CtrlTableColumn*, int32_t row,
                    const VFoundation::VString& value) override {
    m_stored.push_back(std::to_string(row) + "=" + value.CString());
  }
  int32_t m_rows;
  std::vector<int32_t> m_asked;
  std::vector<std::string> m_stored;
  VFoundation::VString m_cell;
};

class Delegate : public ICtrlTableViewDelegate {
 public:
  void SelectionChanged(CtrlTableView*) override { ++m_selectionChanges; }
  bool CanEditCell(CtrlTableView*, CtrlTableColumn*, int32_t) override { return true; }
  void Copy(CtrlTableView*) override { m_calls += "copy "; }
  void Paste(CtrlTableView*) override { m_calls += "paste "; }
  void Cut(CtrlTableView*) override { m_calls += "cut "; }
  int32_t m_selectionChanges = 0;
  std::string m_calls;
};

// A 165-pixel-high table with the default style (header and vertical bar): 10 rows of 15.
class TableViewTest : public toolkittest::ControlTest {
 protected:
  void Build(int32_t rows) {
    m_rows.m_rows = rows;
    auto* style = new CtrlTableViewStyle();
    m_table = new CtrlTableView(style);
    style->Release();
    m_table->SetDataSource(&m_rows);
    m_table->SetDelegate(&m_delegate);
    m_column = new CtrlTableColumn();
    m_column->SetRect(0, 0, 100, 10);
    m_table->AddColumn(m_column);
    m_column->Release();
    m_table->Create(1, SRect(0, 0, 200, 165), &m_root, nullptr);
    m_table->Release();
  }

  toolkittest::TestRoot m_root{220, 180};
  Rows m_rows{0};
  Delegate m_delegate;
  CtrlTableView* m_table = nullptr;
  CtrlTableColumn* m_column = nullptr;
};

TEST_F(TableViewTest, A165PixelTableHoldsTenRows) {
  Build(25);
  // 165 pixels less the 15 of the header leave 150, ten rows of 15; of 25 rows that is a fraction
  // of 10 / 25 = 0.4.
  EXPECT_EQ(m_table->GetVisibleRows(), 10);
  EXPECT_EQ(m_column->GetRect(), SRect(0, 15, 100, 150));
  EXPECT_FLOAT_EQ(m_table->GetVisibleFraction(), 0.4f);
  EXPECT_TRUE(m_table->GetVerticalBar()->IsVisible());
}

TEST_F(TableViewTest, KeysSelectAndScrollTheRows) {
  Build(25);
  struct Step {
    int32_t key;
    int32_t selected;
    int32_t first;
  };
  // The steps build on each other. Page Down moves the first row from 0 to 9 and selects the last
  // visible row, 9 + 9 = 18; End gives 25 - 1 = 24 and 25 - 10 = 15.
  const Step steps[] = {
      {34, 18, 9},   // Page Down from the top
      {35, 24, 15},  // End: the last row is the last visible one
      {40, 24, 15},  // Down on the last row stays
      {36, 0, 0},    // Home
      {38, 0, 0},    // Up on row 0 stays
      {33, 0, 0},    // Page Up at the top
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(m_table->OnKeyDown(step.key, 0));
    EXPECT_EQ(m_table->GetSelectedRow(), step.selected) << step.key;
    EXPECT_EQ(m_table->GetFirstRow(), step.first) << step.key;
  }
  EXPECT_FALSE(m_table->OnKeyDown(65, 0));
}

TEST_F(TableViewTest, TheBarAtHalfShowsFirstRowSeven) {
  Build(25);
  m_table->GetVerticalBar()->SetValueFloat(0.5f);
  CtrlEvent event(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_table->GetVerticalBar());
  m_table->OnCtrlEvent(&event);
  // The first row can move by 25 - 10 = 15; half of that is 7.5, cut down to 7.
  EXPECT_EQ(m_table->GetFirstRow(), 7);
}

TEST_F(TableViewTest, AClickBelowTheLastRowSelectsTheLastRow) {
  Build(3);
  // The point is in row slot 8 under the header, while the rows end at 2. It is also right of the
  // 100-pixel column and still selects.
  EXPECT_TRUE(m_root.MouseDown(150, 15 + 8 * 15));
  EXPECT_EQ(m_table->GetSelectedRow(), 2);
  EXPECT_EQ(m_delegate.m_selectionChanges, 1);
  EXPECT_FALSE(m_table->OnMouseDown(SPoint(150, 5), 0));  // the header
}

TEST_F(TableViewTest, ControlCAsksTheDelegateToCopy) {
  Build(5);
  EXPECT_FALSE(m_table->OnKeyUp('C', 0));
  EXPECT_EQ(m_delegate.m_calls, "");
  // With modifier 2 the delegate is called, yet the key still counts as not taken.
  EXPECT_FALSE(m_table->OnKeyUp('C', 2));
  m_table->OnKeyUp('V', 2);
  m_table->OnKeyUp('X', 2);
  EXPECT_EQ(m_delegate.m_calls, "copy paste cut ");
}

TEST_F(TableViewTest, ASourceOfHugeCountsIsAskedOnlyForTheVisibleRows) {
  // The largest int32_t would overflow once multiplied by a row height or increased by one, and -5
  // has to act as an empty table.
  for (int32_t rows : {2147483647, 100000, 3, -5}) {
    m_root.RemoveAllChildren();
    m_rows.m_asked.clear();
    Build(rows);
    m_table->OnKeyDown(35, 0);  // End
    viewtest::DrawingRecorder recorder;
    m_column->Draw(&recorder);
    const int32_t first = m_table->GetFirstRow();
    // The list was cleared before Build, so Build, the End key and the drawing together may ask
    // for ten rows at most.
    EXPECT_LE(m_rows.m_asked.size(), 10u) << rows;
    for (int32_t row : m_rows.m_asked) {
      EXPECT_GE(row, first);
      EXPECT_LT(row, std::max(rows, 0));
    }
    if (rows > 10) {
      EXPECT_EQ(m_table->GetSelectedRow(), rows - 1);
      EXPECT_EQ(recorder.Texts().back(), "r" + std::to_string(rows - 1));
    }
  }
}

TEST_F(TableViewTest, AnEditStartedOnAScrolledTableSitsOverTheSelectedRow) {
  Build(25);
  auto* editor = new Ctrl();
  m_column->SetEditor(editor);
  editor->Release();
  m_column->SetEditable(true);
  m_table->OnKeyDown(35, 0);  // row 24, first row 15
  m_column->OnDoubleClick(SPoint(10, 10), 0);
  ASSERT_EQ(editor->GetParent(), m_column);
  // Row 24 is 24 - 15 = 9 rows below the first visible one, so the editor sits at 9 * 15 = 135;
  // the point clicked does not choose the row.
  EXPECT_EQ(editor->GetRect(), SRect(0, 9 * 15, 100, 15));
  EXPECT_STREQ(editor->GetText().CString(), "r24");
  editor->SetText("new");
  CtrlEvent event(CtrlEvent::kValueChanged, 0, 0, 0, 0, editor);
  m_column->OnCtrlEvent(&event);
  EXPECT_EQ(editor->GetParent(), nullptr);
  ASSERT_EQ(m_rows.m_stored.size(), 1u);
  EXPECT_EQ(m_rows.m_stored[0], "24=new");
}

}  // namespace
}  // namespace VCtrl
