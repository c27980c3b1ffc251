/*
 * Exercises a text list box: scrolling, selection, mouse and key input, and loading rows from a
 * file. Tests build the list through Make, drive it directly, and check its indices and the
 * reports collected in m_events. The file tests write real temporary files, which the fixture
 * remembers and deletes in TearDown.
 */
#include "gui/views/ctrl_list_box.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlListBox;
using VCtrl::SPoint;
using VCtrl::SRect;

class ListBoxTest : public toolkittest::ControlTest {
 protected:
  CtrlListBox* Make(TestRoot& root, int32_t height, int32_t rows) {
    auto* list = new CtrlListBox();
    list->Create(3, SRect(0, 0, 100, height), &root, &m_events);
    list->Release();
    for (int32_t i = 0; i < rows; ++i) list->AddItem(std::to_string(i).c_str());
    return list;
  }
  void TearDown() override {
    for (const std::string& path : m_files) std::remove(path.c_str());
    toolkittest::ControlTest::TearDown();
  }
  // Named for the process, as the temporary folder is shared with every other test run, and
  // removed when the test ends.
  std::string WriteFile(const char* name, const std::string& bytes) {
    const std::string path =
        testing::TempDir() + "list_box_" + std::to_string(getpid()) + "_" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the list reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    m_files.push_back(path);
    return path;
  }
  // The selection reports heard.
  int32_t Reports() const {
    int32_t reports = 0;
    for (int32_t type : m_events.Types()) reports += type == CtrlEvent::kValueChanged;
    return reports;
  }
  EventRecorder m_events;
  std::vector<std::string> m_files;
};

TEST_F(ListBoxTest, TheEleventhRowBringsTheScrollBar) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 10);
  EXPECT_EQ(list->GetVisibleRows(), 10);
  EXPECT_FALSE(list->GetScrollBar()->IsVisible());
  // Ten rows fill the 130 pixels. The eleventh leaves 10 of 11 visible, hence the knob size, and
  // adding it scrolls to the end: 11 - 10 gives first row 1.
  list->AddItem("ten");
  EXPECT_TRUE(list->GetScrollBar()->IsVisible());
  EXPECT_FLOAT_EQ(list->GetScrollBar()->GetKnobProportion(), 10.0f / 11.0f);
  EXPECT_EQ(list->GetFirstRow(), 1);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  list->RemoveAllItems();
  EXPECT_EQ(list->GetSelectedIndex(), -1);
  EXPECT_FALSE(list->GetScrollBar()->IsVisible());
}

TEST_F(ListBoxTest, SelectionIsClampedAndReportedOnce) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 3);
  // A negative index means no selection rather than the first row, and clearing is not reported
  // even though a report is asked for.
  list->SetSelectedIndex(-5, true);
  EXPECT_EQ(list->GetSelectedIndex(), -1);
  EXPECT_EQ(Reports(), 0);
  list->SetSelectedIndex(99, true);
  EXPECT_EQ(list->GetSelectedIndex(), 2);
  EXPECT_EQ(Reports(), 1);
  list->SetSelectedIndex(2, true);
  EXPECT_EQ(Reports(), 1);
  list->SetValueInt(0);  // silent
  EXPECT_EQ(list->GetValueInt(), 0);
  EXPECT_EQ(Reports(), 1);
}

TEST_F(ListBoxTest, APressSelectsTheRowUnderIt) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 20);
  list->ScrollToRow(4);
  list->SetSelectedIndex(4, false);
  EXPECT_TRUE(list->OnMouseDown(SPoint(10, 1), 0));
  EXPECT_EQ(list->GetSelectedIndex(), 4);
  // Row 4 is at the top, so y = 1 hits it and y = 15 hits the row below, 4 + 1 = 5.
  EXPECT_TRUE(list->OnMouseDown(SPoint(10, 15), 0));
  EXPECT_EQ(list->GetSelectedIndex(), 5);
}

TEST_F(ListBoxTest, PageDownOverTwentyFiveRows) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 25);
  list->ScrollToRow(0);
  list->SetSelectedIndex(0, false);
  // A page is one less than the 10 visible rows: the top moves from 0 to 9, and the selection goes
  // to the new bottom row, 9 + 9 = 18.
  EXPECT_TRUE(list->OnKeyDown(34, 0));
  EXPECT_EQ(list->GetFirstRow(), 9);
  EXPECT_EQ(list->GetSelectedIndex(), 18);
  EXPECT_FALSE(list->OnKeyDown(65, 0));
}

TEST_F(ListBoxTest, FilesLoadWithoutLineEnds) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 2);
  // A failed load leaves the old rows in place.
  EXPECT_FALSE(list->LoadFromTextFile((testing::TempDir() + "no-such-list.txt").c_str()));
  EXPECT_FALSE(list->LoadFromTextFile(nullptr));
  EXPECT_EQ(list->GetItemCount(), 2);

  std::string text = "first\r\n\r\nthird\r\n";
  for (int i = 0; i < 20; ++i) text += "more\n";
  // The 1030 bytes exceed the limit for one row and split into 1023 and 7. The zero byte is added
  // as a counted string, since a plain literal would end there.
  text += std::string(1030, 'x') + "\nbin\x01\xff" + std::string(1, '\0') + "end";
  ASSERT_TRUE(list->LoadFromTextFile(WriteFile("list.txt", text).c_str()));
  ASSERT_EQ(list->GetItemCount(), 3 + 20 + 2 + 1);
  EXPECT_STREQ(list->GetItemText(0), "first");
  EXPECT_STREQ(list->GetItemText(1), "");
  EXPECT_STREQ(list->GetItemText(2), "third");
  EXPECT_EQ(std::string(list->GetItemText(23)), std::string(1023, 'x'));
  EXPECT_STREQ(list->GetItemText(24), "xxxxxxx");
  // The bytes 0xff and 0 each become U+FFFD, encoded as EF BF BD, while 0x01 stays. The literal is
  // split because the "e" of "end" would otherwise be read as one more hex digit.
  EXPECT_STREQ(list->GetItemText(25),
               "bin\x01\xEF\xBF\xBD\xEF\xBF\xBD"
               "end");
  EXPECT_EQ(list->GetFirstRow(), 0);
}

TEST_F(ListBoxTest, OversizedFilesLoadWhatFits) {
  TestRoot root(200, 200);
  CtrlListBox* list = Make(root, 130, 0);
  std::string many;
  for (int32_t i = 0; i < CtrlListBox::kMaxFileRows + 50; ++i) many += "r\n";
  ASSERT_TRUE(list->LoadFromTextFile(WriteFile("many.txt", many).c_str()));
  EXPECT_EQ(list->GetItemCount(), CtrlListBox::kMaxFileRows);

  const std::string big(CtrlListBox::kMaxFileBytes + 4096, 'y');
  // The file is one line without an end, so it is cut by length alone, and the 4096 bytes past the
  // limit add no rows.
  ASSERT_TRUE(list->LoadFromTextFile(WriteFile("big.txt", big).c_str()));
  EXPECT_EQ(list->GetItemCount(), CtrlListBox::kMaxFileBytes / CtrlListBox::kMaxLineBytes);
}

}  // namespace
