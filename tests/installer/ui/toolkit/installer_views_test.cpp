// The installer's build of the toolkit's controls: wrapped list rows and item files, table
// columns, pop-up fitting, the combo box arrow, skin files, window hiding and drags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/core/log.h"
#include "foundation/core/string.h"
#include "foundation/media/image.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/table_view.h"
#include "installer/ui/toolkit/graphics_context.h"
#include "installer/ui/toolkit/library.h"
#include "installer/ui/toolkit/progress_bar.h"
#include "platform/gui/canvas.h"

namespace {

using toolkittest::TestRoot;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VColour;
using VFoundation::VString;

const VColour kBlack(0, 0, 0, 255);

// The installer's toolkit for the test: its flavour, its roots' context, its classes.
class InstallerToolkitTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    // The installer's toolkit is set up on top of what ControlTest prepares, so TearDown undoes
    // the two in the opposite order.
    ControlTest::SetUp();
    VCtrl::InitializeInstallerToolkit();
  }
  void TearDown() override {
    VCtrl::UninitializeInstallerToolkit();
    ControlTest::TearDown();
  }
  // Measures in the default font at run time. The list tests build their widths from these results
  // instead of fixed numbers, so they hold for whatever font is present, provided the list
  // measures its rows with the same one.
  static int32_t TextWidth(const char* text) {
    VCtrl::GraphicsContext measure;
    measure.SetFont(VApplication::VFont::GetDefaultFont());
    VCtrl::SSize size;
    return measure.GetTextExtent(text, size).width;
  }
  std::string TempPath(const char* name) const {
    return ::testing::TempDir() + "installer_views_" + name;
  }
  static std::vector<std::string> Rows(const VCtrl::CtrlListBox& list) {
    std::vector<std::string> rows;
    rows.reserve(static_cast<size_t>(list.GetItemCount()));
    for (int32_t i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i));
    return rows;
  }
  // Create puts the list under m_root, which keeps its own reference, so Release gives up only the
  // one from new. The returned pointer is borrowed and stays good while the list is a child of
  // m_root. The same create-then-release pattern is used for the other controls below.
  VCtrl::CtrlListBox* MakeList(int32_t width) {
    auto* list = new VCtrl::CtrlListBox();
    list->Create(1, SRect(0, 0, width, 200), &m_root, nullptr);
    list->Release();
    return list;
  }
  // As a fixture member it is constructed before SetUp runs and destroyed after TearDown.
  TestRoot m_root{600, 400};
};

// --- list box ---

TEST_F(InstallerToolkitTest, WrappedTextFillsRowsEndingInABlank) {
  const int32_t one = TextWidth("alpha");
  const int32_t blank = TextWidth(" ");
  // Room for "alpha beta " but not for "gamma" after it.
  const int32_t width = TextWidth("alpha beta") + blank + TextWidth("gamma") / 2;
  ASSERT_GT(width, one);
  VCtrl::CtrlListBox* list = MakeList(width);
  list->AddWrappedText("alpha beta gamma");
  // A wrapped row keeps the blank after its last word, and the last row gets one too although the
  // text has none there.
  EXPECT_EQ(Rows(*list), (std::vector<std::string>{"alpha beta ", "gamma "}));
}

TEST_F(InstallerToolkitTest, WrappedRowsFitTheList) {
  // Short words: a rule that gave each word's blank back as room would let every row run
  // past the list's edge by two blanks a word.
  const int32_t width = TextWidth("aa bb cc dd ee ff gg hh") + 1;
  VCtrl::CtrlListBox* list = MakeList(width);
  std::string text;
  for (int32_t i = 0; i < 40; ++i) text += "aa bb cc dd ";
  list->AddWrappedText(text.c_str());
  ASSERT_GT(list->GetItemCount(), 3);
  for (const std::string& row : Rows(*list)) {
    // The list was made one pixel wider than the measured text, so width - 1 is the room a row may
    // take, its final blank included.
    EXPECT_LE(TextWidth(row.c_str()), width - 1) << row;
    EXPECT_EQ(row.back(), ' ');
  }
  // And the rows are not cut short either: about as many words as fit.
  const std::string first = Rows(*list)[0];
  // The width was measured for eight two-letter words without a blank after the last. As a row
  // also carries that blank, the eighth word may have to move down, but seven should still fit.
  EXPECT_GE(std::count(first.begin(), first.end(), ' '), 7);
}

TEST_F(InstallerToolkitTest, WrappedTextCases) {
  // A piece that fits is added as it stands, without the trailing blank that wrapping adds. A word
  // wider than the list is not broken: an empty row comes out first, then the whole word with its
  // blank on a row of its own.
  const struct {
    const char* what;
    const char* text;
    std::vector<std::string> rows;
  } cases[] = {
      {"narrower than the list", "short", {"short"}},
      {"pieces at newlines", "one\ntwo", {"one", "two"}},
      {"an empty piece is an empty row", "one\n\ntwo", {"one", "", "two"}},
      {"a final newline adds no row", "one\n", {"one"}},
      {"a word wider than the list",
       "Supercalifragilisticexpialidocious",
       {"", "Supercalifragilisticexpialidocious "}},
  };
  for (const auto& c : cases) {
    VCtrl::CtrlListBox* list = MakeList(TextWidth("Supercalifragilistic"));
    list->AddWrappedText(c.text);
    EXPECT_EQ(Rows(*list), c.rows) << c.what;
    // Takes this case's list out of the root so that lists don't pile up from case to case. The
    // pointer must not be used after this.
    m_root.RemoveChild(list);
  }
}

TEST_F(InstallerToolkitTest, ItemFilesGiveWholeLinesWithoutLineEnds) {
  const std::string path = TempPath("items.txt");
  const std::string longLine(3000, 'x');
  {
    // Binary mode writes the mix of "\r\n" and "\n" exactly as given. The enclosing block closes
    // the stream, so the whole file is on disk before the list reads it. The last line has no
    // newline and must still become a row.
    std::ofstream out(path, std::ios::binary);
    out << "first\r\n\r\nthird\n" << longLine << "\nlast";
  }
  VCtrl::CtrlListBox* list = MakeList(TextWidth("first third last") + 20);
  list->AddItem("old");
  ASSERT_TRUE(list->LoadItemsFromFile(path.c_str()));
  const std::vector<std::string> rows = Rows(*list);
  // The file's five lines make six rows, because the long line takes two. The earlier "old" is not
  // among them: loading replaces the rows instead of adding to them.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "first");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "third");
  // One word wider than the list: an empty row, then the whole line (not cut at 1023).
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], longLine + " ");
  EXPECT_EQ(rows[5], "last");
  // After loading, the list stands at its first row, however many rows came in.
  EXPECT_EQ(list->GetFirstRow(), 0);
  std::remove(path.c_str());
}

TEST_F(InstallerToolkitTest, AnUnreadableItemFileLeavesTheRows) {
  VCtrl::CtrlListBox* list = MakeList(200);
  list->AddItem("kept");
  EXPECT_FALSE(list->LoadItemsFromFile(TempPath("missing.txt").c_str()));
  // A folder is a different case from a missing file: on Linux it can be opened for reading, and
  // only the read itself fails. The old rows must survive that too, so they can't be cleared
  // merely because the open succeeded.
  EXPECT_FALSE(list->LoadItemsFromFile(::testing::TempDir().c_str()));
  EXPECT_FALSE(list->LoadItemsFromFile(nullptr));
  EXPECT_EQ(Rows(*list), std::vector<std::string>{"kept"});
}

TEST_F(InstallerToolkitTest, TheSharedColourColoursRowsOfListsWithoutAStyle) {
  // The shared colour is static and applies to other lists as well, so the test saves it here and
  // puts it back at the end.
  const VColour before(VCtrl::CtrlListBox::GetSharedColour());
  VCtrl::CtrlListBox::SetSharedColour(VColour(10, 20, 30, 255));
  VCtrl::CtrlListBox* list = MakeList(200);
  list->AddWrappedText("tinted");
  auto canvas = platform::gui::Canvas::CreateImage(200, 40, false);
  canvas->FillRect(0, 0, 200, 40, {255, 255, 255, 255});
  VCtrl::InstallerGraphicsContext context;
  context.SetDC(0, canvas.get());
  list->Draw(&context);
  context.ReleaseDC();
  int32_t tinted = 0;
  // Scans the area of the first row's text for pixels of exactly (10, 20, 30), which is 0x0a141e.
  // Antialiased edges blend with the white and do not match, so the test asks for just a few exact
  // hits.
  for (int32_t y = 2; y < 14; ++y)
    for (int32_t x = 4; x < 60; ++x) tinted += (canvas->PixelAt(x, y) & 0xffffff) == 0x0a141e;
  EXPECT_GT(tinted, 5);
  VCtrl::CtrlListBox::SetSharedColour(before);
}

// --- table view ---

class Cells : public VCtrl::ICtrlTableViewDataSource {
 public:
  int32_t GetRowCount(VCtrl::CtrlTableView*) override { return m_rows; }
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*,
                                     int32_t) override {
    // Every cell gets this same object. The pointer leads to a member, so it is good only as long
    // as the data source lives.
    return &m_cell;
  }
  void SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*, int32_t row,
                    const VString& value) override {
    m_calls.push_back("set " + std::to_string(row) + " " + value.CString());
  }
  int32_t m_rows = 0;
  VString m_cell{"cell"};
  std::vector<std::string> m_calls;
};

// Allows editing in every row and writes each question into a log it is given. The test passes the
// data source's own log, so a single vector shows the order of calls across both objects.
class EditingDelegate : public VCtrl::ICtrlTableViewDelegate {
 public:
  explicit EditingDelegate(std::vector<std::string>* calls) : m_calls(calls) {}
  bool CanEditCell(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*, int32_t row) override {
    m_calls->push_back("should " + std::to_string(row));
    return true;
  }
  std::vector<std::string>* m_calls;
};

TEST_F(InstallerToolkitTest, ColumnWidthsStayBetweenTheMinimumAndTheMaximum) {
  VFoundation::VOwned<VCtrl::CtrlTableColumn> column(new VCtrl::CtrlTableColumn());
  column->SetMinWidth(30);
  const struct {
    int32_t asked;
    int32_t width;
  } cases[] = {{20000, 10000}, {10, 30}, {-5, 30}, {500, 500}};
  // The column clamps what it is asked for: 10 and -5 rise to the minimum of 30, 20000 falls to
  // 10000, the maximum a new column starts with, and 500 passes unchanged.
  for (const auto& c : cases) {
    column->SetWidth(c.asked);
    EXPECT_EQ(column->GetWidth(), c.width) << c.asked;
  }
  // Negative limits act as 0. With the minimum set to -40 a width of -20 still becomes 0, and with
  // the maximum set to -3 a width of 50 is cut to 0.
  column->SetMinWidth(-40);
  column->SetWidth(-20);
  EXPECT_EQ(column->GetWidth(), 0);
  column->SetMaxWidth(-3);
  column->SetWidth(50);
  EXPECT_EQ(column->GetWidth(), 0);
}

TEST_F(InstallerToolkitTest, ColumnIdentifiersAreRetained) {
  VFoundation::VOwned<VCtrl::CtrlTableColumn> column(new VCtrl::CtrlTableColumn());
  auto* id = new VString("size");
  column->SetIdentifier(id);
  column->SetIdentifier(id);  // the same object: nothing changes
  // From here on the column's reference alone keeps the string alive. The read below therefore
  // depends on the column having retained it, and on the repeated call with the same object not
  // having dropped it.
  id->Release();
  ASSERT_NE(column->GetIdentifier(), nullptr);
  EXPECT_STREQ(static_cast<VString*>(column->GetIdentifier())->CString(), "size");
  column->SetIdentifier(nullptr);
  EXPECT_EQ(column->GetIdentifier(), nullptr);
}

TEST_F(InstallerToolkitTest, TheDataSourceSetsTheScrollBar) {
  auto* table = new VCtrl::CtrlTableView(new VCtrl::CtrlTableViewStyle());
  // The table holds its own reference to the style, so the one from new is given up here. It is
  // reached through the table because no separate pointer was kept.
  table->GetStyle()->Release();
  table->Create(1, SRect(0, 0, 200, 165), &m_root, nullptr);
  table->Release();
  Cells many;
  many.m_rows = 40;
  table->SetDataSource(&many);
  VCtrl::CtrlSlider* bar = table->GetVerticalBar();
  // Ten rows fit into the table's height, so the knob takes 10 of 40, a quarter of the bar.
  // Nothing is drawn or resized in between: SetDataSource itself has to bring the bar up to date.
  EXPECT_FLOAT_EQ(bar->GetKnobProportion(), 10.0f / 40.0f);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_TRUE(bar->IsEnabled());
  EXPECT_EQ(bar->GetValueFloat(), 0.0f);
  Cells few;
  few.m_rows = 3;
  table->SetDataSource(&few);
  // Three rows need less than the room for ten, so the proportion stops at 1 instead of becoming
  // 10/3, and the bar is both hidden and disabled. This also covers swapping a long source for a
  // short one on a live table.
  EXPECT_FLOAT_EQ(bar->GetKnobProportion(), 1.0f);
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_FALSE(bar->IsEnabled());
}

TEST_F(InstallerToolkitTest, ACellPressAsksTheDelegateThenStoresTheEdit) {
  auto* table = new VCtrl::CtrlTableView(new VCtrl::CtrlTableViewStyle());
  table->GetStyle()->Release();
  Cells cells;
  cells.m_rows = 5;
  EditingDelegate delegate(&cells.m_calls);
  table->SetDataSource(&cells);
  table->SetDelegate(&delegate);
  auto* column = new VCtrl::CtrlTableColumn();
  column->SetRect(0, 0, 100, 10);
  column->SetEditableCells(true);
  auto* editor = new VCtrl::CtrlTextBox();
  column->SetCellControl(editor);
  editor->Release();
  table->AddColumn(column);
  column->Release();
  table->Create(1, SRect(0, 0, 200, 165), &m_root, nullptr);
  table->Release();
  // Two row heights and 3 pixels down is inside row 2, counted from 0, so both logged calls must
  // carry the number 2.
  ASSERT_TRUE(column->OnMouseDown(SPoint(5, 2 * table->GetRowHeight() + 3), 0));
  // While a cell is being edited, the column's single cell control is its child.
  ASSERT_EQ(editor->GetParent(), column);
  editor->SetText("new");
  // The change event is handed to the column directly, with the editor as its sender. The column
  // then passes the editor's text to the data source for the row that was pressed, so it has to
  // remember that row from the press until the event.
  column->OnCtrlEvent(VCtrl::CtrlEvent::GetSharedEvent(editor, VCtrl::CtrlEvent::kValueChanged, 0));
  EXPECT_EQ(cells.m_calls, (std::vector<std::string>{"should 2", "set 2 new"}));
  // The capture is static, not part of this table, so it is cleared here to keep a control of this
  // test from holding it in the next one.
  VCtrl::Ctrl::SetCaptureCtrl(nullptr);
}

// --- pop-up menu and combo box ---

TEST_F(InstallerToolkitTest, AnOpenedMenuWidensToItsWidestItemBeforeItDraws) {
  VFoundation::VOwned<VCtrl::CtrlPopUpMenu> menu(new VCtrl::CtrlPopUpMenu());
  menu->Create(VCtrl::CtrlPopUpMenu::kMenuId, SRect(0, 0, 30, 20), nullptr, nullptr);
  const char* wide = "A much wider item than the menu";
  menu->AddItem("a", 0, nullptr, kBlack);
  menu->AddItem(wide, 1, nullptr, kBlack);
  menu->ShowAt(SPoint(10, 10), 0, &m_root, nullptr, -1);
  // ShowAt only marks the menu as needing a fit. The first Draw, which has a context to measure
  // text with, sets the width and clears the mark without painting; the items appear from the
  // second Draw on.
  EXPECT_TRUE(menu->IsFitPending());
  auto canvas = platform::gui::Canvas::CreateImage(600, 400, false);
  canvas->FillRect(0, 0, 600, 400, {255, 255, 255, 255});
  VCtrl::InstallerGraphicsContext context;
  context.SetDC(0, canvas.get());
  menu->Draw(&context);
  // The fitting draw draws nothing.
  EXPECT_EQ(canvas->PixelAt(12, 12) & 0xffffff, 0xffffffu);
  const int32_t fitted = menu->GetWidth();
  EXPECT_GE(fitted, TextWidth(wide));
  EXPECT_FALSE(menu->IsFitPending());
  menu->Draw(&context);
  // Fitting happens once per opening. If each draw fitted anew and added to the result, the menu
  // would creep wider with every repaint.
  EXPECT_EQ(menu->GetWidth(), fitted);
  context.ReleaseDC();
  // Opened again with only narrow items, it keeps its width.
  menu->Close(false);
  menu->RemoveAllItems();
  menu->AddItem("b", 0, nullptr, kBlack);
  menu->ShowAt(SPoint(10, 10), 0, &m_root, nullptr, -1);
  VCtrl::InstallerGraphicsContext again;
  again.SetDC(0, canvas.get());
  menu->Draw(&again);
  again.ReleaseDC();
  // Fitting only ever widens: "b" needs far less room, yet the width from the earlier opening
  // stays.
  EXPECT_EQ(menu->GetWidth(), fitted);
  menu->Close(false);
}

TEST_F(InstallerToolkitTest, TheChosenItemsBoxFollowsTheOwnersSize) {
  VFoundation::VOwned<VCtrl::CtrlPopUpMenu> menu(new VCtrl::CtrlPopUpMenu());
  menu->Create(VCtrl::CtrlPopUpMenu::kMenuId, SRect(0, 0, 60, 20), nullptr, nullptr);
  const int32_t row = menu->GetRowHeight();
  ASSERT_GT(row, 4);
  const struct {
    const char* what;
    int32_t ownerHeight;
    SRect face;
  } cases[] = {
      {"a tall owner", row + 10, SRect(2, 2, 96, row)},
      {"an owner less than a row and 4 high", row + 3, SRect(2, 1, 96, row)},
      {"an owner lower than a row", row - 3, SRect(2, 0, 96, row - 3)},
  };
  // The face is 2 pixels in from each side, so an owner 100 wide gives 96. Its top is half the
  // height left over beside a row, but at most 2: 10 left over gives 2, and 3 gives 1. An owner
  // lower than a row gives top 0 and its own height.
  for (const auto& c : cases) {
    VFoundation::VOwned<VCtrl::Ctrl> owner(new VCtrl::Ctrl());
    owner->SetRect(0, 0, 100, c.ownerHeight);
    EXPECT_EQ(menu->InstallerFace(owner.get()), c.face) << c.what;
  }
  // Without an owner the menu's own width is used: 60 - 4 = 56.
  EXPECT_EQ(menu->InstallerFace(nullptr), SRect(2, 2, 56, row));
}

TEST_F(InstallerToolkitTest, TheComboBoxDrawsATranslucentDropDownArrow) {
  auto* combo = new VCtrl::CtrlComboBox();
  combo->Create(1, SRect(0, 0, 100, 20), &m_root, nullptr);
  combo->Release();
  auto canvas = platform::gui::Canvas::CreateImage(100, 20, false);
  canvas->FillRect(0, 0, 100, 20, {255, 255, 255, 255});
  VCtrl::InstallerGraphicsContext context;
  context.SetDC(0, canvas.get());
  combo->Draw(&context);
  context.ReleaseDC();
  // The box (81, 1, 18, 18) is grey at alpha 60 over what the box drew (white inside it).
  const uint32_t box = canvas->PixelAt(82, 16) & 0xff;
  // Even black at alpha 60 over white goes no darker than 195, so a value above 180 shows that the
  // box is translucent and was painted once; a second layer of black would bring it to about 149.
  EXPECT_LT(box, 255u);
  EXPECT_GT(box, 180u);
  // The triangle's middle (90, 8) is darker still.
  EXPECT_LT(canvas->PixelAt(90, 8) & 0xff, box);
}

// --- skin files ---

// Records the image folder while it loads.
class FolderProbe : public VCtrl::CtrlPanel {
 public:
  bool LoadSkinSubtree(VFoundation::VXMLFile* file, bool keepName, bool keepRect,
                       bool asChildren) override {
    // Read before the base class does its work, so this is the folder in force while the skin's
    // controls are made.
    m_folder = VFoundation::VImage::GetResourcePath().CString();
    return VCtrl::CtrlPanel::LoadSkinSubtree(file, keepName, keepRect, asChildren);
  }
  std::string m_folder;
};

TEST_F(InstallerToolkitTest, ASkinSavedToAFileLoadsBack) {
  VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
  panel->SetRect(0, 0, 200, 100);
  auto* label = new VCtrl::CtrlLabel();
  label->Create(7, SRect(10, 20, 80, 15), panel.get(), nullptr);
  label->SetName("caption");
  label->Release();
  const VString path(TempPath("round.skin").c_str());
  ASSERT_TRUE(panel->SaveSkinToFile(path));
  VFoundation::VOwned<VCtrl::CtrlPanel> loaded(new VCtrl::CtrlPanel());
  // Loading can rewrite the path it is given into the native form, so it gets a copy and the
  // original stays as it was for the clean-up.
  VString readPath(path);
  ASSERT_TRUE(loaded->LoadSkinFromFile(readPath, false, false, true));
  VCtrl::Ctrl* child = loaded->FindChildByName("caption", true);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->IsKindOfClass(VCtrl::CtrlLabel::GetClass()));
  EXPECT_EQ(child->GetRect(), SRect(10, 20, 80, 15));
  std::remove(path.CString());
}

TEST_F(InstallerToolkitTest, ImagesResolveAgainstTheSkinsFolderOnlyWhileItLoads) {
  const std::string folder = ::testing::TempDir() + "installer_skin_folder";
  std::string command = "mkdir -p '" + folder + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
  ASSERT_TRUE(panel->SaveSkinToFile(VString((folder + "/look.skin").c_str())));
  // The image folder is a static setting. A recognisable value here lets the last check tell that
  // the load put the previous folder back, not merely that it stopped using the skin's.
  VFoundation::VImage::SetResourcePath("/elsewhere/resources");
  VFoundation::VOwned<FolderProbe> probe(new FolderProbe());
  // Written with the other separator, the path comes back in the native form.
  std::string written = folder + "\\look.skin";
  VString path(written.c_str());
  ASSERT_TRUE(probe->LoadSkinFromFile(path, false, false, true));
  // During the load the folder is the skin file's own, without a separator at the end.
  EXPECT_EQ(probe->m_folder, folder);
  EXPECT_STREQ(path.CString(), (folder + "/look.skin").c_str());
  EXPECT_STREQ(VFoundation::VImage::GetResourcePath().CString(), "/elsewhere/resources");
  VFoundation::VImage::SetResourcePath("");
  command = "rm -rf '" + folder + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(InstallerToolkitTest, SkinsMakeProgressBarsByName) {
  const std::string path = TempPath("bar.skin");
  {
    std::ofstream out(path);
    // The element's tag selects the class of the control to make, and its attributes supply the
    // name, the rectangle and the id. The rectangle is written as x, y, width and height, in the
    // same order as SRect.
    out << "<root><VProgressBar name=\"progress\" rect=\"[x:10 y:300 w:450 h:20]\" id=\"4\"/>"
           "</root>";
  }
  VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
  VString readPath(path.c_str());
  ASSERT_TRUE(panel->LoadSkinFromFile(readPath, false, false, true));
  VCtrl::Ctrl* bar = panel->FindChildByName("progress", true);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsKindOfClass(VCtrl::VProgressBar::GetClass()));
  EXPECT_EQ(bar->GetRect(), SRect(10, 300, 450, 20));
  std::remove(path.c_str());
}

TEST_F(InstallerToolkitTest, AnUnopenableSkinPathIsLoggedAndFails) {
  VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
  // The folders in this path do not exist, which makes saving fail as well as loading. In an
  // existing folder, a save would simply create the file.
  const std::string path = TempPath("no/such/folder/skin.xml");
  VString missing(path.c_str());
  const std::string line = "Error opening \"" + path + "\" for skin serialization";
  {
    VFoundation::VLogCapture log;
    EXPECT_FALSE(panel->LoadSkinFromFile(missing, false, false, true));
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
  }
  {
    // A fresh capture for the save, so that the line logged by the load above can't satisfy this
    // check.
    VFoundation::VLogCapture log;
    EXPECT_FALSE(panel->SaveSkinToFile(missing));
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
  }
  EXPECT_EQ(panel->GetChildCount(), 0);
}

// --- windows ---

TEST_F(InstallerToolkitTest, WindowAttributesStartAsANormalWindow) {
  VCtrl::CWindowAttributes attributes;
  EXPECT_STREQ(attributes.m_title.CString(), "");
  EXPECT_EQ(attributes.m_scale, 1.0);
  EXPECT_EQ(attributes.m_width, 0);
  EXPECT_EQ(attributes.m_height, 0);
  EXPECT_EQ(attributes.m_style, 0xcf0008u);
  EXPECT_EQ(attributes.m_exStyle, 16u);
  EXPECT_EQ(attributes.m_icon.Get(), nullptr);
}

class ShownRecorder : public VCtrl::VWindowDelegate {
 public:
  void OnWindowShown(VCtrl::VWindow*) override { m_calls.push_back("shown"); }
  void OnWindowHidden(VCtrl::VWindow*) override { m_calls.push_back("hidden"); }
  std::vector<std::string> m_calls;
};

TEST_F(InstallerToolkitTest, HidingAShownWindowTellsTheDelegateOnce) {
  // The factory is a lambda without captures, so it can't reach an ordinary local. A static one
  // needs no capture, which lets the factory hand the port out to the test.
  static toolkittest::RecordingPort* port = nullptr;
  VCtrl::VWindow::SetPortFactory(
      [](const VCtrl::CWindowAttributes&, const char*,
         platform::gui::WindowOwner*) -> std::unique_ptr<platform::gui::WindowPort> {
        auto made = std::make_unique<toolkittest::RecordingPort>();
        // Only a borrowed pointer: the port itself goes to the window with the return value, so it
        // may be read only while the window still has it.
        port = made.get();
        return made;
      });
  VFoundation::VOwned<VCtrl::VWindow> window(new VCtrl::VWindow());
  EXPECT_FALSE(window->Hide());  // not created yet
  ShownRecorder delegate;
  window->SetDelegate(&delegate);
  ASSERT_TRUE(window->Open(VCtrl::CWindowAttributes("Setup", 0, SRect(0, 0, 200, 100)), true));
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(window->IsShown());
  EXPECT_TRUE(window->Hide());
  EXPECT_FALSE(window->IsShown());
  EXPECT_FALSE(port->m_shown);
  EXPECT_FALSE(window->Hide());
  // The second Hide returned false and must not have reached the delegate, so one "hidden" is
  // logged for the two calls.
  EXPECT_EQ(std::count(delegate.m_calls.begin(), delegate.m_calls.end(), "hidden"), 1);
  // The installer's roots paint with the installer's context.
  ASSERT_NE(window->GetRoot(), nullptr);
  EXPECT_TRUE(window->GetRoot()->GetGraphicsContext()->IsKindOfClass(
      VCtrl::InstallerGraphicsContext::GetClass()));
  // The delegate was declared after the window and is therefore destroyed before it. Detaching it
  // here keeps the window from calling an object that is gone.
  window->SetDelegate(nullptr);
  window->Close();
  // The factory is static too; left in place, it would give recording ports to windows opened by
  // later tests.
  VCtrl::VWindow::SetPortFactory(nullptr);
}

// --- drags ---

// A drop target that refuses whatever its parent says.
class Refuser : public toolkittest::ProbeCtrl {
 public:
  using ProbeCtrl::ProbeCtrl;
  bool AcceptsDrag(VCtrl::ICtrlDragSource*, VFoundation::VObject*) override { return false; }
};

class InstallerDragTest : public InstallerToolkitTest {
 protected:
  void SetUp() override {
    // The root is created once the toolkit is up and released before it goes down. m_port is a
    // member, so it outlasts the root that is attached to it.
    InstallerToolkitTest::SetUp();
    m_window = new VCtrl::CtrlRoot();
    m_window->AttachWindow(&m_port, 300, 100);
  }
  void TearDown() override {
    m_window->Release();
    InstallerToolkitTest::TearDown();
  }
  static platform::gui::Event Pointer(platform::gui::Event::Kind kind, int32_t x, int32_t y) {
    platform::gui::Event event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.button = 1;
    return event;
  }
  toolkittest::RecordingPort m_port;
  VCtrl::CtrlRoot* m_window = nullptr;
  std::vector<std::string> m_log;
};

TEST_F(InstallerDragTest, AnAcceptingParentOfARefusingChildBecomesTheDropTarget) {
  auto* source = new toolkittest::ProbeCtrl("source", &m_log, false);
  source->Create(0, SRect(0, 0, 50, 50), m_window, nullptr);
  source->Release();
  auto* parent = new toolkittest::ProbeCtrl("parent", &m_log, true);
  parent->Create(0, SRect(100, 0, 150, 100), m_window, nullptr);
  parent->Release();
  auto* child = new Refuser("child", &m_log, true);
  child->Create(0, SRect(10, 10, 50, 50), parent, nullptr);
  child->Release();
  auto* object = new VFoundation::VObject();
  ASSERT_TRUE(source->StartDrag(source, object));
  // Event positions are the window's: (120, 20) is (20, 20) inside the parent at (100, 0) and (10,
  // 10) inside the child, so the pointer is over both.
  m_window->HandleEvent(Pointer(platform::gui::Event::kMouseMove, 120, 20));
  // The search for a target starts at the control under the pointer and goes up to its parent when
  // it is refused. The child hears nothing of this, as the log holds the parent's entry alone.
  EXPECT_EQ(m_window->GetHoverCtrl(), parent);
  EXPECT_EQ(m_log, std::vector<std::string>{"parent:enter"});
  // Emptied so that the calls caused by the release start at index 0.
  m_log.clear();
  m_window->HandleEvent(Pointer(platform::gui::Event::kButtonUp, 120, 20));
  // The drop goes to the control under the pointer; the source hears it was taken.
  ASSERT_GE(m_log.size(), 2u);
  EXPECT_EQ(m_log[0], "child:drop");
  EXPECT_EQ(m_log[1], "source:done");
  EXPECT_FALSE(m_window->IsDragging());
  object->Release();
}

TEST_F(InstallerDragTest, WithNoTakerTheDragEndsDeclined) {
  // The toolkit's own controls accept nothing: a label over a panel.
  auto* panel = new VCtrl::CtrlPanel();
  panel->Create(0, SRect(100, 0, 150, 100), m_window, nullptr);
  panel->Release();
  auto* label = new VCtrl::CtrlLabel();
  label->Create(0, SRect(10, 10, 50, 50), panel, nullptr);
  label->Release();
  auto* source = new toolkittest::ProbeCtrl("source", &m_log, false);
  source->Create(0, SRect(0, 0, 50, 50), m_window, nullptr);
  source->Release();
  auto* object = new VFoundation::VObject();
  ASSERT_TRUE(source->StartDrag(source, object));
  m_window->HandleEvent(Pointer(platform::gui::Event::kMouseMove, 120, 20));
  EXPECT_EQ(m_window->GetHoverCtrl(), nullptr);
  m_window->HandleEvent(Pointer(platform::gui::Event::kButtonUp, 120, 20));
  // No control was entered and none received a drop, so the source's cancel is the only entry.
  // Compare the "source:done" that follows an accepted drop.
  EXPECT_EQ(m_log, std::vector<std::string>{"source:cancelled"});
  EXPECT_FALSE(m_window->IsDragging());
  object->Release();
}

}  // namespace

namespace {

TEST_F(InstallerDragTest, AListInDragSourceModeDragsTheRowUnderAPress) {
  auto* list = new VCtrl::CtrlListBox();
  list->Create(1, SRect(0, 0, 150, 100), m_window, nullptr);
  list->Release();
  // In this mode the result of OnMouseDown tells the outcome: false when the press started a drag,
  // true when it did not. The four presses below check it for an empty list, below the rows, on a
  // row and at the top edge.
  list->SetDragSourceMode(true);
  // An empty list ignores presses.
  EXPECT_TRUE(list->OnMouseDown(SPoint(10, 5), 0));
  EXPECT_FALSE(m_window->IsDragging());
  // Row n starts 2 + n * kRowHeight pixels down. The presses below therefore land one pixel past
  // the last row, then one pixel inside row 1, and finally at y 1, in the margin above row 0.
  for (const char* row : {"zero", "one", "two"}) list->AddItem(row);
  list->SetSelectedIndex(-1, false);
  // Below the last row: handled, nothing selected or dragged.
  EXPECT_TRUE(list->OnMouseDown(SPoint(10, 2 + 3 * VCtrl::CtrlListBox::kRowHeight + 1), 0));
  EXPECT_EQ(list->GetSelectedIndex(), -1);
  EXPECT_FALSE(m_window->IsDragging());
  // On row 1: selected, and a drag of its text starts.
  EXPECT_FALSE(list->OnMouseDown(SPoint(10, 2 + VCtrl::CtrlListBox::kRowHeight + 1), 0));
  EXPECT_EQ(list->GetSelectedIndex(), 1);
  EXPECT_TRUE(m_window->IsDragging());
  // Nothing in the installer takes it: released, the drag ends declined.
  m_window->HandleEvent(Pointer(platform::gui::Event::kButtonUp, 200, 50));
  EXPECT_FALSE(m_window->IsDragging());
  // At the top edge row 0 is dragged without being selected.
  EXPECT_FALSE(list->OnMouseDown(SPoint(10, 1), 0));
  EXPECT_EQ(list->GetSelectedIndex(), 1);
  EXPECT_TRUE(m_window->IsDragging());
  // Ends the second drag, so that the root is not torn down in the middle of one.
  m_window->HandleEvent(Pointer(platform::gui::Event::kButtonUp, 200, 50));
}

}  // namespace

namespace {

// Supplies 40 equal rows, far more than the table on the page can show at once, so the picture
// includes a scroll bar in use. Edits are ignored.
class PageCells : public VCtrl::ICtrlTableViewDataSource {
 public:
  int32_t GetRowCount(VCtrl::CtrlTableView*) override { return 40; }
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*,
                                     int32_t) override {
    return &m_cell;
  }
  void SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*, int32_t,
                    const VString&) override {}
  VString m_cell{"Brushes kit"};
};

// A page as the installer shows it, drawn off screen and kept as a picture (installer_page.png
// in the test's temporary folder) for a person to look at.
TEST_F(InstallerToolkitTest, APageOfListTableComboAndBarsDraws) {
  auto* page = new VCtrl::CtrlPanel();
  page->Create(0, SRect(0, 0, 470, 360), &m_root, nullptr);
  page->Release();
  PageCells cells;
  auto* table = new VCtrl::CtrlTableView(new VCtrl::CtrlTableViewStyle());
  table->GetStyle()->Release();
  table->SetDataSource(&cells);
  auto* column = new VCtrl::CtrlTableColumn();
  column->SetRect(0, 0, 200, 10);
  table->AddColumn(column);
  column->Release();
  table->Create(1, SRect(10, 10, 220, 250), page, nullptr);
  table->Release();
  auto* list = new VCtrl::CtrlListBox();
  list->Create(2, SRect(240, 10, 220, 220), page, nullptr);
  list->Release();
  list->AddWrappedText(
      "By installing you agree to these terms.\n\nThe sounds may be used in your own music "
      "without a fee; they may not be sold or given away as sounds.");
  auto* combo = new VCtrl::CtrlComboBox();
  combo->Create(3, SRect(240, 240, 220, 20), page, nullptr);
  combo->Release();
  auto* bar = new VCtrl::VProgressBar();
  bar->Create(4, SRect(10, 300, 450, 22), page, nullptr);
  bar->Release();
  bar->SetColour(VColour(40, 90, 200, 255));
  bar->SetValue(62.4f);
  auto canvas = platform::gui::Canvas::CreateImage(470, 360, false);
  canvas->FillRect(0, 0, 470, 360, {230, 230, 230, 255});
  VCtrl::InstallerGraphicsContext context;
  context.SetDC(0, canvas.get());
  // The page is drawn directly and not by a root painting its window, so the area to paint is
  // stated by hand as the whole 470 x 360 page.
  context.SetUpdateRect(SRect(0, 0, 470, 360));
  context.SetLocalDirtyRect(SRect(0, 0, 470, 360));
  page->Draw(&context);
  context.ReleaseDC();
  // The result of the write is not checked: a picture that can't be saved doesn't fail the test.
  // The checks below read the canvas itself.
  canvas->WritePng((::testing::TempDir() + "installer_page.png").c_str());
  // The newlines alone split the text into three pieces, the middle one empty, so more than three
  // rows show that the long sentence was wrapped.
  EXPECT_GT(list->GetItemCount(), 3);
  // The bar reaches 62% of its inner width (446 x 0.624 = 278 pixels from x 12).
  EXPECT_NE(canvas->PixelAt(10 + 2 + 270, 300 + 11) & 0xffffff, 0xffffffu);
  // The fill ends near x 12 + 278 = 290. The pixel at 282 lies before that and the one at 312
  // after it, where the bar shows its own white and not the page's grey of 230.
  EXPECT_EQ(canvas->PixelAt(10 + 2 + 300, 300 + 11) & 0xffffff, 0xffffffu);
  // The list's rows carry ink.
  int32_t ink = 0;
  // The list starts at y 10 and its rows 2 pixels lower, so y 17 runs through the text of the
  // first row. Only pixels darker than half count as ink.
  for (int32_t x = 244; x < 440; ++x) ink += (canvas->PixelAt(x, 17) & 0xff) < 128;
  EXPECT_GT(ink, 10);
}

}  // namespace
