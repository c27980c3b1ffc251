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

const std::string kScript =
    "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
    "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n"
    "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";

// Until the window is part of the program a run on a display never ends quietly with 0.
TEST(InstallerOnADisplay, SaysTheWindowIsMissingAndFails) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  testsupport::Sandbox box;
  const fs::path work = box.Root() / "work";
  testsupport::WriteFile(work / "Setup.tis", kScript);
  const installertest::Outcome outcome = installertest::RunProgram(
      TEVRAND_INSTALL_PROGRAM, {"--root", (box.Root() / "root").string(), "Setup.tis"}, work,
      std::getenv("DISPLAY"));
  EXPECT_NE(outcome.status, 0);
  const std::string message(kNoWindowYet);
  ASSERT_GE(outcome.err.size(), message.size()) << outcome.err;
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - message.size()), message);
  EXPECT_NE(message.find("--headless"), std::string::npos);
}

}  // namespace
