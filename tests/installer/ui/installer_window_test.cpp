// The installer window in recorded windows, driven with clicks and close requests: the
// button states page by page, the install on its worker thread, abort and quit, status
// messages from other threads, and the window's own showing after {PreRun}.
#include "installer/ui/installer_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfenv>
#include <chrono>
#include <filesystem>
#include <ios>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/framework/job_server.h"
#include "installer/job/uninstaller.h"
#include "installer/script/parser.h"
#include "installer/ui/installer_run.h"
#include "installer/ui/pages/install_process_page.h"
#include "installer/ui/pages/location_page.h"
#include "installer/ui/pages/passive_pages.h"
#include "installer/ui/pages/stage_display.h"
#include "installer/ui/splash_screen.h"
#include "installer/ui/toolkit/progress_bar.h"
#include "platform/gui/canvas.h"
#include "platform/gui/task_queue.h"
#include "platform/gui/timer_queue.h"
#include "platform/interaction.h"

namespace {

namespace fs = std::filesystem;
using platform::Answer;
using platform::RecordingInteraction;
using VFoundation::SRect;
using VFoundation::VString;

std::vector<toolkittest::RecordingPort*> g_ports;
// The icon the last window was opened with.
VFoundation::VObjectRef<VFoundation::VImage> g_icon;

std::unique_ptr<platform::gui::WindowPort> MakePort(const VCtrl::CWindowAttributes& attributes,
                                                    const char*, platform::gui::WindowOwner*) {
  g_icon = attributes.m_icon;
  auto port = std::make_unique<toolkittest::RecordingPort>();
  g_ports.push_back(port.get());
  return port;
}

// What the bottom row shows.
struct Buttons {
  bool back;
  bool next;
  std::string nextText;
  std::string cancelText;
  bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "{back " << b.back << ", next " << b.next << " \"" << b.nextText << "\", \""
             << b.cancelText << "\"}";
}

constexpr const char* kQuick =
    "{Section},1,Core,Main,Required\nCreateDirectory,$TEMP_FOLDER$/made\n";
// An install that runs until it is cancelled.
constexpr const char* kSlow =
    "{Section},1,Core,Main,Required\nExecuteApplicationSync,/bin/sleep,30\n";

// A control that records the floating-point state its press runs in, then changes the
// rounding and, when asked, throws.
class RoundingProbe : public VCtrl::Ctrl {
 public:
  bool OnMouseDown(const VCtrl::SPoint&, uint32_t) override {
    ++presses;
    pressState = ReadState();
    std::fesetround(FE_TOWARDZERO);
    if (raise) throw std::runtime_error("probe");
    return true;
  }
  static uint32_t ReadState() {
#if defined(__x86_64__)
    return __builtin_ia32_stmxcsr();
#else
    return 0;
#endif
  }
  bool raise = false;
  int32_t presses = 0;
  uint32_t pressState = 0;
};

class InstallerWindowTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_ports.clear();
    VCtrl::VWindow::SetPortFactory(&MakePort);
  }
  void TearDown() override {
    m_ui.reset();
    platform::gui::RunPostedTasks();
    VCtrl::VWindow::SetPortFactory(nullptr);
    ControlTest::TearDown();
  }

  void Parse(const std::string& pages, const std::string& sections = kQuick,
             const std::string& preRun = "", const std::string& variables = "") {
    const std::string script = "{TevrandInstallSystem}\n{Variables}\n" + variables +
                               "{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
                               "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs/deep\n{Pages}\n" +
                               pages + "{PreRun}\n" + preRun + "{MainInstall}\n" + sections;
    testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
    m_parser = std::make_unique<CInstallScriptParser>();
    ASSERT_TRUE(m_parser->ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
  }
  // The window, open and hidden, its timers on the fake clock.
  CInstallerUI* Open() {
    m_ui.reset(new CInstallerUI(m_parser.get()));
    EXPECT_TRUE(m_ui->OpenWindow());
    m_ui->GetRoot()->SetTimerQueue(&m_queue);
    return m_ui.get();
  }
  toolkittest::RecordingPort* Port() const { return g_ports.empty() ? nullptr : g_ports.back(); }

  // A left click at a window point.
  void ClickAt(int32_t x, int32_t y) {
    platform::gui::Event press;
    press.kind = platform::gui::Event::kButtonDown;
    press.button = 1;
    press.x = x;
    press.y = y;
    m_ui->HandleEvent(press);
    platform::gui::Event release = press;
    release.kind = platform::gui::Event::kButtonUp;
    m_ui->HandleEvent(release);
  }
  void Click(VCtrl::Ctrl* button) {
    const SRect r = button->GetRect();
    ClickAt(r.x + r.width / 2, r.y + r.height / 2);
  }
  bool CloseQuery() {
    platform::gui::Event close;
    close.kind = platform::gui::Event::kCloseQuery;
    m_ui->HandleEvent(close);
    return m_ui->IsOpen();
  }
  bool Placed(VCtrl::Ctrl* control) const {
    return control->GetParent() == static_cast<VCtrl::Ctrl*>(m_ui->GetRoot());
  }
  Buttons State() const {
    return {Placed(m_ui->GetBackButton()), Placed(m_ui->GetNextButton()),
            m_ui->GetNextButton()->GetText().CString(),
            m_ui->GetCancelButton()->GetText().CString()};
  }
  // Runs the posted tasks until the install has ended (at most 20 s).
  void WaitForInstallEnd() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_ui->IsInstallRunning() && std::chrono::steady_clock::now() < end) {
      platform::gui::RunPostedTasks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(m_ui->IsInstallRunning());
  }
  std::string ResultText() {
    auto* page = dynamic_cast<CCompletionViewPanel*>(m_ui->GetCurrentPage());
    return page != nullptr ? page->GetResultLabel()->GetText().CString() : "(no completion)";
  }
  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const RecordingInteraction::Call& call : m_recorder.Calls()) texts.push_back(call.text);
    return texts;
  }

  testsupport::Sandbox m_box;
  std::unique_ptr<CInstallScriptParser> m_parser;
  int64_t m_now = 0;
  platform::gui::TimerQueue m_queue{[this] { return m_now; }};
  VFoundation::VOwned<CInstallerUI> m_ui;
  RecordingInteraction m_recorder;
  platform::ScopedInteraction m_scoped{&m_recorder};
};

// The window takes "Installer/Icon.ico" of the program's folder when it can read it; else it
// keeps the desktop's default icon.
TEST_F(InstallerWindowTest, TheWindowsIconComesFromTheProgramsFolder) {
  const std::string program = VApplication::GetModuleFilePath().CString();
  const fs::path built = fs::path(VELMORIN_INSTALLER_PROGRAM_DIR) / "Installer" / "Icon.ico";
  const fs::path icon = m_box.Root() / "Installer" / "Icon.ico";
  VApplication::SetModuleFilePath((m_box.Root() / "tevrand-install").c_str());
  const struct {
    const char* name;
    int32_t width;  // 0: the default icon
  } cases[] = {{"none", 0}, {"unreadable", 0}, {"built", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_box.Root() / "Installer");
    fs::create_directories(icon.parent_path());
    if (std::string(c.name) == "unreadable") testsupport::WriteFile(icon, "not an icon");
    if (std::string(c.name) == "built") fs::copy_file(built, icon);
    Parse("DocumentView,Welcome\n");
    Open();
    EXPECT_EQ(g_icon.Get() != nullptr ? g_icon->GetWidth() : 0, c.width);
    m_ui.reset();
    g_icon = nullptr;
  }
  VApplication::SetModuleFilePath(program.c_str());
}

// Without the installer's images beside the program the buttons are plain faces whose black
// labels show, pressed or not.
TEST_F(InstallerWindowTest, WithoutImagesTheButtonsShowTheirLabels) {
  Parse("DocumentView,Welcome\nCompletionView,\n");
  CInstallerUI* ui = Open();
  VCtrl::Ctrl* next = ui->GetNextButton();
  const SRect r = next->GetRect();
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed);
    if (pressed) {
      platform::gui::Event press;
      press.kind = platform::gui::Event::kButtonDown;
      press.button = 1;
      press.x = r.x + 5;
      press.y = r.y + 5;
      ui->HandleEvent(press);
    }
    ui->GetRoot()->Paint(SRect(0, 0, 600, 400));
    const platform::gui::Canvas* canvas = ui->GetRoot()->GetBackBuffer();
    ASSERT_NE(canvas, nullptr);
    const uint32_t face = canvas->PixelAt(r.x + 4, r.y + 4) & 0xffffff;
    EXPECT_GT((face >> 16) + ((face >> 8) & 0xff) + (face & 0xff), 3u * 160u) << std::hex << face;
    int32_t ink = 0;  // the label's dark pixels
    for (int32_t y = r.y + 4; y < r.y + r.height - 4; ++y) {
      for (int32_t x = r.x + 4; x < r.x + r.width - 4; ++x) {
        const uint32_t p = canvas->PixelAt(x, y);
        ink += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 90 ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 20);
  }
}

TEST_F(InstallerWindowTest, TheWindowsControlsAndTitle) {
  Parse("DocumentView,Welcome\nCompletionView,\n");
  CInstallerUI* ui = Open();
  EXPECT_STREQ(CInstallerUI::TitleFor(*m_parser).CString(), "Velmorin Installer");
  EXPECT_EQ(ui->GetRect(), SRect(0, 0, 600, 400));
  EXPECT_FALSE(ui->IsShown());
  EXPECT_EQ(ui->GetCancelButton()->GetRect(), SRect(516, 368, 75, 23));
  EXPECT_EQ(ui->GetNextButton()->GetRect(), SRect(436, 368, 75, 23));
  EXPECT_EQ(ui->GetStageDisplay()->GetRect(), SRect(0, 0, 130, 400));
  EXPECT_EQ(ui->GetMessageLabel()->GetRect(), SRect(141, 368, 370, 23));
  EXPECT_FALSE(ui->GetMessageLabel()->IsEnabled());
  EXPECT_FALSE(ui->GetTimerControl()->IsVisible());
  EXPECT_EQ(ui->GetTimerControl()->GetId(), CInstallerUI::kTimerControlId);
  ASSERT_NE(ui->GetCurrentPage(), nullptr);
  EXPECT_EQ(ui->GetCurrentPage()->GetRect(), SRect(130, 0, 470, 360));
  EXPECT_EQ(ui->GetCurrentPage()->GetId(), CInstallerUI::kPageId);
  EXPECT_TRUE(Placed(ui->GetCurrentPage()));
  EXPECT_EQ(ui->GetStageDisplay()->GetStageCount(), 2);
  EXPECT_EQ(GetMessageHandler(), ui);
  EXPECT_EQ(GetSplashScreenOwner(), ui);
}

// The button table page by page: no Back on the first page, "Install" on the page before the
// install page, Cancel alone reading "Abort" during the install, "Done" after it. A record of
// no kind is skipped (no page, no stage).
TEST_F(InstallerWindowTest, TheButtonsFollowThePages) {
  Parse(
      "DocumentView,One\nDocumentView,Two\nFancyView,x\nDocumentView,Three\n"
      "InstallProcessView,LogView\nImageView,After\nImageView,Later\nCompletionView,\n");
  CInstallerUI* ui = Open();
  ASSERT_EQ(ui->GetPageCount(), 7);
  EXPECT_EQ(ui->GetStageDisplay()->GetStageCount(), 7);
  EXPECT_EQ(ui->GetInstallPageIndex(), 3);
  const Buttons expected[] = {
      {false, true, "Next >", "Cancel"}, {true, true, "Next >", "Cancel"},
      {true, true, "Install", "Cancel"}, {false, false, "Install", "Abort"},
      {false, true, "Next >", "Done"},   {true, true, "Next >", "Done"},
      {false, false, "Next >", "Done"},
  };
  // Walks forward from the page; checks where it lands.
  auto check = [&](int32_t index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ui->GetCurrentPageIndex(), index);
    EXPECT_EQ(ui->GetStageDisplay()->GetCurrentStage(), index);
    EXPECT_TRUE(Placed(ui->GetCurrentPage()));
    EXPECT_EQ(State(), expected[index]);
  };
  check(0);
  Click(ui->GetNextButton());
  check(1);
  Click(ui->GetNextButton());
  check(2);
  Click(ui->GetBackButton());
  check(1);
  Click(ui->GetNextButton());
  Click(ui->GetNextButton());
  // The job's end reaches the window only through its task queue: until then it runs.
  ASSERT_TRUE(ui->IsInstallRunning());
  check(3);
  WaitForInstallEnd();
  check(4);
  Click(ui->GetNextButton());
  check(5);
  Click(ui->GetNextButton());
  check(6);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kSucceeded);
  EXPECT_FALSE(ui->GetInstallLogPath().empty());
  EXPECT_TRUE(Questions().empty());
  // "Done" ends the program without a question.
  Click(ui->GetCancelButton());
  EXPECT_TRUE(ui->IsQuitPosted());
  EXPECT_FALSE(ui->IsShown());
  EXPECT_TRUE(Questions().empty());
}

TEST_F(InstallerWindowTest, TheFirstPageNeverHasBackNorInstall) {
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n");
  CInstallerUI* ui = Open();
  EXPECT_EQ(State(), (Buttons{false, true, "Next >", "Cancel"}));
  Click(ui->GetNextButton());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 1);
  WaitForInstallEnd();
  EXPECT_EQ(ui->GetCurrentPageIndex(), 2);
  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Done"}));
}

// An install page placed first shows with Next; Next starts the install there, as reaching the
// page does from any other place.
TEST_F(InstallerWindowTest, AnInstallPagePlacedFirstInstallsOnNext) {
  Parse("InstallProcessView,LogView\nCompletionView,\n");
  CInstallerUI* ui = Open();
  EXPECT_EQ(State(), (Buttons{false, true, "Next >", "Cancel"}));
  EXPECT_FALSE(ui->IsInstallRunning());
  Click(ui->GetNextButton());
  ASSERT_TRUE(ui->IsInstallRunning());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 0);
  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Abort"}));
  WaitForInstallEnd();
  EXPECT_EQ(ui->GetCurrentPageIndex(), 1);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kSucceeded);
  EXPECT_TRUE(fs::is_directory(m_box.Root() / "tmp" / "made"));
  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Done"}));
}

// Without an install page nothing is installed and the last page ends the wizard.
TEST_F(InstallerWindowTest, AWizardWithoutAnInstallPage) {
  Parse("DocumentView,One\nImageView,Two\n");
  CInstallerUI* ui = Open();
  EXPECT_EQ(ui->GetInstallPageIndex(), -1);
  Click(ui->GetNextButton());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 1);
  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Done"}));
  EXPECT_FALSE(ui->IsInstallRunning());
  EXPECT_TRUE(ui->GetInstallLogPath().empty());
}

TEST_F(InstallerWindowTest, PageOrderErrorsStopTheWindow) {
  struct Case {
    const char* pages;
    const char* message;
  };
  const Case cases[] = {
      {"InstallProcessView,LogView\nImageView,x\nInstallProcessView,LogView\n",
       "Only a single InstallProcessPanel is allowed"},
      {"CompletionView,\nImageView,x\n", "You may only have a completion panel as the last panel"},
      {"DocumentView,\n", "DocumentViewPanels must have at least a title in their options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    Parse(c.pages);
    m_ui.reset(new CInstallerUI(m_parser.get()));
    try {
      m_ui->OpenWindow();
      ADD_FAILURE() << "no exception";
    } catch (VFoundation::VException& exception) {
      EXPECT_EQ(std::string(exception.GetDescriptionText().CString()),
                std::string("Caught VException during control creation in CInstallerUI. "
                            "Exception message was:\n\n") +
                    c.message);
    }
    m_ui.reset();
  }
}

// Abort during the install: refused, nothing changes; confirmed, the job is cancelled and the
// completion page reports the failure.
TEST_F(InstallerWindowTest, AbortingTheInstall) {
  Parse("DocumentView,One\nDocumentView,Two\nInstallProcessView,LogView\nCompletionView,\n", kSlow);
  CInstallerUI* ui = Open();
  Click(ui->GetNextButton());
  Click(ui->GetNextButton());
  ASSERT_TRUE(ui->IsInstallRunning());
  // The progress timer: every 5000 ms the bars take the job's fractions (0 while the first
  // and only instruction runs).
  auto* page = dynamic_cast<CInstallProcessPanel*>(ui->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  page->SetOverallProgress(50.0f);
  ui->GetRoot()->StartPendingTimers();
  auto advance = [&](int64_t milliseconds) {
    for (int64_t i = 0; i < milliseconds; ++i) {
      ++m_now;
      std::vector<uint32_t> due;
      m_queue.CollectDue(&due);
      for (uint32_t id : due) ui->GetRoot()->TimerTick(id);
    }
  };
  advance(4999);
  EXPECT_FLOAT_EQ(page->GetOverallBar()->GetValue(), 50.0f);
  advance(1);
  EXPECT_FLOAT_EQ(page->GetOverallBar()->GetValue(), 0.0f);
  m_recorder.QueueAnswer(Answer::kCancel);
  Click(ui->GetCancelButton());
  EXPECT_EQ(Questions(), std::vector<std::string>{CInstallerUI::kAbortQuestion});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  platform::gui::RunPostedTasks();
  EXPECT_TRUE(ui->IsInstallRunning());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 2);
  EXPECT_EQ(State(), (Buttons{false, false, "Install", "Abort"}));
  m_recorder.QueueAnswer(Answer::kOk);
  Click(ui->GetCancelButton());
  WaitForInstallEnd();
  EXPECT_FALSE(ui->DidInstallSucceed());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 3);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kFailed);
  EXPECT_FALSE(ui->IsQuitPosted());
}

// A job that runs to its end after failed instructions is still a failed install: the
// completion page says so with the count of the log's failure rows, the count the headless
// install prints ("finished with 2 failures").
TEST_F(InstallerWindowTest, FailureRowsMakeTheCompletionPageReportFailure) {
  const std::string missing = (m_box.Root() / "payload" / "missing.txt").string();
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n",
        "{Section},1,Core,Main,Required\nCopyFile," + missing + ",$TEMP_FOLDER$/b.txt\n");
  CInstallerUI* ui = Open();
  Click(ui->GetNextButton());
  WaitForInstallEnd();
  EXPECT_FALSE(ui->DidInstallSucceed());
  EXPECT_EQ(ui->GetInstallFailures(), 2);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kFailed);
  auto* page = dynamic_cast<CCompletionViewPanel*>(ui->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->GetFailureLabel()->GetText().CString(),
               "Installation finished with 2 failures");
  // The stage list shows the install's stage as failed, not done: a red mark crossed in white
  // where a done stage has its blue dot (no resources here: the dots are drawn).
  CStageDisplayPanel* stages = ui->GetStageDisplay();
  EXPECT_FALSE(stages->IsStageFailed(0));
  EXPECT_TRUE(stages->IsStageFailed(1));
  EXPECT_EQ(stages->GetCurrentStage(), 2);
  const SRect area(0, 0, 600, 400);
  ui->GetRoot()->Paint(area);
  const platform::gui::Canvas* canvas = ui->GetRoot()->GetBackBuffer();
  ASSERT_NE(canvas, nullptr);
  auto dot = [&](int32_t stage, int32_t dx, int32_t dy) {
    return canvas->PixelAt(CStageDisplayPanel::kDotX + dx, stages->RowTop(stage) + dy) & 0xffffff;
  };
  EXPECT_EQ(dot(0, 5, 5), 0x0000ffu);    // done
  EXPECT_EQ(dot(1, 1, 5) >> 16, 0xffu);  // failed: red ...
  EXPECT_LT(dot(1, 1, 5) & 0xff, 0x80u);
  const uint32_t centre = dot(1, 5, 5);  // ... crossed in white
  EXPECT_GT(centre & 0xff, 0xa0u) << std::hex << centre;

  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Done"}));
}

// The location page applies the instructions' own path check: with a sandbox (--root), a
// folder outside it is refused with the reason and nothing is made there.
TEST_F(InstallerWindowTest, TheLocationPageRefusesAFolderOutsideTheSandbox) {
  // The sandbox is a folder inside the test's scratch folder; the chosen folder lies beside it.
  const fs::path elsewhere = m_box.Root() / "Elsewhere";
  fs::create_directories(m_box.Root() / "inner");
  setenv("TEVRAND_ROOT", (m_box.Root() / "inner").c_str(), 1);
  Parse(
      "InstallLocationView,INSTALL_DIR,Where,Choose,$..$,,false\nInstallProcessView,LogView\n"
      "CompletionView,\n",
      kQuick, "", "INSTALL_DIR," + (elsewhere / "Velmorin").string() + "\n");
  CInstallerUI* ui = Open();
  m_recorder.QueueAnswer(Answer::kOk);
  Click(ui->GetNextButton());
  ASSERT_EQ(m_recorder.Calls().size(), 1u);
  EXPECT_EQ(m_recorder.Calls()[0].kind, RecordingInteraction::Kind::kAlert);
  EXPECT_EQ(m_recorder.Calls()[0].text.rfind(
                "You cannot install to " + (elsewhere / "Velmorin").string() + ": ", 0),
            0u)
      << m_recorder.Calls()[0].text;
  EXPECT_NE(m_recorder.Calls()[0].text.find("sandbox"), std::string::npos)
      << m_recorder.Calls()[0].text;
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(ui->GetCurrentPageIndex(), 0);
  EXPECT_FALSE(ui->IsInstallRunning());
  m_ui.reset();
  setenv("TEVRAND_ROOT", m_box.Root().c_str(), 1);
}

// The folders the location page makes are recorded before the install's own: the uninstall
// removes them too. Left before the install, the wizard takes them away again.
TEST_F(InstallerWindowTest, FoldersTheLocationPageMakesAreRecorded) {
  const fs::path programs = m_box.Root() / "Programs";
  const fs::path target = programs / "Velmorin" / "Deep";
  const std::string pages =
      "InstallLocationView,INSTALL_DIR,Where,Choose,$..$,,false\nDocumentView,Ready\n"
      "InstallProcessView,LogView\nCompletionView,\n";
  testsupport::WriteFile(m_box.Root() / "payload" / "a.txt", "a");
  const std::string sections = "{Section},1,Core,Main,Required\nCopyFile," +
                               (m_box.Root() / "payload" / "a.txt").string() +
                               ",$INSTALL_DIR$/a.txt\n";
  const std::string variables = "INSTALL_DIR," + target.string() + "\n";
  fs::create_directories(programs);

  // Cancelled after the location page: the folders go again.
  Parse(pages, sections, "", variables);
  CInstallerUI* ui = Open();
  m_recorder.QueueAnswer(Answer::kOk);  // create the folder
  Click(ui->GetNextButton());
  ASSERT_EQ(ui->GetCurrentPageIndex(), 1);
  EXPECT_TRUE(fs::is_directory(target));
  m_recorder.QueueAnswer(Answer::kOk);  // quit
  Click(ui->GetCancelButton());
  EXPECT_TRUE(ui->IsQuitPosted());
  EXPECT_FALSE(fs::exists(programs / "Velmorin"));
  EXPECT_TRUE(fs::is_directory(programs));

  // Installed: the record holds them, outermost first, ahead of the log's folders; the
  // uninstall removes everything it made.
  Parse(pages, sections, "", variables);
  ui = Open();
  m_recorder.QueueAnswer(Answer::kOk);
  Click(ui->GetNextButton());
  Click(ui->GetNextButton());
  Click(ui->GetNextButton());
  WaitForInstallEnd();
  ASSERT_EQ(ResultText(), CCompletionViewPanel::kSucceeded);
  EXPECT_TRUE(fs::is_regular_file(target / "a.txt"));
  const fs::path record =
      fs::path(ui->GetInstallLogPath()).parent_path() / "Velmorin_uninstaller.tus";
  const std::string text = testsupport::ReadFile(record);
  const size_t outer = text.find("[Folder]," + (programs / "Velmorin").string() + "\n");
  const size_t inner = text.find("[Folder]," + target.string() + "\n");
  const size_t logs = text.find("[Folder]," + (m_box.Root() / "tmp").string());
  ASSERT_NE(outer, std::string::npos) << text;
  ASSERT_NE(inner, std::string::npos) << text;
  ASSERT_NE(logs, std::string::npos) << text;
  EXPECT_LT(outer, inner);
  EXPECT_LT(inner, logs);
  Click(ui->GetCancelButton());  // "Done"
  m_ui.reset();
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(RunUninstall(record.string(), "", out), 0);
  std::fclose(out);
  EXPECT_FALSE(fs::exists(programs / "Velmorin"));
  EXPECT_TRUE(fs::is_directory(programs));
}

// The title bar's close always asks, also after the install; a refusal keeps the window.
TEST_F(InstallerWindowTest, ClosingAlwaysAsks) {
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n");
  CInstallerUI* ui = Open();
  m_recorder.QueueAnswer(Answer::kCancel);
  EXPECT_TRUE(CloseQuery());
  Click(ui->GetNextButton());
  WaitForInstallEnd();
  ASSERT_STREQ(ui->GetCancelButton()->GetText().CString(), "Done");
  m_recorder.QueueAnswer(Answer::kCancel);
  EXPECT_TRUE(CloseQuery());
  EXPECT_FALSE(ui->IsQuitPosted());
  m_recorder.QueueAnswer(Answer::kOk);
  EXPECT_FALSE(CloseQuery());
  EXPECT_TRUE(ui->IsQuitPosted());
  EXPECT_EQ(Questions(), std::vector<std::string>(3, CInstallerUI::kQuitQuestion));
}

// Closing during the install: the job is cancelled and the program ends only when it has
// ended, so the log and the uninstall record are complete.
TEST_F(InstallerWindowTest, ClosingDuringTheInstallWaitsForTheJob) {
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n", kSlow);
  CInstallerUI* ui = Open();
  Click(ui->GetNextButton());
  ASSERT_TRUE(ui->IsInstallRunning());
  const std::string log = ui->GetInstallLogPath();
  m_recorder.QueueAnswer(Answer::kOk);
  EXPECT_TRUE(CloseQuery());  // still open: the worker is still at work
  EXPECT_FALSE(ui->IsQuitPosted());
  WaitForInstallEnd();
  EXPECT_TRUE(ui->IsQuitPosted());
  EXPECT_FALSE(ui->IsShown());
  EXPECT_EQ(Questions(), std::vector<std::string>{CInstallerUI::kQuitQuestion});
  // The log was closed with its last rule line.
  const std::string text = testsupport::ReadFile(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "+\n");
}

// Cancel before the install asks; "Cancel" answered keeps the wizard.
TEST_F(InstallerWindowTest, CancelBeforeTheInstallAsks) {
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n");
  CInstallerUI* ui = Open();
  m_recorder.QueueAnswer(Answer::kCancel);
  Click(ui->GetCancelButton());
  EXPECT_FALSE(ui->IsQuitPosted());
  m_recorder.QueueAnswer(Answer::kOk);
  Click(ui->GetCancelButton());
  EXPECT_TRUE(ui->IsQuitPosted());
  EXPECT_EQ(Questions(), std::vector<std::string>(2, CInstallerUI::kQuitQuestion));
  EXPECT_FALSE(ui->IsInstallRunning());
}

// The log folder is made as mkdir makes it (the umask applies); the rows reach the page's
// list on the window thread; the bars follow the progress timer.
TEST_F(InstallerWindowTest, TheInstallFeedsThePage) {
  const mode_t previous = umask(022);
  Parse("DocumentView,One\nInstallProcessView,LogView\nCompletionView,\n");
  CInstallerUI* ui = Open();
  Click(ui->GetNextButton());
  auto* page = dynamic_cast<CInstallProcessPanel*>(ui->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  WaitForInstallEnd();
  umask(previous);
  EXPECT_GT(page->GetLogList()->GetItemCount(), 0);
  const fs::path folder = fs::path(ui->GetInstallLogPath()).parent_path();
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kSucceeded);
  // After the job the progress timer stops.
  EXPECT_FALSE(ui->UpdateProgress());
}

// An install that cannot start (its log folder is a file) is reported, and the wizard moves
// on to report the failure instead of waiting on the install page.
TEST_F(InstallerWindowTest, AnInstallThatCannotStartIsReported) {
  testsupport::WriteFile(m_box.Root() / "NotAFolder", "x");
  const std::string script =
      "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
      "APPLICATION_LOGPATH," +
      (m_box.Root() / "NotAFolder").string() +
      "\n{Pages}\nDocumentView,One\nInstallProcessView,LogView\nCompletionView,\n"
      "{MainInstall}\n" +
      kQuick;
  testsupport::WriteFile(m_box.Root() / "Setup.tis", script);
  m_parser = std::make_unique<CInstallScriptParser>();
  ASSERT_TRUE(m_parser->ParseInstallScript((m_box.Root() / "Setup.tis").c_str()));
  CInstallerUI* ui = Open();
  Click(ui->GetNextButton());
  ASSERT_EQ(m_recorder.Calls().size(), 1u);
  EXPECT_EQ(m_recorder.Calls()[0].kind, RecordingInteraction::Kind::kAlert);
  EXPECT_NE(m_recorder.Calls()[0].text.find("log file folder"), std::string::npos)
      << m_recorder.Calls()[0].text;
  EXPECT_FALSE(ui->IsInstallRunning());
  EXPECT_EQ(ui->GetCurrentPageIndex(), 2);
  EXPECT_EQ(ResultText(), CCompletionViewPanel::kFailed);
  EXPECT_EQ(State(), (Buttons{false, false, "Next >", "Done"}));
}

// SetMessage from the worker shows on the window thread only; the next button press clears it.
TEST_F(InstallerWindowTest, MessagesComeThroughTheWindowThread) {
  Parse("DocumentView,One\nDocumentView,Two\nCompletionView,\n");
  CInstallerUI* ui = Open();
  ui->SetMessage(VString("On the window thread"));
  EXPECT_STREQ(ui->GetMessageLabel()->GetText().CString(), "On the window thread");
  Click(ui->GetNextButton());
  EXPECT_STREQ(ui->GetMessageLabel()->GetText().CString(), " ");
  std::thread worker([ui] {
    ui->SetMessage(VString("From the worker"));
    ui->SetRebootRequired();
  });
  worker.join();
  EXPECT_STREQ(ui->GetMessageLabel()->GetText().CString(), " ");
  EXPECT_TRUE(ui->IsRebootRequired());
  EXPECT_EQ(platform::gui::RunPostedTasks(), 1);
  EXPECT_STREQ(ui->GetMessageLabel()->GetText().CString(), "From the worker");
  Click(ui->GetBackButton());
  EXPECT_STREQ(ui->GetMessageLabel()->GetText().CString(), " ");
  // A task posted for a window that is gone does nothing.
  std::thread late([ui] { ui->SetMessage(VString("Too late")); });
  late.join();
  m_ui.reset();
  EXPECT_EQ(platform::gui::RunPostedTasks(), 1);
}

TEST_F(InstallerWindowTest, TheWindowShowsAfterPreRunUnlessASplashIsUp) {
  Parse("DocumentView,One\nCompletionView,\n");
  CInstallerUI* ui = Open();
  EXPECT_FALSE(ui->IsShown());
  ui->ShowAfterPreRun();
  EXPECT_TRUE(ui->IsShown());
  EXPECT_TRUE(Port()->m_shown);

  // While shown it owns the dialogs (they stay above it).
  EXPECT_EQ(VApplication::GetParentWindow(), Port()->Handle());

  ui->Hide();
  EXPECT_EQ(VApplication::GetParentWindow(), 0u);
  VFoundation::VOwned<VFoundation::VImage> picture(toolkittest::SolidImage(50, 40, 0xff102030));
  auto splash = std::make_unique<CInstallerSplashScreen>(picture.get(), 3000);
  splash->Show();
  ui->ShowAfterPreRun();
  EXPECT_FALSE(ui->IsShown());
  splash->OnCloseTimer();  // its time-out
  EXPECT_TRUE(ui->IsShown());
}

#ifndef NDEBUG
TEST_F(InstallerWindowTest, ControlsAreNeverTouchedOffTheWindowThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Parse("DocumentView,One\nDocumentView,Two\n");
  CInstallerUI* ui = Open();
  EXPECT_DEATH(
      {
        std::thread worker([ui] { ui->GoNext(); });
        worker.join();
      },
      "off the window thread");
}
#endif

// The run: the window shows after {PreRun}, the user leaves with "Done", and the reboot
// notice comes after the window is gone; the exit code is 0.
TEST_F(InstallerWindowTest, TheRunEndsWithTheRebootNotice) {
  Parse("CompletionView,\n", kQuick, "RebootRequired\n");
  bool sawShown = false;
  size_t callsWhileOpen = 0;
  const int code = RunInstallerWindow(*m_parser, [&](CInstallerUI& ui) {
    sawShown = sawShown || ui.IsShown();
    callsWhileOpen = m_recorder.Calls().size();
    if (!ui.IsQuitPosted()) {
      const SRect r = ui.GetCancelButton()->GetRect();
      platform::gui::Event press;
      press.kind = platform::gui::Event::kButtonDown;
      press.button = 1;
      press.x = r.x + 5;
      press.y = r.y + 5;
      ui.HandleEvent(press);
      press.kind = platform::gui::Event::kButtonUp;
      ui.HandleEvent(press);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sawShown);
  EXPECT_EQ(callsWhileOpen, 0u);
  ASSERT_EQ(m_recorder.Calls().size(), 1u);
  EXPECT_EQ(m_recorder.Calls()[0].text, kRebootNotice);
}

// Each event runs with denormals flushed, as the engine runs, and leaves the caller's
// floating-point state (rounding included) as it was, whether the handler changed the
// rounding and returned or threw.
TEST_F(InstallerWindowTest, EventsRunInTheEnginesFloatingPointStateAndRestoreTheCallers) {
  Parse("DocumentView,Welcome\nCompletionView,\n");
  CInstallerUI* ui = Open();
  auto* probe = new RoundingProbe();
  probe->SetRect(SRect(140, 370, 20, 20));
  ui->GetRoot()->AddChild(probe);
  const int before = std::fegetround();
  for (const bool raise : {false, true}) {
    probe->raise = raise;
    std::fesetround(FE_UPWARD);
    const uint32_t caller = RoundingProbe::ReadState();
    ClickAt(150, 380);
    EXPECT_EQ(std::fegetround(), FE_UPWARD) << "raise " << raise;
    EXPECT_EQ(RoundingProbe::ReadState(), caller) << "raise " << raise;
#if defined(__x86_64__)
    EXPECT_EQ(probe->pressState & 0x8040u, 0x8040u) << "flush-to-zero and denormals-are-zero";
#endif
  }
  std::fesetround(before);
  EXPECT_EQ(probe->presses, 2);
  ui->GetRoot()->RemoveChild(probe);
  probe->Release();
}

}  // namespace
