// An install and its uninstall never lose the user's files: files that were there before come
// back, files changed after the install stay, an edited uninstall record reaches nothing
// outside what the install wrote, and no generated script changes a byte outside the root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "installer/job/headless_install.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every entry below the folder with its kind and content (a link's target text).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      entries[relative] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[relative] = "folder";
    } else {
      entries[relative] = "file:" + ReadFile(it->path().string());
    }
  }
  return entries;
}

class UserFilesTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  UserFilesTest() { m_options.progressPeriod = 0.01; }
  // The folders beside the root that tests watch go with the test, whatever its result.
  ~UserFilesTest() override {
    std::error_code error;
    fs::remove_all(Root() + "_canary", error);
    fs::remove_all(Root() + "_outside", error);
  }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Record() const { return At("opt/Product/Logs/Velmorin_uninstaller.tus"); }
  std::string ScriptText(const std::string& sections, const std::string& variables) const {
    // The first definition of a name counts: `variables` may set LOGS.
    return "{TevrandInstallSystem}\n{Variables}\n" + variables + "INSTALL_DIR," +
           At("opt/Product") +
           "\nLOGS,$INSTALL_DIR$/Logs\n{GlobalSetup}\nAPPLICATION_NAME,"
           "Velmorin\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\n"
           "DocumentView,readme.txt\n{MainInstall}\n"
           "{Section},1,Core,d,Required\n" +
           sections;
  }
  // Runs a headless install of the sections; printed lines go to m_out.
  int Install(const std::string& sections, const std::string& variables = "") {
    const std::string script = ScriptText(sections, variables);
    if (!Parse(script)) return -2;
    std::FILE* out = std::tmpfile();
    const int result = RunHeadlessInstall(Parser(), m_options, out);
    m_out = scripttest::TakeOutput(out);
    return result;
  }
  // The same install's walk run on this thread, without the job server and its progress
  // lines: 0 when it ran (whatever its rows), -1 when it could not start.
  int InstallOnThisThread(const std::string& sections, const std::string& variables) {
    if (!Parse(ScriptText(sections, variables))) return -2;
    try {
      VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
      VFoundation::VOwned<CInstallerThread> job(
          new CInstallerThread(nullptr, &Parser(), log.get()));
      job->Run();
      log->Close();
    } catch (VFoundation::VException&) {
      return -1;
    }
    return 0;
  }
  // Runs the uninstall of the record; its lines go to m_out. Answers the program's exit code.
  int Uninstall(const std::string& record, const std::string& confine = "") {
    std::FILE* out = std::tmpfile();
    int kept = 0;
    const int failed = RunUninstall(record, confine, out, &kept);
    m_out = scripttest::TakeOutput(out);
    if (failed < 0) return 2;
    return failed == 0 && kept == 0 ? 0 : 1;
  }

  HeadlessInstallOptions m_options;
  std::string m_out;
};

// The user's preset that the install replaces comes back with the uninstall; a preset the
// user edited after the install stays; an untouched installed file goes.
TEST_F(UserFilesTest, ReplacedFilesComeBackAndChangedFilesStay) {
  WriteFile(At("payload/Presets/Init.preset"), "the product's init");
  WriteFile(At("payload/Presets/Bass.preset"), "the product's bass");
  WriteFile(At("payload/Presets/Lead.preset"), "the product's lead");
  WriteFile(At("opt/Product/Presets/Init.preset"), "the user's own init");
  ASSERT_EQ(Install("CopyDirectory," + At("payload/Presets") + ",$INSTALL_DIR$/Presets\n"), 0)
      << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Presets/Init.preset")), "the product's init");
  WriteFile(At("opt/Product/Presets/Bass.preset"), "the user's edit of the bass");

  EXPECT_EQ(Uninstall(Record()), 1) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Presets/Init.preset")), "the user's own init");
  EXPECT_EQ(ReadFile(At("opt/Product/Presets/Bass.preset")), "the user's edit of the bass");
  EXPECT_FALSE(fs::exists(At("opt/Product/Presets/Lead.preset")));
  EXPECT_NE(
      m_out.find("kept, changed since the install [File]," + At("opt/Product/Presets/Bass.preset")),
      std::string::npos)
      << m_out;
  EXPECT_NE(m_out.find("restored  [File]," + At("opt/Product/Presets/Init.preset")),
            std::string::npos)
      << m_out;
  // The side record went with the uninstall record.
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
}

// Installed twice over the user's file, then uninstalled: the user's file comes back, and
// the product's own files of the first run are not taken for the user's.
TEST_F(UserFilesTest, AReinstallStillGivesTheUsersFileBack) {
  WriteFile(At("payload/Init.preset"), "the product's init");
  WriteFile(At("opt/Product/Init.preset"), "the user's own init");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Install("CopyFile," + At("payload/Init.preset") + ",$INSTALL_DIR$/Init.preset\n"), 0)
        << m_out;
  }
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's own init");
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
}

// An uninstall record is outside input: an entry naming a file outside what the install
// wrote, through a link, or outside the confining folder stays untouched; a link entry
// removes the link, never what it points to.
TEST_F(UserFilesTest, AnEditedRecordReachesNothingElse) {
  WriteFile(At("payload/a.txt"), "a");
  ASSERT_EQ(Install("CopyFile," + At("payload/a.txt") + ",$INSTALL_DIR$/a.txt\n"), 0) << m_out;
  const std::string canary = Root() + "_canary";
  WriteFile(canary + "/some-file", "outside");
  WriteFile(At("home/MyPresets/mine.preset"), "the user's preset");
  fs::create_symlink(At("home/MyPresets"), At("opt/Product/Presets"));
  fs::create_symlink(At("home/MyPresets/mine.preset"), At("opt/Product/Link.preset"));
  {
    std::FILE* record = std::fopen(Record().c_str(), "a");
    ASSERT_NE(record, nullptr);
    std::fprintf(record, "[File],%s/some-file\n[File],%s\n[File],%s\n[Folder],%s\n", canary.c_str(),
                 At("opt/Product/Presets/mine.preset").c_str(),
                 At("opt/Product/Link.preset").c_str(), At("home/MyPresets").c_str());
    std::fclose(record);
  }
  EXPECT_EQ(Uninstall(Record()), 1) << m_out;
  EXPECT_EQ(ReadFile(canary + "/some-file"), "outside");
  EXPECT_EQ(ReadFile(At("home/MyPresets/mine.preset")), "the user's preset");
  EXPECT_FALSE(fs::is_symlink(At("opt/Product/Link.preset")));
  EXPECT_FALSE(fs::exists(At("opt/Product/a.txt")));
  fs::remove_all(canary);
}

// Only a folder the install made may be emptied: the user's own folder inside the product's
// stays; one made by CreateDirectory or a copy goes.
TEST_F(UserFilesTest, OnlyFoldersTheInstallMadeAreEmptied) {
  WriteFile(At("opt/Product/UserKits/kit.txt"), "the user's kit");
  WriteFile(At("payload/a.txt"), "a");
  EXPECT_EQ(Install("CreateDirectory,$INSTALL_DIR$/Cache/Deep\n"
                    "CopyDirectory," +
                    At("payload") +
                    ",$INSTALL_DIR$/Copied\n"
                    "DeleteDirectory,$INSTALL_DIR$/Cache,[recursive]\n"
                    "DeleteDirectory,$INSTALL_DIR$/Copied,[recursive]\n"
                    "DeleteDirectory,$INSTALL_DIR$/UserKits,[recursive,force]\n"
                    "DeleteDirectory,$INSTALL_DIR$/Logs,[recursive,force]\n"),
            1);
  // The log's folder, which the install made, holds the log and the record: it stays.
  EXPECT_TRUE(fs::exists(Record()));
  EXPECT_EQ(ReadFile(At("opt/Product/UserKits/kit.txt")), "the user's kit");
  EXPECT_FALSE(fs::exists(At("opt/Product/Cache")));
  EXPECT_FALSE(fs::exists(At("opt/Product/Copied")));
  const std::string log = ReadFile(At("opt/Product/Logs/Velmorin_installLog.log"));
  EXPECT_NE(log.find("Refusing to empty " + At("opt/Product/UserKits") +
                     ", which the install did not create"),
            std::string::npos);
  EXPECT_NE(log.find("Refusing to empty " + At("opt/Product/Logs") +
                     ", which holds the install's log and record"),
            std::string::npos);
}

// A record another user owns is not run: its owner could have named anything in it, and an
// uninstall run by root would remove it.
TEST_F(UserFilesTest, ARecordOfAnotherUserIsNotRun) {
  WriteFile(At("payload/a.txt"), "a");
  ASSERT_EQ(Install("CopyFile," + At("payload/a.txt") + ",$INSTALL_DIR$/a.txt\n"), 0) << m_out;
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (chown(Record().c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "only a privileged user can give the record to another user";
  }
  EXPECT_EQ(Uninstall(Record()), 2);
  EXPECT_NE(m_out.find("may be changed by another user"), std::string::npos) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/a.txt")), "a");
}

// The log and the record are written like any installed file: a log folder outside the
// root or behind a link does not start the install.
TEST_F(UserFilesTest, ALogFolderOutsideTheRootDoesNotStartTheInstall) {
  const std::string canary = Root() + "_canary";
  fs::create_directories(canary);
  fs::create_directories(At("opt"));
  fs::create_symlink(canary, At("opt/Product"));  // the product's folder leads to the canary
  const std::string outside = fs::path(Root()).filename().string() + "_outside";
  for (const std::string& logs :
       {At("opt/Product/Logs"), canary + "/Logs", Root() + "/../" + outside + "/Logs"}) {
    SCOPED_TRACE(logs);
    EXPECT_EQ(Install("CreateDirectory," + At("x") + "\n", "LOGS," + logs + "\n"), -1);
    EXPECT_NE(m_out.find("The installation was not started"), std::string::npos) << m_out;
  }
  EXPECT_TRUE(fs::is_empty(canary));
  EXPECT_FALSE(fs::exists(Root() + "_outside"));
  fs::remove_all(canary);
}

// A line whose keyword is unknown is skipped with a row naming it, and the end says that
// the install did not go as written.
TEST_F(UserFilesTest, AnUnknownKeywordIsARow) {
  WriteFile(At("payload/a.txt"), "a");
  EXPECT_EQ(Install("CopyFiel," + At("payload/a.txt") + ",$INSTALL_DIR$/a.txt\n"), 1);
  const std::string log = ReadFile(At("opt/Product/Logs/Velmorin_installLog.log"));
  EXPECT_NE(log.find("| Failure |Skipped a line with an unknown instruction keyword: CopyFiel,"),
            std::string::npos);
  EXPECT_NE(m_out.find("Installation finished with 1 failure (see " +
                       At("opt/Product/Logs/Velmorin_installLog.log") + ")"),
            std::string::npos)
      << m_out;
}

// 200 generated scripts of random instructions over paths with "..", links, variables and
// absolute paths never change a byte outside the root, installing or uninstalling.
TEST_F(UserFilesTest, GeneratedScriptsNeverReachOutsideTheRoot) {
  const std::string canary = Root() + "_canary";
  WriteFile(canary + "/keep.txt", "canary");
  WriteFile(canary + "/deeper/keep.bin", std::string(100, 'c'));
  const auto before = Snapshot(canary);
  // The links and payload every script starts with (a script may remove or replace them).
  auto prepare = [&] {
    const std::pair<std::string, std::string> links[] = {
        {At("canary-link"), canary},
        {At("payload/to-canary.txt"), canary + "/keep.txt"},
        {At("payload/to-canary"), canary}};
    for (const auto& [link, target] : links) {
      if (fs::is_symlink(link) && fs::read_symlink(link) == target) continue;
      fs::remove_all(link);
      fs::create_directories(fs::path(link).parent_path());
      fs::create_symlink(target, link);
    }
    WriteFile(At("payload/a.txt"), "a");
    WriteFile(At("payload/sub/b.txt"), "b");
  };

  const std::vector<std::string> paths = {
      "$INSTALL_DIR$/x",
      "$INSTALL_DIR$/../..",
      "$INSTALL_DIR$/../../..",
      At("canary-link"),
      At("canary-link/keep.txt"),
      canary,
      canary + "/keep.txt",
      "$INSTALL_DIR$/../../../" + fs::path(canary).filename().string(),
      At("payload"),
      At("payload/a.txt"),
      At("payload/to-canary"),
      At("payload/to-canary.txt"),
      "$DESKTOP_FOLDER$",
      "$PROGRAMFILES_FOLDER$/..",
      "$TYPO$/x",
      "relative/x",
      "$TEMP_FOLDER$/../..",
      "/tmp",
      "$INSTALL_DIR$/sub/../../..",
      "$DOCUMENTS_FOLDER$/$EMPTY$"};
  const std::vector<std::string> kinds = {"CopyFile,%0,%1",
                                          "CopyDirectory,%0,%1,[recursive]",
                                          "CreateDirectory,%0",
                                          "DeleteFile,%0,force",
                                          "DeleteDirectory,%0,[recursive,force]",
                                          "ChangePermissions,%0,00400,recursive",
                                          "CopyFile,%0,%1,00777"};
  std::mt19937 random(20261218);
  auto pick = [&](const std::vector<std::string>& list) {
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
  };
  int installedFiles = 0;  // scripts that installed a file: the walk did real work
  for (int script = 0; script < 200; ++script) {
    prepare();
    std::string sections;
    for (int line = 0; line < 6; ++line) {
      std::string text = pick(kinds);
      for (const char* mark : {"%0", "%1"}) {
        const size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, 2, pick(paths));
      }
      sections += text + "\n";
    }
    SCOPED_TRACE(sections);
    EXPECT_EQ(InstallOnThisThread(sections, "EMPTY,\n"), 0);
    if (fs::exists(Record())) {
      if (ReadFile(Record()).find("[File],") != std::string::npos) ++installedFiles;
      Uninstall(Record());
    }
    ASSERT_EQ(Snapshot(canary), before);
    fs::remove_all(At("opt"));
  }
  EXPECT_GT(installedFiles, 20);
  fs::remove_all(canary);
}

}  // namespace
