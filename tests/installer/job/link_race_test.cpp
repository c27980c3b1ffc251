// A folder the uninstall writes into, swapped for a symbolic link out of the root while the
// uninstall runs (by another thread, as a hostile user's program would), never gets the user's
// file written through it: the uninstall acts through the descriptor of the folder it checked.
// The same of a folder an install writes into over the user's files, swapped by another
// process (as root: a user who may write in the folder above it): nothing outside changes and
// no file of the user's is lost, with a root and without one, wherever the install's own log
// lies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "foundation/core/exception.h"
#include "installer/job/install_here.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"
#include "platform/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The rounds each race runs: enough to meet the swap at the moment of the write many times
// over (the code before wrote outside the root in about half of them); VELMORIN_LINK_RACE_ROUNDS
// lengthens a soak.
int Rounds(int rounds = 40) {
  const char* text = std::getenv("VELMORIN_LINK_RACE_ROUNDS");
  const int given = text != nullptr ? std::atoi(text) : 0;
  return given > 0 ? given : rounds;
}

// Swaps the folder for a link to `outside` and back, over and over, until stopped; the folder
// is back in its place when it stops.
class Swapper {
 public:
  Swapper(std::string folder, std::string outside)
      : m_folder(std::move(folder)), m_outside(std::move(outside)), m_thread([this] { Run(); }) {}
  ~Swapper() {
    m_stop = true;
    m_thread.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  int Swaps() const { return m_swaps.load(); }

 private:
  void Run() {
    const std::string aside = m_folder + ".aside";
    while (!m_stop.load()) {
      if (rename(m_folder.c_str(), aside.c_str()) != 0) continue;
      if (symlink(m_outside.c_str(), m_folder.c_str()) == 0) {
        ++m_swaps;
        std::this_thread::yield();
        unlink(m_folder.c_str());
      }
      rename(aside.c_str(), m_folder.c_str());
      std::this_thread::yield();
    }
  }

  std::string m_folder;
  std::string m_outside;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_swaps{0};
  std::thread m_thread;
};

class LinkRaceTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  LinkRaceTest() : m_outside(Root() + "_outside") {
    fs::create_directories(m_outside);
    LayBait();
    WriteFile(At("payload/s.txt"), "the product's file");
  }
  ~LinkRaceTest() override {
    std::error_code error;
    fs::remove_all(m_outside, error);
  }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Record(const std::string& product) const {
    return At("opt/" + product + "/Logs/" + product + "_uninstaller.tus");
  }
  // Installs the product, which copies its file over opt/Shared/Data/s.txt: the install's
  // walk, on this thread. 0 when it ran without a failure row.
  int Install(const std::string& product) {
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\nLOGS," + At("opt/" + product + "/Logs") +
        "\n{GlobalSetup}\nAPPLICATION_NAME," + product +
        "\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\n{MainInstall}\n{Section},1,Core,d,Required\n"
        "CopyFile," +
        At("payload/s.txt") + "," + At("opt/Shared/Data/s.txt") + "\n";
    if (!Parse(script)) return -2;
    const int32_t failures = installtest::InstallHere(Parser(), &m_out);
    return failures < 0 ? -1 : failures == 0 ? 0 : 1;
  }
  int Uninstall(const std::string& product) {
    std::FILE* out = std::tmpfile();
    const int failed = RunUninstall(Record(product), "", out);
    m_out = scripttest::TakeOutput(out);
    return failed;
  }
  // The files outside the root a link may lead to, under the names the uninstall writes: they
  // must keep their content and their mode.
  void LayBait() const {
    for (const char* name : {"s.txt", "0"}) {
      const fs::path bait = fs::path(m_outside) / name;
      WriteFile(bait.string(), "not the installer's");
      fs::permissions(bait, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  // Whether anything outside the root was written, made or re-moded; it is laid out anew.
  bool SomethingGotOutside() const {
    bool reached = false;
    for (const auto& entry : fs::directory_iterator(m_outside)) {
      const std::string name = entry.path().filename().string();
      reached = reached || (name != "s.txt" && name != "0") ||
                ReadFile(entry.path().string()) != "not the installer's" ||
                fs::symlink_status(entry.path()).permissions() !=
                    (fs::perms::owner_read | fs::perms::owner_write);
      fs::remove_all(entry.path());
    }
    LayBait();
    return reached;
  }
  void Reset() {
    std::error_code error;
    fs::remove_all(At("opt"), error);
    fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
    WriteFile(At("opt/Shared/Data/s.txt"), "the user's file");
  }

  // The folder of the file that the uninstall puts back swapped for a link out of the root, and
  // the ledger's folder of copies (into which an uninstall hands the user's original when another
  // product holds the file): in no round is anything in the folder outside written, made or given
  // another mode. A round whose
  // act met the link fails and keeps its record; the rest give the user's file back.
  void RaceTheUninstall() {
    for (const bool ledgerFolder : {false, true}) {
      SCOPED_TRACE(ledgerFolder ? "the ledger's folder of copies" : "the restored file's folder");
      int restored = 0;
      int swaps = 0;
      int escaped = 0;
      for (int round = 0; round < Rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Reset();
        ASSERT_EQ(Install("A"), 0) << m_out;
        if (ledgerFolder) {
          ASSERT_EQ(Install("B"), 0) << m_out;
        }
        const std::string copies = VApplication::VRegistryLedger::CopiesFolder();
        if (ledgerFolder) fs::create_directories(copies);
        {
          Swapper swapper(ledgerFolder ? copies : At("opt/Shared/Data"), m_outside);
          Uninstall("A");
          swaps += swapper.Swaps();
        }
        if (SomethingGotOutside()) ++escaped;
        if (!ledgerFolder && ReadFile(At("opt/Shared/Data/s.txt")) == "the user's file") ++restored;
      }
      std::printf(
          "%s: %d rounds, %d swaps, something written outside the root in %d, the user's "
          "file back in place in %d\n",
          ledgerFolder ? "the ledger's folder of copies" : "the restored file's folder", Rounds(),
          swaps, escaped, restored);
      EXPECT_EQ(escaped, 0);
      EXPECT_GT(swaps, Rounds());
    }
  }

  std::string m_outside;
  std::string m_out;
};

TEST_F(LinkRaceTest, AFolderSwappedForALinkDuringAnUninstallGetsNothingWrittenOutsideTheRoot) {
  RaceTheUninstall();
}

// The ordinary system install: no root folder, the test's folder the home folder the install
// writes into, the folder outside it the bait.
class WithoutRoot {
 public:
  explicit WithoutRoot(const std::string& home)
      : m_root("TEVRAND_ROOT", nullptr),
        m_home("HOME", home.c_str()),
        m_config("XDG_CONFIG_HOME", nullptr),
        m_desktop("XDG_DESKTOP_DIR", nullptr) {}

 private:
  testsupport::ScopedEnvironment m_root;
  testsupport::ScopedEnvironment m_home;
  testsupport::ScopedEnvironment m_config;
  testsupport::ScopedEnvironment m_desktop;
};

TEST_F(LinkRaceTest, WithoutARootAFolderSwappedDuringAnUninstallGetsNothingWrittenOutsideIt) {
  const WithoutRoot system(Root());
  RaceTheUninstall();
}

// Swaps a folder for a symbolic link (`link`, laid beside it, which leads out) and back, in one
// step each way, while it is started, in a process of its own: as root, a process of an
// unprivileged user who may write in the folder's folder (given to that user). Stopped, it
// leaves the folder in its place.
class FolderSwapper {
 public:
  // The unprivileged user the swapping process runs as when the test runs as root.
  static constexpr uid_t kUser = 65534;

  FolderSwapper(const std::string& folder, const std::string& link)
      : m_folder(folder), m_link(link) {
    void* shared =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    m_shared = new (shared) Shared();
    m_child = fork();
    if (m_child == 0) Swap();
  }
  ~FolderSwapper() {
    if (m_child > 0) {
      kill(m_child, SIGKILL);
      waitpid(m_child, nullptr, 0);
    }
    struct stat st {};
    if (lstat(m_folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) Exchange();
    munmap(m_shared, sizeof(Shared));
  }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  void Start() { m_shared->active = true; }
  // Returns once the swapping stopped with the folder in its place.
  void Stop() {
    m_shared->active = false;
    const int request = ++m_shared->request;
    while (m_child > 0 && m_shared->stopped.load() != request) sched_yield();
  }
  int Swaps() const { return m_shared->swaps.load(); }

 private:
  struct Shared {
    std::atomic<bool> active{false};
    std::atomic<int> request{0};
    std::atomic<int> stopped{0};
    std::atomic<int> swaps{0};
  };

  bool Exchange() const {
    return syscall(SYS_renameat2, AT_FDCWD, m_folder.c_str(), AT_FDCWD, m_link.c_str(),
                   RENAME_EXCHANGE) == 0;
  }
  [[noreturn]] void Swap() {
    if (geteuid() == 0 && (setgid(kUser) != 0 || setuid(kUser) != 0)) _exit(1);
    // Each state is held a moment: a swap lands between any two acts of the install.
    const struct timespec moment = {0, 20000};
    for (;;) {
      if (!m_shared->active.load()) {
        m_shared->stopped = m_shared->request.load();
        nanosleep(&moment, nullptr);
        continue;
      }
      if (!Exchange()) continue;
      nanosleep(&moment, nullptr);
      while (!Exchange()) {
      }
      ++m_shared->swaps;
      nanosleep(&moment, nullptr);
    }
  }

  std::string m_folder;
  std::string m_link;
  Shared* m_shared = nullptr;
  pid_t m_child = -1;
};

// An install that copies 30 files into opt/Shared/Sub over the user's files (laid by the user
// in a folder of theirs), while another process swaps Sub for a link to a folder outside the
// folder the install writes into (the root, or without one the home folder), whose files have
// the names the install writes and 0600 modes.
class InstallRaceTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  static constexpr int kFiles = 30;

  InstallRaceTest() : m_bait(Root() + "_outside") {
    for (int i = 0; i < kFiles; ++i) WriteFile(Payload() + "/f" + Number(i), "the product's file");
  }
  ~InstallRaceTest() override {
    std::error_code error;
    fs::remove_all(m_bait, error);
  }

  static std::string Number(int i) { return std::to_string(i); }
  std::string Payload() const { return Root() + "/payload"; }
  std::string At(const std::string& relative) const { return m_base + "/" + relative; }
  static std::string UsersFile(int i) { return "the user's file " + Number(i); }

  // What a folder holds: each entry's kind, content, mode and count of links.
  static std::map<std::string, std::string> Entries(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      entries[entry.path().filename().string()] =
          (S_ISREG(st.st_mode) ? "file " + ReadFile(entry.path().string()) : "other") + ", mode " +
          std::to_string(st.st_mode & 07777) + ", links " + std::to_string(st.st_nlink);
    }
    return entries;
  }

  // A round's start: the user's files in their folder, the link beside it, the bait, and no
  // trace of an earlier install.
  void Lay() {
    std::error_code error;
    fs::remove_all(At("opt"), error);
    fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
    fs::remove_all(m_bait, error);
    fs::create_directories(m_bait);
    for (int i = 0; i < kFiles; ++i) {
      WriteFile(m_bait + "/f" + Number(i), "root's own file");
      chmod((m_bait + "/f" + Number(i)).c_str(), 0600);
      WriteFile(At("opt/Shared/Sub/f" + Number(i)), UsersFile(i));
    }
    fs::create_directory_symlink(m_bait, At("opt/Shared/Sub.link"));
    if (geteuid() == 0) {
      // The user reaches their folder; the root's files outside stay root's.
      chmod(Root().c_str(), 0755);
      for (const std::string& path : {At("opt/Shared"), At("opt/Shared/Sub")}) {
        lchown(path.c_str(), FolderSwapper::kUser, FolderSwapper::kUser);
      }
      lchown(At("opt/Shared/Sub.link").c_str(), FolderSwapper::kUser, FolderSwapper::kUser);
      for (int i = 0; i < kFiles; ++i) {
        chown(At("opt/Shared/Sub/f" + Number(i)).c_str(), FolderSwapper::kUser,
              FolderSwapper::kUser);
      }
    }
    m_laid = Entries(m_bait);
  }

  // Installs the product, which copies its folder over opt/Shared/Sub and acts there in every
  // other way an install does (a folder made, a file copied into it and removed, a mode set, a
  // shortcut written, the folder removed), on this thread. True when it ran without a failure
  // row.
  bool Install() {
    const std::string sub = At("opt/Shared/Sub");
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\nLOGS," + At(m_logs) +
        "\n{GlobalSetup}\nAPPLICATION_NAME,Product\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\n"
        "{MainInstall}\n{Section},1,Core,d,Required\nCopyDirectory," +
        Payload() + "," + sub + "\nCreateDirectory," + sub + "/New\nCopyFile," + Payload() +
        "/f0," + sub + "/New/f0\nChangePermissions," + sub + "/f2,00400\nCreateShortcut," + sub +
        "/Product.lnk," + Payload() + "/f0,Product\nDeleteFile," + sub +
        "/New/f0\nDeleteDirectory," + sub + "/New,[recursive]\n";
    return Parse(script) && installtest::InstallHere(Parser()) == 0;
  }

  // The files of the product's the install put in place.
  int InstalledFiles() const {
    int installed = 0;
    for (int i = 0; i < kFiles; ++i) {
      installed += ReadFile(At("opt/Shared/Sub/f" + Number(i))) == "the product's file" ? 1 : 0;
    }
    return installed;
  }

  // The user's files whose content is found nowhere below the base: neither in place nor kept.
  int LostFiles() const {
    std::map<std::string, bool> found;
    for (const auto& entry : fs::recursive_directory_iterator(At("opt"))) {
      if (entry.is_regular_file() && !entry.is_symlink())
        found[ReadFile(entry.path().string())] = true;
    }
    int lost = 0;
    for (int i = 0; i < kFiles; ++i) lost += found.count(UsersFile(i)) == 0 ? 1 : 0;
    return lost;
  }

  // The rounds: in none is anything outside written, made, linked, moved or given another mode,
  // and no file of the user's is lost. `logs`: the product's log folder, below the base.
  void RaceTheInstall(const std::string& base, const char* what,
                      const std::string& logs = "opt/Product/Logs") {
    m_base = base;
    m_logs = logs;
    int swaps = 0;
    int escaped = 0;
    int lost = 0;
    int whole = 0;
    int installed = 0;
    FolderSwapper swapper(At("opt/Shared/Sub"), At("opt/Shared/Sub.link"));
    for (int round = 0; round < Rounds(100); ++round) {
      SCOPED_TRACE("round " + Number(round));
      Lay();
      swapper.Start();
      const bool done = Install();
      swapper.Stop();
      const std::map<std::string, std::string> after = Entries(m_bait);
      EXPECT_EQ(after, m_laid);
      escaped += after != m_laid ? 1 : 0;
      const int gone = LostFiles();
      EXPECT_EQ(gone, 0);
      lost += gone > 0 ? 1 : 0;
      whole += done ? 1 : 0;
      installed += InstalledFiles();
    }
    swaps = swapper.Swaps();
    std::printf(
        "%s: %d rounds, %d swaps, something outside changed in %d, a file of the user's lost in "
        "%d, the install whole in %d, %d of its %d files in place\n",
        what, Rounds(100), swaps, escaped, lost, whole, installed, Rounds(100) * kFiles);
    EXPECT_GT(swaps, Rounds(100));
  }

  std::string m_bait;
  std::string m_base;
  std::string m_logs;
  std::map<std::string, std::string> m_laid;
};

TEST_F(InstallRaceTest,
       AFolderSwappedForALinkDuringAnInstallGetsNothingOutsideTheRootAndLosesNothing) {
  RaceTheInstall(Root(), "with a root");
}

TEST_F(InstallRaceTest, WithoutARootAFolderSwappedDuringAnInstallGetsNothingOutsideItsBase) {
  if (geteuid() != 0) GTEST_SKIP() << "the system install is run as root";
  const WithoutRoot system(Root());
  RaceTheInstall(Root(), "without a root");
}

// The product's log folder lies in the swapped folder too (a folder the user may write in): the
// log, the record and its side folder are made and written in no folder outside either.
TEST_F(InstallRaceTest, ALogFolderInTheSwappedFolderGetsNothingOutsideTheRootOrItsBase) {
  RaceTheInstall(Root(), "the log in it, with a root", "opt/Shared/Sub/Logs");
  if (geteuid() != 0) return;  // the system install is run as root
  const WithoutRoot system(Root());
  RaceTheInstall(Root(), "the log in it, without a root", "opt/Shared/Sub/Logs");
}

}  // namespace
