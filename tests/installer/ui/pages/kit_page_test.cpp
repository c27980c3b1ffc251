// The kit-piece page over generated kit content and small trees of known sizes, with a fake
// source of the install drive's free space: the table, the size label against the free space,
// the install size box, pieces already installed, the piece's description and photo, clicks
// on the selection cells and the install of the chosen pieces only.
#include "installer/ui/pages/kit_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "foundation/io/file_manager.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/job/install_job.h"
#include "installer/script/parser.h"
#include "installer/ui/pages/page_factory.h"
#include "installer/ui/toolkit/library.h"
#include "platform/interaction.h"
#include "tools/kitgen/kitgen.h"

namespace {

namespace fs = std::filesystem;
using platform::RecordingInteraction;
using VFoundation::SRect;
using VFoundation::VColour;
using VFoundation::VString;

constexpr uint64_t kMB = 1024 * 1024;

class KitPageTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    VCtrl::InitializeInstallerToolkit();
    m_content = (m_box.Root() / "Content").string();
    m_target = (m_box.Root() / "Wexel").string();
  }
  void TearDown() override {
    m_page = VFoundation::VOwned<CWexelKitPieceViewPanel>();
    m_root.reset();
    VCtrl::UninitializeInstallerToolkit();
    ControlTest::TearDown();
  }

  // Parses a script whose kit page has the factor and install sizes, over m_content, and whose
  // one section decodes the chosen pieces into m_target.
  void Parse(const std::string& factor, const std::string& sizes) {
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + (m_box.Root() / "Install").string() +
        "\nCONTENT," + m_content +
        "\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\nAPPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n"
        "{Pages}\nWexelKitPieceView,INSTALL_DIR, " +
        factor + ", $CONTENT$, Choose the pieces, " + sizes +
        "\n{MainInstall}\n{Section},1,Samples,Kit pieces,Required\nPlovenCopyDirectory," +
        m_content + "," + m_target + "\n";
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    m_parser = std::make_unique<CInstallScriptParser>();
    ASSERT_TRUE(m_parser->ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
    // The check box images the build draws beside the installer program.
    m_parser->FindVariable("CWD_FOLDER")->SetValue(VELMORIN_INSTALLER_PROGRAM_DIR);
  }

  // The page of the script's record in an off-screen window, its free space from the fake.
  CWexelKitPieceViewPanel& Page() {
    m_page = VFoundation::VOwned<CWexelKitPieceViewPanel>(
        new CWexelKitPieceViewPanel(m_parser->GetPages().At(0)->GetParameter(), m_parser.get()));
    m_page->GetModel().SetDiskInfoSource([this](const char* path) -> VFoundation::VDiskInfo* {
      m_measured.emplace_back(path);
      if (!m_haveDisk) return nullptr;
      auto* disk = new VFoundation::VDiskInfo();
      disk->m_freeBytesAvailable = m_freeBytes;
      return disk;
    });
    m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
    m_page->Create(100,
                   SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                         IInstallerUIPanel::kHeight),
                   m_root.get(), nullptr);
    return *m_page;
  }

  // Piece folders ("Category/Piece") each holding `files` streams of `bytes` bytes.
  void MakeTree(const std::vector<std::string>& pieces, int files, size_t bytes) {
    for (const std::string& piece : pieces) {
      testsupport::WriteFile(fs::path(m_content) / piece / "Info.txt", piece + "\n");
      for (int i = 0; i < files; ++i) {
        testsupport::WriteFile(
            fs::path(m_content) / piece / ("hit" + std::to_string(i) + ".ploven"),
            std::string(bytes, 'x'));
      }
    }
  }

  // A click on a row's selection cell or name, as the user makes it.
  void Click(int32_t row, bool selection) {
    const int32_t x = IInstallerUIPanel::kX + 10 + (selection ? 10 : 150);
    const int32_t y = IInstallerUIPanel::kY + 25 + row * m_page->GetTable()->GetRowHeight() + 4;
    m_root->MouseDown(x, y);
    m_root->MouseUp(x, y);
    m_root->Paint();
  }

  // The dark pixels of a row's selection cell as drawn: only a ticked box has
  // ink that dark (its frame is lighter).
  int32_t SelectionInk(int32_t row) {
    m_root->Paint(true);
    const int32_t height = m_page->GetTable()->GetRowHeight();
    // The box is drawn 2 pixels in from the cell's left edge (the row's fill around it); the
    // first row's top line is the table's frame.
    return toolkittest::CountDarkPixels(
        m_root->Canvas(),
        VFoundation::SRect(IInstallerUIPanel::kX + 12,
                           IInstallerUIPanel::kY + 25 + row * height + 1, 15, height - 1));
  }
  std::string Label() const { return m_page->GetSizeLabel()->GetText().CString(); }
  // "black" or "red" (or the components of another colour).
  std::string LabelColour() const {
    const VColour& colour = m_page->GetSizeLabelStyle()->m_text;
    const int32_t rgba[] = {colour.GetRed(), colour.GetGreen(), colour.GetBlue(),
                            colour.GetAlpha()};
    if (rgba[0] == 0 && rgba[1] == 0 && rgba[2] == 0 && rgba[3] == 255) return "black";
    if (rgba[0] == 255 && rgba[1] == 0 && rgba[2] == 0 && rgba[3] == 255) return "red";
    return std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) +
           "," + std::to_string(rgba[3]);
  }
  std::string Cell(int32_t row, const char* columnName) {
    VCtrl::CtrlTableView* table = m_page->GetTable();
    for (int32_t i = 0; i < table->GetColumnCount(); ++i) {
      VCtrl::CtrlTableColumn* column = table->GetColumn(i);
      if (std::string(column->GetTitleText()) != columnName) continue;
      const VFoundation::VObject* value = m_page->GetCellValue(table, column, row);
      return value != nullptr ? static_cast<const VString*>(value)->CString() : "(null)";
    }
    return "(no column)";
  }
  std::vector<bool> Selection() const {
    std::vector<bool> selected;
    for (const auto& piece : m_page->GetModel().GetKitPieces()) selected.push_back(piece.selected);
    return selected;
  }
  std::vector<std::string> Info() const {
    std::vector<std::string> rows;
    const VCtrl::CtrlListBox* list = m_page->GetInfoList();
    for (int32_t i = 0; i < list->GetItemCount(); ++i) rows.emplace_back(list->GetItemText(i));
    return rows;
  }

  testsupport::Sandbox m_box;
  std::string m_content;
  std::string m_target;
  std::unique_ptr<CInstallScriptParser> m_parser;
  std::unique_ptr<toolkittest::TestRoot> m_root;
  VFoundation::VOwned<CWexelKitPieceViewPanel> m_page;
  bool m_haveDisk = true;
  uint64_t m_freeBytes = 0;
  std::vector<std::string> m_measured;
  RecordingInteraction m_recorder;
  platform::ScopedInteraction m_scoped{&m_recorder};
};

// One piece of one 1024-byte stream: the factor makes its installed size.
TEST_F(KitPageTest, TheSizeLabelAgainstTheFreeSpace) {
  MakeTree({"Drums/Kick"}, 1, 1024);
  const std::string alert = CWexelKitPieceViewPanel::kNoSpaceAlert;
  struct Case {
    const char* factor;  // 1024 x factor bytes: factor / 1024 megabytes
    bool disk;
    uint64_t freeBytes;
    const char* label;
    bool red;
    bool leaves;
  };
  const Case cases[] = {
      // Equal required and free space does not fit.
      {"1024000", true, 1000 * kMB, "1000MB / 0.98GB", true, false},
      {"1024000", true, 1001 * kMB, "1000MB / 0.98GB", false, true},
      {"1024000", true, 2048 * kMB, "1000MB / 2.00GB", false, true},
      {"1025024", true, 2048 * kMB, "0.98GB / 2.00GB", false, true},
      {"1025024", true, 1001 * kMB, "0.98GB / 0.98GB", true, false},
      // Without disk information the page can always be left; the colour stays.
      {"1025024", false, 0, "0.98GB / ?GB", false, true},
      {"1024000", false, 0, "1000MB / ?GB", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.factor) + " " + c.label);
    Parse(c.factor, "[{10:All:Every hit}]");
    m_haveDisk = c.disk;
    m_freeBytes = c.freeBytes;
    m_recorder.Clear();
    CWexelKitPieceViewPanel& page = Page();
    EXPECT_EQ(Label(), "?GB / ?GB");
    EXPECT_TRUE(page.PageWillAppear());
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(LabelColour(), c.red ? "red" : "black");
    EXPECT_EQ(page.CanLeavePage(), c.leaves);
    const std::vector<std::string> shown =
        c.leaves ? std::vector<std::string>{} : std::vector<std::string>{alert};
    std::vector<std::string> texts;
    for (const auto& call : m_recorder.Calls()) texts.push_back(call.text);
    EXPECT_EQ(texts, shown);
  }
  // The install drive is measured at the install path variable's value.
  ASSERT_FALSE(m_measured.empty());
  EXPECT_EQ(m_measured.back(), (m_box.Root() / "Install").string());
}

// A kit page whose options give no install sizes: the size box's face and the size
// description stay empty (no placeholder text).
TEST_F(KitPageTest, WithoutInstallSizesTheBoxAndItsDescriptionAreEmpty) {
  MakeTree({"Drums/Kick"}, 1, 1000);
  Parse("102400", "");
  CWexelKitPieceViewPanel& page = Page();
  ASSERT_TRUE(page.GetModel().GetInstallSizes().empty());
  m_root->Paint(true);
  const int32_t x = IInstallerUIPanel::kX;
  EXPECT_EQ(toolkittest::CountDarkPixels(m_root->Canvas(), SRect(x + 12, 329 + 3, 70, 12)), 0);
  EXPECT_EQ(toolkittest::CountDarkPixels(m_root->Canvas(), SRect(x + 120, 329, 190, 18)), 0);
  // The size label beside them has its text.
  EXPECT_GT(toolkittest::CountDarkPixels(m_root->Canvas(), SRect(x + 320, 329, 130, 18)), 10);
}

// The widest size text, "122.21GB", stands whole in its column: its ink ends before the
// column's edge.
TEST_F(KitPageTest, TheSizeColumnHoldsTheWidestSize) {
  MakeTree({"Drums/Kick"}, 1, 1024);
  Parse("128146432", "[{10:All:Every hit}]");  // 125143 MB
  CWexelKitPieceViewPanel& page = Page();
  page.PageWillAppear();
  ASSERT_EQ(Cell(0, "KitPieceSize"), "122.21GB");
  m_root->Paint(true);
  const int32_t left = IInstallerUIPanel::kX + 10 + CWexelKitPieceViewPanel::kSelectionColumnWidth;
  const int32_t row = page.GetTable()->GetRowHeight();
  const int32_t width = CWexelKitPieceViewPanel::kSizeColumnWidth;
  EXPECT_GT(toolkittest::CountDarkPixels(m_root->Canvas(), SRect(left, 25 + 1, width, row - 1)),
            20);
  EXPECT_EQ(
      toolkittest::CountDarkPixels(m_root->Canvas(), SRect(left + width - 4, 25 + 2, 3, row - 3)),
      0);
}

TEST_F(KitPageTest, TheInstallSizeBoxRecomputesEveryPiece) {
  // Ten streams of 1024 bytes a piece, 100 MB each once installed.
  MakeTree({"Drums/Kick", "Drums/Snare", "Toms/High"}, 10, 1024);
  Parse("102400", "[{3:Small:Three hits a folder}, {10 : Full : Every hit}, {7:Broken}]");
  m_freeBytes = 10240 * kMB;
  CWexelKitPieceViewPanel& page = Page();
  VCtrl::CtrlComboBox* box = page.GetInstallSizeBox();
  ASSERT_EQ(box->GetItemCount(), 2);
  EXPECT_EQ(box->GetSelectedIndex(), 0);
  EXPECT_STREQ(page.GetSizeDescriptionLabel()->GetText().CString(), "Three hits a folder");
  page.PageWillAppear();
  struct Step {
    int32_t index;
    const char* description;
    const char* pieceSize;
    const char* label;
    int32_t limit;
  };
  const Step steps[] = {
      {1, "Every hit", "1000MB", "2.93GB / 10.00GB", 10},
      {0, "Three hits a folder", "300MB", "900MB / 10.00GB", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    box->SetSelectedIndex(step.index);
    page.OnCtrlEvent(VCtrl::CtrlEvent::GetSharedEvent(box, VCtrl::CtrlEvent::kValueChanged, 0));
    EXPECT_STREQ(page.GetSizeDescriptionLabel()->GetText().CString(), step.description);
    for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, "KitPieceSize"), step.pieceSize);
    EXPECT_EQ(Label(), step.label);
    EXPECT_EQ(page.GetMaxFilesPerFolder(), step.limit);
  }
}

// A piece already in the installed product's data folder starts unselected; clicking a
// selection cell twice brings back the selection and the label.
TEST_F(KitPageTest, SelectionCellsAndPiecesAlreadyInstalled) {
  MakeTree({"Drums/Kick", "Drums/Snare", "Toms/High"}, 1, 1024);
  fs::create_directories(m_box.Root() / "Installed" / "Data" / "Drums" / "Snare");
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Tevrand\\Wexel"));
  ASSERT_TRUE(registry->SetString("DataPath", (m_box.Root() / "Installed").c_str()));
  Parse("102400", "[{10:All:Every hit}]");  // 100 MB a piece
  m_freeBytes = 1024 * kMB;
  CWexelKitPieceViewPanel& page = Page();
  page.PageWillAppear();
  EXPECT_EQ(Selection(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Label(), "200MB / 1.00GB");
  EXPECT_EQ(Cell(0, "KitPieceName"), "Drums Kick");
  EXPECT_EQ(Cell(1, "KitPieceName"), "Drums Snare");
  EXPECT_EQ(Cell(2, "KitPieceName"), "Toms High");
  EXPECT_EQ(Cell(3, "KitPieceName"), "(null)");
  struct Step {
    int32_t row;
    std::vector<bool> selection;
    const char* label;
  };
  const Step steps[] = {
      {2, {true, false, false}, "100MB / 1.00GB"},
      {2, {true, false, true}, "200MB / 1.00GB"},
      {1, {true, true, true}, "300MB / 1.00GB"},
      {0, {false, true, true}, "200MB / 1.00GB"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.row);
    Click(step.row, true);
    EXPECT_EQ(Selection(), step.selection);
    EXPECT_EQ(Label(), step.label);
    EXPECT_EQ(page.IsKitPieceSelected(VString((m_content + "/Toms/High").c_str())),
              step.selection[2]);
  }
  // The cells show the ticked and the unticked box.
  EXPECT_EQ(SelectionInk(0), 0);
  EXPECT_GT(SelectionInk(1), 10);
  EXPECT_GT(SelectionInk(2), 10);
  // Only the selection cells are edited; a name click only selects the row.
  VCtrl::CtrlTableView* table = page.GetTable();
  EXPECT_TRUE(page.CanEditCell(table, table->GetColumn(0), 2));
  EXPECT_FALSE(page.CanEditCell(table, table->GetColumn(0), 3));
  EXPECT_FALSE(page.CanEditCell(table, table->GetColumn(2), 0));
  Click(2, false);
  EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Info(), std::vector<std::string>{"Toms/High"});
}

// The generated kit: the table, the first piece's description and photo, a missing
// "Info.txt" or "Photo.tga" keeping what was shown, the layout and the options.
TEST_F(KitPageTest, DescriptionsAndPhotosOfTheGeneratedKit) {
  ASSERT_TRUE(kitgen::WriteKitContent(m_content, kitgen::SmallShape()));
  const std::string second = m_content + "/Category0/Piece1";
  fs::remove(second + "/Info.txt");
  fs::remove(second + "/Photo.tga");
  Parse("1.5", "[{100:All:Every hit}]");
  m_freeBytes = 1024 * kMB;
  CWexelKitPieceViewPanel& page = Page();
  EXPECT_STREQ(page.GetTitle().CString(), "Wexel Kit Pieces");
  EXPECT_STREQ(page.GetHeadingLabel()->GetText().CString(), "Choose the pieces");
  EXPECT_EQ(page.GetTable()->GetRect(), SRect(10, 25, 300, 294));
  EXPECT_EQ(page.GetPhotoView()->GetRect(), SRect(320, 25, 130, 108));
  EXPECT_EQ(page.GetInfoList()->GetRect(), SRect(320, 144, 130, 175));
  EXPECT_EQ(page.GetSizeLabel()->GetRect(), SRect(320, 329, 130, 18));
  EXPECT_FALSE(page.GetSizeLabel()->IsEnabled());
  EXPECT_EQ(Info().front().rfind("Click on a", 0), 0u);  // the prompt, wrapped
  EXPECT_EQ(page.GetPhotoView()->GetImage(), nullptr);
  ASSERT_EQ(page.GetRowCount(page.GetTable()), 4);
  EXPECT_EQ(Cell(3, "KitPieceName"), "Category1 Piece1");
  EXPECT_EQ(page.GetInstallPathCount(), 8);  // two velocity folders a piece

  page.PageWillAppear();
  EXPECT_EQ(Info(), std::vector<std::string>{"Category0 Piece0"});
  const VFoundation::VImage* firstPhoto = page.GetPhotoView()->GetImage();
  ASSERT_NE(firstPhoto, nullptr);
  Click(1, false);  // no Info.txt, no Photo.tga
  EXPECT_EQ(Info(), std::vector<std::string>{"Category0 Piece0"});
  EXPECT_EQ(page.GetPhotoView()->GetImage(), firstPhoto);
  Click(2, false);
  EXPECT_EQ(Info(), std::vector<std::string>{"Category1 Piece0"});
  EXPECT_NE(page.GetPhotoView()->GetImage(), firstPhoto);
  EXPECT_NE(page.GetPhotoView()->GetImage(), nullptr);
  for (int32_t row = 0; row < 4; ++row) {
    EXPECT_NE(Cell(row, "KitPieceSize").find("MB"), std::string::npos) << row;
  }
  // Drawn (kit_page.png in the test's temporary folder, for a person to look at), the
  // photo's pixels are on the page.
  m_root->Paint(true);
  m_root->Canvas().WritePng((::testing::TempDir() + "kit_page.png").c_str());
  int32_t inked = 0;
  for (int32_t x = 0; x < 32; ++x) {
    inked += (m_root->Canvas().PixelAt(IInstallerUIPanel::kX + 320 + x, 25 + 12) & 0xffffff) !=
             (m_root->Canvas().PixelAt(IInstallerUIPanel::kX + 320 + 100, 25 + 80) & 0xffffff);
  }
  EXPECT_GT(inked, 16);

  try {
    CWexelKitPieceViewPanel failing(VString("INSTALL_DIR"), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const VFoundation::VException& error) {
    EXPECT_STREQ(error.GetDescriptionText().CString(),
                 "Script parser is NULL inside Wexel Kit Piece Panel");
  }
  ASSERT_EQ(RegisterInstallerUIClasses(), 0);
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CWexelKitPieceViewPanel");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->GetParent(), IInstallerUIPanel::GetClass());
  EXPECT_THROW(cls->CreateInstance(), VFoundation::VException);
}

// The script's kit page is built with the others; a piece deselected on it is not installed,
// and a change made after the install started does not reach the install.
TEST_F(KitPageTest, TheInstallDecodesOnlyTheChosenPieces) {
  ASSERT_TRUE(kitgen::WriteKitContent(m_content, kitgen::SmallShape()));
  Parse("1", "[{100:All:Every hit}]");
  fs::create_directories(m_target);
  const InstallerPageList list = BuildInstallerPages(*m_parser, nullptr);
  ASSERT_EQ(list.pages.size(), 1u);
  EXPECT_STREQ(list.pages[0]->GetObjectClass()->GetName(), "CWexelKitPieceViewPanel");
  auto* page = static_cast<CWexelKitPieceViewPanel*>(list.pages[0].m_object);
  page->GetModel().SetDiskInfoSource(nullptr);
  page->SetCellValue(page->GetTable(), page->GetTable()->GetColumn(0), 1, VString());

  const std::unique_ptr<IPlovenInstallHost> snapshot = page->Snapshot();
  page->SetCellValue(page->GetTable(), page->GetTable()->GetColumn(0), 1, VString());
  page->SetCellValue(page->GetTable(), page->GetTable()->GetColumn(0), 2, VString());
  const VString deselected((m_content + "/Category0/Piece1").c_str());
  const VString third((m_content + "/Category1/Piece0").c_str());
  EXPECT_FALSE(snapshot->IsKitPieceSelected(deselected));
  EXPECT_TRUE(snapshot->IsKitPieceSelected(third));
  EXPECT_EQ(snapshot->GetInstallPathCount(), 6);
  page->SetCellValue(page->GetTable(), page->GetTable()->GetColumn(0), 1, VString());
  page->SetCellValue(page->GetTable(), page->GetTable()->GetColumn(0), 2, VString());

  VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(nullptr, m_parser.get(), nullptr));
  job->SetPlovenInstallHost(page);
  EXPECT_TRUE(job->Run());
  std::vector<std::string> pieces;
  for (const auto& category : fs::directory_iterator(m_target)) {
    if (!category.is_directory()) continue;
    for (const auto& piece : fs::directory_iterator(category.path())) {
      size_t waves = 0;
      for (const auto& file : fs::recursive_directory_iterator(piece.path())) {
        waves += file.path().extension() == ".wav";
      }
      EXPECT_EQ(waves, 6u) << piece.path();  // two velocities of three hits
      pieces.push_back(category.path().filename().string() + "/" +
                       piece.path().filename().string());
    }
  }
  std::sort(pieces.begin(), pieces.end());
  EXPECT_EQ(pieces,
            (std::vector<std::string>{"Category0/Piece0", "Category1/Piece0", "Category1/Piece1"}));
}

}  // namespace
