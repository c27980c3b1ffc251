// tevrand-install without --headless on a display (a private X server), driven with XTest
// clicks: a script whose pages cannot be built ends the program with the reason in an alert on
// the screen, which the user closes with its OK button; a question asked while a splash
// screen's time-out is still running stays above the installer window; an alert the install
// shows holds no other install.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/app/entry.h"
#include "installer/app/program_run.h"
#include "platform/gui/x11_session.h"
#include "tools/xdrive/connection.h"

namespace {

namespace fs = std::filesystem;

std::string Script(const std::string& pages, const std::string& preRun = "") {
  return "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
         "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n" +
         pages + "{PreRun}\n" + preRun + "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";
}

// The top-level windows from the bottom of the stack to its top.
std::vector<xcb_window_t> Stacking(xdrive::Connection& host) {
  std::vector<xcb_window_t> order;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(host.Get(), xcb_query_tree(host.Get(), host.Root()), nullptr);
  if (tree == nullptr) return order;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  order.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return order;
}

// Whether `upper` is stacked above `lower`.
bool Above(xdrive::Connection& host, xcb_window_t upper, xcb_window_t lower) {
  const std::vector<xcb_window_t> order = Stacking(host);
  int32_t up = -1;
  int32_t low = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == upper) up = static_cast<int32_t>(i);
    if (order[i] == lower) low = static_cast<int32_t>(i);
  }
  return up >= 0 && low >= 0 && up > low;
}

// Clicks a dialog's button: the buttons stand in a row at the bottom right (12-pixel margins,
// 84 by 26, 8 apart); `fromRight` 0 is the rightmost (an alert's OK, a question's Cancel).
void ClickButton(xdrive::Connection& host, xcb_window_t dialog, int32_t fromRight) {
  xdrive::Rect bounds;
  ASSERT_TRUE(host.Bounds(dialog, &bounds));
  EXPECT_TRUE(
      host.Click(dialog, bounds.width - 12 - 42 - fromRight * (84 + 8), bounds.height - 12 - 13));
}

// A window whose pages break the order rules or cannot be made from their options is never
// shown: the program says why in an alert on the screen (and on the error stream) and ends
// with 255 once the user has read it.
TEST(InstallerOnADisplay, PageErrorsAreShownOnTheScreen) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  struct Case {
    const char* pages;
    const char* reason;
  };
  const Case cases[] = {
      {"CompletionView,\nDocumentView,Last\n",
       "You may only have a completion panel as the last panel"},
      {"InstallProcessView,LogView\nInstallProcessView,LogView\nCompletionView,\n",
       "Only a single InstallProcessPanel is allowed"},
      {"DocumentView,\nCompletionView,\n",
       "DocumentViewPanels must have at least a title in their options"},
  };
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    testsupport::Sandbox box;
    const fs::path work = box.Root() / "work";
    testsupport::WriteFile(work / "Setup.tis", Script(c.pages));
    installertest::Outcome outcome;
    std::thread program([&] {
      outcome = installertest::RunProgram(TEVRAND_INSTALL_PROGRAM,
                                          {"--root", (box.Root() / "root").string(), "Setup.tis"},
                                          work, std::getenv("DISPLAY"));
    });
    const xcb_window_t alert = host.WaitForWindow("Alert", std::chrono::seconds(20));
    EXPECT_NE(alert, 0u) << "no alert on the screen";
    EXPECT_EQ(host.FindWindow("Velmorin Installer"), 0u);
    if (alert != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_GT(host.Grab(alert).Colours(), 2u);  // the text is drawn
      ClickButton(host, alert, 0);                // OK
      EXPECT_TRUE(host.WaitGone(alert, std::chrono::seconds(10)));
    }
    program.join();
    EXPECT_EQ(outcome.status, 255);
    EXPECT_NE(outcome.err.find("Caught vexception in main function. Cannot continue operation.\n"
                               "Error reason: "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
  }
}

// The splash screen's time-out is 2000 ms; the user clicks it away at once and presses Cancel.
// The question stays above the installer window after the time-out has passed, and the window
// answers it: Cancel keeps the wizard (which asks again on the next Cancel), OK ends it.
TEST(InstallerOnADisplay, AQuestionStaysAboveTheWindowAfterTheSplashScreensTimeOut) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  testsupport::Sandbox box;
  const fs::path work = box.Root() / "work";
  testsupport::WriteFile(
      work / "Setup.tis",
      Script("DocumentView,Welcome\nInstallProcessView,LogView\nCompletionView,\n",
             "ShowSplashScreen," VELMORIN_INSTALLER_PROGRAM_DIR
             "/Installer/Resources/Splash.tga,2000\n"));
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  installertest::Outcome outcome;
  std::thread program([&] {
    outcome = installertest::RunProgram(TEVRAND_INSTALL_PROGRAM,
                                        {"--root", (box.Root() / "root").string(), "Setup.tis"},
                                        work, std::getenv("DISPLAY"));
  });
  // The checks stop at the first that fails; the program ends (within 60 s) all the same.
  auto drive = [&] {
    const xcb_window_t splash = host.WaitForWindow("SplashScreen", std::chrono::seconds(20));
    ASSERT_NE(splash, 0u);
    const auto shown = std::chrono::steady_clock::now();
    xdrive::Rect bounds;
    ASSERT_TRUE(host.Bounds(splash, &bounds));
    EXPECT_TRUE(host.Click(splash, bounds.width / 2, bounds.height / 2));
    const xcb_window_t window = host.WaitForWindow("Velmorin Installer", std::chrono::seconds(5));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(host.Click(window, 553, 379));  // Cancel
    const xcb_window_t question = host.WaitForWindow("Confirm:", std::chrono::seconds(5));
    ASSERT_NE(question, 0u);
    // Well past the splash screen's time-out.
    std::this_thread::sleep_until(shown + std::chrono::milliseconds(3500));
    EXPECT_TRUE(host.IsViewable(question));
    EXPECT_TRUE(Above(host, question, window));
    // Cancel (the right button) keeps the wizard; the next Cancel asks again; OK ends it.
    ClickButton(host, question, 0);
    EXPECT_TRUE(host.WaitGone(question, std::chrono::seconds(5)));
    EXPECT_TRUE(host.IsViewable(window));
    EXPECT_TRUE(host.Click(window, 553, 379));
    const xcb_window_t again = host.WaitForWindow("Confirm:", std::chrono::seconds(5));
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(Above(host, again, window));
    ClickButton(host, again, 1);  // OK
  };
  drive();
  program.join();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
}

// The install writes a value, then shows an alert (NotifyUser) and waits for the user: while the
// alert is on the screen another product's install that writes a value finishes at once.
TEST(InstallerOnADisplay, AnAlertTheInstallShowsHoldsNoOtherInstall) {
  if (!x11test::XvfbSession::Start()) GTEST_SKIP() << "no X server";
  testsupport::Sandbox box;
  const fs::path work = box.Root() / "work";
  const std::string root = (box.Root() / "root").string();
  auto script = [](const std::string& name, const std::string& pages, const std::string& then) {
    return "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME," + name +
           "\nAPPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/" + name + "/Logs\n{Pages}\n" + pages +
           "{MainInstall}\n{Section},1,Core,Main,Required\nWriteRegistryEntry,the text of " + name +
           ",Software\\Tevrand\\" + name + ",Path\n" + then;
  };
  testsupport::WriteFile(
      work / "Setup.tis",
      script("Velmorin",
             "DocumentView,Welcome,An install,It shows an alert.\nInstallProcessView,LogView\n"
             "CompletionView,\n",
             "NotifyUser,The install waits for you\n"));
  testsupport::WriteFile(work / "Other.tis", script("Other", "", ""));
  x11test::HostConnection host;
  ASSERT_TRUE(host.IsOpen());
  installertest::Outcome outcome;
  std::thread program([&] {
    outcome = installertest::RunProgram(TEVRAND_INSTALL_PROGRAM, {"--root", root, "Setup.tis"},
                                        work, std::getenv("DISPLAY"));
  });
  auto drive = [&] {
    const xcb_window_t window = host.WaitForWindow("Velmorin Installer", std::chrono::seconds(20));
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(host.Click(window, 473, 379));  // Next: the install
    const xcb_window_t alert = host.WaitForWindow("Alert", std::chrono::seconds(20));
    ASSERT_NE(alert, 0u);
    const auto start = std::chrono::steady_clock::now();
    const installertest::Outcome other = installertest::RunProgram(
        TEVRAND_INSTALL_PROGRAM, {"--headless", "--root", root, "Other.tis"}, work);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_LT(seconds, 2.0) << other.out;
    EXPECT_TRUE(host.IsViewable(alert));
    ClickButton(host, alert, 0);  // OK
    EXPECT_TRUE(host.WaitGone(alert, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(host.Click(window, 553, 379));  // Done
  };
  drive();
  program.join();
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
}

}  // namespace
