// The two installer programs as a user runs them: --help, wrong options, a run without a
// window, where the framework's shut-down report goes and the uninstaller's exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "installer/app/entry.h"
#include "installer/app/program_run.h"
#include "installer/job/exit_log.h"
#include "installer/job/install_log.h"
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

// The entries that differ between two snapshots, each named with how: "+ name" is there only
// after, "- name" only before, "~ name" is changed.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string differences;
  for (const auto& [name, what] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      differences += " + " + name;
    } else if (was->second != what) {
      differences += " ~ " + name;
    }
  }
  for (const auto& [name, what] : before) {
    if (after.count(name) == 0) differences += " - " + name;
  }
  return differences;
}

// An uninstall ended by kill -9 at any step from its record's removal to its end (each call that
// removes, renames, makes or writes a file from then on), then run again, or followed by another
// install and uninstall of the product: the root ends as it began, with no empty folder the
// product made, and a ledger only where another product installed keeps one (naming nothing of
// this one).
TEST_F(RunsTest, AnUninstallKilledAtAnyOfItsLastStepsLeavesNothingOnceRunAgain) {
  ASSERT_TRUE(fs::is_regular_file(KILL_AT_STEP_LIBRARY)) << KILL_AT_STEP_LIBRARY;
  testsupport::WriteFile(m_work / "payload/Velmorin.so", "the instrument");
  testsupport::WriteFile(m_work / "Own.tis",
                         "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
                         "APPLICATION_NAME,Velmorin\n"
                         "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Velmorin/Logs\n{Pages}\n"
                         "{MainInstall}\n{Section},1,Core,Main,Required\nCopyFile," +
                             (m_work / "payload/Velmorin.so").string() +
                             ",$PROGRAMFILES_FOLDER$/Velmorin/Velmorin.so\n"
                             "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n");
  testsupport::WriteFile(m_work / "Other.tis",
                         "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
                         "APPLICATION_NAME,Other\n"
                         "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Other/Logs\n{Pages}\n"
                         "{MainInstall}\n{Section},1,Core,Main,Required\n"
                         "WriteRegistryEntry,other,Software\\Tevrand\\Other,Made\n");
  // The registry store's folder is there, as on a machine where anything wrote a value.
  fs::path store;
  {
    testsupport::ScopedEnvironment root("TEVRAND_ROOT", m_root.string());
    store = fs::path(VApplication::VRegistry::StorePath()).parent_path();
  }
  const std::string ledger = fs::relative(store / "registry.ledger", m_root).string();
  // The root, with a ledger's lines left out where they name nothing of the product.
  auto look = [&] {
    auto entries = Snapshot(m_root);
    const auto kept = entries.find(ledger);
    if (kept != entries.end() && kept->second.find("opt/Velmorin") == std::string::npos) {
      kept->second = "a ledger that names nothing of the product";
    }
    return entries;
  };
  const std::vector<std::string> install = {"--headless", "--root", m_root.string(), "Own.tis"};
  const std::vector<std::string> uninstall = {"--root", m_root.string(), Record(m_root).string()};
  const char* asan = std::getenv("ASAN_OPTIONS");
  struct Case {
    const char* what;
    bool reinstall;  // the rerun: installed and uninstalled again, else uninstalled again
    bool other;      // another product installed keeps the ledger
  } cases[] = {{"alone, installed and uninstalled again", true, false},
               {"alone, uninstalled again", false, false},
               {"beside another product, installed and uninstalled again", true, true},
               {"beside another product, uninstalled again", false, true}};
  for (const Case& c : cases) {
    // The root as each round begins.
    auto begin = [&] {
      fs::remove_all(m_root);
      testsupport::WriteFile(m_root / "opt/Shared/s.txt", "the user's file");
      fs::create_directories(store);
      if (c.other) {
        const Outcome other = Install({"--headless", "--root", m_root.string(), "Other.tis"});
        ASSERT_EQ(other.status, 0) << other.out << other.err;
      }
    };
    begin();
    auto before = look();
    int points = 0;
    std::string left;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(c.what) + ", after a kill at step " + std::to_string(step));
      const Outcome installed = Install(install);
      ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
      Outcome killed;
      {
        ScopedVariable preload("LD_PRELOAD", KILL_AT_STEP_LIBRARY);
        ScopedVariable order(
            "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        ScopedVariable gone("KILL_ONCE_GONE", Record(m_root).string());
        ScopedVariable at("KILL_AT_STEP", std::to_string(step));
        killed = Uninstall(uninstall);
      }
      if (killed.status == 0) {
        // Past its last step: the uninstall ran whole.
        EXPECT_EQ(look(), before) << killed.out;
        break;
      }
      ASSERT_EQ(killed.status, -1) << "ended by the kill: " << killed.out << killed.err;
      ++points;
      if (c.reinstall) {
        const Outcome again = Install(install);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        const Outcome undone = Uninstall(uninstall);
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
      } else {
        // (Nothing may be left to undo: the record is not there then.)
        const Outcome undone = Uninstall(uninstall);
        EXPECT_TRUE(undone.status == 0 || undone.status == 2) << undone.out << undone.err;
      }
      const auto after = look();
      if (after != before) {
        left += "\n  killed at step " + std::to_string(step) + ":" + Differences(before, after);
        begin();
        before = look();
      }
    }
    EXPECT_GE(points, 3) << c.what;
    EXPECT_EQ(left, "") << c.what << ", " << points << " kill points, left after:" << left;
  }
}

// A folder that refuses every change for its life: immutable where the test runs as root (whom
// its mode would not stop), read-only by its mode otherwise. Reason() is what the system then
// says of a file made in it; Set() is false where neither can be done here.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const fs::path& folder) : m_folder(folder) {
    fs::create_directories(folder);
    if (geteuid() != 0) {
      m_set = chmod(folder.c_str(), 0555) == 0;
      m_reason = std::strerror(EACCES);
      return;
    }
    m_reason = std::strerror(EPERM);
    m_set = SetImmutable(true);
    m_immutable = m_set;
  }
  ~UnwritableFolder() {
    if (m_immutable) SetImmutable(false);
    if (m_set && !m_immutable) chmod(m_folder.c_str(), 0755);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool Set() const { return m_set; }
  const std::string& Reason() const { return m_reason; }

 private:
  bool SetImmutable(bool on) const {
    const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }

  fs::path m_folder;
  std::string m_reason;
  bool m_set = false;
  bool m_immutable = false;
};

// The failure rows of an install log, their texts without the padding.
std::vector<std::string> FailureRows(const fs::path& log) {
  std::vector<std::string> rows;
  const std::string text = testsupport::ReadFile(log);
  for (size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("| Failure |", 0) != 0) continue;
    rows.push_back(line.substr(11, line.find_last_not_of(" |") - 10));
  }
  return rows;
}

// Why a run failed, as its rows and its output say it: each names what failed and the reason the
// system gave, never another one.
class ReasonsTest : public RunsTest {
 protected:
  ReasonsTest() {
    testsupport::ScopedEnvironment root("TEVRAND_ROOT", m_root.string());
    m_store = fs::path(VApplication::VRegistry::StorePath()).parent_path();
    m_ledger = m_store / "registry.ledger";
  }
  // Installs a script that copies the payload's file to the path below the program files folder.
  Outcome InstallCopyTo(const std::string& target) {
    testsupport::WriteFile(m_work / "Copy.tis",
                           "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
                           "APPLICATION_NAME,Velmorin\n"
                           "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Velmorin/Logs\n{Pages}\n"
                           "{MainInstall}\n{Section},1,Core,Main,Required\nCopyFile," +
                               (m_work / "payload/s.txt").string() + ",$PROGRAMFILES_FOLDER$/" +
                               target + "\n");
    return Install({"--headless", "--root", m_root.string(), "Copy.tis"});
  }
  fs::path Log() const { return m_root / "opt/Velmorin/Logs/Velmorin_installLog.log"; }

  fs::path m_store;
  fs::path m_ledger;
};

// The ledger cannot be written (its folder refuses every change): a copy over the user's file is
// refused before anything moves, its row naming the ledger, not the source, which reads well;
// the user's file stays as it was, through the uninstall too.
TEST_F(ReasonsTest, ACopyTheLedgerCannotNoteIsRefusedNamingTheLedger) {
  const fs::path users = m_root / "opt/Shared/s.txt";
  struct stat before {};
  ASSERT_EQ(lstat(users.c_str(), &before), 0);
  Outcome install;
  {
    UnwritableFolder store(m_store);
    if (!store.Set()) GTEST_SKIP() << "a folder cannot be made unwritable here";
    install = InstallCopyTo("Shared/s.txt");
  }
  EXPECT_EQ(install.status, 1) << install.out;
  const std::vector<std::string> rows = FailureRows(Log());
  ASSERT_EQ(rows.size(), 1u) << install.out;
  EXPECT_EQ(rows[0].find("Cannot read the source file"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("Not copied to " + users.string() + ": the ledger " + m_ledger.string()),
            std::string::npos)
      << rows[0];
  struct stat after {};
  ASSERT_EQ(lstat(users.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::ReadFile(users), "the user's file");
  const Outcome uninstall = Uninstall({"--root", m_root.string(), Record(m_root).string()});
  EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_EQ(testsupport::ReadFile(users), "the user's file");
  EXPECT_FALSE(fs::exists(m_root / "opt/Velmorin")) << uninstall.out;
}

// The ledger cannot be written: a product's file written over nothing is copied with one row
// naming the ledger and the reason the system gave, and its uninstall removes it; a write over
// the user's file is refused with that reason.
TEST_F(ReasonsTest, TheLedgersReasonIsTheSystemsAndAWriteOverNothingGoesOn) {
  struct Case {
    const char* what;
    std::string target;
    bool copied;
  } cases[] = {
      {"over nothing", "Velmorin/new.txt", true},
      {"over the user's file", "Shared/s.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = m_root / "opt" / c.target;
    Outcome install;
    std::string reason;
    {
      UnwritableFolder store(m_store);
      if (!store.Set()) GTEST_SKIP() << "a folder cannot be made unwritable here";
      reason = store.Reason();
      install = InstallCopyTo(c.target);
    }
    const std::vector<std::string> rows = FailureRows(Log());
    int naming = 0;
    for (const std::string& row : rows) {
      naming +=
          row.find(m_ledger.string()) != std::string::npos && row.find(reason) != std::string::npos;
    }
    EXPECT_EQ(naming, 1) << install.out;
    EXPECT_EQ(testsupport::ReadFile(target), c.copied ? "the product's file" : "the user's file");
    const Outcome uninstall = Uninstall({"--root", m_root.string(), Record(m_root).string()});
    EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(fs::exists(target), !c.copied) << uninstall.out;
  }
}

// The system refuses the ledger's lock (a network file system without its lock service): the
// install's value write is a failure naming the ledger and the system's reason, never done as if
// the lock were held.
TEST_F(ReasonsTest, ALockTheSystemRefusesIsAFailureWithItsReason) {
  ASSERT_TRUE(fs::is_regular_file(NO_LOCKS_LIBRARY)) << NO_LOCKS_LIBRARY;
  testsupport::WriteFile(m_work / "Value.tis",
                         "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\n"
                         "APPLICATION_NAME,Velmorin\n"
                         "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Velmorin/Logs\n{Pages}\n"
                         "{MainInstall}\n{Section},1,Core,Main,Required\n"
                         "WriteRegistryEntry,the product text,Software\\Tevrand\\Velmorin,Path\n");
  fs::create_directories(m_store);
  const char* asan = std::getenv("ASAN_OPTIONS");
  Outcome install;
  {
    ScopedVariable preload("LD_PRELOAD", NO_LOCKS_LIBRARY);
    ScopedVariable at("NO_LOCKS_AT", fs::canonical(m_store).string());
    ScopedVariable order("ASAN_OPTIONS",
                         std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    install = Install({"--headless", "--root", m_root.string(), "Value.tis"});
  }
  EXPECT_EQ(install.status, 1) << install.out << install.err;
  const std::vector<std::string> rows = FailureRows(Log());
  ASSERT_EQ(rows.size(), 1u) << install.out;
  EXPECT_NE(rows[0].find("the ledger " + m_ledger.string() + " cannot be locked (" +
                         std::strerror(ENOLCK) + ")"),
            std::string::npos)
      << rows[0];
  const Outcome uninstall = Uninstall({"--root", m_root.string(), Record(m_root).string()});
  EXPECT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_FALSE(fs::exists(m_root / "opt/Velmorin")) << uninstall.out;
}

// An install's end gives the user's file back beside it once the last product that held it is
// gone (here its record removed while the install runs): the row that names it is in the install
// log, before the log's last line.
TEST_F(ReasonsTest, TheRowsOfAnInstallsEndAreInItsLog) {
  ASSERT_EQ(InstallCopyTo("Shared/s.txt").status, 0);
  testsupport::WriteFile(
      m_work / "Other.tis",
      "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Other\n"
      "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Other/Logs\n{Pages}\n{MainInstall}\n"
      "{Section},1,Core,Main,Required\nWriteRegistryEntry,o,Software\\Tevrand\\Other,O\n"
      "DeleteFile,$PROGRAMFILES_FOLDER$/Velmorin/Logs/Velmorin_uninstaller.tus\n");
  const Outcome other = Install({"--headless", "--root", m_root.string(), "Other.tis"});
  EXPECT_EQ(other.status, 0) << other.out;
  const fs::path beside = m_root / "opt/Shared/s.txt.before-install";
  EXPECT_EQ(testsupport::ReadFile(beside), "the user's file");
  const std::string log = testsupport::ReadFile(m_root / "opt/Other/Logs/Other_installLog.log");
  const size_t row = log.find("|Kept " + beside.string() + ", the file that was at ");
  EXPECT_NE(row, std::string::npos) << log;
  EXPECT_LT(row, log.find(kExitLogHeading)) << log;
}

// A run's end that cannot put the user's file beside the file a product wrote over it (its folder
// refuses every change) says where the file is kept, as a failure, and exits 1.
TEST_F(ReasonsTest, APieceThatCannotBePutBesideIsAFailureNamingWhereItIsKept) {
  ASSERT_EQ(InstallCopyTo("Shared/s.txt").status, 0);
  testsupport::WriteFile(
      m_work / "Other.tis",
      "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Other\n"
      "APPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/Other/Logs\n{Pages}\n{MainInstall}\n"
      "{Section},1,Core,Main,Required\nWriteRegistryEntry,o,Software\\Tevrand\\Other,O\n");
  ASSERT_EQ(Install({"--headless", "--root", m_root.string(), "Other.tis"}).status, 0);
  fs::remove(Record(m_root));
  Outcome uninstall;
  {
    UnwritableFolder shared(m_root / "opt/Shared");
    if (!shared.Set()) GTEST_SKIP() << "a folder cannot be made unwritable here";
    uninstall = Uninstall(
        {"--root", m_root.string(), (m_root / "opt/Other/Logs/Other_uninstaller.tus").string()});
  }
  EXPECT_EQ(uninstall.status, 1) << uninstall.out;
  const std::string failed = "FAILED    keeping " + (m_root / "opt/Shared/s.txt").string() +
                             ".before-install, the file that was at ";
  const size_t line = uninstall.out.find(failed);
  ASSERT_NE(line, std::string::npos) << uninstall.out;
  const size_t in = uninstall.out.find(", in ", line);
  const size_t end = uninstall.out.find('\n', line);
  ASSERT_LT(in, end) << uninstall.out;
  const std::string kept = uninstall.out.substr(in + 5, end - in - 5);
  EXPECT_EQ(testsupport::ReadFile(kept), "the user's file") << uninstall.out;
}

// Another install of the product that is making its record's folders (a folder under a hidden
// name beside the product's, locked while it is made) is left alone: an install sweeps away only
// what an ended run left, so that the other one is not made to fail for a folder taken from under
// it ("No such file or directory") and is refused, when it is, naming the running one.
TEST_F(ReasonsTest, TheFoldersAnotherRunIsMakingAreLeftToIt) {
  const fs::path staging = m_root / "opt/.Velmorin.0badcafe.tmp";
  const fs::path record = staging / "Logs/Velmorin_uninstaller.tus";
  testsupport::WriteFile(record, CInstallLog::UninstallHead("Velmorin"));
  const int held = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const Outcome install = InstallCopyTo("Velmorin/new.txt");
  close(held);
  EXPECT_EQ(install.status, 0) << install.out;
  EXPECT_TRUE(fs::is_regular_file(record)) << install.out;
}

// One run waits for another only while that one acts on the ledger: never while it waits for a
// program it runs, and a run that must wait says so and can be stopped.
class OtherRunsTest : public ReasonsTest {
 protected:
  // An install of the product that writes the text into its value "First", then does what
  // `then` says.
  void WriteValueScript(const std::string& name, const std::string& text,
                        const std::string& then = "") {
    testsupport::WriteFile(m_work / (name + ".tis"),
                           "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME," +
                               name + "\nAPPLICATION_LOGPATH,$PROGRAMFILES_FOLDER$/" + name +
                               "/Logs\n{Pages}\n{MainInstall}\n{Section},1,Core,Main,Required\n"
                               "WriteRegistryEntry," +
                               text + ",Software\\Tevrand\\" + name + ",First\n" + then);
  }
  std::vector<std::string> InstallArguments(const std::string& name) const {
    return {"--headless", "--root", m_root.string(), name + ".tis"};
  }
  std::vector<std::string> UninstallArguments(const std::string& name) const {
    return {"--root", m_root.string(),
            (m_root / "opt" / name / "Logs" / (name + "_uninstaller.tus")).string()};
  }
  std::string Store() const {
    testsupport::ScopedEnvironment root("TEVRAND_ROOT", m_root.string());
    return testsupport::ReadFile(VApplication::VRegistry::StorePath());
  }
  // Runs the program; the seconds it took in `seconds`.
  Outcome Timed(const char* program, const std::vector<std::string>& arguments, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = RunProgram(program, arguments, m_work);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
  }
};

// A bundle: the outer product's install writes a value, runs the inner product's installer and
// waits for it, then writes another value. Both finish, soon, with every value written.
TEST_F(OtherRunsTest, ABundleRunsAnotherProductsInstallerAndBothFinish) {
  WriteValueScript("Inner", "inner text");
  WriteValueScript("Outer", "outer first text",
                   std::string("ExecuteApplicationSync,") + TEVRAND_INSTALL_PROGRAM +
                       ",--headless,--root," + m_root.string() + "," +
                       (m_work / "Inner.tis").string() +
                       "\nWriteRegistryEntry,outer second text,Software\\Tevrand\\Outer,"
                       "Second\n");
  double seconds = 0;
  const Outcome outer = Timed(TEVRAND_INSTALL_PROGRAM, InstallArguments("Outer"), &seconds);
  EXPECT_EQ(outer.status, 0) << outer.out;
  EXPECT_LT(seconds, 5.0);
  const std::string log = testsupport::ReadFile(m_root / "opt/Outer/Logs/Outer_installLog.log");
  EXPECT_NE(log.find("tevrand-install exited with code 0"), std::string::npos) << log;
  const std::string store = Store();
  for (const char* text : {"outer first text", "inner text", "outer second text"}) {
    EXPECT_NE(store.find(text), std::string::npos) << text << "\n" << store;
  }
  for (const char* name : {"Outer", "Inner"}) {
    const Outcome uninstall = Uninstall(UninstallArguments(name));
    EXPECT_EQ(uninstall.status, 0) << name << "\n" << uninstall.out;
  }
  EXPECT_EQ(Store().find("text"), std::string::npos) << Store();
}

// A vendor's library whose registration runs another product's installer and waits for it (and
// whose unregistration runs that product's uninstaller): the runs that load it hold no ledger
// while its entry runs, so both products install and uninstall, soon.
TEST_F(OtherRunsTest, ALibraryWhoseRegistrationRunsAnotherInstallerHoldsNoLedger) {
  fs::create_directories(m_root / "opt/Outer");
  fs::copy_file(REGISTRATION_LIBRARY, m_root / "opt/Outer/registration.so");
  WriteValueScript("Inner", "inner text");
  WriteValueScript("Outer", "outer first text",
                   "RegisterDLL,$PROGRAMFILES_FOLDER$/Outer/registration.so\n"
                   "WriteRegistryEntry,outer second text,Software\\Tevrand\\Outer,Second\n");
  const auto command = [](const char* program, const std::vector<std::string>& arguments) {
    std::string line = program;
    for (const std::string& argument : arguments) line += " '" + argument + "'";
    return line + " >/dev/null 2>&1";
  };
  testsupport::ScopedEnvironment registering(
      "REGISTRATION_RUN_REGISTER", "cd '" + m_work.string() + "' && " +
                                       command(TEVRAND_INSTALL_PROGRAM, InstallArguments("Inner")));
  testsupport::ScopedEnvironment unregistering(
      "REGISTRATION_RUN_UNREGISTER",
      command(TEVRAND_UNINSTALL_PROGRAM, UninstallArguments("Inner")));
  double seconds = 0;
  const Outcome outer = Timed(TEVRAND_INSTALL_PROGRAM, InstallArguments("Outer"), &seconds);
  EXPECT_EQ(outer.status, 0) << outer.out;
  EXPECT_LT(seconds, 5.0);
  for (const char* text : {"outer first text", "inner text", "outer second text"}) {
    EXPECT_NE(Store().find(text), std::string::npos) << text << "\n" << Store();
  }
  const Outcome uninstall = Timed(TEVRAND_UNINSTALL_PROGRAM, UninstallArguments("Outer"), &seconds);
  EXPECT_EQ(uninstall.status, 0) << uninstall.out;
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(Store().find("text"), std::string::npos) << Store();
}

// While one product's install waits for a program it ran (a long sleep standing for a helper
// that waits for the user), another product installs and uninstalls a value at once.
TEST_F(OtherRunsTest, ARunWaitingForAProgramHoldsNoOtherRun) {
  WriteValueScript("Waiting", "the waiting text", "ExecuteApplicationSync,/bin/sleep,20\n");
  WriteValueScript("Other", "the other text");
  installertest::RunningProgram waiting(TEVRAND_INSTALL_PROGRAM, InstallArguments("Waiting"),
                                        m_work, "waiting");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Store().find("the waiting text") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(Store().find("the waiting text"), std::string::npos) << waiting.Out();
  double seconds = 0;
  const Outcome install = Timed(TEVRAND_INSTALL_PROGRAM, InstallArguments("Other"), &seconds);
  EXPECT_EQ(install.status, 0) << install.out;
  EXPECT_LT(seconds, 2.0) << install.out;
  const Outcome uninstall = Timed(TEVRAND_UNINSTALL_PROGRAM, UninstallArguments("Other"), &seconds);
  EXPECT_EQ(uninstall.status, 0) << uninstall.out;
  EXPECT_LT(seconds, 2.0) << uninstall.out;
  EXPECT_EQ(Store().find("the other text"), std::string::npos);
}

// A run that finds the ledger held by another process says so once, naming that process, and a
// SIGINT or SIGTERM ends it within 2 s; its record stays whole: once the holder is gone, the
// uninstall (run again) takes away all the install wrote.
TEST_F(OtherRunsTest, ARunWaitingForTheLedgerSaysSoAndEndsOnASignal) {
  struct Case {
    const char* what;
    bool install;
    int signal;
  } cases[] = {
      {"install, SIGINT", true, SIGINT},
      {"install, SIGTERM", true, SIGTERM},
      {"uninstall, SIGINT", false, SIGINT},
      {"uninstall, SIGTERM", false, SIGTERM},
  };
  WriteValueScript("Product", "the product text");
  fs::create_directories(m_store);
  const std::string line = "aiting for another install or uninstall to finish a step (process " +
                           std::to_string(getpid()) + ")";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.install) {
      const Outcome install = Install(InstallArguments("Product"));
      ASSERT_EQ(install.status, 0) << install.out;
    }
    const int held = open(m_store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Outcome stopped;
    bool ended = false;
    {
      installertest::RunningProgram run(
          c.install ? TEVRAND_INSTALL_PROGRAM : TEVRAND_UNINSTALL_PROGRAM,
          c.install ? InstallArguments("Product") : UninstallArguments("Product"), m_work, "run");
      EXPECT_TRUE(run.WaitForOutput(line, 20)) << run.Out();
      run.Signal(c.signal);
      ended = run.WaitForEnd(2.0, &stopped);
    }
    close(held);
    EXPECT_TRUE(ended);
    EXPECT_NE(stopped.status, 0) << stopped.out;
    const size_t first = stopped.out.find(line);
    EXPECT_EQ(stopped.out.find(line, first + 1), std::string::npos) << stopped.out;
    if (c.install) {
      EXPECT_NE(
          testsupport::ReadFile(m_root / "opt/Product/Logs/Product_installLog.log").find(line),
          std::string::npos);
    }
    const Outcome uninstall = Uninstall(UninstallArguments("Product"));
    EXPECT_EQ(uninstall.status, 0) << uninstall.out;
    EXPECT_FALSE(fs::exists(m_root / "opt/Product")) << uninstall.out;
    EXPECT_EQ(Store().find("the product text"), std::string::npos);
  }
}

// A temporary of the ledger written anew, left by a run ended on the way, goes with the next run
// that takes the ledger's lock; the ledger itself goes with the last uninstall.
TEST_F(OtherRunsTest, ALedgerTemporaryAnEndedRunLeftGoes) {
  const fs::path left = m_store / ".registry.ledger.0badcafe.tmp";
  testsupport::WriteFile(left, "0\tledger\tstacks\n");
  WriteValueScript("Product", "the product text");
  const Outcome install = Install(InstallArguments("Product"));
  EXPECT_EQ(install.status, 0) << install.out;
  EXPECT_FALSE(fs::exists(left));
  const Outcome uninstall = Uninstall(UninstallArguments("Product"));
  EXPECT_EQ(uninstall.status, 0) << uninstall.out;
  EXPECT_FALSE(fs::exists(m_ledger));
}

// A ledger that holds only lines of writes undone since (as a build before this one left one after
// an install whose value write failed and every uninstall) goes with the next run that uses it.
TEST_F(OtherRunsTest, ALedgerOfNothingInstalledGoes) {
  const std::string record = (m_root / "opt/Gone/Logs/Gone_uninstaller.tus").string();
  fs::create_directories(m_root / "opt/Gone/Logs");
  testsupport::WriteFile(m_ledger,
                         "0\tledger\n"
                         "1\tforget\tvalue\t" +
                             record +
                             "\tSoftware\\Gone\tA\n"
                             "2\tforget\tvalue\t" +
                             record +
                             "\tSoftware\\Gone\tB\n"
                             "3\tforget\tvalue\t" +
                             record + "\tSoftware\\Gone\tC\n");
  WriteValueScript("Product", "the product text");
  const Outcome install = Install(InstallArguments("Product"));
  EXPECT_EQ(install.status, 0) << install.out;
  const Outcome uninstall = Uninstall(UninstallArguments("Product"));
  EXPECT_EQ(uninstall.status, 0) << uninstall.out;
  EXPECT_FALSE(fs::exists(m_ledger)) << testsupport::ReadFile(m_ledger);
}

}  // namespace
