// tevrand-install with its window on a private X server, driven as a user drives it by
// installer-drive: the sample install from its splash screen to the completion page with XTest
// clicks, a PNG of each page saved into the build tree; the wizard's tree equals the headless
// install's byte for byte and its uninstall record undoes it. A failing install's completion
// page reports the failures the headless run counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/sandbox_support.h"
#include "installer/app/program_run.h"
#include "platform/gui/x11_session.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallerWizardOnADisplay, TheSampleInstallFromSplashToCompletion) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  const fs::path work(VELMORIN_WIZARD_WORK_DIR);
  fs::remove_all(work / "shots");
  fs::create_directories(work);
  const installertest::Outcome outcome = installertest::RunProgram(
      INSTALLER_DRIVE_PROGRAM,
      {TEVRAND_INSTALL_PROGRAM, TEVRAND_UNINSTALL_PROGRAM,
       std::string(VELMORIN_SOURCE_DIR) + "/examples/install", work.string()},
      work, std::getenv("DISPLAY"));
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  for (const char* shot : {"01-splash.png", "02-welcome.png", "03-licence.png",
                           "04-licence-agreed.png", "05-install.png", "06-complete.png"}) {
    EXPECT_GT(fs::file_size(work / "shots" / shot), 1000u) << shot;
    EXPECT_NE(outcome.out.find((work / "shots" / shot).string()), std::string::npos) << shot;
  }
}

TEST(InstallerWizardOnADisplay, AFailingInstallsCompletionPageReportsTheFailures) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  const fs::path work = fs::path(VELMORIN_WIZARD_WORK_DIR) / "failing-run";
  fs::remove_all(work);
  fs::create_directories(work);
  const installertest::Outcome outcome = installertest::RunProgram(
      INSTALLER_DRIVE_PROGRAM, {"--failing", TEVRAND_INSTALL_PROGRAM, work.string()}, work,
      std::getenv("DISPLAY"));
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const fs::path shot = work / "shots" / "07-failed-complete.png";
  ASSERT_TRUE(fs::exists(shot)) << outcome.out << outcome.err;
  EXPECT_GT(fs::file_size(shot), 1000u);
}

}  // namespace
