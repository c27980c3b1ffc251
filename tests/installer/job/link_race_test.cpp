// A folder the uninstall writes into, swapped for a symbolic link out of the root while the
// uninstall runs (by another thread, as a hostile user's program would), never gets the user's
// file written through it: the uninstall acts through the descriptor of the folder it checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "foundation/core/exception.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The rounds each race runs: enough to meet the swap at the moment of the write many times
// over (the code before wrote outside the root in about half of them); VELMORIN_LINK_RACE_ROUNDS
// lengthens a soak.
int Rounds() {
  const char* text = std::getenv("VELMORIN_LINK_RACE_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 40;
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
    try {
      VFoundation::VOwned<CInstallLog> log(CreateInstallLog(Parser(), nullptr));
      VFoundation::VOwned<CInstallerThread> job(
          new CInstallerThread(nullptr, &Parser(), log.get()));
      job->Run();
      log->Close();
      return log->GetFailureCount() == 0 ? 0 : 1;
    } catch (VFoundation::VException& exception) {
      m_out = exception.Description().CString();
      return -1;
    }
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

  std::string m_outside;
  std::string m_out;
};

// The folder of the file that the uninstall puts back swapped for a link out of the root, and
// the ledger's folder of copies (into which an uninstall hands the user's original when another
// product holds the file): in no round is anything in the folder outside written, made or given
// another mode. A round whose
// act met the link fails and keeps its record; the rest give the user's file back.
TEST_F(LinkRaceTest, AFolderSwappedForALinkDuringAnUninstallGetsNothingWrittenOutsideTheRoot) {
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

}  // namespace
