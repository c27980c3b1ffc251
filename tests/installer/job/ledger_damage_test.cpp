// The ledger damaged while two products that replaced the user's file and value are installed,
// or after the first of them was uninstalled: deleted, emptied, its lines reordered, cut inside a
// line or at a line's end, a folder, a FIFO or a link in its place, or its folder of copies a link
// out of the root. Whatever the damage, the user's original is never lost, nothing outside the
// root is touched, and no uninstall says "restored" and exits 0 unless the file and the value
// hold what they should; an uninstall that cannot prove it names what it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "installer/job/headless_install.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kOriginal = "the user's own s.txt";
constexpr const char* kUserValue = "/home/user/vst";

class LedgerDamageTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Outside() const { return Root() + "_outside"; }
  std::string Shared() const { return At("opt/Shared/s.txt"); }
  std::string Record(char product) const {
    return At(std::string("opt/") + product + "/Logs/" + product + "_uninstaller.tus");
  }
  std::string Ledger() const { return VApplication::VRegistryLedger::LedgerPath(); }
  std::string Copies() const { return VApplication::VRegistryLedger::CopiesFolder(); }

  ~LedgerDamageTest() override {
    std::error_code error;
    fs::remove_all(Outside(), error);
  }

  int Install(char product) {
    const std::string p(1, product);
    WriteFile(At("payload/" + p + ".txt"), p + "'s s.txt");
    const std::string script =
        "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + At("opt/" + p) +
        "\nLOGS,$INSTALL_DIR$/Logs\n{GlobalSetup}\nAPPLICATION_NAME," + p +
        "\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\nDocumentView,readme.txt\n{MainInstall}\n"
        "{Section},1,Core,d,Required\nCopyFile," +
        At("payload/" + p + ".txt") + "," + Shared() + "\nWriteRegistryEntry,/opt/" + p +
        "/vst,Software\\Vst,VstPluginsPath\n";
    if (!Parse(script)) return -2;
    HeadlessInstallOptions options;
    options.progressPeriod = 0.01;
    std::FILE* out = std::tmpfile();
    const int result = RunHeadlessInstall(Parser(), options, out);
    m_out = scripttest::TakeOutput(out);
    return result;
  }
  int Uninstall(char product) {
    std::FILE* out = std::tmpfile();
    int kept = 0;
    const int failed = RunUninstall(Record(product), "", out, &kept);
    m_out = scripttest::TakeOutput(out);
    if (failed < 0) return 2;
    return failed == 0 && kept == 0 ? 0 : 1;
  }
  std::string Value() {
    VFoundation::VOwned<VApplication::VRegistry> registry(
        new VApplication::VRegistry("Software\\Vst"));
    return registry->GetString("VstPluginsPath", "<none>").CString();
  }
  std::string File() const { return fs::exists(Shared()) ? ReadFile(Shared()) : "<none>"; }
  // Whether a file under the folder holds the text.
  static bool Holds(const std::string& folder, const std::string& text) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file() && !it->is_symlink() && ReadFile(it->path()) == text) return true;
    }
    return false;
  }
  // Every entry below the folder with its content.
  static std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      entries[it->path().string()] = it->is_symlink()
                                         ? "link:" + fs::read_symlink(it->path()).string()
                                     : it->is_directory() ? "folder"
                                                          : ReadFile(it->path());
    }
    return entries;
  }

  std::string m_out;
};

// Drops the line of the ledger's text at `index` (counted from 0, the head first) or swaps it
// with the next.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  return lines;
}

TEST_F(LedgerDamageTest, NoDamageLosesTheUsersFileOrReportsWhatItDidNot) {
  const std::string ledger = Ledger();
  const struct Damage {
    const char* name;
    std::function<void()> apply;
  } damages[] = {
      {"deleted", [&] { fs::remove(ledger); }},
      {"emptied", [&] { WriteFile(ledger, ""); }},
      {"reordered",
       [&] {
         std::vector<std::string> lines = Lines(ReadFile(ledger));
         std::swap(lines[1], lines[2]);
         std::string text;
         for (const std::string& line : lines) text += line;
         WriteFile(ledger, text);
       }},
      {"cut inside a line",
       [&] {
         const std::string text = ReadFile(ledger);
         const size_t last = text.rfind('\n', text.size() - 2);
         WriteFile(ledger, text.substr(0, last + (text.size() - last) / 2));
       }},
      {"cut at a line's end",
       [&] {
         const std::string text = ReadFile(ledger);
         WriteFile(ledger, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
       }},
      {"a folder in its place",
       [&] {
         fs::remove(ledger);
         fs::create_directory(ledger);
       }},
      {"a FIFO in its place",
       [&] {
         fs::remove(ledger);
         ASSERT_EQ(mkfifo(ledger.c_str(), 0600), 0);
       }},
      {"a link in its place",
       [&] {
         fs::rename(ledger, Outside() + "/registry.ledger");
         fs::create_symlink(Outside() + "/registry.ledger", ledger);
       }},
      {"its folder of copies a link out of the root",
       [&] {
         fs::create_directories(Copies());
         fs::rename(Copies(), Outside() + "/copies");
         fs::create_symlink(Outside() + "/copies", Copies());
       }},
  };
  int unproven = 0;
  for (const Damage& damage : damages) {
    for (const bool afterFirst : {false, true}) {
      for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(std::string(damage.name) +
                     (afterFirst ? ", after the first uninstall" : ", after the installs") +
                     (firstGoesFirst ? ", A uninstalled first" : ", B uninstalled first"));
        std::error_code error;
        fs::remove_all(At("opt"), error);
        fs::remove_all(Outside(), error);
        fs::remove_all(fs::path(ledger).parent_path(), error);
        fs::create_directories(Outside());
        WriteFile(Outside() + "/canary", "outside");
        WriteFile(Shared(), kOriginal);
        {
          VFoundation::VOwned<VApplication::VRegistry> registry(
              new VApplication::VRegistry("Software\\Vst"));
          ASSERT_TRUE(registry->SetString("VstPluginsPath", kUserValue));
        }
        ASSERT_EQ(Install('A'), 0) << m_out;
        ASSERT_EQ(Install('B'), 0) << m_out;
        const char order[2] = {firstGoesFirst ? 'A' : 'B', firstGoesFirst ? 'B' : 'A'};
        for (int i = 0; i < 2; ++i) {
          if (i == (afterFirst ? 1 : 0)) {
            damage.apply();
            if (HasFailure()) return;
          }
          const std::map<std::string, std::string> outside = Snapshot(Outside());
          const int code = Uninstall(order[i]);
          SCOPED_TRACE(std::string("uninstall of ") + order[i] + ", exit " + std::to_string(code) +
                       ":\n" + m_out);
          // What the file and the value must hold: the other product's while it is installed
          // (B's when B went last), the user's once both are gone.
          const bool last = i == 1;
          const char other = order[1 - i];
          const std::string file = last ? kOriginal : std::string(1, other) + "'s s.txt";
          const std::string value = last ? kUserValue : std::string("/opt/") + other + "/vst";
          if (code == 0) {
            EXPECT_EQ(File(), file);
            EXPECT_EQ(Value(), value);
          } else {
            ++unproven;
            // What was left is named, with what it held before.
            if (File() != file) {
              EXPECT_NE(m_out.find(Shared() + " holds"), std::string::npos);
            }
          }
          EXPECT_TRUE(Holds(Root(), kOriginal) || Holds(Outside(), kOriginal))
              << "the user's original is nowhere";
          EXPECT_EQ(Snapshot(Outside()), outside) << "what is outside the root was touched";
        }
        if (HasFailure()) return;
      }
    }
  }
  // Damage is mostly found: the uninstalls that could not prove what they did said so.
  EXPECT_GT(unproven, 20);
}

// The ledger's folder of copies replaced by a link to a folder outside the root that holds files:
// neither an install that notes its writes in the ledger nor its uninstall follows it, and the
// files there stay.
TEST_F(LedgerDamageTest, AFolderOfCopiesLinkedOutOfTheRootIsNeverFollowed) {
  fs::create_directories(Outside() + "/elsewhere");
  WriteFile(Outside() + "/elsewhere/keep.txt", "a file outside the root");
  WriteFile(Outside() + "/elsewhere/0", "another");
  fs::create_directories(fs::path(Copies()).parent_path());
  fs::create_symlink(Outside() + "/elsewhere", Copies());
  WriteFile(Shared(), kOriginal);
  const std::map<std::string, std::string> outside = Snapshot(Outside());
  EXPECT_EQ(Install('A'), 1) << m_out;
  EXPECT_EQ(Snapshot(Outside()), outside);
  EXPECT_EQ(Uninstall('A'), 0) << m_out;
  EXPECT_EQ(Snapshot(Outside()), outside);
  EXPECT_EQ(File(), kOriginal);
  EXPECT_TRUE(fs::is_symlink(Copies()));
}

// A folder, a FIFO or a link at the ledger's path: a registry write fails with a row that says
// what is there.
TEST_F(LedgerDamageTest, ANonFileAtTheLedgersPathIsNamedInTheRowThatFails) {
  const std::string ledger = Ledger();
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(ledger); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(ledger.c_str(), 0600), 0); }},
      {"a symbolic link", [&] { fs::create_symlink(At("elsewhere"), ledger); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code error;
    fs::remove_all(At("opt"), error);
    fs::remove_all(fs::path(ledger).parent_path(), error);
    fs::create_directories(fs::path(ledger).parent_path());
    c.make();
    EXPECT_EQ(Install('A'), 1) << m_out;
    const std::string log = ReadFile(At("opt/A/Logs/A_installLog.log"));
    EXPECT_NE(
        log.find("| Failure |WriteRegistry. Cannot record what VstPluginsPath held before; it "
                 "was not written: the ledger " +
                 ledger + " is " + c.what),
        std::string::npos)
        << log;
    fs::remove_all(ledger, error);
  }
}

}  // namespace
