// An install and its uninstall never lose the user's files: files that were there before come
// back, files changed after the install stay, an edited uninstall record reaches nothing
// outside what the install wrote, and no generated script changes a byte outside the root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "foundation/core/exception.h"
#include "installer/framework/file_operations.h"
#include "installer/job/headless_install.h"
#include "installer/job/install_here.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"
#include "installer/job/record_file.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Kills the process at its kill-th write to an uninstall record (counted from 1), as a
// machine that loses power at that point would leave it.
void KillAtRecordWrite(int kill) {
  CRecordFile::SetWriteHook([kill, count = 0](const std::string&) mutable {
    if (++count == kill) raise(SIGKILL);
    return true;
  });
}

// The 64-bit FNV-1a hash of a text, as a record's fingerprint holds it.
uint64_t Fnv1a(const std::string& text) {
  uint64_t value = 1469598103934665603ull;
  for (const char c : text) value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return value;
}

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
      const std::string content = ReadFile(it->path().string());
      // A big file by its size and hash, so that a difference is shown short.
      entries[relative] = content.size() <= 4096
                              ? "file:" + content
                              : "file of " + std::to_string(content.size()) + " bytes, hash " +
                                    std::to_string(Fnv1a(content));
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
    CRecordLock::SetLockHook(nullptr);
    std::error_code error;
    fs::remove_all(Root() + "_canary", error);
    fs::remove_all(Root() + "_outside", error);
  }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Record() const {
    return At("opt/" + m_product + "/Logs/" + m_name + "_uninstaller.tus");
  }
  // Installs and uninstalls from here on are those of another product.
  void Product(const std::string& name, const std::string& folder) {
    m_name = name;
    m_product = folder;
  }
  std::string ScriptText(const std::string& sections, const std::string& variables) const {
    // The first definition of a name counts: `variables` may set LOGS.
    return "{TevrandInstallSystem}\n{Variables}\n" + variables + "INSTALL_DIR," +
           At("opt/" + m_product) + "\nLOGS,$INSTALL_DIR$/Logs\n{GlobalSetup}\nAPPLICATION_NAME," +
           m_name +
           "\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\n"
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
    return installtest::InstallHere(Parser()) < 0 ? -1 : 0;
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

  // Runs `run` (given where its printed lines go) in a child process that `prepare` sets up
  // first (a resource limit, a hook that ends the process); answers the exit code `run`
  // answers, or 128 + the signal that ended the child.
  template <typename Prepare, typename Run>
  static int InChild(Prepare prepare, Run run) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      std::FILE* out = std::fopen("/dev/null", "w");
      prepare();
      _exit(run(out));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -3;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  // Runs the install in a child process that `prepare` sets up first.
  template <typename Prepare>
  int InstallInChild(const std::string& sections, Prepare prepare) {
    if (!Parse(ScriptText(sections, ""))) return -2;
    return InChild(prepare, [this](std::FILE* out) {
      const int result = RunHeadlessInstall(Parser(), m_options, out);
      return result < 0 ? 3 : result;
    });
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

  // Runs the uninstall in a child process that `prepare` sets up first; answers the child's
  // exit code, or 128 + the signal that ended it.
  template <typename Prepare>
  int UninstallInChild(Prepare prepare) {
    return InChild(prepare,
                   [this](std::FILE* out) { return RunUninstall(Record(), "", out) == 0 ? 0 : 1; });
  }

  HeadlessInstallOptions m_options;
  std::string m_out;
  std::string m_name = "Velmorin";
  std::string m_product = "Product";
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

// An install ended by kill -9 at any of its first record writes, before its record holds its
// head and the folders made for the log and just after: no record is left without them (at most
// a hidden folder the next install removes), and uninstalled at once, or installed again and
// uninstalled, the root ends as it began, the program files folder the install made among it.
TEST_F(UserFilesTest, AnInstallKilledBeforeItsRecordIsWholeLeavesNothing) {
  WriteFile(At("payload/a"), "a");
  const std::string copy = "CopyFile," + At("payload/a") + ",$INSTALL_DIR$/a\n";
  const std::string head =
      "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,Velmorin\n\n\n[Folder]," +
      At("opt") + "\n[Folder]," + At("opt/Product") + "\n[Folder]," + At("opt/Product/Logs") + "\n";
  const auto before = Snapshot(Root());
  for (const bool reinstall : {false, true}) {
    for (int kill = 1; kill <= 7; ++kill) {
      SCOPED_TRACE((reinstall ? "installed again after a kill at record write "
                              : "uninstalled after a kill at record write ") +
                   std::to_string(kill));
      ASSERT_EQ(InstallInChild(copy, [kill] { KillAtRecordWrite(kill); }), 128 + SIGKILL);
      const bool recorded = fs::exists(Record());
      if (recorded) {
        EXPECT_EQ(ReadFile(Record()).rfind(head, 0), 0u) << ReadFile(Record());
      } else {
        for (const auto& [path, kind] : Snapshot(Root())) {
          EXPECT_TRUE(before.count(path) != 0 || path[0] == '.') << path;
        }
      }
      if (recorded && !reinstall) {
        EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      } else {
        ASSERT_EQ(Install(copy), 0) << m_out;
        EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      }
      EXPECT_EQ(Snapshot(Root()), before) << m_out;
      if (HasFailure()) return;
    }
  }
}

// An install refused because its record cannot be locked (a file system without locks, a
// folder in the record's place) names the cause and leaves the root as it was: no record, no
// log, no folder made for them.
TEST_F(UserFilesTest, ARecordThatCannotBeLockedLeavesNothingAndNamesTheCause) {
  WriteFile(At("payload/a"), "a");
  const std::string copy = "CopyFile," + At("payload/a") + ",$INSTALL_DIR$/a\n";
  const struct {
    const char* name;
    bool reinstall;
    bool folder;
    std::string cause;
  } cases[] = {
      {"no locks", false, false, "its uninstall record cannot be locked (No locks available)"},
      {"no locks, installed before", true, false,
       "its uninstall record cannot be locked (No locks available)"},
      {"a folder as the record", false, true, "its uninstall record " + Record() + " is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("opt"));
    if (c.reinstall) {
      ASSERT_EQ(Install(copy), 0) << m_out;
    }
    if (c.folder) fs::create_directories(Record());
    const auto before = Snapshot(Root());
    if (!c.folder) CRecordLock::SetLockHook([](const std::string&) { return ENOLCK; });
    EXPECT_EQ(Install(copy), -1) << m_out;
    CRecordLock::SetLockHook(nullptr);
    EXPECT_NE(m_out.find("(" + c.cause + "). The installation was not started"), std::string::npos)
        << m_out;
    EXPECT_EQ(Snapshot(Root()), before);
  }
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

// The machine the record tests start from, and an install that touches all of it: the user's
// preset it replaces, the user's registry value it writes over, a value it makes, a folder of
// presets and a file big enough that copying and fingerprinting it take a while.
class RecordTest : public UserFilesTest {
 protected:
  RecordTest() {
    WriteFile(At("payload/Init.preset"), "the product's init");
    WriteFile(At("payload/Presets/a.preset"), "a");
    WriteFile(At("payload/Presets/Deep/b.preset"), "b");
    WriteFile(At("payload/Big.bin"), std::string(2 << 20, 'x'));
    MakeMachine();
    m_before = Snapshot(Root());
  }
  void MakeMachine() {
    WriteFile(At("opt/Product/Init.preset"), "the user's own init");
    Store("Software\\Vst", "VstPluginsPath", "/home/user/my-vst");
  }
  // Puts the machine back as it began, whatever a test left.
  void ResetMachine() {
    fs::remove_all(At("opt"));
    fs::remove(VApplication::VRegistryLedger::LedgerPath());
    fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path());
    MakeMachine();
    ASSERT_EQ(Snapshot(Root()), m_before);
  }
  static std::string Scene() {
    return "CopyFile,$PAYLOAD$/Init.preset,$INSTALL_DIR$/Init.preset\n"
           "CopyDirectory,$PAYLOAD$/Presets,$INSTALL_DIR$/Presets,[recursive]\n"
           "WriteRegistryEntry,$INSTALL_DIR$,Software\\Vst,VstPluginsPath\n"
           "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n"
           "CopyFile,$PAYLOAD$/Big.bin,$INSTALL_DIR$/Big.bin\n";
  }
  std::string Payload() const { return "PAYLOAD," + At("payload") + "\n"; }
  int InstallScene() { return Install(Scene(), Payload()); }
  // The install of the scene in a child process that `prepare` sets up first.
  template <typename Prepare>
  int InstallSceneInChild(Prepare prepare) {
    if (!Parse(ScriptText(Scene(), Payload()))) return -2;
    return InChild(prepare, [this](std::FILE* out) {
      return RunHeadlessInstall(Parser(), m_options, out) == 0 ? 0 : 1;
    });
  }
  // After whatever went before: a reinstall and its uninstall leave the machine as it began.
  void ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan() {
    ASSERT_EQ(InstallScene(), 0) << m_out;
    EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the product's init");
    EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
  // The number of writes to the install's record files that an install of the scene makes.
  int RecordWritesOfAnInstall() {
    int writes = 0;
    CRecordFile::SetWriteHook([&writes](const std::string&) { return ++writes > 0; });
    EXPECT_EQ(InstallScene(), 0) << m_out;
    CRecordFile::SetWriteHook(nullptr);
    return writes;
  }

  std::map<std::string, std::string> m_before;
};

// An install ended by kill -9 between any two of its record's lines (before its log folder is
// recorded, before a file's copy and after it, around each registry write), then uninstalled
// straight away, or installed again and uninstalled: the machine is as it began, the user's
// preset and value among it, and no temporary is left.
TEST_F(RecordTest, AnInstallKilledAtAnyRecordLineIsUndoneWhole) {
  const int writes = RecordWritesOfAnInstall();
  ASSERT_GT(writes, 20);
  ASSERT_EQ(Uninstall(Record()), 0) << m_out;
  for (const bool reinstall : {true, false}) {
    for (int kill = 1; kill <= writes; ++kill) {
      SCOPED_TRACE((reinstall ? "reinstalled after a kill at record write "
                              : "uninstalled after a kill at record write ") +
                   std::to_string(kill));
      ResetMachine();
      ASSERT_EQ(InstallSceneInChild([kill] { KillAtRecordWrite(kill); }), 128 + SIGKILL);
      if (reinstall) {
        ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan();
      } else if (ReadFile(Record()).empty()) {
        // Ended before the record took its head: there is nothing to uninstall, and the next
        // install takes the record over.
        EXPECT_EQ(Uninstall(Record()), 2) << m_out;
        ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan();
      } else {
        EXPECT_EQ(Uninstall(Record()), 0) << m_out;
        EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
      }
      if (HasFailure()) return;
    }
  }
}

// An uninstall ended by kill -9 after any of its entries keeps its record: started again, or
// after a reinstall, it goes on, and the machine ends as it began.
TEST_F(RecordTest, AnUninstallKilledAfterAnyEntryGoesOnWhenStartedAgain) {
  for (const bool reinstall : {false, true}) {
    for (int kill = 1;; ++kill) {
      SCOPED_TRACE((reinstall ? "reinstalled after a kill at uninstall write "
                              : "started again after a kill at uninstall write ") +
                   std::to_string(kill));
      ResetMachine();
      ASSERT_EQ(InstallScene(), 0) << m_out;
      const int code = UninstallInChild([kill] { KillAtRecordWrite(kill); });
      if (code == 0) {
        ASSERT_GT(kill, 10) << "the uninstall writes to its record as it goes";
        EXPECT_EQ(Snapshot(Root()), m_before);
        break;
      }
      ASSERT_EQ(code, 128 + SIGKILL);
      ASSERT_TRUE(fs::exists(Record())) << "the record went before its entries were undone";
      if (reinstall) {
        ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan();
      } else {
        EXPECT_EQ(Uninstall(Record()), 0) << m_out;
        EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
      }
      if (HasFailure()) return;
    }
  }
}

// An uninstall ended by kill -9 after three of its marks, its record then edited by hand (a line
// added after the head, or the first entry removed), and started again: the marks name their
// entries, so none is skipped or done twice, the user's preset comes back and the machine ends
// as it began. The same with the marks rewritten as earlier versions wrote them (by position).
TEST_F(RecordTest, AnUninstallStartedAgainAfterAnEditOfItsRecordSkipsNothing) {
  const std::string added = "[Folder]," + At("opt/Product/Added") + "\n";
  const struct {
    const char* name;
    std::function<void(std::string&)> edit;
  } edits[] = {
      {"unedited", [](std::string&) {}},
      {"a line added", [&](std::string& text) { text.insert(text.find("\n\n\n") + 3, added); }},
      {"the first entry removed",
       [](std::string& text) {
         const size_t at = text.find("\n\n\n") + 3;
         text.erase(at, text.find('\n', at) + 1 - at);
       }},
  };
  // The marks as earlier versions wrote them: "[Undone],<position of the entry>".
  auto byPosition = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::vector<std::string> entries;
    std::string out;
    for (const std::string& line : lines) {
      if (line.rfind("[Undone],", 0) != 0) {
        if (!line.empty() && line[0] == '[') entries.push_back(line);
        out += line + "\n";
        continue;
      }
      const size_t comma = line.find(',', 9);
      const std::string entry = line.substr(comma + 1);
      size_t occurrence = std::stoul(line.substr(9, comma - 9));
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == entry && --occurrence == 0) out += "[Undone]," + std::to_string(i) + "\n";
      }
    }
    return out;
  };
  for (const bool positional : {false, true}) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string(positional ? "marks by position, " : "marks by name, ") + edit.name);
      ResetMachine();
      ASSERT_EQ(InstallScene(), 0) << m_out;
      const std::string record = Record();
      ASSERT_EQ(UninstallInChild([record] {
                  CRecordFile::SetWriteHook([record, marks = 0](const std::string& path) mutable {
                    if (path == record && ++marks == 4) raise(SIGKILL);
                    return true;
                  });
                }),
                128 + SIGKILL);
      std::string text = ReadFile(Record());
      ASSERT_NE(text.find("[Undone],1,[File]," + At("opt/Product/Big.bin") + "\n"),
                std::string::npos)
          << text;
      if (positional) text = byPosition(text);
      edit.edit(text);
      WriteFile(Record(), text);
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
      EXPECT_EQ(m_out.find("removed   [File]," + At("opt/Product/Big.bin")), std::string::npos)
          << m_out;
    }
  }
}

// Install and uninstall ended by kill -9 at 20 random moments each, then installed again and
// uninstalled: every time the machine ends as it began (files, folders, registry values, no
// temporary).
TEST_F(RecordTest, KillsAtRandomMomentsLeaveNothingBehind) {
  auto timed = [](auto run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  // A child that runs `work` and is killed after `delay` microseconds (unless it ended).
  auto killedAfter = [](int64_t delay, auto work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      work();
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  };
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_TRUE(Parse(ScriptText(Scene(), Payload())));
  const int64_t installTime =
      timed([&] { ASSERT_EQ(RunHeadlessInstall(Parser(), m_options, sink), 0); });
  const int64_t uninstallTime = timed([&] { ASSERT_EQ(RunUninstall(Record(), "", sink), 0); });
  std::mt19937 random(20261224);
  int killed = 0;
  for (const bool uninstalling : {false, true}) {
    const int64_t span = uninstalling ? uninstallTime : installTime;
    for (int moment = 0; moment < 20; ++moment) {
      const int64_t delay = std::uniform_int_distribution<int64_t>(0, span)(random);
      SCOPED_TRACE(std::string(uninstalling ? "uninstall" : "install") + " killed after " +
                   std::to_string(delay) + " us");
      ResetMachine();
      if (uninstalling) {
        ASSERT_EQ(InstallScene(), 0) << m_out;
      }
      ASSERT_TRUE(Parse(ScriptText(Scene(), Payload())));
      killed += killedAfter(delay, [&] {
        if (uninstalling) {
          RunUninstall(Record(), "", sink);
        } else {
          RunHeadlessInstall(Parser(), m_options, sink);
        }
      });
      ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan();
      if (HasFailure()) break;
    }
  }
  std::fclose(sink);
  EXPECT_GT(killed, 20) << "most moments fall inside the runs";
}

// kill -9 while the registry store is saved, by the install or by the uninstall, leaves the
// store's temporary beside it: the next run (a reinstall, the uninstall started again)
// removes it.
TEST_F(RecordTest, AStoreSaveEndedByAKillLeavesNoTemporaryForLong) {
  // A store large enough that saving it takes a while.
  std::string store = "<?xml version=\"1.0\" ?>\n<registry>\n    <key path=\"Software\\Bulk\">\n";
  for (int i = 0; i < 20000; ++i) {
    store += "        <value name=\"v" + std::to_string(i) + "\" data=\"" + std::string(40, 'd') +
             "\" />\n";
  }
  WriteFile(VApplication::VRegistry::StorePath(), store + "    </key>\n</registry>\n");
  Store("Software\\Vst", "VstPluginsPath", "/home/user/my-vst");
  m_before = Snapshot(Root());
  const std::string folder = fs::path(VApplication::VRegistry::StorePath()).parent_path();
  // Ends the process the moment a temporary of the store is there.
  auto killedInTheSave = [folder] {
    std::thread([folder] {
      for (;;) {
        std::error_code error;
        for (const auto& item : fs::directory_iterator(folder, error)) {
          if (item.path().filename().string().rfind(".registry.xml.", 0) == 0) raise(SIGKILL);
        }
      }
    }).detach();
  };
  for (const bool uninstalling : {false, true}) {
    SCOPED_TRACE(uninstalling ? "uninstall" : "install");
    // On a busy machine the watcher can miss the moment of the save, and the run then ends
    // whole: it leaves the machine as it began (the install is uninstalled), and is tried again.
    int code = 0;
    for (int attempt = 0; attempt < 5 && code != 128 + SIGKILL; ++attempt) {
      ASSERT_EQ(Snapshot(Root()), m_before);
      if (uninstalling) {
        ASSERT_EQ(InstallScene(), 0) << m_out;
        code = UninstallInChild(killedInTheSave);
        ASSERT_TRUE(code == 0 || code == 128 + SIGKILL) << code;
      } else {
        code = InstallSceneInChild(killedInTheSave);
        ASSERT_TRUE(code == 0 || code == 128 + SIGKILL) << code;
        if (code == 0) {
          ASSERT_EQ(Uninstall(Record()), 0) << m_out;
        }
      }
    }
    ASSERT_EQ(code, 128 + SIGKILL);
    ASSERT_EQ(Temporaries(folder).size(), 1u) << "the kill came inside the save";
    if (uninstalling) {
      // The uninstall started again finishes the work and takes the temporary away.
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
    }
    ExpectAReinstallAndUninstallLeaveTheMachineAsItBegan();
  }
}

// One install or uninstall of a record at a time: an uninstall while the install runs, or an
// install while the uninstall runs, is refused with a message, and what the running one does
// stays recorded and is undone.
TEST_F(RecordTest, ARunningInstallOrUninstallKeepsTheOtherOut) {
  for (const bool installRuns : {true, false}) {
    SCOPED_TRACE(installRuns ? "an uninstall while the install runs"
                             : "an install while the uninstall runs");
    ResetMachine();
    if (!installRuns) {
      ASSERT_EQ(InstallScene(), 0) << m_out;
    }
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // The child stops in the middle of its run until the test lets it go on.
    auto pausing = [&] {
      auto pause = [&] {
        char byte = 'r';
        (void)!write(ready[1], &byte, 1);
        (void)!read(go[0], &byte, 1);
      };
      if (installRuns) {
        VInstall::VFileManager::SetCopyWriteHook([pause, once = true](size_t) mutable {
          if (once) pause();
          once = false;
          return true;
        });
      } else {
        CRecordFile::SetWriteHook([pause, once = true](const std::string&) mutable {
          if (once) pause();
          once = false;
          return true;
        });
      }
    };
    std::fflush(nullptr);
    if (installRuns) {
      ASSERT_TRUE(Parse(ScriptText(Scene(), Payload())));
    }
    const pid_t child = fork();
    if (child == 0) {
      std::FILE* out = std::fopen("/dev/null", "w");
      pausing();
      const int result = installRuns ? RunHeadlessInstall(Parser(), m_options, out)
                                     : RunUninstall(Record(), "", out);
      _exit(result == 0 ? 0 : 1);
    }
    // The test's own ends go, so that a child that ends without stopping is seen.
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child ran through without stopping";
    if (installRuns) {
      EXPECT_EQ(Uninstall(Record()), 2);
      EXPECT_NE(m_out.find("is in use by an install or another uninstall"), std::string::npos)
          << m_out;
    } else {
      EXPECT_EQ(InstallScene(), -1);
      EXPECT_NE(m_out.find("an uninstall or another install of Velmorin is running"),
                std::string::npos)
          << m_out;
    }
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(go[1]);
    if (installRuns) {
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    }
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
}

// Two products write the same registry value over the user's (or where there was none):
// uninstalled in either order, the value ends as the user had it, and each uninstall leaves
// the other product's text while that product is installed.
TEST_F(RecordTest, TwoProductsWritingOneValueGiveTheUsersValueBack) {
  struct Case {
    bool userValue;
    bool firstInstalledGoesFirst;
  };
  for (const Case c :
       {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.userValue ? "the user's value" : "no value") +
                 (c.firstInstalledGoesFirst ? ", A then B" : ", B then A"));
    ResetMachine();
    if (!c.userValue) {
      VFoundation::VOwned<VApplication::VRegistry> vst(
          new VApplication::VRegistry("Software\\Vst"));
      ASSERT_TRUE(vst->DeleteValue("VstPluginsPath"));
    }
    const std::string expected = Stored("Software\\Vst", "VstPluginsPath");
    for (const char* product : {"A", "B"}) {
      Product(product, product);
      ASSERT_EQ(Install(std::string("WriteRegistryEntry,/opt/") + product +
                        "/vst,Software\\Vst,VstPluginsPath\n"),
                0)
          << m_out;
    }
    const char* order[2] = {"A", "B"};
    if (!c.firstInstalledGoesFirst) std::swap(order[0], order[1]);
    Product(order[0], order[0]);
    EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), std::string("/opt/") + order[1] + "/vst");
    Product(order[1], order[1]);
    EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), expected);
    EXPECT_FALSE(fs::exists(VApplication::VRegistryLedger::LedgerPath()));
  }
}

// Product A writes over the user's registry value, then B's install of the same value is ended
// by kill -9 between any two of its record's lines. Whichever of the two is uninstalled first,
// the value ends as the user had it and the ledger goes.
TEST_F(RecordTest, ASecondProductsInstallKilledAtAnyLineLeavesTheFirstsUndoWhole) {
  const std::string write = "WriteRegistryEntry,/opt/B/vst,Software\\Vst,VstPluginsPath\n";
  int writes = 0;
  Product("B", "B");
  CRecordFile::SetWriteHook([&writes](const std::string&) { return ++writes > 0; });
  ASSERT_EQ(Install(write), 0) << m_out;
  CRecordFile::SetWriteHook(nullptr);
  ASSERT_EQ(Uninstall(Record()), 0) << m_out;
  for (int kill = 1; kill <= writes; ++kill) {
    for (const bool firstGoesFirst : {true, false}) {
      SCOPED_TRACE("B killed at record write " + std::to_string(kill) +
                   (firstGoesFirst ? ", A uninstalled first" : ", B uninstalled first"));
      ResetMachine();
      Product("A", "A");
      ASSERT_EQ(Install("WriteRegistryEntry,/opt/A/vst,Software\\Vst,VstPluginsPath\n"), 0)
          << m_out;
      Product("B", "B");
      ASSERT_EQ(InstallInChild(write, [kill] { KillAtRecordWrite(kill); }), 128 + SIGKILL);
      // B's text is there only when its write happened before the kill.
      const bool bWrote = Stored("Software\\Vst", "VstPluginsPath") == "/opt/B/vst";
      bool first = true;
      for (const char* product : firstGoesFirst ? std::vector<const char*>{"A", "B"}
                                                : std::vector<const char*>{"B", "A"}) {
        Product(product, product);
        if (fs::exists(Record())) Uninstall(Record());
        if (!first) continue;
        first = false;
        // After the first uninstall: A leaves a value B wrote to B and gives the user's back
        // otherwise; B gives A's text back (or, having written nothing, leaves it).
        const std::string between =
            firstGoesFirst ? (bWrote ? "/opt/B/vst" : "/home/user/my-vst") : "/opt/A/vst";
        EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), between) << m_out;
      }
      EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), "/home/user/my-vst") << m_out;
      EXPECT_FALSE(fs::exists(VApplication::VRegistryLedger::LedgerPath()));
      if (HasFailure()) return;
    }
  }
}

// Products install over one value, some of them again, and are uninstalled in every order:
// after each uninstall the value holds the text of the newest install still installed, and the
// last gives back the user's value (or its absence), whether texts are equal or not. D writes
// the user's own text, E the same text as A.
TEST_F(RecordTest, InstallsReinstallsAndUninstallsInAnyOrderGiveTheUsersValueBack) {
  const std::string user = "/usr/lib/vst";
  const std::map<char, std::string> texts = {
      {'A', "/opt/A/vst"}, {'B', "/opt/B/vst"}, {'D', user}, {'E', "/opt/A/vst"}};
  int runs = 0;
  for (const bool userValue : {true, false}) {
    for (const std::string installs : {"ADAD", "ADED", "ABBA", "AEAE", "EADA"}) {
      std::string products = installs;
      std::sort(products.begin(), products.end());
      products.erase(std::unique(products.begin(), products.end()), products.end());
      do {
        SCOPED_TRACE(std::string(userValue ? "the user's value" : "no value") + ", installs " +
                     installs + ", uninstalls " + products);
        ResetMachine();
        VFoundation::VOwned<VApplication::VRegistry> vst(
            new VApplication::VRegistry("Software\\Vst"));
        ASSERT_TRUE(userValue ? vst->SetString("VstPluginsPath", user.c_str())
                              : vst->DeleteValue("VstPluginsPath"));
        const std::string expected = Stored("Software\\Vst", "VstPluginsPath");
        std::string installed;  // the newest install last
        for (const char product : installs) {
          Product(std::string(1, product), std::string(1, product));
          ASSERT_EQ(Install("WriteRegistryEntry," + texts.at(product) +
                            ",Software\\Vst,VstPluginsPath\n"),
                    0)
              << m_out;
          installed.erase(std::remove(installed.begin(), installed.end(), product),
                          installed.end());
          installed += product;
        }
        for (const char product : products) {
          Product(std::string(1, product), std::string(1, product));
          EXPECT_EQ(Uninstall(Record()), 0) << m_out;
          installed.erase(std::remove(installed.begin(), installed.end(), product),
                          installed.end());
          EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"),
                    installed.empty() ? expected : texts.at(installed.back()))
              << m_out;
        }
        EXPECT_FALSE(fs::exists(VApplication::VRegistryLedger::LedgerPath()));
        ++runs;
        if (HasFailure()) return;
      } while (std::next_permutation(products.begin(), products.end()));
    }
  }
  EXPECT_EQ(runs, 2 * (2 + 6 + 2 + 2 + 6));
}

// A ledger damaged between the installs and the uninstalls is never read as a sound one: saved
// with CRLF ends it is read right; with its lines reordered, cut in the middle, emptied,
// removed, or replaced by a link, a folder or a pipe, an uninstall that cannot tell what the
// other product wrote since sets nothing back, names the value with the text it held before,
// and fails, keeping the entry in its record for a run after a repair. No uninstall says
// "restored" and succeeds unless the value is the user's. A damaged ledger stays while an
// install it names is there, and goes with the last of them.
TEST_F(RecordTest, ADamagedLedgerIsNeverReadAsASoundOne) {
  const std::string ledger = VApplication::VRegistryLedger::LedgerPath();
  const std::string user = "/home/user/my-vst";
  struct Damage {
    const char* name;
    std::function<void()> apply;
    bool sound;  // still read as the ledger it was
    bool stays;  // not the ledger's own any more: the uninstalls leave it
    bool names;  // a damaged file that names the installs: it stays while one of them is there
  };
  const std::vector<Damage> damages = {
      {"CRLF line ends",
       [&] {
         std::string text;
         for (const char c : ReadFile(ledger))
           text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         WriteFile(ledger, text);
       },
       true, false, false},
      {"lines reordered",
       [&] {
         std::string text = ReadFile(ledger);
         const size_t first = text.find('\n') + 1;
         const size_t second = text.find('\n', first) + 1;
         const size_t third = text.find('\n', second) + 1;
         WriteFile(ledger, text.substr(0, first) + text.substr(second, third - second) +
                               text.substr(first, second - first) + text.substr(third));
       },
       false, false, true},
      {"cut in the middle",
       [&] {
         const std::string text = ReadFile(ledger);
         WriteFile(ledger, text.substr(0, text.size() / 2 + 3));
       },
       false, false, true},
      {"emptied", [&] { WriteFile(ledger, ""); }, false, false, false},
      {"removed", [&] { fs::remove(ledger); }, false, false, false},
      {"a link",
       [&] {
         fs::rename(ledger, ledger + ".moved");
         fs::create_symlink(ledger + ".moved", ledger);
       },
       false, true, false},
      {"a folder",
       [&] {
         fs::remove(ledger);
         fs::create_directory(ledger);
       },
       false, true, false},
      {"a pipe",
       [&] {
         fs::remove(ledger);
         ASSERT_EQ(mkfifo(ledger.c_str(), 0600), 0);
       },
       false, true, false},
  };
  for (const Damage& damage : damages) {
    for (const bool firstGoesFirst : {true, false}) {
      SCOPED_TRACE(std::string(damage.name) + (firstGoesFirst ? ", A first" : ", B first"));
      ResetMachine();
      fs::remove_all(ledger);
      fs::remove(ledger + ".moved");
      for (const char* product : {"A", "B"}) {
        Product(product, product);
        ASSERT_EQ(Install(std::string("WriteRegistryEntry,/opt/") + product +
                          "/vst,Software\\Vst,VstPluginsPath\n"),
                  0)
            << m_out;
      }
      damage.apply();
      bool failed = false;
      for (const char* product : firstGoesFirst ? std::vector<const char*>{"A", "B"}
                                                : std::vector<const char*>{"B", "A"}) {
        Product(product, product);
        const int code = Uninstall(Record());
        const std::string now = Stored("Software\\Vst", "VstPluginsPath");
        if (damage.sound) {
          EXPECT_EQ(code, 0) << m_out;
        } else if (code == 0) {
          EXPECT_EQ(now, user) << "succeeded without the user's value:\n" << m_out;
        } else {
          failed = true;
          EXPECT_NE(m_out.find("left      Software\\Vst,VstPluginsPath holds \"" + now +
                               "\"; before the install it held \""),
                    std::string::npos)
              << m_out;
          EXPECT_NE(m_out.find("The ledger of shared values is damaged or gone"), std::string::npos)
              << m_out;
        }
      }
      if (damage.sound) {
        EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), user);
      } else {
        EXPECT_TRUE(failed || Stored("Software\\Vst", "VstPluginsPath") == user);
      }
      // A value left unproven keeps its entry, and so the record.
      bool recordsLeft = false;
      for (const char* product : {"A", "B"}) {
        Product(product, product);
        recordsLeft = recordsLeft || fs::exists(Record());
      }
      EXPECT_EQ(recordsLeft, failed);
      EXPECT_EQ(fs::symlink_status(ledger).type() != fs::file_type::not_found,
                damage.stays || (damage.names && recordsLeft));
      fs::remove_all(ledger);
      fs::remove(ledger + ".moved");
      if (HasFailure()) return;
    }
  }
}

// The ledger drops what installs whose record is gone left in it: one holding the lines of
// 100,000 uninstalled products is written anew, short, by the next install, which stays quick,
// and goes with that install's uninstall.
TEST_F(RecordTest, TheLedgerForgetsProductsThatAreGone) {
  const std::string ledger = VApplication::VRegistryLedger::LedgerPath();
  // The records' folder is there and they are not: they are gone (a record whose folder is not
  // there may be on a disk that is not plugged in).
  fs::create_directories(At("gone"));
  // The lines each of those installs and its uninstall appended: its write, then its forget.
  std::string text = "0\tledger\n";
  int64_t line = 1;
  for (int product = 0; product < 100000; ++product) {
    const std::string owner = At("gone/P" + std::to_string(product) + "_uninstaller.tus");
    text += std::to_string(line++) + "\twrite\tvalue\t" + owner +
            "\tSoftware\\Vst\tVstPluginsPath\t1\t/before\t/opt/P" + std::to_string(product) +
            "\t\n";
    text +=
        std::to_string(line++) + "\tforget\tvalue\t" + owner + "\tSoftware\\Vst\tVstPluginsPath\n";
  }
  WriteFile(ledger, text);
  const auto size = fs::file_size(ledger);
  ASSERT_GT(size, 10u << 20);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Install("WriteRegistryEntry,/opt/new,Software\\Vst,VstPluginsPath\n"
                    "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n"),
            0)
      << m_out;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(fs::file_size(ledger), 2048u) << ReadFile(ledger);
  // Linear in the ledger's lines: about 1 s as released, some twenty times that in the
  // unoptimised sanitised build on two busy processors. A read that grew with the square of
  // its 200,000 lines would take hours.
  EXPECT_LT(seconds, 90.0);
  std::printf("an install over a ledger of %zu bytes took %.2f s\n", static_cast<size_t>(size),
              seconds);
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), "/home/user/my-vst");
  EXPECT_FALSE(fs::exists(ledger));
}

// A registry text far longer than a formatted line (3,000 bytes) is recorded whole: the
// uninstall knows the product's text and gives the user's back.
TEST_F(RecordTest, ALongRegistryTextIsRecordedWhole) {
  const std::string text = "/opt/" + std::string(3000, 'p');
  ASSERT_EQ(Install("WriteRegistryEntry," + text + ",Software\\Vst,VstPluginsPath\n"), 0) << m_out;
  EXPECT_NE(ReadFile(Record()).find("[Registry],Software\\Vst,VstPluginsPath," + text + "\n"),
            std::string::npos);
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(Stored("Software\\Vst", "VstPluginsPath"), "/home/user/my-vst");
}

// The install replaced the user's preset and the user edited the installed one: the uninstall
// keeps the edit in place and the user's original beside it, and says so.
TEST_F(RecordTest, AnEditedReplacementKeepsTheUsersOriginalBesideIt) {
  ASSERT_EQ(Install("CopyFile," + At("payload/Init.preset") + ",$INSTALL_DIR$/Init.preset\n"), 0)
      << m_out;
  WriteFile(At("opt/Product/Init.preset"), "the user's edit of the product's init");
  EXPECT_EQ(Uninstall(Record()), 1) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's edit of the product's init");
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset.before-install")), "the user's own init");
  EXPECT_NE(
      m_out.find("kept      " + At("opt/Product/Init.preset.before-install") +
                 ", the file that was at " + At("opt/Product/Init.preset") + " before the install"),
      std::string::npos)
      << m_out;
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
}

// Installed over the user's preset, then three times again with the user's edit between each:
// the uninstall keeps the user's original (as ".before-install") and every edit, in place or
// beside the file, and says what it did with each.
TEST_F(RecordTest, TheUsersOriginalSurvivesReinstallsAndEdits) {
  const std::string preset = At("opt/Product/Init.preset");
  const std::string copy = "CopyFile," + At("payload/Init.preset") + ",$INSTALL_DIR$/Init.preset\n";
  for (const bool editedAtTheEnd : {false, true}) {
    SCOPED_TRACE(editedAtTheEnd ? "edited after the last install" : "as the last install left it");
    ResetMachine();
    ASSERT_EQ(Install(copy), 0) << m_out;
    for (int edit = 1; edit <= 3; ++edit) {
      WriteFile(preset, "edit " + std::to_string(edit));
      ASSERT_EQ(Install(copy), 0) << m_out;
    }
    if (editedAtTheEnd) WriteFile(preset, "edit 4");
    EXPECT_EQ(Uninstall(Record()), editedAtTheEnd ? 1 : 0) << m_out;
    EXPECT_EQ(ReadFile(preset), editedAtTheEnd ? "edit 4" : "edit 3");
    EXPECT_EQ(ReadFile(preset + ".before-install"), "the user's own init");
    EXPECT_NE(m_out.find("kept      " + preset + ".before-install, the file that was at " + preset +
                         " before the install"),
              std::string::npos)
        << m_out;
    const std::vector<std::string> beside = {".before-reinstall", ".before-reinstall-2",
                                             ".before-reinstall-3"};
    for (int edit = 1; edit <= (editedAtTheEnd ? 3 : 2); ++edit) {
      const std::string name = preset + beside[static_cast<size_t>(edit - 1)];
      EXPECT_EQ(ReadFile(name), "edit " + std::to_string(edit));
      EXPECT_NE(m_out.find("kept      " + name + ", your edit of " + preset +
                           " that a reinstall replaced"),
                std::string::npos)
          << m_out;
    }
    EXPECT_FALSE(fs::exists(preset + ".before-reinstall-" + (editedAtTheEnd ? "4" : "3")));
    EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
    fs::remove_all(At("opt/Product"));
  }
}

// A file the uninstall puts back has the mode and the times the user's file had: a private
// file stays private, a script stays runnable.
TEST_F(RecordTest, ARestoredFileGetsBackItsModeAndTimes) {
  std::string sections;
  const std::vector<mode_t> modes = {0600, 0644, 0755};
  for (const mode_t mode : modes) {
    const std::string name = "f" + std::to_string(mode);
    WriteFile(At("payload/" + name), "the product's " + name);
    WriteFile(At("opt/Product/" + name), "the user's " + name);
    ASSERT_EQ(chmod(At("opt/Product/" + name).c_str(), mode), 0);
    const struct timespec times[2] = {{1000000000 + static_cast<time_t>(mode), 0},
                                      {1200000000 + static_cast<time_t>(mode), 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, At("opt/Product/" + name).c_str(), times, 0), 0);
    sections += "CopyFile," + At("payload/" + name) + ",$INSTALL_DIR$/" + name + "\n";
  }
  ASSERT_EQ(Install(sections), 0) << m_out;
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  for (const mode_t mode : modes) {
    const std::string path = At("opt/Product/f" + std::to_string(mode));
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(path), "the user's f" + std::to_string(mode));
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000 + static_cast<time_t>(mode));
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  }
}

// Two products install the same file over the user's, with different or identical bytes, and
// are uninstalled in either order: no uninstall takes the file from the product still
// installed, and the last puts the user's file back in its place, with nothing beside it.
TEST_F(RecordTest, TwoProductsInstallingOneFileGiveTheUsersFileBack) {
  const std::string preset = At("opt/Shared/Init.preset");
  for (const bool sameBytes : {false, true}) {
    for (const bool firstGoesFirst : {true, false}) {
      SCOPED_TRACE(std::string(sameBytes ? "identical bytes" : "different bytes") +
                   (firstGoesFirst ? ", A then B" : ", B then A"));
      ResetMachine();
      WriteFile(preset, "the user's own init");
      const auto before = Snapshot(Root());
      const std::map<std::string, std::string> bytes = {{"A", "A's init"},
                                                        {"B", sameBytes ? "A's init" : "B's init"}};
      for (const char* product : {"A", "B"}) {
        WriteFile(At(std::string("payload/") + product + ".preset"), bytes.at(product));
        Product(product, product);
        ASSERT_EQ(Install("CopyFile," + At(std::string("payload/") + product + ".preset") + "," +
                          preset + "\n"),
                  0)
            << m_out;
      }
      const char* order[2] = {"A", "B"};
      if (!firstGoesFirst) std::swap(order[0], order[1]);
      Product(order[0], order[0]);
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      EXPECT_EQ(ReadFile(preset), bytes.at(order[1])) << m_out;
      EXPECT_FALSE(fs::exists(preset + ".before-install"));
      Product(order[1], order[1]);
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      EXPECT_EQ(ReadFile(preset), "the user's own init") << m_out;
      for (const char* product : {"A", "B"}) {
        fs::remove(At(std::string("payload/") + product + ".preset"));
      }
      EXPECT_EQ(Snapshot(Root()), before) << m_out;
      fs::remove_all(At("opt/Shared"));
      if (HasFailure()) return;
    }
  }
}

// CopyFile given a folder copies it whole and records each file and folder: the uninstall
// removes exactly that, and keeps a file the user changed since.
TEST_F(RecordTest, AFolderCopiedByCopyFileIsUninstalledFileByFile) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "one file edited" : "as installed");
    ResetMachine();
    ASSERT_EQ(Install("CopyFile," + At("payload/Presets") + ",$INSTALL_DIR$/Presets\n"), 0)
        << m_out;
    ASSERT_EQ(ReadFile(At("opt/Product/Presets/Deep/b.preset")), "b");
    if (edited) WriteFile(At("opt/Product/Presets/Deep/b.preset"), "the user's b");
    EXPECT_EQ(Uninstall(Record()), edited ? 1 : 0) << m_out;
    EXPECT_FALSE(fs::exists(At("opt/Product/Presets/a.preset")));
    if (edited) {
      EXPECT_EQ(ReadFile(At("opt/Product/Presets/Deep/b.preset")), "the user's b");
      fs::remove_all(At("opt/Product/Presets"));
    }
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
}

// The user's original kept beside the file the user changed since the install: a name that a
// link holds, dangling or live (to a file outside the root), is taken as a user's own file is,
// and nothing is written through it.
TEST_F(RecordTest, ALinkAtABeforeInstallNameIsNeverWrittenThrough) {
  const std::string outside = Root() + "_outside";
  const std::string beside = At("opt/Product/Init.preset.before-install");
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "a live link" : "a dangling link");
    ResetMachine();
    fs::remove_all(outside);
    fs::create_directories(outside);
    if (live) WriteFile(outside + "/original", "outside");
    ASSERT_EQ(InstallScene(), 0) << m_out;
    WriteFile(At("opt/Product/Init.preset"), "the user's edit");
    fs::create_symlink(outside + "/original", beside);
    const auto outsideBefore = Snapshot(outside);
    EXPECT_EQ(Uninstall(Record()), 1) << m_out;
    EXPECT_EQ(Snapshot(outside), outsideBefore) << m_out;
    EXPECT_EQ(fs::read_symlink(beside), outside + "/original");
    EXPECT_EQ(ReadFile(beside + "-2"), "the user's own init") << m_out;
    fs::remove(beside);
    fs::remove(beside + "-2");
    WriteFile(At("opt/Product/Init.preset"), "the user's own init");
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
}

// The names the install makes for its copies of the user's files (the side folder, a copy in
// it) held by a link out of the root, dangling or live: the link counts as taken, nothing is
// written through it, and the user's original comes back. A copy's name passes to the next
// free one; a side folder that is a link does not start the install.
TEST_F(RecordTest, ALinkAtANameTheInstallMakesIsNeverWrittenThrough) {
  const std::string outside = Root() + "_outside";
  const std::string side = At("opt/Product/Logs/Velmorin_uninstaller.files");
  const std::string copy = "CopyFile,$PAYLOAD$/Init.preset,$INSTALL_DIR$/Init.preset\n";
  for (const bool folder : {false, true}) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(folder ? "the side folder" : "a copy's name") +
                   (live ? ", a live link" : ", a dangling link"));
      ResetMachine();
      fs::remove_all(outside);
      fs::create_directories(outside);
      const std::string target = outside + (folder ? "/files" : "/copy");
      if (live && folder) fs::create_directories(target);
      if (live && !folder) WriteFile(target, "outside");
      if (folder) {
        fs::create_directories(At("opt/Product/Logs"));
        fs::create_symlink(target, side);
      } else {
        ASSERT_EQ(Install(copy, Payload()), 0) << m_out;
        WriteFile(At("opt/Product/Init.preset"), "the user's edit");
        fs::create_symlink(target, side + "/1");
      }
      const auto outsideBefore = Snapshot(outside);
      if (folder) {
        EXPECT_EQ(Install(copy, Payload()), -1) << m_out;
        EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's own init");
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        fs::remove(side);
        fs::remove_all(At("opt/Product/Logs"));
        EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
        continue;
      }
      ASSERT_EQ(Install(copy, Payload()), 0) << m_out;
      EXPECT_EQ(Snapshot(outside), outsideBefore);
      EXPECT_EQ(ReadFile(side + "/2"), "the user's edit");
      EXPECT_EQ(Uninstall(Record()), 0) << m_out;
      EXPECT_EQ(Snapshot(outside), outsideBefore);
      EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's edit") << m_out;
      EXPECT_EQ(ReadFile(At("opt/Product/Init.preset.before-install")), "the user's own init");
      fs::remove(At("opt/Product/Init.preset.before-install"));
      WriteFile(At("opt/Product/Init.preset"), "the user's own init");
      EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
    }
  }
}

// A registry store file or folder that is a link out of the root: neither the uninstall nor the
// next install writes through it (each refuses, with a line and a row), and what the link leads
// to stays as it was.
TEST_F(UserFilesTest, ARegistryStoreLinkedOutOfTheRootIsNotWrittenThrough) {
  const std::string outside = Root() + "_outside";
  const std::string store = VApplication::VRegistry::StorePath();
  const std::string folder = fs::path(store).parent_path().string();
  const struct {
    const char* name;
    std::string link;
    std::string target;
  } cases[] = {
      {"the store file", store, outside + "/registry.xml"},
      {"the store folder", folder, outside + "/Tevrand"},
  };
  const std::string script = "WriteRegistryEntry,made,Software\\Tevrand\\Velmorin,Made\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outside);
    fs::remove_all(folder);
    fs::remove_all(At("opt"));
    ASSERT_EQ(Install(script), 0) << m_out;
    // The store moves out of the root, and a link to it takes its place.
    fs::create_directories(outside);
    fs::rename(c.link, c.target);
    fs::create_symlink(c.target, c.link);
    const auto outsideBefore = Snapshot(outside);
    EXPECT_EQ(Uninstall(Record()), 1) << m_out;
    EXPECT_NE(m_out.find("refused   writing the registry store " + store +
                         ": the path leads through a symbolic link"),
              std::string::npos)
        << m_out;
    EXPECT_NE(m_out.find("FAILED    [Registry],Software\\Tevrand\\Velmorin,Made,made"),
              std::string::npos)
        << m_out;
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    EXPECT_EQ(Install(script), 1) << m_out;
    EXPECT_NE(ReadFile(At("opt/Product/Logs/Velmorin_installLog.log"))
                  .find("| Failure |WriteRegistry. Refusing the registry store " + store),
              std::string::npos);
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    fs::remove(c.link);
  }
}

// The ledger's folder (the registry store's) is a link out of the root, holding the ledger of
// another install: an install that replaces the user's file and its uninstall never write
// through it (the record's own copy gives the user's file back), and what it leads to stays.
TEST_F(RecordTest, ALedgerFolderLinkedOutOfTheRootIsNotWrittenThrough) {
  const std::string outside = Root() + "_outside";
  const std::string folder = fs::path(VApplication::VRegistryLedger::LedgerPath()).parent_path();
  fs::remove_all(outside);
  fs::create_directories(outside);
  fs::rename(folder, outside + "/Tevrand");
  fs::create_symlink(outside + "/Tevrand", folder);
  // A ledger line of an install whose record is gone: a ledger that is read drops it.
  WriteFile(outside + "/Tevrand/registry.ledger",
            "0\tledger\n1\twrite\tvalue\t" + At("gone_uninstaller.tus") +
                "\tSoftware\\Vst\tVstPluginsPath\t1\t/before\t/opt/gone\t\n");
  const auto outsideBefore = Snapshot(outside);
  ASSERT_EQ(Install("CopyFile,$PAYLOAD$/Init.preset,$INSTALL_DIR$/Init.preset\n", Payload()), 0)
      << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the product's init");
  EXPECT_EQ(Snapshot(outside), outsideBefore);
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Init.preset")), "the user's own init") << m_out;
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
  EXPECT_EQ(Snapshot(outside), outsideBefore);
  fs::remove(folder);
  fs::rename(outside + "/Tevrand", folder);
}

// A destination that holds a comma (from a variable: the script's fields are split before it
// is substituted) stays one path, for a folder copied by CopyFile or CopyDirectory and for a
// file: the files land where the rows and the record say, and the uninstall removes them.
TEST_F(RecordTest, ADestinationWithACommaIsOnePath) {
  const struct {
    const char* line;
    std::vector<std::string> files;  // below the product's folder
  } cases[] = {
      {"CopyFile,$PAYLOAD$/Presets,$DEST$\n", {"My, Apps/a.preset", "My, Apps/Deep/b.preset"}},
      {"CopyDirectory,$PAYLOAD$/Presets,$DEST$,[recursive]\n",
       {"My, Apps/a.preset", "My, Apps/Deep/b.preset"}},
      {"CopyFile,$PAYLOAD$/Init.preset,$DEST$.preset\n", {"My, Apps.preset"}},
  };
  const std::string destination = At("opt/Product");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ResetMachine();
    ASSERT_EQ(Install(c.line, Payload() + "DEST,$INSTALL_DIR$/My, Apps\n"), 0) << m_out;
    EXPECT_FALSE(fs::exists(At("opt/Product/My")));
    const std::string log = ReadFile(At("opt/Product/Logs/Velmorin_installLog.log"));
    const std::string record = ReadFile(Record());
    for (const std::string& file : c.files) {
      EXPECT_TRUE(fs::is_regular_file(destination + "/" + file)) << file;
      EXPECT_NE(log.find("Dst=" + destination + "/" + file), std::string::npos) << log;
      EXPECT_NE(record.find("[File]," + destination + "/" + file + "\n"), std::string::npos)
          << record;
    }
    EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
}

// A record whose lines were put in another order (the log folder's entry first to be undone):
// the side folder stays until the user's preset is back.
TEST_F(RecordTest, AReorderedRecordStillGivesTheUsersFileBack) {
  ASSERT_EQ(InstallScene(), 0) << m_out;
  const std::string text = ReadFile(Record());
  const std::string head = "\n\n\n";
  std::vector<std::string> entries;
  const size_t body = text.find(head) + head.size();
  for (size_t at = body; at < text.size();) {
    const size_t end = text.find('\n', at);
    entries.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  // The record's folders last, so that the newest-first walk meets them first.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const std::string& entry) { return entry.rfind("[Folder]", 0) != 0; });
  std::string reordered = text.substr(0, body);
  for (const std::string& entry : entries) reordered += entry;
  WriteFile(Record(), reordered);
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
}

// A record edited by hand whose last line lost its line end: uninstalled, or installed again
// first, every entry is undone and the machine ends as it began.
TEST_F(RecordTest, ARecordWhoseLastLineLostItsEndIsUndoneWhole) {
  for (const bool reinstall : {false, true}) {
    SCOPED_TRACE(reinstall ? "installed again" : "uninstalled");
    ResetMachine();
    ASSERT_EQ(InstallScene(), 0) << m_out;
    std::string text = ReadFile(Record());
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    WriteFile(Record(), text);
    if (reinstall) {
      // A run that writes less than the first: the first's last entry is undone from its line.
      ASSERT_EQ(Install("CopyFile,$PAYLOAD$/Init.preset,$INSTALL_DIR$/Init.preset\n", Payload()), 0)
          << m_out;
    }
    EXPECT_EQ(Uninstall(Record()), 0) << m_out;
    EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
  }
}

// The index's last line cut short (a write that never finished, an edit): the line is not
// used, the side folder with the user's copies stays, and the uninstall says so and fails,
// after a reinstall too.
TEST_F(RecordTest, AnIndexWithALineCutShortKeepsItsSideFolder) {
  const std::string index = At("opt/Product/Logs/Velmorin_uninstaller.files/index");
  for (const char* line : {"saved\t", "registry\t"}) {
    SCOPED_TRACE(line);
    ResetMachine();
    ASSERT_EQ(InstallScene(), 0) << m_out;
    const std::string text = ReadFile(index);
    const size_t at = text.find(std::string("\n") + line);
    ASSERT_NE(at, std::string::npos) << text;
    WriteFile(index, text.substr(0, at + 1 + std::strlen(line) + 2));  // the line cut short
    EXPECT_EQ(Uninstall(Record()), 1) << m_out;
    EXPECT_NE(m_out.find("its index holds a line cut short"), std::string::npos) << m_out;
    EXPECT_TRUE(fs::exists(index));
    EXPECT_TRUE(fs::exists(Record()));
    EXPECT_NE(Stored("Software\\Vst", "VstPluginsPath"), "U");
    if (std::string(line) == "saved\t") {
      EXPECT_EQ(ReadFile(At("opt/Product/Logs/Velmorin_uninstaller.files/0")),
                "the user's own init");
    }
    // A reinstall ends the cut line before it adds its own: the index stays marked as cut.
    ASSERT_EQ(InstallScene(), 0) << m_out;
    EXPECT_EQ(Uninstall(Record()), 1) << m_out;
    EXPECT_NE(m_out.find("its index holds a line cut short"), std::string::npos) << m_out;
    EXPECT_TRUE(fs::exists(index));
  }
}

// The user removed the folder of a preset the install had replaced, and a reinstall made the
// folder again: the uninstall puts the preset back into it. A folder kept because the user's
// file was in it stays recorded when the record is written again, and goes once it is empty.
TEST_F(RecordTest, AFolderTheUserRemovedOrFilledIsDealtWithOnARetry) {
  WriteFile(At("payload/Sub/Init.preset"), "the product's init");
  const std::string copy = "CopyDirectory," + At("payload/Sub") +
                           ",$INSTALL_DIR$/Sub\nCopyDirectory," + At("payload/Sub") +
                           ",$INSTALL_DIR$/Made\n";
  WriteFile(At("opt/Product/Sub/Init.preset"), "the user's own init");
  ASSERT_EQ(Install(copy), 0) << m_out;
  fs::remove_all(At("opt/Product/Sub"));
  ASSERT_EQ(Install(copy), 0) << m_out;
  WriteFile(At("opt/Product/Made/mine.txt"), "the user's");
  // The store cannot be read: nothing there is undone, and the record is written again.
  ASSERT_EQ(Install("WriteRegistryEntry,x,Software\\Tevrand\\Velmorin,X\n"), 0) << m_out;
  const std::string store = ReadFile(VApplication::VRegistry::StorePath());
  WriteFile(VApplication::VRegistry::StorePath(), "not a store");
  EXPECT_EQ(Uninstall(Record()), 1) << m_out;
  EXPECT_EQ(ReadFile(At("opt/Product/Sub/Init.preset")), "the user's own init");
  EXPECT_NE(ReadFile(Record()).find("[Folder]," + At("opt/Product/Made") + "\n"),
            std::string::npos);
  WriteFile(VApplication::VRegistry::StorePath(), store);
  fs::remove(At("opt/Product/Made/mine.txt"));
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/Product/Made")));
  EXPECT_EQ(ReadFile(At("opt/Product/Sub/Init.preset")), "the user's own init");
  EXPECT_FALSE(fs::exists(At("opt/Product/Logs")));
}

// A record as the previous version wrote it (its index without the ledger's notes, a file's
// fingerprint after the file) still uninstalls: the user's file and value come back.
TEST_F(RecordTest, ARecordOfThePreviousVersionStillUninstalls) {
  WriteFile(At("opt/Product/Init.preset"), "the product's init");
  Store("Software\\Vst", "VstPluginsPath", At("opt/Product"));
  const std::string logs = At("opt/Product/Logs");
  const std::string preset = At("opt/Product/Init.preset");
  WriteFile(logs + "/Velmorin_installLog.log", "the install's log");
  WriteFile(Record(),
            "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,Velmorin\n\n\n"
            "[Folder]," +
                logs + "\n[File]," + preset +
                "\n[Registry],Software\\Vst,"
                "VstPluginsPath," +
                At("opt/Product") + "\n");
  WriteFile(logs + "/Velmorin_uninstaller.files/0", "the user's own init");
  WriteFile(logs + "/Velmorin_uninstaller.files/index",
            "root\t" + logs + "\nroot\t" + At("opt/Product") + "\ntarget\t" + preset +
                "\nsaved\t0\t" + preset + "\nfile\t18\t" +
                std::to_string(Fnv1a("the product's init")) + "\t" + preset +
                "\nregistry\tSoftware\\Vst\tVstPluginsPath\t" + At("opt/Product") +
                "\tvalue\t/home/user/my-vst\n");
  EXPECT_EQ(Uninstall(Record()), 0) << m_out;
  EXPECT_EQ(Snapshot(Root()), m_before) << m_out;
}

}  // namespace
