// The user's content of a shared file and value where what keeps it was in danger: a copy that
// cannot be moved into the ledger's folder when the record that kept it is gone, the user's own
// file (moved aside by the install) changed through another of its names or by a program that had
// it open, and a ledger that lost the lines of the product installed last.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "installer/job/headless_install.h"
#include "installer/job/shared_path_script.h"
#include "installer/job/uninstaller.h"
#include "installer/ledger/ledger.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kUsersValue = "/home/user/vst";

class SharedPathCasesTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  ~SharedPathCasesTest() override { CLedger::SetKeepHook(nullptr); }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Shared() const { return At("opt/Shared/s.txt"); }
  std::string Record(char product) const {
    return At(std::string("opt/") + product + "/Logs/" + product + "_uninstaller.tus");
  }
  std::string Ledger() const { return VApplication::VRegistryLedger::LedgerPath(); }

  // The install of the product: its file over the shared one (unless `valueOnly`) and its text
  // into the shared value. The program's exit status.
  int Install(char product, bool valueOnly = false) {
    const std::string p(1, product);
    WriteFile(At("payload/" + p + ".txt"), p + "'s s.txt");
    if (!Parse(installtest::SharedPathScript(
            p, At("opt/" + p), At("payload/" + p + ".txt"), valueOnly ? std::string() : Shared(),
            "/opt/" + p + "/vst", "Software\\Vst", "VstPluginsPath"))) {
      return -2;
    }
    HeadlessInstallOptions options;
    options.progressPeriod = 0.01;
    std::FILE* out = std::tmpfile();
    const int result = RunHeadlessInstall(Parser(), options, out);
    m_out = scripttest::TakeOutput(out);
    return result == 0 ? 0 : 1;
  }
  // The uninstall program's exit status; its lines go to m_out.
  int Uninstall(char product) {
    std::FILE* out = std::tmpfile();
    int kept = 0;
    const int failed = RunUninstall(Record(product), "", out, &kept);
    m_out = scripttest::TakeOutput(out);
    return failed < 0 ? 2 : failed == 0 && kept == 0 ? 0 : 1;
  }
  std::string Value() {
    VFoundation::VOwned<VApplication::VRegistry> registry(
        new VApplication::VRegistry("Software\\Vst"));
    return registry->GetString("VstPluginsPath", "<none>").CString();
  }
  void SetValue(const std::string& text) {
    VFoundation::VOwned<VApplication::VRegistry> registry(
        new VApplication::VRegistry("Software\\Vst"));
    ASSERT_TRUE(registry->SetString("VstPluginsPath", text.c_str()));
  }

  std::string m_out;
};

// A and B install over the user's file (A keeps it in its side folder), and A's record is
// removed by hand: the next run, a third product's install that writes the value only, moves
// the user's file into the ledger's folder of copies. When keeping it there fails (it is bigger
// than the file size limit, as on a full disk of another file system; or it cannot be moved),
// the side folder keeps it and the ledger still names it (the run says so); B's uninstall, the
// last, gives it back.
TEST_F(SharedPathCasesTest, AKeepThatFailsKeepsTheFileAndTheLineThatNamesIt) {
  const std::string original(256 * 1024, 'u');
  const struct {
    const char* name;
    std::function<void()> limit;  // in the child that runs the third install
    bool said;                    // the run says it could not keep it
  } cases[] = {
      {"bigger than the file size limit",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         const struct rlimit limit = {64 * 1024, 64 * 1024};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       false},
      {"refused", [] { CLedger::SetKeepHook([](const std::string&) { return false; }); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove_all(At("opt"), error);
    fs::remove_all(fs::path(Ledger()).parent_path(), error);
    WriteFile(Shared(), original);
    ASSERT_EQ(Install('A'), 0) << m_out;
    ASSERT_EQ(Install('B'), 0) << m_out;
    fs::remove(Record('A'));
    const std::string side = At("opt/A/Logs/A_uninstaller.files");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      c.limit();
      _exit(Install('C', true) == 0 && m_out.find("Installation succeeded") != std::string::npos
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (c.said) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << "the run says it could not keep the user's file";
      EXPECT_NE(ReadFile(At("opt/C/Logs/C_installLog.log")).find("| Failure |Failed keeping"),
                std::string::npos)
          << ReadFile(At("opt/C/Logs/C_installLog.log"));
    }
    // Named, wherever it is.
    EXPECT_NE(ReadFile(Ledger()).find(c.said ? side + "/0" : CLedger::CopiesFolder() + "/"),
              std::string::npos)
        << ReadFile(Ledger());
    EXPECT_EQ(Uninstall('C'), 0) << m_out;
    EXPECT_EQ(Uninstall('B'), 0) << m_out;
    EXPECT_TRUE(ReadFile(Shared()) == original) << "the user's file is not back:\n" << m_out;
    EXPECT_FALSE(fs::exists(Ledger())) << ReadFile(Ledger());
  }
}

// The install moves the user's file aside (a hard link into its side folder) and writes its own:
// a change of the user's file since, through another of its names or by a program that had it
// open before the install, is the user's. The uninstall gives the user's file itself back (its
// other names still name it), with what it holds then, says it changed since it was kept, and
// exits 0.
TEST_F(SharedPathCasesTest, TheUsersOwnFileComesBackAsItIs) {
  const std::string other = At("home/the user's other name for s.txt");
  const struct {
    const char* name;
    std::function<void(int appender)> change;
    std::string holds;
  } cases[] = {
      {"edited through another name",
       [&](int) {
         const int fd = open(other.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         const std::string text = "edited through another name";
         ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         close(fd);
       },
       "edited through another name"},
      {"appended by a program that had it open",
       [](int appender) {
         const std::string text = "appended after the install\n";
         ASSERT_EQ(write(appender, text.data(), text.size()), static_cast<ssize_t>(text.size()));
       },
       "the user's log\nappended after the install\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove_all(At("opt"), error);
    fs::remove_all(At("home"), error);
    fs::remove_all(fs::path(Ledger()).parent_path(), error);
    WriteFile(Shared(), "the user's log\n");
    fs::create_directories(At("home"));
    ASSERT_EQ(link(Shared().c_str(), other.c_str()), 0);
    const int appender = open(Shared().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    ASSERT_EQ(Install('A'), 0) << m_out;
    ASSERT_EQ(ReadFile(Shared()), "A's s.txt");
    c.change(appender);
    close(appender);
    EXPECT_EQ(Uninstall('A'), 0) << m_out;
    EXPECT_EQ(ReadFile(Shared()), c.holds) << m_out;
    struct stat file {};
    struct stat name {};
    ASSERT_EQ(stat(Shared().c_str(), &file), 0);
    ASSERT_EQ(stat(other.c_str(), &name), 0);
    EXPECT_EQ(file.st_ino, name.st_ino) << "the user's file itself is back";
    EXPECT_NE(m_out.find("restored  [File]," + Shared() +
                         " (the file that was there came back as it is: it changed since it "
                         "was kept)"),
              std::string::npos)
        << m_out;
    EXPECT_FALSE(fs::exists(Ledger()));
  }
}

// A and B write the shared file and value over the user's; the ledger then loses B's lines (cut
// back to what it held after A's install: a power cut, an old backup). A's uninstall cannot know
// that B wrote since: it keeps what is there as changed, and names what was there before the
// install (the user's value, the user's file it gives back beside the shared one). B's uninstall
// finds the ledger without its lines: it leaves the file and the value, naming what it replaced.
// The user's value and file are named or kept all along.
TEST_F(SharedPathCasesTest, ALedgerThatLostTheLastProductsLinesLosesNothingOfTheUsers) {
  WriteFile(Shared(), "the user's own s.txt");
  SetValue(kUsersValue);
  ASSERT_EQ(Install('A'), 0) << m_out;
  const auto size = fs::file_size(Ledger());
  ASSERT_EQ(Install('B'), 0) << m_out;
  fs::resize_file(Ledger(), size);
  EXPECT_EQ(Uninstall('A'), 1) << m_out;
  EXPECT_NE(m_out.find("kept, changed since the install [Registry],Software\\Vst,VstPluginsPath,"
                       "/opt/A/vst (before the install it held \"" +
                       std::string(kUsersValue) + "\")"),
            std::string::npos)
      << m_out;
  EXPECT_EQ(ReadFile(Shared() + ".before-install"), "the user's own s.txt") << m_out;
  EXPECT_NE(m_out.find("kept, changed since the install [File]," + Shared() +
                       " (before the install it held the file now kept as " + Shared() +
                       ".before-install)"),
            std::string::npos)
      << m_out;
  EXPECT_EQ(Value(), "/opt/B/vst");
  EXPECT_EQ(Uninstall('B'), 1) << m_out;
  EXPECT_NE(m_out.find("left      Software\\Vst,VstPluginsPath holds \"/opt/B/vst\"; before the "
                       "install it held \"/opt/A/vst\""),
            std::string::npos)
      << m_out;
  EXPECT_EQ(ReadFile(Shared() + ".before-install"), "the user's own s.txt");
}

}  // namespace
