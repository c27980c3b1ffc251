// The user-interface and flow instructions: message boxes, status texts, the reboot request,
// abort, exit and splash screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/object.h"
#include "foundation/media/image.h"
#include "foundation/media/image_io.h"
#include "installer/script/instructions.h"
#include "installer/script/keywords.h"
#include "installer/script/message_handler.h"
#include "installer/script/script_test_support.h"
#include "installer/script/splash_presenter.h"
#include "platform/interaction.h"

namespace {

using Rows = std::vector<std::string>;
using Kind = platform::RecordingInteraction::Kind;

// Keeps each text just as the instruction hands it over, so a test can tell whether variables or
// slashes were converted before the call.
class RecordingHandler : public CSetMessageHandler {
 public:
  void SetMessage(const VFoundation::VString& text) override { messages.push_back(text.CString()); }
  void SetRebootRequired() override { reboot = true; }
  Rows messages;
  bool reboot = false;
};

// Records the splash screens it is asked for; each is a plain object the test can watch.
class RecordingPresenter : public ISplashScreenPresenter {
 public:
  VFoundation::VObject* ShowSplashScreen(VFoundation::VImage* image, int32_t timeOutMs,
                                         bool* shown) override {
    sizes.push_back(image->GetWidth());
    timeOuts.push_back(timeOutMs);
    *shown = show;
    auto* splash = new VFoundation::VObject();
    // This reference keeps the object alive after the instruction lets go of it, so its retain
    // count can still be read: 2 while the instruction holds it too, 1 afterwards.
    made.emplace_back(splash);
    return splash;
  }
  std::vector<int32_t> sizes;
  std::vector<int32_t> timeOuts;
  std::vector<VFoundation::VObjectRef<VFoundation::VObject>> made;
  bool show = true;
};

class FlowInstructionsTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  FlowInstructionsTest() : m_use(&m_fake) {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    Parser().AddVariable("DIR", "/opt/Velmorin");
  }
  // The handler and presenter are local variables of the tests but are registered outside them.
  // Without this reset the registered pointers would outlive the objects they point at.
  ~FlowInstructionsTest() override {
    SetMessageHandler(nullptr);
    SetSplashScreenPresenter(nullptr);
  }
  bool Run(const std::string& line) { return RunLine(line, &m_log); }

  // Must be declared before m_use, which is given its address: members are destroyed in reverse
  // order, so the fake outlives its registration.
  platform::RecordingInteraction m_fake;
  platform::ScopedInteraction m_use;
  scripttest::RecordingLog m_log;
};

TEST_F(FlowInstructionsTest, NotifyUserShowsTheTextLiterally) {
  // The outer spaces are trimmed, $DIR$ is replaced and the backslash becomes a slash, so the
  // characters \n end up as /n. The percent signs come through unchanged, which shows that the
  // text isn't used as a format string.
  EXPECT_TRUE(Run("NotifyUser,  100% done in $DIR$, %s\\n  "));
  ASSERT_EQ(m_fake.Calls().size(), 1u);
  EXPECT_EQ(m_fake.Calls()[0].kind, Kind::kAlert);
  EXPECT_EQ(m_fake.Calls()[0].text, "100% done in /opt/Velmorin, %s/n");
  EXPECT_TRUE(m_log.rows.empty());
}

TEST_F(FlowInstructionsTest, StatusAndReboot) {
  // Without a handler they do nothing and succeed.
  EXPECT_TRUE(Run("SetMessage,x"));
  EXPECT_TRUE(Run("RebootRequired"));
  RecordingHandler handler;
  SetMessageHandler(&handler);
  // The comma belongs to the text: everything after the keyword is one message, trimmed only at
  // its ends.
  EXPECT_TRUE(Run("SetMessage, Copying $DIR$/a, b "));
  EXPECT_EQ(handler.messages, Rows{"Copying $DIR$/a, b"});  // no substitution, no conversion
  EXPECT_FALSE(handler.reboot);
  EXPECT_TRUE(Run("RebootRequired,ignored"));
  EXPECT_TRUE(handler.reboot);
  EXPECT_TRUE(Run("NoOp,anything"));
  EXPECT_TRUE(m_log.rows.empty());
}

// Only "Exit" in this exact case, after trimming, makes the abort answer true. The failure row is
// written either way, so the row alone doesn't tell the two outcomes apart.
TEST_F(FlowInstructionsTest, AbortAndExitRows) {
  struct Case {
    const char* line;
    bool result;
    const char* row;
  } cases[] = {
      {"AbortInstallation,Exit", true, "failure: Installation Aborted!"},
      {"AbortInstallation, Exit ", true, "failure: Installation Aborted!"},
      {"AbortInstallation,exit", false, "failure: Installation Aborted!"},
      {"AbortInstallation", false, "failure: Installation Aborted!"},
      {"ExitSection", true, "ok: Section exited"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case, since the comparison is with exactly one row.
    m_log = scripttest::RecordingLog();
    EXPECT_EQ(Run(c.line), c.result) << c.line;
    EXPECT_EQ(m_log.rows, Rows{c.row}) << c.line;
  }
}

TEST_F(FlowInstructionsTest, SplashScreens) {
  testsupport::WriteFile(Root() + "/splash.bmp", "BM not loaded");
  EXPECT_FALSE(Run("ShowSplashScreen," + Root() + "/splash.bmp,-1"));  // unknown kind
  // The path it looks for, after substitution, goes to the error stream.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Run("ShowSplashScreen,$DIR$/none.png,100"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Splash path = /opt/Velmorin/none.png\n");
  // One argument and three are both refused with an exception instead of a false result.
  // ADD_FAILURE is reached only if nothing was thrown.
  for (const char* line : {"ShowSplashScreen,a.png", "ShowSplashScreen,a.png,1,2"}) {
    try {
      Run(line);
      ADD_FAILURE() << line;
    } catch (VFoundation::VException& exception) {
      EXPECT_STREQ(exception.GetDescriptionText().CString(),
                   "Splash screens must have 2 arguments, path and time out");
    }
  }
}

// With the window's presenter the picture is shown, and the instruction keeps the splash
// screen until it runs again or ends.
TEST_F(FlowInstructionsTest, SplashScreensGoToTheWindowsPresenter) {
  const std::string path = Root() + "/splash.tga";
  {
    VFoundation::VOwned<VFoundation::VImage> image(new VFoundation::VImage());
    // The width of 12 is what the presenter records later, so it shows that the picture was really
    // read back from the file.
    image->SetBitmap(VFoundation::VBitmap::Create(12, 8, 32));
    VFoundation::VImageIOTarga writer;
    ASSERT_TRUE(writer.SaveImageToFile(image.get(), VFoundation::VString(path.c_str())));
  }
  RecordingPresenter presenter;
  SetSplashScreenPresenter(&presenter);
  // The instruction is made by hand instead of through Run because it has to live across two
  // executions and be destroyed at a chosen point. The padded " -1 " must reach the presenter as
  // -1.
  VFoundation::VOwned<IInstallerInstruction> instruction(ParseInstructionLine(
      VFoundation::VString(("ShowSplashScreen," + path + ", -1 ").c_str()), &Parser()));
  ASSERT_NE(instruction, nullptr);
  instruction->SetLog(&m_log);
  EXPECT_TRUE(instruction->Execute());
  // The second run shows a new splash screen, and the instruction must drop its hold on the first
  // one.
  EXPECT_TRUE(instruction->Execute());
  EXPECT_EQ(presenter.sizes, (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(presenter.timeOuts, (std::vector<int32_t>{-1, -1}));
  // The cast relies on the ShowSplashScreen keyword producing this class; static_cast doesn't
  // check it.
  auto* splash = static_cast<CShowSplashScreenInstruction*>(instruction.get());
  EXPECT_EQ(splash->GetSplashScreen(), presenter.made[1].Get());
  EXPECT_EQ(presenter.made[0]->GetRetainCount(), 1);  // the older one was let go
  EXPECT_EQ(presenter.made[1]->GetRetainCount(), 2);
  // Destroying the instruction releases the splash screen, which leaves only the presenter's own
  // reference.
  instruction.reset();
  EXPECT_EQ(presenter.made[1]->GetRetainCount(), 1);
  presenter.show = false;  // a window that cannot be shown
  // The picture loads and the presenter returns an object, but its "shown" flag is false, and that
  // alone makes the instruction fail.
  EXPECT_FALSE(Run("ShowSplashScreen," + path + ",100"));
}

}  // namespace
