// An install and its uninstall never lose the user's files: files that were there before come
// back, files changed after the install stay, an edited uninstall record reaches nothing
// outside what the install wrote, and no generated script changes a byte outside the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/registry.h"
#include "foundation/core/exception.h"
#include "installer/framework/file_operations.h"
#include "installer/job/headless_install.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"
#include "installer/job/record_file.h"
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
    VInstall::VFileManager::SetCopyWriteHook(nullptr);
    CRecordFile::SetWriteHook(nullptr);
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

  // Runs the install in a child process that `prepare` sets up first (a resource limit, a hook
  // that ends the process); answers the child's exit code, or 128 + the signal that ended it.
  template <typename Prepare>
  int InstallInChild(const std::string& sections, Prepare prepare) {
    if (!Parse(ScriptText(sections, ""))) return -2;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      std::FILE* out = std::fopen("/dev/null", "w");
      prepare();
      const int result = RunHeadlessInstall(Parser(), m_options, out);
      _exit(result < 0 ? 3 : result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -3;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  std::string Stored(const char* key, const char* name) {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key));
    return registry->GetString(name, "<none>").CString();
  }
  void Store(const char* key, const char* name, const std::string& text) {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key));
    ASSERT_TRUE(registry->SetString(name, text.c_str()));
  }
  // The hidden temporaries a copy leaves beside its destination.
  std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
      const std::string name = item.path().filename().string();
      if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
        names.push_back(name);
    }
    return names;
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

// The uninstall gives every registry value back what it held before the first install: the
// user's own value that the install wrote back unchanged, another product's value it replaced
// (one too long for a plain read among them), a value it made; a value the user changed after
// the install keeps the user's text.
TEST_F(UserFilesTest, TheUninstallGivesTheRegistryBackItsValues) {
  const std::string longValue(300, 'o');
  Store("Software\\Vst", "VstPluginsPath", "/home/user/my-vst");
  Store("Software\\Other", "Path", "/opt/other");
  Store("Software\\Other", "Long", longValue);
  const std::string script =
      "WriteRegistryEntry,/home/user/my-vst,Software\\Vst,VstPluginsPath\n"
      "WriteRegistryEntry,$INSTALL_DIR$,Software\\Other,Path\n"
      "WriteRegistryEntry,short,Software\\Other,Long\n"
      "WriteRegistryEntry,first,Software\\Tevrand\\Velmorin,Edited\n"
      "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Install(script), 0) << m_out;
  EXPECT_EQ(Stored("Software\\Other", "Path"), At("opt/Product"));
  Store("Software\\Tevrand\\Velmorin", "Edited", "the user's text");

  EXPECT_EQ(Uninstall(Record()), 1) << m_out;
  EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), "/home/user/my-vst");
  EXPECT_EQ(Stored("Software\\Other", "Path"), "/opt/other");
  EXPECT_EQ(Stored("Software\\Tevrand\\Velmorin", "Edited"), "the user's text");
  EXPECT_EQ(Stored("Software\\Tevrand\\Velmorin", "Made"), "<none>");
  const std::string store = ReadFile(VApplication::VRegistry::StorePath());
  EXPECT_NE(store.find("data=\"" + longValue + "\""), std::string::npos) << store;
  EXPECT_NE(m_out.find("kept, changed since the install [Registry],Software\\Tevrand\\Velmorin,"
                       "Edited,first"),
            std::string::npos)
      << m_out;
}

// The record keeps a value's old text on one line: a '%', a tab and text that reads like an
// escape ("%09", "%2") come back as they were, in a value whose name holds a '%' too.
TEST_F(UserFilesTest, ARegistryValuesOldTextComesBackByteForByte) {
  const std::string before = "50% of\tthe %09 and %2 and %";
  Store("Software\\Odd", "Rate%", before);
  ASSERT_EQ(Install("WriteRegistryEntry,new,Software\\Odd,Rate%\n"), 0) << m_out;
  ASSERT_EQ(Stored("Software\\Odd", "Rate%"), "new");
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(Stored("Software\\Odd", "Rate%"), before);
}

// The user's file, replaced by an install, edited by the user, replaced by a second install:
// the uninstall gives back the user's edit, the newest of the user's versions.
TEST_F(UserFilesTest, AReinstallKeepsTheUsersEdit) {
  WriteFile(At("payload/Init.preset"), "the product's init");
  WriteFile(At("opt/Product/Init.preset"), "the user's own init");
  const std::string copy = "CopyFile," + At("payload/Init.preset") + ",$INSTALL_DIR$/Init.preset\n";
  ASSERT_EQ(Install(copy), 0) << m_out;
  WriteFile(At("opt/Product/Init.preset"), "the user's edit of the product's init");
  ASSERT_EQ(Install(copy), 0) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the product's init");
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's edit of the product's init");
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
}

// A disk that takes nothing more under the log folder (here a file size limit, which fails the
// writes there the way a full disk does): the install does not start, copies nothing and
// leaves no empty log or record behind.
TEST_F(UserFilesTest, ALogFolderThatTakesNoRecordDoesNotStartTheInstall) {
  WriteFile(At("payload/a"), "a");
  const int code = InstallInChild("CopyFile," + At("payload/a") + ",$INSTALL_DIR$/a\n", [] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    const struct rlimit limit = {40, 40};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(fs::exists(At("opt/Product/a")));
  EXPECT_FALSE(fs::exists(At("opt"))) << "the log folders the install made stay behind";
}

// The record stops taking lines (its disk filled up): before the first file, the install does
// not start and leaves nothing; in the middle of the install, the job stops after that
// instruction and fails, the failure is counted and named, the headless run says that the
// install failed, and the record keeps whole lines only.
TEST_F(UserFilesTest, ARecordThatStopsTakingLinesFailsTheInstall) {
  WriteFile(At("payload/a"), "a");
  WriteFile(At("payload/b"), "b");
  const std::string sections = "CopyFile," + At("payload/a") + ",$INSTALL_DIR$/a\nCopyFile," +
                               At("payload/b") + ",$INSTALL_DIR$/b\n";
  const std::string failure = "Cannot write " + Record() + " (No space left on device)";
  int writes = 0;
  auto fullAfter = [this, &writes](int allowed) {
    writes = 0;
    CRecordFile::SetWriteHook([this, &writes, allowed](const std::string& path) {
      return path != Record() || ++writes <= allowed;
    });
  };
  {
    ASSERT_TRUE(Parse(ScriptText(sections, "")));
    VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
    fullAfter(0);
    VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(nullptr, &Parser(), log.get()));
    EXPECT_FALSE(job->Run());
    EXPECT_TRUE(log->WriteFailed());
    EXPECT_EQ(log->GetFailureCount(), 1);
    EXPECT_EQ(log->GetWriteFailure().rfind(failure, 0), 0u) << log->GetWriteFailure();
    log->Close();
  }
  EXPECT_FALSE(fs::exists(At("opt/Product/b")));
  EXPECT_NE(ReadFile(At("opt/Product/Logs/Velmorin_installLog.log")).find("|Exception|" + failure),
            std::string::npos);
  fs::remove_all(At("opt"));

  // The head and the three folders made for the log take their lines, the first file's not.
  fullAfter(4);
  EXPECT_EQ(Install(sections), 1);
  EXPECT_NE(m_out.find(failure), std::string::npos) << m_out;
  EXPECT_NE(m_out.find("Installation failed"), std::string::npos) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/Product/b")));
  const std::string head =
      "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,Velmorin\n\n\n";
  EXPECT_EQ(ReadFile(Record()), head + "[Folder]," + At("opt") + "\n[Folder]," + At("opt/Product") +
                                    "\n[Folder]," + At("opt/Product/Logs") + "\n");
  fs::remove_all(At("opt"));

  // Only the head: the folders made for the log cannot be recorded.
  fullAfter(1);
  EXPECT_EQ(Install(sections), -1);
  EXPECT_NE(m_out.find("The installation was not started"), std::string::npos) << m_out;
  EXPECT_FALSE(fs::exists(At("opt")));
}

// A copy ended by kill -9 leaves its hidden temporary beside the destination: the next install
// removes it, and so does the uninstall after another such copy.
TEST_F(UserFilesTest, AKilledCopyLeavesNoTemporaryForLong) {
  WriteFile(At("payload/big.bin"), std::string(3 * VInstall::VFileManager::kCopyBlockBytes, 'b'));
  const std::string copy = "CopyFile," + At("payload/big.bin") + ",$INSTALL_DIR$/big.bin\n";
  auto killedOnTheSecondBlock = [] {
    VInstall::VFileManager::SetCopyWriteHook([blocks = 0](size_t) mutable {
      if (++blocks == 2) raise(SIGKILL);
      return true;
    });
  };
  ASSERT_EQ(InstallInChild(copy, killedOnTheSecondBlock), 128 + SIGKILL);
  ASSERT_EQ(Temporaries(At("opt/Product")).size(), 1u);

  ASSERT_EQ(Install(copy), 0) << m_out;
  EXPECT_TRUE(Temporaries(At("opt/Product")).empty());
  ASSERT_EQ(InstallInChild(copy, killedOnTheSecondBlock), 128 + SIGKILL);
  ASSERT_EQ(Temporaries(At("opt/Product")).size(), 1u);
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_FALSE(fs::exists(At("opt"))) << m_out;
}

// A payload name with a backslash is installed and removed under its own name; one holding a
// line break, which no record line can hold, is refused before it is copied.
TEST_F(UserFilesTest, OddNamesAreRemovedOrNeverCopied) {
  WriteFile(At("payload/back\\slash.txt"), "b");
  WriteFile(At("payload/sub\\folder/inner.txt"), "i");
  WriteFile(At("payload/line\nbreak.txt"), "l");
  WriteFile(At("payload/plain.txt"), "p");
  EXPECT_EQ(Install("CopyDirectory," + At("payload") + ",$INSTALL_DIR$/Files,[recursive]\n"), 1);
  EXPECT_EQ(ReadFile(At("opt/Product/Files/back\\slash.txt")), "b");
  EXPECT_EQ(ReadFile(At("opt/Product/Files/sub\\folder/inner.txt")), "i");
  EXPECT_EQ(ReadFile(At("opt/Product/Files/plain.txt")), "p");
  EXPECT_FALSE(fs::exists(At("opt/Product/Files/line\nbreak.txt")));
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_FALSE(fs::exists(At("opt"))) << m_out;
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
