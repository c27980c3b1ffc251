/*
 * Tests the installer's entry point in a sandbox: where it finds its script, what it asks the user
 * and which exit code it returns. A recording interaction answers the file dialog from queued
 * paths and keeps the alerts, which the tests read back through Alerts. Locate calls the search
 * alone, Run goes through InstallerMain in this process, and the last test starts the built
 * program to see its real exit status.
 */
#include "installer/app/entry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "platform/interaction.h"

// POSIX leaves the declaration of environ to the program; the spawned installer is given this
// environment.
extern char** environ;

namespace {

using VFoundation::VString;
using Kind = platform::RecordingInteraction::Kind;

// {Variables} and {GlobalSetup} stand before {Pages}, an order the parser insists on, as ExitCodes
// shows.
const std::string kGoodScript =
    "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
    "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n"
    "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";

class EntryTest : public ::testing::Test {
 protected:
  EntryTest() : m_use(&m_fake) {
    m_program = m_box.Root().string() + "/prog";
    // Puts the program's own folder into the sandbox, which is where a run without a script
    // argument looks.
    VApplication::SetModuleFilePath((m_program + "/tevrand-install").c_str());
  }
  ~EntryTest() override { VApplication::ReleaseApplicationState(); }

  void Write(const std::string& relative, const std::string& text = kGoodScript) {
    testsupport::WriteFile(m_program + "/" + relative, text);
  }
  std::string Locate() {
    VString path;
    return LocateInstallScript(VString(m_program.c_str()), path) ? path.CString() : "<none>";
  }
  int Run(const std::string& script) {
    std::vector<std::string> words = {"tevrand-install", "--headless"};
    if (!script.empty()) words.push_back(script);
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    return InstallerMain(static_cast<int>(argv.size()), argv.data());
  }
  std::vector<std::string> Alerts() {
    std::vector<std::string> texts;
    for (const auto& call : m_fake.Calls()) {
      if (call.kind == Kind::kAlert) texts.push_back(call.text);
    }
    return texts;
  }

  testsupport::Sandbox m_box;
  platform::RecordingInteraction m_fake;
  // Declared after m_fake, so it is destroyed first and the pointer it was given stays valid as
  // long as it lives.
  platform::ScopedInteraction m_use;
  std::string m_program;
};

TEST_F(EntryTest, LocationRules) {
  // The files pile up from the weakest rule to the strongest, so each stage has to win over the
  // files of the stages before.
  Write("Other.tis");
  EXPECT_EQ(Locate(), m_program + "/Other.tis");  // rule 4
  Write("InstallScript.tis");
  EXPECT_EQ(Locate(), m_program + "/InstallScript.tis");  // rule 3
  Write("Installer/setup.tis");
  Write("Installer/Setup2.tis");
  Write("Installer/notes.txt");
  EXPECT_EQ(Locate(), m_program + "/Installer/setup.tis");  // rule 2, no dialog
  Write("Installer/InstallScript.tis");
  EXPECT_EQ(Locate(), m_program + "/Installer/InstallScript.tis");  // rule 1
  EXPECT_TRUE(m_fake.Calls().empty());
}

TEST_F(EntryTest, AskingTheUser) {
  // chosen.tis is not created, so the answer is taken without the file being there. The first
  // search gives one alert; the second gives that one again and, as .TIS is refused, the closing
  // one: three in all.
  m_fake.QueuePath(Kind::kOpenFile, m_box.Root().string() + "/chosen.tis");
  EXPECT_EQ(Locate(), m_box.Root().string() + "/chosen.tis");
  m_fake.QueuePath(Kind::kOpenFile, m_box.Root().string() + "/chosen.TIS");
  EXPECT_EQ(Locate(), "<none>");
  const auto alerts = Alerts();
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].rfind("Unable to automatically locate the InstallScript.\n", 0), 0u);
  EXPECT_EQ(alerts[2],
            "This applications needs an install script (*.tis) to run. Please try "
            "again later");
  EXPECT_EQ(m_fake.Calls()[1].text, "Please choose the install script");
}

TEST_F(EntryTest, ExitCodes) {
  EXPECT_EQ(Run(""), -1);  // nothing found, the dialog cancelled
  EXPECT_EQ(Alerts().back(),
            "This applications needs an install script (*.tis) to run. Please try again later");
  // Earlier alerts would spoil the counts that follow.
  m_fake.Clear();

  Write("Installer/Setup.tis");
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(Alerts().empty());

  // The marker is compared with its case, so this is reported as a parse failure; order.tis below
  // has the right marker and fails by an exception instead.
  Write("bad.tis", "{tevrandinstallsystem}\n");
  EXPECT_EQ(Run(m_program + "/bad.tis"), -1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0].rfind("Failed to parse the installation script.\nCannot continue with "
                              "execution.\nPlease contact Tevrand technical support\n",
                              0),
            0u);
  m_fake.Clear();

  Write("order.tis", "{TevrandInstallSystem}\n{Pages}\n");
  EXPECT_EQ(Run(m_program + "/order.tis"), -1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0],
            "Caught vexception in main function. Cannot continue operation.\nError reason: "
            "Exception id: 0 src: Unknown descr: Variables and Global setup must have been "
            "defined before the pages section");
}

TEST_F(EntryTest, UpperCaseExtensionIsFoundButDoesNotParse) {
  Write("Installer/Setup.TIS");
  // The content is the good script, so the extension alone makes the run below fail.
  EXPECT_EQ(Locate(), m_program + "/Installer/Setup.TIS");
  EXPECT_EQ(Run(""), -1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0].rfind("Failed to parse the installation script.", 0), 0u);
}

// The program itself: 0, and -1 as the exit status 255.
TEST_F(EntryTest, TheProgramsExitStatus) {
  Write("good.tis");
  Write("bad.tis", "no marker\n");
  for (const auto& [script, status] :
       std::vector<std::pair<std::string, int>>{{"good.tis", 0}, {"bad.tis", 255}}) {
    std::string path = m_program + "/" + script;
    std::string root = m_box.Root().string();
    char program[] = TEVRAND_INSTALL_PROGRAM;
    char headless[] = "--headless";
    char rootFlag[] = "--root";
    char* argv[] = {program, headless, rootFlag, root.data(), path.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
    int waited = 0;
    ASSERT_EQ(waitpid(child, &waited, 0), child);
    // The exit status can be read only if the program ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(waited));
    EXPECT_EQ(WEXITSTATUS(waited), status) << script;
  }
}

}  // namespace
