// The two installer programs as a user runs them: --help, wrong options, a run without a
// window, where the framework's shut-down report goes and the uninstaller's exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/app/entry.h"
#include "installer/app/program_run.h"
#include "installer/job/exit_log.h"
#include "platform/scoped_environment.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kClassTableHeader = "| Num | Classname";

const std::string kScript =
    "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
    "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n"
    "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n";

using installertest::Outcome;
using installertest::RunProgram;
using installertest::RunProgramWithClosedOutput;
using ScopedVariable = testsupport::ScopedEnvironment;

// Every entry below the folder: its kind and, for a file, its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    entries[relative] = entry.is_symlink()     ? "link:" + fs::read_symlink(entry.path()).string()
                        : entry.is_directory() ? "folder"
                                               : "file:" + testsupport::ReadFile(entry.path());
  }
  return entries;
}

// The files below the folder whose names end in the suffix.
std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class ProgramsTest : public ::testing::Test {
 protected:
  ProgramsTest() {
    m_work = m_box.Root() / "work";
    m_root = m_box.Root() / "root";
    fs::create_directories(m_work);
    fs::create_directories(m_root);
    testsupport::WriteFile(m_work / "Setup.tis", kScript);
  }
  Outcome Install(const std::vector<std::string>& arguments, const std::string& display = "") {
    return RunProgram(TEVRAND_INSTALL_PROGRAM, arguments, m_work, display);
  }
  Outcome Uninstall(const std::vector<std::string>& arguments) {
    return RunProgram(TEVRAND_UNINSTALL_PROGRAM, arguments, m_work);
  }

  testsupport::Sandbox m_box;
  fs::path m_work;
  fs::path m_root;
};

TEST_F(ProgramsTest, HelpPrintsTheUsageAndDoesNothingElse) {
  struct Case {
    const char* program;
    const char* name;
  };
  for (const Case& c : {Case{TEVRAND_INSTALL_PROGRAM, "tevrand-install"},
                        Case{TEVRAND_UNINSTALL_PROGRAM, "tevrand-uninstall"}}) {
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.name) + " " + option);
      const Outcome outcome = RunProgram(c.program, {option, "--root", m_root.string()}, m_work);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out.rfind(std::string("usage: ") + c.name, 0), 0u) << outcome.out;
      EXPECT_NE(outcome.out.find("--root DIR"), std::string::npos);
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(fs::is_empty(m_root));
    }
  }
}

TEST_F(ProgramsTest, AWrongOptionIsNotReadAsAScriptPath) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {TEVRAND_INSTALL_PROGRAM, {"--headles", "Setup.tis"}, 255, "unknown option --headles"},
      {TEVRAND_INSTALL_PROGRAM, {"Setup.tis", "--select"}, 255, "--select needs a value"},
      {TEVRAND_UNINSTALL_PROGRAM, {"--force", "x.tus"}, 2, "unknown option --force"},
      {TEVRAND_UNINSTALL_PROGRAM, {}, 2, "usage: tevrand-uninstall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunProgram(c.program, c.arguments, m_work);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("usage: "), std::string::npos) << outcome.err;
  }
}

TEST_F(ProgramsTest, WithoutHeadlessAndWithoutADisplayItSaysSo) {
  const Outcome outcome = Install({"--root", m_root.string(), "Setup.tis"});
  EXPECT_EQ(outcome.status, 255);
  const std::string message(kNoDisplay);
  ASSERT_GE(outcome.err.size(), message.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - message.size()), message);
  EXPECT_NE(message.find("--headless"), std::string::npos);
  EXPECT_TRUE(FilesEndingIn(m_root, "_installLog.log").empty());  // nothing was installed
}

// The class-statistics table is appended to the install log; neither program prints it.
TEST_F(ProgramsTest, TheShutDownReportGoesToTheInstallLog) {
  const Outcome install = Install({"--headless", "--root", m_root.string(), "Setup.tis"});
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_EQ(install.err.find(kClassTableHeader), std::string::npos) << install.err;
  const auto logs = FilesEndingIn(m_root, "_installLog.log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = testsupport::ReadFile(logs[0]);
  const size_t heading = log.find(kExitLogHeading);
  ASSERT_NE(heading, std::string::npos) << log;
  EXPECT_NE(log.find(kClassTableHeader, heading), std::string::npos) << log;
  EXPECT_LT(log.find("Instruction Description"), heading);  // after the install's own rows

  const auto scripts = FilesEndingIn(m_root, "_uninstaller.tus");
  ASSERT_EQ(scripts.size(), 1u);
  const Outcome uninstall = Uninstall({"--root", m_root.string(), scripts[0].string()});
  EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_EQ(uninstall.err.find(kClassTableHeader), std::string::npos) << uninstall.err;

  // Parsing only (no install log) reports nowhere.
  const Outcome parseFailure = Install({"--headless", "--root", m_root.string(), "None.tis"});
  EXPECT_EQ(parseFailure.err.find(kClassTableHeader), std::string::npos) << parseFailure.err;
}

TEST_F(ProgramsTest, TheUninstallerFailsWhenItKeptAnEntry) {
  const std::string head = "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,V\n\n\n";
  const fs::path file = m_root / "opt/V/a.txt";
  const fs::path shared = m_root / "opt/shared.so";
  testsupport::WriteFile(file, "a");
  testsupport::WriteFile(shared, "shared");
  const fs::path script = m_root / "logs/V_uninstaller.tus";
  struct Case {
    std::string entries;
    int status;
  };
  const Case cases[] = {
      {"[File]," + file.string() + "\n", 0},
      {"[Shared]," + shared.string() + "\n", 1},  // a shared file always stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    testsupport::WriteFile(script, head + c.entries);
    const Outcome outcome = Uninstall({"--root", m_root.string(), script.string()});
    EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_EQ(Uninstall({"--root", m_root.string(), (m_root / "missing.tus").string()}).status, 2);
}

// The record named by a path relative to the working folder undoes the install as the
// absolute path does: its log folder and every folder the install made go.
TEST_F(ProgramsTest, TheUninstallerTakesARelativeRecordPath) {
  const Outcome install = Install({"--headless", "--root", m_root.string(), "Setup.tis"});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const auto scripts = FilesEndingIn(m_root, "_uninstaller.tus");
  ASSERT_EQ(scripts.size(), 1u);
  const fs::path logs = scripts[0].parent_path();
  const std::string relative = fs::relative(scripts[0], m_work).string();
  ASSERT_EQ(relative.rfind("../", 0), 0u) << relative;
  const Outcome uninstall = Uninstall({"--root", m_root.string(), relative});
  EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_FALSE(fs::exists(logs)) << uninstall.out;
}

// A script that copies the payload's file over the user's file and its folder of files beside
// it, and writes a registry value, with its log in the program files folder.
std::string FilesScript(const fs::path& work) {
  return "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
         "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Velmorin/Logs\n{Pages}\n{MainInstall}\n"
         "{Section},1,Core,Main,Required\nCopyFile," +
         (work / "payload/s.txt").string() + ",$PROGRAMFILES_FOLDER$/Shared/s.txt\nCopyDirectory," +
         (work / "payload/Presets").string() +
         ",$PROGRAMFILES_FOLDER$/Shared/Presets,[recursive]\n"
         "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n";
}

class RunsTest : public ProgramsTest {
 protected:
  RunsTest() {
    testsupport::WriteFile(m_work / "payload/s.txt", "the product's file");
    for (int i = 0; i < 100; ++i) {
      testsupport::WriteFile(m_work / "payload/Presets" / ("preset " + std::to_string(i)),
                             "preset " + std::to_string(i));
    }
    testsupport::WriteFile(m_root / "opt/Shared/s.txt", "the user's file");
    testsupport::WriteFile(m_work / "Files.tis", FilesScript(m_work));
  }
  fs::path Record(const fs::path& root) const {
    return root / "opt/Velmorin/Logs/Velmorin_uninstaller.tus";
  }
};

// A file system without unnamed files, hard links and renames that refuse to replace (vfat,
// exFAT, where sample libraries often go; simulated by a library loaded into the programs that
// refuses them as those do): an install whose log folder is there already, or must be made,
// starts, and its uninstall gives the root back as it was.
TEST_F(RunsTest, AnInstallStartsOnAFileSystemWithoutHardLinks) {
  ASSERT_TRUE(fs::is_regular_file(NO_HARD_LINKS_LIBRARY)) << NO_HARD_LINKS_LIBRARY;
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const bool logFolderThere : {true, false}) {
    SCOPED_TRACE(logFolderThere ? "the log folder is there" : "the log folder is made");
    // Another product's log is there: the folder is not this install's.
    if (logFolderThere) {
      testsupport::WriteFile(m_root / "opt/Velmorin/Logs/Other_installLog.log", "another log");
    }
    const auto before = Snapshot(m_root);
    ScopedVariable preload("LD_PRELOAD", NO_HARD_LINKS_LIBRARY);
    // The sanitizers' run-time is then not the first library; it need not be.
    ScopedVariable order("ASAN_OPTIONS",
                         std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    const Outcome install = Install({"--headless", "--root", m_root.string(), "Files.tis"});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(testsupport::ReadFile(m_root / "opt/Shared/s.txt"), "the product's file");
    ASSERT_TRUE(fs::is_regular_file(Record(m_root)));
    const Outcome uninstall = Uninstall({"--root", m_root.string(), Record(m_root).string()});
    EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(Snapshot(m_root), before) << uninstall.out;
  }
}

// The root given through a link at the install and by its real path at the uninstall, or the
// other way round, or a record written with the root named by a link (as installs named it
// before): the uninstall finds every entry and gives the root back as it was.
TEST_F(RunsTest, TheRootByALinkAndByItsRealPathAreOne) {
  const fs::path link = m_box.Root() / "root-link";
  fs::create_directory_symlink(m_root, link);
  const auto before = Snapshot(m_root);
  struct Case {
    const char* what;
    fs::path installRoot;
    bool rootInEnvironment;  // TEVRAND_ROOT as given, not --root
    fs::path uninstallRoot;
  } cases[] = {
      {"installed through the link, uninstalled by the real path", link, false, m_root},
      {"installed by the real path, uninstalled through the link", m_root, false, link},
      {"a record that names the root through the link", link, true, m_root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome install;
    if (c.rootInEnvironment) {
      ScopedVariable root("TEVRAND_ROOT", c.installRoot.string());
      install = Install({"--headless", "Files.tis"});
    } else {
      install = Install({"--headless", "--root", c.installRoot.string(), "Files.tis"});
    }
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(testsupport::ReadFile(m_root / "opt/Shared/s.txt"), "the product's file");
    const Outcome uninstall =
        Uninstall({"--root", c.uninstallRoot.string(), Record(c.uninstallRoot).string()});
    EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(Snapshot(m_root), before) << uninstall.out;
  }
}

// An install and an uninstall whose output pipe has lost its reader (`| head -1`) go on to the
// end: everything is installed, then everything undone, and the exit status is that of a whole
// run.
TEST_F(RunsTest, AClosedOutputStopsNoRunHalfWay) {
  const auto before = Snapshot(m_root);
  const Outcome install = RunProgramWithClosedOutput(
      TEVRAND_INSTALL_PROGRAM, {"--headless", "--root", m_root.string(), "Files.tis"}, m_work);
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(testsupport::ReadFile(m_root / "opt/Shared/Presets/preset 99"), "preset 99");
  const Outcome uninstall = RunProgramWithClosedOutput(
      TEVRAND_UNINSTALL_PROGRAM, {"--root", m_root.string(), Record(m_root).string()}, m_work);
  EXPECT_EQ(uninstall.status, 0) << uninstall.err;
  EXPECT_EQ(Snapshot(m_root), before);
}

// Folders the user reached through links made before the install (a sample folder linked to
// another disk): an install into them succeeds, without a root (the temporary folder a link)
// and with one (the root below a linked folder), and its uninstall gives everything back.
TEST_F(RunsTest, AnInstallIntoAFolderReachedThroughTheUsersLinkSucceeds) {
  const fs::path disk = m_box.Root() / "other-disk";
  fs::create_directories(disk / "Samples");
  fs::create_directories(disk / "root/opt/Shared");
  fs::create_directory_symlink(disk, m_box.Root() / "disk-link");
  const fs::path home = m_box.Root() / "home";
  fs::create_directories(home);
  testsupport::WriteFile(
      m_work / "Samples.tis",
      "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
      "APPLICATION_NAME,Samples\nAPPLICATION_LOGPATH,$TEMP_FOLDER$/Samples/Logs\n"
      "{Pages}\n{MainInstall}\n{Section},1,Core,Main,Required\n"
      "CopyDirectory," +
          (m_work / "payload/Presets").string() +
          ",$TEMP_FOLDER$/Samples/Kit,[recursive]\n"
          "WriteRegistryEntry,made,Software\\Tevrand\\Samples,Made\n");
  struct Case {
    const char* what;
    bool withRoot;
  } cases[] = {{"without a root, the temporary folder a link", false},
               {"with a root below a linked folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = m_box.Root() / "disk-link/root";
    const fs::path samples = c.withRoot ? disk / "root/tmp/Samples" : disk / "Samples";
    const auto before = Snapshot(disk);
    ScopedVariable sandbox("TEVRAND_ROOT", std::nullopt);
    ScopedVariable user("HOME", home.string());
    ScopedVariable settings("XDG_CONFIG_HOME", (home / ".config").string());
    ScopedVariable temporary("TMPDIR", (m_box.Root() / "disk-link").string());
    std::vector<std::string> arguments = {"--headless", "Samples.tis"};
    if (c.withRoot) arguments = {"--headless", "--root", root.string(), "Samples.tis"};
    const Outcome install = Install(arguments);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(testsupport::ReadFile(samples / "Kit/preset 7"), "preset 7");
    const fs::path record = (c.withRoot ? root / "tmp" : m_box.Root() / "disk-link") /
                            "Samples/Logs/Samples_uninstaller.tus";
    std::vector<std::string> uninstall = {record.string()};
    if (c.withRoot) uninstall = {"--root", root.string(), record.string()};
    const Outcome undone = Uninstall(uninstall);
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_EQ(Snapshot(disk), before) << undone.out;
  }
}

// An uninstall ended (kill -9) after it removed the record and before the folders that held it
// leaves them empty with nothing that names them: the same uninstall run again takes them away.
TEST_F(RunsTest, TheFoldersOfARecordAnEndedUninstallRemovedGoWhenItRunsAgain) {
  testsupport::WriteFile(m_work / "Empty.tis",
                         "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
                         "APPLICATION_NAME,Velmorin\n"
                         "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Velmorin/Logs\n{Pages}\n"
                         "{MainInstall}\n{Section},1,Core,Main,Required\nNoOp\n");
  const auto before = Snapshot(m_root);
  const Outcome install = Install({"--headless", "--root", m_root.string(), "Empty.tis"});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  // Where the ended uninstall stopped: the log, the side record and the record are gone.
  const fs::path logs = Record(m_root).parent_path();
  fs::remove(logs / "Velmorin_installLog.log");
  fs::remove_all(logs / "Velmorin_uninstaller.files");
  fs::remove(Record(m_root));
  ASSERT_TRUE(fs::is_empty(logs));
  const Outcome again = Uninstall({"--root", m_root.string(), Record(m_root).string()});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Snapshot(m_root), before) << again.out;
  // Nothing is there any more: a record that is not there is still an error.
  EXPECT_EQ(Uninstall({"--root", m_root.string(), Record(m_root).string()}).status, 2);
}

}  // namespace
