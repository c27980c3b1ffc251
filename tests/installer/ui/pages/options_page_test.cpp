// The install options page: the optional sections' table, the {Exclusive} rule, the
// description of a clicked name, the components size and the flags the install job reads,
// driven off-screen with clicks.
#include "installer/ui/pages/options_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/job/install_job.h"
#include "installer/script/parser.h"
#include "installer/ui/pages/page_factory.h"
#include "installer/ui/toolkit/library.h"

namespace {

namespace fs = std::filesystem;
using VFoundation::SRect;
using VFoundation::VString;

constexpr int64_t kMB = 1024 * 1024;

struct Section {
  std::string name;
  int64_t bytes;
  bool optional;
  std::string description;
};

class OptionsPageTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    VCtrl::InitializeInstallerToolkit();
  }
  void TearDown() override {
    m_page = VFoundation::VOwned<CInstallSectionPanel>();
    m_root.reset();
    VCtrl::UninitializeInstallerToolkit();
    ControlTest::TearDown();
  }

  // Parses a script of the sections (each creates a folder of its name when it runs) and the
  // {Exclusive} lines.
  void Parse(const std::vector<Section>& sections, const std::vector<std::string>& exclusive = {}) {
    std::string script =
        "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
        "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\nInstallSectionView,Choose for "
        "$APPLICATION_NAME$\n";
    // {MainInstall} runs to the end of the script: the {Exclusive} lines come before it.
    if (!exclusive.empty()) {
      script += "{Exclusive}\n";
      for (const std::string& line : exclusive) script += line + "\n";
    }
    script += "{MainInstall}\n";
    for (const Section& s : sections) {
      script += "{Section}," + std::to_string(s.bytes) + "," + s.name + "," + s.description + "," +
                (s.optional ? "Optional" : "Required") + "\n";
      script += "CreateDirectory," + (m_box.Root() / "ran" / s.name).string() + "\n";
    }
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    m_parser = std::make_unique<CInstallScriptParser>();
    ASSERT_TRUE(m_parser->ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
    // The check box images the build draws beside the installer program.
    m_parser->FindVariable("CWD_FOLDER")->SetValue(VELMORIN_INSTALLER_PROGRAM_DIR);
  }

  // The page of the script's record, placed in an off-screen window.
  CInstallSectionPanel& Page() {
    m_page = VFoundation::VOwned<CInstallSectionPanel>(
        new CInstallSectionPanel(m_parser->GetPages().At(0)->GetParameter(), m_parser.get()));
    m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
    m_page->Create(100,
                   SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                         IInstallerUIPanel::kHeight),
                   m_root.get(), nullptr);
    m_root->Paint(true);
    return *m_page;
  }

  // A click on a row's check box or name, as the user makes it.
  void Click(int32_t row, bool checkBox) {
    const int32_t x = IInstallerUIPanel::kX + 10 + (checkBox ? 20 : 120);
    const int32_t y = IInstallerUIPanel::kY + 43 + row * m_page->GetTable()->GetRowHeight() + 4;
    m_root->MouseDown(x, y);
    m_root->MouseUp(x, y);
    m_root->Paint();
  }

  std::string Selected() const {
    std::string flags;
    VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = m_parser->GetSections();
    for (int32_t i = 0; i < sections.Count(); ++i) {
      if (sections.At(i)->IsSelected()) flags += sections.At(i)->GetName().CString();
    }
    return flags;
  }
  // The dark pixels of a row's check box as drawn: only a ticked box has
  // ink that dark (its frame is lighter).
  int32_t CheckBoxInk(int32_t row) {
    m_root->Paint(true);
    const int32_t height = m_page->GetTable()->GetRowHeight();
    // The box is drawn 2 pixels in from the cell's left edge (the row's fill around it); the
    // first row's top line is the table's frame.
    return toolkittest::CountDarkPixels(
        m_root->Canvas(),
        VFoundation::SRect(IInstallerUIPanel::kX + 12,
                           IInstallerUIPanel::kY + 43 + row * height + 1, 15, height - 1));
  }
  std::string SizeText() const { return m_page->GetSizeLabel()->GetText().CString(); }
  std::vector<std::string> Description() const {
    std::vector<std::string> rows;
    const VCtrl::CtrlListBox* list = m_page->GetDescriptionList();
    for (int32_t i = 0; i < list->GetItemCount(); ++i) rows.emplace_back(list->GetItemText(i));
    return rows;
  }

  testsupport::Sandbox m_box;
  std::unique_ptr<CInstallScriptParser> m_parser;
  std::unique_ptr<toolkittest::TestRoot> m_root;
  VFoundation::VOwned<CInstallSectionPanel> m_page;
};

TEST_F(OptionsPageTest, TheComponentsSizeCountsWhatWillBeInstalled) {
  struct Case {
    std::vector<Section> sections;
    int32_t rows;
    const char* label;
  };
  const Case cases[] = {
      // No optional sections: an empty table, every section counted.
      {{{"Core", 300 * kMB, false, "Main"}, {"Help", 200 * kMB, false, "Docs"}},
       0,
       "Components Size: 500MB"},
      {{{"A", 600 * kMB, true, "a"}, {"B", 500 * kMB, true, "b"}}, 2, "Components Size: 1.07GB"},
      {{{"Core", 400 * kMB, false, "c"}, {"A", 600 * kMB, true, "a"}},
       1,
       "Components Size: 1000MB"},
      {{{"A", 1, true, "a"}}, 1, "Components Size: 1MB"},
      {{{"A", 0, true, "a"}}, 1, "Components Size: 0MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Parse(c.sections);
    CInstallSectionPanel& page = Page();
    EXPECT_EQ(page.GetRowCount(page.GetTable()), c.rows);
    EXPECT_EQ(SizeText(), c.label);
  }
  // Unchecking an optional section takes it out of the size; a required one always counts.
  Parse({{"Core", 400 * kMB, false, "c"}, {"A", 600 * kMB, true, "a"}});
  Page();
  Click(0, true);
  EXPECT_EQ(Selected(), "Core");
  EXPECT_EQ(SizeText(), "Components Size: 400MB");
}

// A script without optional sections gives an empty table: white, with no selection bar on
// its first row. With rows, the first is highlighted.
TEST_F(OptionsPageTest, AnEmptyTableShowsNoSelectionBar) {
  Parse({{"Core", 1, false, "The program"}});
  Page();
  const SRect firstRow(IInstallerUIPanel::kX + 10 + 60, 43 + 2, 200, 10);
  EXPECT_EQ(toolkittest::CountDarkPixels(m_root->Canvas(), firstRow, 740), 0);
  Parse({{"Core", 1, false, "The program"}, {"Docs", 1, true, "The manual"}});
  Page();
  EXPECT_GT(toolkittest::CountDarkPixels(m_root->Canvas(), firstRow, 740), 100);
}

TEST_F(OptionsPageTest, TheLayoutAndTheOptions) {
  Parse({{"Core", 1, false, "c"}, {"Extras", 1, true, "e"}, {"Loops", 1, true, "l"}});
  CInstallSectionPanel& page = Page();
  EXPECT_STREQ(page.GetTitle().CString(), "Install Options");
  EXPECT_STREQ(page.GetHeadingLabel()->GetText().CString(), "Choose for Velmorin");
  EXPECT_FALSE(page.GetHeadingLabel()->IsEnabled());
  EXPECT_FALSE(page.GetSizeLabel()->IsEnabled());
  EXPECT_EQ(page.GetTable()->GetRect(), SRect(10, 43, 280, 280));
  EXPECT_EQ(page.GetDescriptionList()->GetRect(), SRect(300, 43, 150, 280));
  EXPECT_EQ(page.GetSizeLabel()->GetRect(), SRect(320, 330, 130, 18));
  EXPECT_EQ(page.GetDescriptionList()->GetSelectedIndex(), -1);
  EXPECT_GE(Description().size(), 2u);  // the prompt, wrapped to the list
  EXPECT_EQ(Description()[0].rfind("Click on a", 0), 0u);
  ASSERT_EQ(page.GetTable()->GetColumnCount(), 2);
  VCtrl::CtrlTableColumn* checkBoxes = page.GetTable()->GetColumn(0);
  VCtrl::CtrlTableColumn* names = page.GetTable()->GetColumn(1);
  EXPECT_STREQ(checkBoxes->GetTitleText(), "CheckBox");
  EXPECT_EQ(checkBoxes->GetWidth(), 50);
  EXPECT_STREQ(names->GetTitleText(), "SectionName");
  // Only the check boxes of existing rows are edited; cells outside the rows are null.
  EXPECT_TRUE(page.CanEditCell(page.GetTable(), checkBoxes, 1));
  EXPECT_FALSE(page.CanEditCell(page.GetTable(), checkBoxes, 2));
  EXPECT_FALSE(page.CanEditCell(page.GetTable(), names, 0));
  EXPECT_EQ(page.GetCellValue(page.GetTable(), names, 2), nullptr);
  EXPECT_EQ(page.GetCellValue(page.GetTable(), names, -1), nullptr);
  // Both boxes start ticked; a click clears one.
  EXPECT_GT(CheckBoxInk(0), 10);
  EXPECT_GT(CheckBoxInk(1), 10);
  Click(1, true);
  EXPECT_GT(CheckBoxInk(0), 10);
  EXPECT_EQ(CheckBoxInk(1), 0);
  EXPECT_NE(page.GetCellValue(page.GetTable(), checkBoxes, 0), nullptr);
  EXPECT_NE(page.GetCellValue(page.GetTable(), checkBoxes, 0),
            page.GetCellValue(page.GetTable(), checkBoxes, 1));
  const VFoundation::VObject* name = page.GetCellValue(page.GetTable(), names, 1);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(static_cast<const VString*>(name)->CString(), "Loops");
  // The default heading without options; no parser stops construction.
  CInstallSectionPanel plain(VString(" "), m_parser.get());
  EXPECT_STREQ(plain.GetHeadingLabel()->GetText().CString(), CInstallSectionPanel::kDefaultHeading);
  try {
    CInstallSectionPanel failing(VString("Heading"), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const VFoundation::VException& error) {
    EXPECT_STREQ(error.GetDescriptionText().CString(),
                 "Script parser is NULL inside Install Section Panel");
  }
  // The script's record makes the page, listed by its title.
  const InstallerPageList list = BuildInstallerPages(*m_parser, nullptr);
  ASSERT_EQ(list.pages.size(), 1u);
  EXPECT_STREQ(list.pages[0]->GetObjectClass()->GetName(), "CInstallSectionPanel");
  EXPECT_STREQ(list.pages[0]->GetTitle().CString(), "Install Options");
  ASSERT_EQ(RegisterInstallerUIClasses(), 0);
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CInstallSectionPanel");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->GetParent(), IInstallerUIPanel::GetClass());
  EXPECT_THROW(cls->CreateInstance(), VFoundation::VException);
}

// A and B exclude each other; C is no exclusive section and is never touched by the rule.
TEST_F(OptionsPageTest, ExclusiveSectionsKeepAtMostOneSelected) {
  struct Step {
    int32_t row;  // -1: construction
    const char* selected;
  };
  struct Case {
    std::vector<std::string> exclusive;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {{"A", "B"}, {{-1, "AC"}, {1, "BC"}, {1, "C"}, {0, "AC"}, {2, "A"}, {1, "B"}}},
      {{"B", "A"}, {{-1, "BC"}, {0, "AC"}}},
      // A first line that names no section clears every exclusive section at the start.
      {{"Nothing", "A", "B"}, {{-1, "C"}, {0, "AC"}}},
      {{}, {{-1, "ABC"}, {0, "BC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusive.empty() ? "no lines" : c.exclusive[0]);
    Parse({{"A", kMB, true, "a"}, {"B", kMB, true, "b"}, {"C", kMB, true, "c"}}, c.exclusive);
    CInstallSectionPanel& page = Page();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.row);
      if (step.row >= 0) Click(step.row, true);
      EXPECT_EQ(Selected(), step.selected);
      const std::string size =
          "Components Size: " + std::to_string(std::string(step.selected).size()) + "MB";
      EXPECT_EQ(SizeText(), size);
    }
    EXPECT_EQ(page.IsExclusive(VString("A")), !c.exclusive.empty());
    EXPECT_FALSE(page.IsExclusive(VString("a")));
  }
}

TEST_F(OptionsPageTest, ClickingANameShowsItsDescriptionAndChangesNoFlag) {
  // (A description holds no comma: the section line is split at commas.)
  const std::string longText =
      "Loops in four tempos for every style the instrument knows with their MIDI files and a "
      "short guide to using them in a song";
  Parse({{"Extras", kMB, true, "Extra sounds"}, {"Loops", kMB, true, longText}});
  Page();
  Click(1, false);
  EXPECT_EQ(Selected(), "ExtrasLoops");
  const std::vector<std::string> rows = Description();
  ASSERT_GT(rows.size(), 2u);  // wrapped to the list's width
  std::string joined;
  for (const std::string& row : rows) joined += row;
  EXPECT_EQ(joined, longText + " ");  // each wrapped word is followed by one blank
  EXPECT_EQ(m_page->GetDescriptionList()->GetSelectedIndex(), -1);
  Click(0, false);
  EXPECT_EQ(Description(), std::vector<std::string>{"Extra sounds"});
  EXPECT_EQ(Selected(), "ExtrasLoops");
}

// The flags the page sets are what the install job reads: an unchecked section does not run.
TEST_F(OptionsPageTest, TheFlagsReachTheJob) {
  Parse({{"Core", kMB, false, "c"}, {"Extras", kMB, true, "e"}, {"Loops", kMB, true, "l"}});
  Page();
  Click(1, true);  // Loops off
  EXPECT_EQ(Selected(), "CoreExtras");
  VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(nullptr, m_parser.get(), nullptr));
  EXPECT_TRUE(job->Run());
  EXPECT_TRUE(fs::is_directory(m_box.Root() / "ran" / "Core"));
  EXPECT_TRUE(fs::is_directory(m_box.Root() / "ran" / "Extras"));
  EXPECT_FALSE(fs::exists(m_box.Root() / "ran" / "Loops"));
}

}  // namespace
