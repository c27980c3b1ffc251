// tevrand-install without --headless on a display (a private X server).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/sandbox_support.h"
#include "installer/app/entry.h"
#include "installer/app/program_run.h"
#include "platform/gui/x11_session.h"

namespace {

namespace fs = std::filesystem;

// A completion page that is not the last page.
const std::string kScript =
    "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
    "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\nCompletionView,\nDocumentView,Last\n"
    "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";

// A window whose pages break the order rules is never shown: the program says why and fails.
TEST(InstallerOnADisplay, PagesOutOfOrderEndTheProgram) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  testsupport::Sandbox box;
  const fs::path work = box.Root() / "work";
  testsupport::WriteFile(work / "Setup.tis", kScript);
  const installertest::Outcome outcome = installertest::RunProgram(
      TEVRAND_INSTALL_PROGRAM, {"--root", (box.Root() / "root").string(), "Setup.tis"}, work,
      std::getenv("DISPLAY"));
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.err.find("Caught vexception in main function. Cannot continue operation.\n"
                             "Error reason: "),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("You may only have a completion panel as the last panel"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
