// The install location page: its options, the registry default, Browse and the folder checks
// on Next, driven off-screen with the recording interaction fake.
#include "installer/ui/pages/location_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "installer/script/parser.h"
#include "installer/script/variable.h"
#include "installer/ui/pages/page_factory.h"
#include "installer/ui/pages/stage_display.h"
#include "installer/ui/toolkit/library.h"
#include "platform/folders.h"
#include "platform/interaction.h"
#include "platform/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::Answer;
using platform::RecordingInteraction;
using VFoundation::SRect;
using VFoundation::VString;
using Kind = RecordingInteraction::Kind;

// Parse puts this same key into the script as APPLICATION_REGISTRY, so a value a test stores under
// it is the one the page looks up.
constexpr const char* kRegistryKey = "Software\\Tevrand\\Velmorin";

// The recording fake that also keeps the folder each chooser starts at, and does what the test
// asks while a question waits for its answer.
class FolderRecorder : public RecordingInteraction {
 public:
  // The hook runs before the base class records the question and takes the queued answer. It
  // therefore acts after the page has decided to ask, but before the page learns the reply.
  Answer AskOkCancel(const std::string& title, const std::string& text,
                     Answer defaultAnswer) override {
    if (m_whileAsked) m_whileAsked();
    return RecordingInteraction::AskOkCancel(title, text, defaultAnswer);
  }
  // With m_typed set and a createFolder callback in the request, this plays a user who types a new
  // folder. Otherwise the base class answers from its queue. The start folder is kept in both
  // cases.
  std::optional<std::string> ChooseFolder(const platform::FileRequest& request) override {
    m_startFolders.push_back(request.initialFolder);
    // The user types a folder that is not there and agrees to make it, as the chooser asks.
    if (!m_typed.empty() && request.createFolder) {
      // The callback returns the reason for a refusal, or an empty string once the folder is made.
      // The base call after it serves to record the chooser, and its result is dropped. A refusal
      // ends as a cancelled chooser, so the page gets no folder.
      m_creation = request.createFolder(m_typed);
      RecordingInteraction::ChooseFolder(request);
      if (m_creation.empty()) return m_typed;
      return std::nullopt;
    }
    return RecordingInteraction::ChooseFolder(request);
  }
  // One entry per chooser, added to the end. A test that compares the whole list has to empty it
  // itself between rounds, apart from the recorder's own calls.
  std::vector<std::string> m_startFolders;
  // Empty means the queued paths answer the chooser. Once set it stays in force for later choosers
  // until a test changes it.
  std::string m_typed;
  std::string m_creation;
  // Runs at each OK/Cancel question while set. A lambda that captures a test's locals by reference
  // must be taken out again before those locals end.
  std::function<void()> m_whileAsked;
};

// Fixture for the page's tests: SetUp parses a script, Page builds a page on that parser, and the
// tests read the outcome back through Label, Variable, Shown and the disk. No window is needed
// unless a test clicks or paints, because CanLeavePage can be called directly.
class LocationPageTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    m_programFiles = platform::FolderPath(platform::Folder::kProgramFiles);
    ASSERT_FALSE(m_programFiles.empty());
    Parse(true);
  }

  // Parses a script with the location variable INSTALL_DIR (and, when asked, the registry key).
  void Parse(bool withRegistry, const std::string& pages = "") {
    // The caller's page lines are joined straight to {MainInstall}, so the last of them must end
    // in a newline. INSTALL_DIR is written with its $PROGRAMFILES_FOLDER$ placeholder, which stays
    // in the variable's raw value until a page writes it.
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR,$PROGRAMFILES_FOLDER$/Velmorin\n"
        "{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n" +
        std::string(withRegistry ? "APPLICATION_REGISTRY," + std::string(kRegistryKey) + "\n"
                                 : "") +
        "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n" + pages +
        "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    // This destroys the previous parser with its variables. Pages get a raw pointer to the parser,
    // so build them after the Parse they belong to and do not use them past the next one.
    m_parser = std::make_unique<CInstallScriptParser>();
    ASSERT_TRUE(m_parser->ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
  }

  VFoundation::VOwned<CInstallLocationPanel> Page(const std::string& options) {
    return VFoundation::VOwned<CInstallLocationPanel>(
        new CInstallLocationPanel(VString(options.c_str()), m_parser.get()));
  }
  std::string Label(const CInstallLocationPanel& page) const {
    return page.GetFolderLabel()->GetText().CString();
  }
  // Gives the raw value, placeholders included. The variable must exist, which holds because Parse
  // defines INSTALL_DIR in each script.
  std::string Variable() const {
    return m_parser->FindVariable("INSTALL_DIR")->GetValue().CString();
  }
  // The texts the fake was shown, each with a letter for its kind.
  std::vector<std::string> Shown() const {
    // Kinds outside the three named ones come out as "other: ", so an unexpected sort of dialog
    // makes a comparison fail instead of passing unseen. Titles are not part of the result.
    std::vector<std::string> shown;
    for (const RecordingInteraction::Call& call : m_recorder.Calls()) {
      const char* kind = call.kind == Kind::kAlert      ? "alert: "
                         : call.kind == Kind::kOkCancel ? "ask: "
                         : call.kind == Kind::kFolder   ? "folder: "
                                                        : "other: ";
      shown.push_back(kind + call.text);
    }
    return shown;
  }

  // Declared first, so it is destroyed last, after the parser and the recorder.
  testsupport::Sandbox m_box;
  std::unique_ptr<CInstallScriptParser> m_parser;
  std::string m_programFiles;
  FolderRecorder m_recorder;
  // Must stay below m_recorder: it takes the recorder's address when it is built, and being
  // destroyed first it lets go before the recorder ends.
  platform::ScopedInteraction m_scoped{&m_recorder};
};

TEST_F(LocationPageTest, TheOptionsSetTitleHeadingAndFolder) {
  VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(kRegistryKey));
  // Stored before the pages are built, because they read the registry during construction.
  // MissingPath is deliberately never stored, and its case falls back to the variable's own value.
  ASSERT_TRUE(registry->SetString("StoredPath", "/srv/stored/Velmorin"));
  const std::string value = m_programFiles + "/Velmorin";
  struct Case {
    std::string options;
    std::string title;
    std::string heading;
    std::string folder;
  };
  const std::string heading = CInstallLocationPanel::kDefaultHeading;
  // The tokens are variable, title, heading, folder, one that has no effect, and the registry
  // flag. An empty title gives the default title, while an empty heading stays empty; the default
  // heading needs the token to be absent. "$..$" stands for the variable's own value, here
  // expanded to the program files folder plus "/Velmorin".
  const Case cases[] = {
      {"INSTALL_DIR", "Install location", heading, ""},
      {" INSTALL_DIR ,Where, For $APPLICATION_NAME$", "Where", "For Velmorin", ""},
      {"INSTALL_DIR,Where,Heading,$..$,skipped,false", "Where", "Heading", value},
      {"INSTALL_DIR,,,$PROGRAMFILES_FOLDER$/Fixed,,no", "Install location", "",
       m_programFiles + "/Fixed"},
      // The folder needs all six tokens.
      {"INSTALL_DIR,T,H,/srv/Fixed,skipped", "T", "H", ""},
      {"INSTALL_DIR,T,H,StoredPath,,TRUE", "T", "H", "/srv/stored/Velmorin"},
      {"INSTALL_DIR,T,H,StoredPath,,True", "T", "H", "/srv/stored/Velmorin"},
      {"INSTALL_DIR,T,H,MissingPath,,TRUE", "T", "H", value},
      // Only "true", "True" and "TRUE" read the registry.
      {"INSTALL_DIR,T,H,StoredPath,,yes", "T", "H", "StoredPath"},
      {"INSTALL_DIR,T,H,StoredPath,,tRUE", "T", "H", "StoredPath"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    VFoundation::VOwned<CInstallLocationPanel> page = Page(c.options);
    EXPECT_STREQ(page->GetTitle().CString(), c.title.c_str());
    EXPECT_STREQ(page->GetHeadingLabel()->GetText().CString(), c.heading.c_str());
    EXPECT_EQ(Label(*page), c.folder);
    // Compares pointers, not names: the page holds the parser's own variable, so what it writes on
    // Next is what the rest of the script sees.
    EXPECT_EQ(page->GetLocationVariable(), m_parser->FindVariable("INSTALL_DIR"));
  }
  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  // Rectangles are relative to the page. The folder label ends at 10 + 365 = 375, where the Browse
  // button starts, and the button ends at 450.
  EXPECT_EQ(page->GetHeadingLabel()->GetRect(), SRect(10, 15, 450, 25));
  EXPECT_FALSE(page->GetHeadingLabel()->IsEnabled());
  EXPECT_EQ(page->GetFolderLabel()->GetRect(), SRect(10, 78, 365, 25));
  EXPECT_EQ(page->GetBrowseButton()->GetRect(), SRect(375, 78, 75, 23));
  EXPECT_STREQ(page->GetBrowseButton()->GetText().CString(), "Browse...");
  EXPECT_TRUE(page->PageWillAppear());
  EXPECT_TRUE(Shown().empty());
}

TEST_F(LocationPageTest, UnusableOptionsStopConstruction) {
  struct Case {
    const char* options;
    bool parser;
    const char* message;
  };
  const char* const noVariable = CInstallLocationPanel::kNoVariable;
  // Names are matched with case, so "install_dir" finds nothing. A missing parser gives the same
  // message as an unknown name, even when the name itself is right.
  const Case cases[] = {
      {"", true, noVariable},
      {" ", true, noVariable},
      {"NO_SUCH_VARIABLE,Title", true, noVariable},
      {"install_dir", true, noVariable},
      {"INSTALL_DIR", false, noVariable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    try {
      VFoundation::VOwned<CInstallLocationPanel> page(
          new CInstallLocationPanel(VString(c.options), c.parser ? m_parser.get() : nullptr));
      ADD_FAILURE() << "no exception";
    } catch (const VFoundation::VException& error) {
      EXPECT_STREQ(error.GetDescriptionText().CString(), c.message);
      EXPECT_EQ(error.GetSource(), nullptr);  // never the page that is gone
    }
  }
  // The loop above compares with the constant itself, so a changed text would pass there. Spelling
  // it out here pins the wording.
  EXPECT_EQ(
      "Variable to write install location to is NULL! Cannot continue without a valid variable "
      "name",
      std::string(noVariable));
  // A registry folder needs the script's registry key.
  Parse(false);
  // Without the script's key the constructor throws. This differs from a key that lacks the value,
  // where the page falls back to the variable.
  try {
    Page("INSTALL_DIR,T,H,StoredPath,,TRUE");
    ADD_FAILURE() << "no exception";
  } catch (const VFoundation::VException& error) {
    EXPECT_STREQ(error.GetDescriptionText().CString(), "Failed to acquire APPLICATION_REGISTRY");
  }
  // The default factory has no parser.
  ASSERT_EQ(RegisterInstallerUIClasses(), 0);
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CInstallLocationPanel");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->GetParent(), IInstallerUIPanel::GetClass());
  EXPECT_THROW(cls->CreateInstance(), VFoundation::VException);
}

// Next with the folder in the label: the refusals, the create question and its answers.
TEST_F(LocationPageTest, NextChecksTheFolder) {
  const std::string root = m_box.Root().string();
  const std::string home = platform::FolderPath(platform::Folder::kProfile);
  ASSERT_FALSE(home.empty());
  fs::create_directories(root + "/existing");
  // A plain file in the middle of the path makes creation fail for root as well, which permission
  // bits would not.
  testsupport::WriteFile(root + "/blocker", "a file where a folder should be");
  const std::string rootAlert = std::string("alert: ") + CInstallLocationPanel::kRootAlert;
  const std::string question = std::string("ask: ") + CInstallLocationPanel::kCreateQuestion;
  const std::string failed = std::string("alert: ") + CInstallLocationPanel::kCreateFailed;
  struct Case {
    std::string folder;
    std::optional<Answer> answer;  // for the create question
    bool leaves;
    std::vector<std::string> shown;
    std::string written;  // the variable afterwards (empty: unchanged)
  };
  // The checks see the normalised path: "/usr/../" becomes "/" and home + "/Music/.." becomes
  // home, so both get the root alert. Trailing slashes are dropped and backslashes become slashes.
  // In "/./other/x/../Velmorin" the x cancels out without having to exist, leaving
  // "/other/Velmorin" below the sandbox root.
  const Case cases[] = {
      {"", std::nullopt, false, {rootAlert}, ""},
      {"/", std::nullopt, false, {rootAlert}, ""},
      {"/usr/../", std::nullopt, false, {rootAlert}, ""},
      {"/usr", std::nullopt, false, {rootAlert}, ""},
      {"/etc/", std::nullopt, false, {rootAlert}, ""},
      {home, std::nullopt, false, {rootAlert}, ""},
      {home + "/Music/..", std::nullopt, false, {rootAlert}, ""},
      {m_programFiles, std::nullopt, false, {rootAlert}, ""},
      {root + "/existing", std::nullopt, true, {}, root + "/existing"},
      {root + "/existing/", std::nullopt, true, {}, root + "/existing"},
      {root + "\\existing", std::nullopt, true, {}, root + "/existing"},
      {root + "/new/Velmorin", Answer::kOk, true, {question}, root + "/new/Velmorin"},
      {root + "/./other/x/../Velmorin", Answer::kOk, true, {question}, root + "/other/Velmorin"},
      {root + "/refused/Velmorin", Answer::kCancel, false, {question}, ""},
      {root + "/blocker/Velmorin", Answer::kOk, false, {question, failed}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    m_recorder.Clear();
    // The parser is shared by all cases, so the variable is reset here. Otherwise a value written
    // by an earlier case could hide a refusal that writes, or an acceptance that does not.
    m_parser->FindVariable("INSTALL_DIR")->SetValue("unchanged");
    VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
    page->GetFolderLabel()->SetText(c.folder.c_str());
    if (c.answer) m_recorder.QueueAnswer(*c.answer);
    EXPECT_EQ(page->CanLeavePage(), c.leaves);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(Variable(), c.written.empty() ? "unchanged" : c.written);
    if (c.leaves) {
      EXPECT_TRUE(fs::is_directory(c.written));
      EXPECT_EQ(Label(*page), c.written);  // the label shows what was written
    }
  }
  // Cancel must leave nothing behind, not even the parent of the refused folder.
  EXPECT_FALSE(fs::exists(root + "/refused"));
}

// The page's own options give the empty label and the root alert; Back and Next again write
// the variable again.
TEST_F(LocationPageTest, OnlyTheVariableNameGivesTheRootAlert) {
  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  EXPECT_EQ(Label(*page), "");
  EXPECT_FALSE(page->CanLeavePage());
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{std::string("alert: ") + CInstallLocationPanel::kRootAlert}));
  EXPECT_EQ(Variable(), "$PROGRAMFILES_FOLDER$/Velmorin");  // as {Variables} defined it

  // The sixth token is present this time, so the label is filled from the variable's expanded
  // value and Next has a folder to ask about.
  page = Page("INSTALL_DIR,T,H,$..$,,false");
  const std::string target = m_programFiles + "/Velmorin";
  EXPECT_EQ(Label(*page), target);
  m_recorder.Clear();
  m_recorder.QueueAnswer(Answer::kOk);
  ASSERT_TRUE(page->CanLeavePage());
  EXPECT_EQ(Variable(), target);
  EXPECT_TRUE(fs::is_directory(target));
  // A different value is put in between so that the second Next has to write again to pass, and
  // cannot succeed on what the first one left.
  m_parser->FindVariable("INSTALL_DIR")->SetValue("changed");
  EXPECT_TRUE(page->CanLeavePage());  // now there: no question
  EXPECT_EQ(Variable(), target);
  // The recorder was not cleared between the two calls, so one entry in total means the second
  // Next showed nothing.
  EXPECT_EQ(Shown().size(), 1u);
}

// Shown in the installer's window without a folder, the folder label draws nothing.
TEST_F(LocationPageTest, AFolderLabelWithoutAFolderDrawsNothing) {
  // The toolkit must be up before the page is built and painted. The inner block makes the page
  // and the window end before it is taken down again.
  VCtrl::InitializeInstallerToolkit();
  {
    VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR,Where,Choose");
    toolkittest::TestRoot root(600, 400);
    page->Create(100, SRect(130, 0, 470, 360), &root, nullptr);
    root.Paint(true);
    // The page sits at x 130 and y 0 in the window, so the label's own x of 10 becomes 140 on the
    // canvas.
    EXPECT_EQ(toolkittest::CountDarkPixels(root.Canvas(), SRect(130 + 10, 78, 365, 25)), 0);
    // The heading above it is drawn.
    EXPECT_GT(toolkittest::CountDarkPixels(root.Canvas(), SRect(130 + 10, 15, 450, 25)), 10);
    // Counting ink in the same rectangle once a folder is set proves that the zero above came from
    // the empty label and not from looking in the wrong place.
    page->GetFolderLabel()->SetText("/opt/Velmorin");
    root.Paint(true);
    EXPECT_GT(toolkittest::CountDarkPixels(root.Canvas(), SRect(130 + 10, 78, 365, 25)), 10);
  }
  VCtrl::UninitializeInstallerToolkit();
}

// A relative folder is taken from the working folder, never left relative.
TEST_F(LocationPageTest, ARelativeFolderIsMadeAbsolute) {
  // The working folder belongs to the whole process. It is put back before the first ASSERT, since
  // a failing ASSERT returns at once and would leave later tests in the sandbox folder.
  const fs::path previous = fs::current_path();
  fs::current_path(m_box.Root());
  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  page->GetFolderLabel()->SetText("Apps/Velmorin");
  m_recorder.QueueAnswer(Answer::kOk);
  const bool left = page->CanLeavePage();
  fs::current_path(previous);
  ASSERT_TRUE(left);
  const std::string expected = (m_box.Root() / "Apps/Velmorin").string();
  EXPECT_EQ(Variable(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  // An empty folder stays empty instead of turning into the working folder, which is what lets
  // Next answer it with the root alert. Going up from "/" stays at "/".
  EXPECT_EQ(CInstallLocationPanel::NormalFolder(""), "");
  EXPECT_EQ(CInstallLocationPanel::NormalFolder("/a/b/../c//"), "/a/c");
  EXPECT_EQ(CInstallLocationPanel::NormalFolder("/.."), "/");
}

// The new folders get what the umask gives; a tree that was there keeps its permissions.
TEST_F(LocationPageTest, CreatingTheFolderChangesNoPermissions) {
  // With mask 027 a new folder gets 0777 less 027, which is 0750. The old folder is set to 0700
  // and its file to 0400, so a stray change to either would show. The mask is process-wide and is
  // restored before the assertions that can return early.
  const mode_t previousMask = umask(027);
  const fs::path existing = m_box.Root() / "existing";
  fs::create_directories(existing / "inner");
  testsupport::WriteFile(existing / "inner" / "private.txt", "x");
  fs::permissions(existing / "inner" / "private.txt", fs::perms::owner_read);
  fs::permissions(existing, fs::perms::owner_all);

  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  page->GetFolderLabel()->SetText((existing / "new" / "Velmorin").c_str());
  m_recorder.QueueAnswer(Answer::kOk);
  const bool created = page->CanLeavePage();
  // The second Next takes the old tree itself as the target. The folder exists, so no answer is
  // queued for it.
  page->GetFolderLabel()->SetText(existing.c_str());
  const bool reused = page->CanLeavePage();
  umask(previousMask);
  ASSERT_TRUE(created);
  ASSERT_TRUE(reused);
  // 07777 drops the file type bits from st_mode and keeps the permission and special bits. The
  // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(existing / "new"), 0750u);
  EXPECT_EQ(mode(existing / "new" / "Velmorin"), 0750u);
  EXPECT_EQ(mode(existing), 0700u);
  EXPECT_EQ(mode(existing / "inner" / "private.txt"), 0400u);
}

// A parent the process may not write into (root writes into any folder it owns, but not into
// the kernel's process folder).
TEST_F(LocationPageTest, CreationRefusedByAReadOnlyParentKeepsThePage) {
  const bool privileged = geteuid() == 0;
  const fs::path parent = privileged ? fs::path("/proc") : m_box.Root() / "readonly";
  if (!privileged) {
    fs::create_directories(parent);
    // Read and execute without write: the path can still be walked, but no entry can be made in
    // it.
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  }
  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  page->GetFolderLabel()->SetText((parent / "velmorin-location-test" / "Velmorin").c_str());
  // OK is queued so that the page stays because creation failed, and not because the question was
  // cancelled.
  m_recorder.QueueAnswer(Answer::kOk);
  // /proc lies outside the sandbox, which the page refuses before it tries: without one.
  if (privileged) unsetenv("TEVRAND_ROOT");
  EXPECT_FALSE(page->CanLeavePage());
  // The environment and the folder's permissions are put back before the checks, so that a failure
  // cannot carry the altered state any further.
  if (privileged) setenv("TEVRAND_ROOT", m_box.Root().c_str(), 1);
  if (!privileged) fs::permissions(parent, fs::perms::owner_all);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         std::string("ask: ") + CInstallLocationPanel::kCreateQuestion,
                         std::string("alert: ") + CInstallLocationPanel::kCreateFailed}));
  EXPECT_EQ(Variable(), "$PROGRAMFILES_FOLDER$/Velmorin");
  EXPECT_FALSE(fs::exists(parent / "velmorin-location-test"));
}

// A folder of the chosen path swapped for a link out of the root (or, without a root, to
// another folder) while the page asks whether to make the folder: nothing is made there, and the
// page stays with the reason.
TEST_F(LocationPageTest, AFolderSwappedForALinkWhileThePageAsksGetsNothingMadeThroughIt) {
  const std::string root = m_box.Root().string();
  // A sibling of the sandbox root, not a part of it, so the test removes it itself at the end.
  const std::string outside = root + "_outside";
  const std::string question = std::string("ask: ") + CInstallLocationPanel::kCreateQuestion;
  const std::string failed = std::string("alert: ") + CInstallLocationPanel::kCreateFailed;
  for (const bool withRoot : {true, false}) {
    SCOPED_TRACE(withRoot ? "with a root" : "without a root");
    const testsupport::ScopedEnvironment system("TEVRAND_ROOT", withRoot ? root.c_str() : nullptr);
    // Both rounds need the same start. Removing Shared takes away the link and the set-aside
    // folder of the previous round; remove_all deletes a link without following it.
    fs::remove_all(root + "/Shared");
    fs::remove_all(outside);
    fs::create_directories(root + "/Shared/Sub");
    fs::create_directories(outside);
    m_recorder.Clear();
    // The page asks while Sub is a real folder. By the time OK returns, Sub is a link, so creating
    // Shared/Sub/New/Velmorin by its plain path would put New into the outside folder.
    m_recorder.m_whileAsked = [&] {
      fs::rename(root + "/Shared/Sub", root + "/Shared/Sub.aside");
      fs::create_directory_symlink(outside, root + "/Shared/Sub");
    };
    m_parser->FindVariable("INSTALL_DIR")->SetValue("unchanged");
    VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
    page->GetFolderLabel()->SetText((root + "/Shared/Sub/New/Velmorin").c_str());
    m_recorder.QueueAnswer(Answer::kOk);
    EXPECT_FALSE(page->CanLeavePage());
    // The lambda refers to this round's locals, so it is taken out as soon as the question has
    // been answered.
    m_recorder.m_whileAsked = nullptr;
    EXPECT_EQ(Shown(), (std::vector<std::string>{question, failed}));
    // Nothing may appear behind the link, nor in the original folder under its new name, and the
    // page must not record a folder it did not make.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(root + "/Shared/Sub.aside"));
    EXPECT_TRUE(page->GetMadeFolders().empty());
    EXPECT_EQ(Variable(), "unchanged");
  }
  fs::remove_all(outside);
}

// A folder made in the chooser goes through the page's own checks and is recorded with the
// folders the page made; one outside the sandbox is refused with the reason.
TEST_F(LocationPageTest, AFolderMadeInTheChooserIsCheckedAndRecorded) {
  VFoundation::VOwned<CInstallLocationPanel> page = Page("INSTALL_DIR");
  toolkittest::TestRoot root(600, 400);
  page->Create(1000, SRect(130, 0, 470, 360), &root, nullptr);
  const std::string made = (m_box.Root() / "Apps" / "Velmorin").string();
  m_recorder.m_typed = made;
  // The page's x 130, the button's 375 and 30 more give 535, inside the button's span of 505 to
  // 580. The y of 88 lies within 78 to 101.
  root.MouseDown(130 + 375 + 30, 78 + 10);
  root.MouseUp(130 + 375 + 30, 78 + 10);
  EXPECT_EQ(m_recorder.m_creation, "");
  EXPECT_EQ(Label(*page), made);
  EXPECT_TRUE(fs::is_directory(made));
  // Both missing levels are recorded, the parent before its child.
  EXPECT_EQ(page->GetMadeFolders(),
            (std::vector<std::string>{(m_box.Root() / "Apps").string(), made}));
  // Next then asks nothing: the folder is there.
  m_recorder.Clear();
  EXPECT_TRUE(page->CanLeavePage());
  EXPECT_TRUE(m_recorder.Calls().empty());

  m_recorder.m_typed = "/velmorin-outside-the-sandbox";
  root.MouseDown(130 + 375 + 30, 78 + 10);
  root.MouseUp(130 + 375 + 30, 78 + 10);
  // rfind with position 0 tests the start of the text. The reason after the colon is left open and
  // is printed if the check fails.
  EXPECT_EQ(m_recorder.m_creation.rfind("You cannot install to /velmorin-outside-the-sandbox: ", 0),
            0u)
      << m_recorder.m_creation;
  EXPECT_FALSE(fs::exists("/velmorin-outside-the-sandbox"));
  // The refused folder ends as a cancelled chooser, so the label keeps the folder made earlier.
  EXPECT_EQ(Label(*page), made);
}

// Browse through a click on the button: the chooser starts at the program files folder with
// the fixed title; only a chosen folder replaces the label.
TEST_F(LocationPageTest, BrowseChoosesTheFolder) {
  VFoundation::VOwned<CInstallLocationPanel> page =
      Page("INSTALL_DIR,Location,Another heading,/srv/first,,false");
  toolkittest::TestRoot root(600, 400);
  page->Create(1000,
               SRect(IInstallerUIPanel::kX, IInstallerUIPanel::kY, IInstallerUIPanel::kWidth,
                     IInstallerUIPanel::kHeight),
               &root, nullptr);
  root.Paint(true);
  auto click = [&root] {
    const int32_t x = IInstallerUIPanel::kX + 375 + 30;
    const int32_t y = IInstallerUIPanel::kY + 78 + 10;
    root.MouseDown(x, y);
    root.MouseUp(x, y);
  };
  struct Case {
    std::optional<std::string> chosen;
    const char* label;
  };
  // The cases run in order on one page, so each starts from the label the last one left. Cancel
  // and an empty path both keep it, which is why the final cancel still shows "/srv/second".
  const Case cases[] = {
      {std::nullopt, "/srv/first"},
      {std::string(""), "/srv/first"},
      {std::string("/srv/second"), "/srv/second"},
      {std::nullopt, "/srv/second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m_recorder.Clear();
    m_recorder.m_startFolders.clear();
    // m_typed is empty in this test, so the chooser returns this queued path.
    m_recorder.QueuePath(Kind::kFolder, c.chosen);
    click();
    ASSERT_EQ(m_recorder.Calls().size(), 1u);
    EXPECT_EQ(m_recorder.Calls()[0].kind, Kind::kFolder);
    EXPECT_EQ(m_recorder.Calls()[0].text, "Please choose the installation location");
    // The start folder is the program files folder each time, even when the label already shows
    // another one.
    EXPECT_EQ(m_recorder.m_startFolders, std::vector<std::string>{m_programFiles});
    EXPECT_EQ(Label(*page), c.label);
  }
  EXPECT_STREQ(page->GetHeadingLabel()->GetText().CString(), "Another heading");
}

// A script's location page is built with the other pages and listed by its title.
TEST_F(LocationPageTest, TheScriptsLocationPageIsBuilt) {
  // The first field names the view and the rest are the page's options. All six tokens are given,
  // so "$..$" fills the label. The empty third one leaves the heading blank.
  Parse(true,
        "InstallLocationView,INSTALL_DIR,Destination,,$..$,,false\nInstallProcessView,LogView\n"
        "CompletionView,\n");
  VFoundation::VOwned<CStageDisplayPanel> stages(new CStageDisplayPanel());
  const InstallerPageList list = BuildInstallerPages(*m_parser, stages.get());
  ASSERT_FALSE(list.pages.empty());
  EXPECT_STREQ(list.pages[0]->GetObjectClass()->GetName(), "CInstallLocationPanel");
  EXPECT_STREQ(stages->GetStage(0).CString(), "Destination");
  // The class name checked above is what the static_cast rests on. The pages still belong to the
  // list, so the pointer is good while the list lives.
  const auto* page = static_cast<CInstallLocationPanel*>(list.pages[0].m_object);
  EXPECT_EQ(Label(*page), m_programFiles + "/Velmorin");
}

}  // namespace
