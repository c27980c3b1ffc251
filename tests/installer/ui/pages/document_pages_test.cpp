// The document page and the licence agreement page: their options, and the licence page's
// agreement driven with clicks and the recording interaction fake.
#include "installer/ui/pages/document_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/script/parser.h"
#include "platform/interaction.h"

namespace {

using platform::RecordingInteraction;
using VFoundation::SRect;
using VFoundation::VString;

// Exercises two installer pages, the document page and the licence page, against files on disk in
// a private sandbox. SetUp writes a two-line text file and a small install script, then parses the
// script, so that options naming $DOCS$ resolve to the sandbox when a test constructs a page. The
// content tests inspect a page straight after construction. Tests that draw or click must call
// Show first, because it creates the root that Click and the canvas checks use. Alerts go to a
// recorder, which lets the refusal to leave the licence page be counted and read.
class DocumentPagesTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // Two lines with a closing newline: the tests expect two rows from this file, so the final
    // newline must not add a third.
    testsupport::WriteFile(m_box.Root() / "ReadMe.txt", "First line\nSecond line\n");
    const std::string script = "{TevrandInstallSystem}\n{Variables}\nDOCS," +
                               m_box.Root().string() +
                               "\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
                               "APPLICATION_LOGPATH,/tmp\n{Pages}\n{MainInstall}\n";
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    // A fatal assertion, as the $DOCS$ and $APPLICATION_NAME$ expansions in the tests depend on
    // this parse.
    ASSERT_TRUE(m_parser.ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
  }
  // The page stays owned by the calling test, whose local handle goes out of scope before the
  // fixture's m_root does.
  void Show(IInstallerUIPanel* page) {
    m_root = std::make_unique<toolkittest::TestRoot>(600, 400);
    page->Create(1000,
                 SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                       IInstallerUIPanel::kHeight),
                 m_root.get(), nullptr);
    m_root->Paint(true);
  }
  // x is relative to the page and gets kX added; y is passed on unchanged.
  void Click(int32_t pageX, int32_t pageY) {
    m_root->MouseDown(IInstallerUIPanel::kX + pageX, pageY);
    m_root->MouseUp(IInstallerUIPanel::kX + pageX, pageY);
  }

  testsupport::Sandbox m_box;
  CInstallScriptParser m_parser;
  std::unique_ptr<toolkittest::TestRoot> m_root;
  RecordingInteraction m_recorder;
  // Declared after m_recorder because it holds its address: members are destroyed in reverse
  // order, so the recorder outlives this scope.
  platform::ScopedInteraction m_scoped{&m_recorder};
};

TEST_F(DocumentPagesTest, TheDocumentPageReadsItsOptions) {
  struct Case {
    const char* options;
    const char* title;
    const char* heading;
    const char* second;
    const char* bottom;
    int32_t rows;
  };
  // Fields are split at commas into title, heading, second line, bottom line and text file, and a
  // sixth is ignored. Spaces around a field are dropped, and an empty field keeps its place, so in
  // the third case "Bottom" is still the fourth. Variables are expanded in the heading and the
  // path but not in the title, which keeps $APPLICATION_NAME$ as written.
  const Case cases[] = {
      {"Welcome to $APPLICATION_NAME$", "Welcome to $APPLICATION_NAME$", "", "", "", 0},
      {" Read me , For $APPLICATION_NAME$ ,Line two,Bottom,$DOCS$/ReadMe.txt,ignored", "Read me",
       "For Velmorin", "Line two", "Bottom", 2},
      {"Read me,Heading,,Bottom,$DOCS$/Missing.txt", "Read me", "Heading", "", "Bottom", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    VFoundation::VOwned<CDocumentViewPanel> page(
        new CDocumentViewPanel(VString(c.options), &m_parser));
    EXPECT_STREQ(page->GetTitle().CString(), c.title);
    EXPECT_STREQ(page->GetHeadingLabel()->GetText().CString(), c.heading);
    EXPECT_STREQ(page->GetSecondLabel()->GetText().CString(), c.second);
    EXPECT_STREQ(page->GetBottomLabel()->GetText().CString(), c.bottom);
    // Fatal, so that row 1 is not read from a list that is too short. A missing file gives zero
    // rows, not an exception.
    ASSERT_EQ(page->GetTextList()->GetItemCount(), c.rows);
    if (c.rows > 0) {
      EXPECT_STREQ(page->GetTextList()->GetItemText(1), "Second line");
    }
    EXPECT_FALSE(page->GetHeadingLabel()->IsEnabled());
    EXPECT_EQ(page->GetTextList()->GetRect(), SRect(10, 78, 450, 236));
    EXPECT_EQ(page->GetBottomLabel()->GetRect(), SRect(10, 324, 450, 25));
  }
}

// A document page whose text file is missing shows an empty list: white, with no selection
// bar on its first row.
TEST_F(DocumentPagesTest, AnEmptyTextListShowsNoSelectionBar) {
  // Four commas in a row leave the heading and both lines empty and put the path in the fifth
  // field.
  VFoundation::VOwned<CDocumentViewPanel> page(
      new CDocumentViewPanel(VString("Info,,,,$DOCS$/Missing.txt"), &m_parser));
  Show(page.get());
  // Lies inside the list at (10, 78): 4 in and 2 down, and 440 wide against the list's 450, so the
  // strip stays within the list's right edge.
  const SRect firstRow(IInstallerUIPanel::kX + 10 + 4, 78 + 2, 440, 12);
  EXPECT_EQ(toolkittest::CountDarkPixels(m_root->Canvas(), firstRow, 740), 0);
}

// A text file past the limit is not read (the window would stay undrawn while it loads): the
// list says why, at once. One at the limit is read.
TEST_F(DocumentPagesTest, ATooLargeTextFileIsNotRead) {
  // 99 characters plus the newline make 100 bytes a line. The loop stops at the first multiple of
  // 100 above the limit, so Big.txt exceeds it by at most 100 bytes, and Limit.txt is cut to
  // exactly the limit.
  const std::string line(99, 'x');
  std::string big;
  while (big.size() <= static_cast<size_t>(kMaxTextFileBytes)) big += line + "\n";
  testsupport::WriteFile(m_box.Root() / "Big.txt", big);
  testsupport::WriteFile(m_box.Root() / "Limit.txt",
                         big.substr(0, static_cast<size_t>(kMaxTextFileBytes)));
  // Started after both files are written, so that just the page's construction is timed.
  const auto start = std::chrono::steady_clock::now();
  VFoundation::VOwned<CDocumentViewPanel> page(
      new CDocumentViewPanel(VString("Info,,,,$DOCS$/Big.txt"), &m_parser));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  VCtrl::CtrlListBox* list = page->GetTextList();
  ASSERT_GE(list->GetItemCount(), 1);
  // The rows are joined before searching, so the test does not depend on which row holds the
  // wording or the file name.
  std::string shown;
  for (int32_t i = 0; i < list->GetItemCount(); ++i) shown += list->GetItemText(i);
  EXPECT_NE(shown.find("is too large to show here"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Big.txt"), std::string::npos) << shown;
  // The licence page applies the limit too: a handful of rows can hold a message, while the file
  // itself has thousands of lines.
  VFoundation::VOwned<CLicenceViewPanel> licence(
      new CLicenceViewPanel(VString("$DOCS$/Big.txt"), &m_parser));
  EXPECT_LT(licence->GetLicenceList()->GetItemCount(), 5);

  VFoundation::VOwned<CDocumentViewPanel> limit(
      new CDocumentViewPanel(VString("Info,,,,$DOCS$/Limit.txt"), &m_parser));
  // At 100 bytes a line, 10000 lines are about 1 MB, far more than a refusal message could fill.
  EXPECT_GT(limit->GetTextList()->GetItemCount(), 10000);
}

TEST_F(DocumentPagesTest, ADocumentPageNeedsATitle) {
  try {
    VFoundation::VOwned<CDocumentViewPanel> page(new CDocumentViewPanel(VString(""), &m_parser));
    // Reached when the constructor returns normally; without it the test would pass although
    // nothing was thrown.
    ADD_FAILURE() << "no exception";
  } catch (VFoundation::VException& exception) {
    EXPECT_STREQ(exception.GetDescriptionText().CString(),
                 "DocumentViewPanels must have at least a title in their options");
  }
}

// Next is refused with the alert until the box is ticked; a click on the sentence ticks it, a
// second one unticks it, and a click on the box itself ticks it too.
TEST_F(DocumentPagesTest, TheLicencePageWaitsForTheTick) {
  VFoundation::VOwned<CLicenceViewPanel> page(
      new CLicenceViewPanel(VString("$DOCS$/ReadMe.txt,ignored.txt"), &m_parser));
  EXPECT_EQ(page->GetLicenceList()->GetItemCount(), 2);
  EXPECT_STREQ(page->GetHeadingLabel()->GetText().CString(),
               "Please read and agree to the licence conditions below");
  EXPECT_STREQ(page->GetAgreeLabel()->GetText().CString(),
               "I agree with the terms and conditions detailed above");
  EXPECT_EQ(page->GetCheckBox()->GetRect(), SRect(20, 330, 15, 15));
  Show(page.get());

  // Asking has a side effect: a refusal raises the alert, which is why the recorder holds one call
  // afterwards.
  EXPECT_FALSE(page->CanLeavePage());
  // Fatal, because the next checks index the first call.
  ASSERT_EQ(m_recorder.Calls().size(), 1u);
  EXPECT_EQ(m_recorder.Calls()[0].kind, RecordingInteraction::Kind::kAlert);
  EXPECT_EQ(m_recorder.Calls()[0].text, CLicenceViewPanel::kNotAgreed);

  // x 200 is well to the right of the box, which covers 20 to 35, so this click lands on the
  // label.
  Click(200, 336);  // the sentence
  EXPECT_TRUE(page->IsAgreed());
  EXPECT_TRUE(page->CanLeavePage());
  Click(200, 336);
  EXPECT_FALSE(page->IsAgreed());
  // Inside the box at (20, 330), 15 by 15: 7 in from its left edge and 7 down.
  Click(27, 337);  // the box
  EXPECT_TRUE(page->IsAgreed());
  EXPECT_TRUE(page->CanLeavePage());
  // Still the single alert from the first attempt: leaving with the box ticked adds none.
  EXPECT_EQ(m_recorder.Calls().size(), 1u);
}

TEST_F(DocumentPagesTest, TheLicenceFileIsTheTextBeforeTheFirstComma) {
  struct Case {
    const char* options;
    int32_t rows;
  };
  // Unlike the document page's fields, this path keeps its leading space, so the third case names
  // a file that does not exist. Paths that cannot be found give an empty list and no exception.
  const Case cases[] = {
      {"$DOCS$/ReadMe.txt", 2},  {"$DOCS$/ReadMe.txt,more", 2},
      {" $DOCS$/ReadMe.txt", 0},  // not trimmed
      {"$DOCS$/Missing.txt", 0}, {" ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    VFoundation::VOwned<CLicenceViewPanel> page(
        new CLicenceViewPanel(VString(c.options), &m_parser));
    EXPECT_EQ(page->GetLicenceList()->GetItemCount(), c.rows);
  }
}

}  // namespace
