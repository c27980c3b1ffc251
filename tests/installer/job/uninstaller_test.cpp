// The uninstaller: reading the uninstall script and undoing exactly what it records.
#include "installer/job/uninstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/registry.h"
#include "foundation/core/object.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The 64-bit FNV-1a hash of a text.
uint64_t Fnv1a(const std::string& text) {
  uint64_t value = 1469598103934665603ull;
  for (const char c : text) value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return value;
}

const std::string kHead = "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME,V\n\n\n";

class UninstallerTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  int Uninstall(const std::string& script, const std::string& confine) {
    WriteFile(At("logs/V_uninstaller.tus"), script);
    std::FILE* out = std::tmpfile();
    const int result = RunUninstall(At("logs/V_uninstaller.tus"), confine, out);
    m_out = scripttest::TakeOutput(out);
    return result;
  }
  std::string m_out;
};

TEST_F(UninstallerTest, ReadingTheScript) {
  WriteFile(At("two.tus"), kHead + "[File],/a\n[Folder],/b\n" + kHead + "[Registry],K,N,v,w\n");
  std::string name;
  std::vector<UninstallEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadUninstallScript(At("two.tus"), &name, &entries, &error)) << error;
  EXPECT_EQ(name, "V");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].kind, 2);
  EXPECT_EQ(entries[2].text, "K,N,v,w");
  for (const std::string& bad : {std::string(""), std::string("[File],/a\n"),
                                 kHead + "[Other],/a\n", kHead + "rm -rf /\n"}) {
    WriteFile(At("bad.tus"), bad);
    entries.clear();
    EXPECT_FALSE(ReadUninstallScript(At("bad.tus"), &name, &entries, &error)) << bad;
  }
}

// A pipe, a device or a link to one in the record's place is no record: it is refused at once,
// neither waited on nor read without end (an alarm ends the test program if it is).
TEST_F(UninstallerTest, APipeOrADeviceAsTheRecordIsRefusedAtOnce) {
  fs::create_directories(At("logs"));
  ASSERT_EQ(mkfifo(At("logs/pipe.tus").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", At("logs/device.tus"));
  for (const std::string& path :
       {At("logs/pipe.tus"), At("logs/device.tus"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string applicationName;
    std::vector<UninstallEntry> entries;
    std::string error;
    alarm(10);
    EXPECT_FALSE(ReadUninstallScript(path, &applicationName, &entries, &error));
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(RunUninstall(path, "", out), -1);
    alarm(0);
    std::fclose(out);
    EXPECT_TRUE(entries.empty());
  }
}

TEST_F(UninstallerTest, UndoesTheEntriesNewestFirst) {
  WriteFile(At("opt/V/a.txt"), "a");
  WriteFile(At("opt/V/sub/b.txt"), "b");
  WriteFile(At("logs/V_installLog.log"), "log");
  VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry("Software\\V"));
  registry->SetString("Path", "/opt/V");
  const std::string script =
      kHead + "[Folder]," + At("logs") + "\n[Folder]," + At("opt/V") + "\n[File]," +
      At("opt/V/a.txt") + "\n[Folder]," + At("opt/V/sub") + "\n[File]," + At("opt/V/sub/b.txt") +
      "\n[Registry],Software\\V,Path,/opt/V\n" + "[Shared]," + At("opt/shared.so") + "\n";
  WriteFile(At("opt/shared.so"), "shared");
  EXPECT_EQ(Uninstall(script, Root()), 0) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/V")));
  EXPECT_FALSE(fs::exists(At("logs")));
  EXPECT_TRUE(fs::exists(At("opt/shared.so")));  // shared files stay
  EXPECT_STREQ(registry->GetString("Path", "<none>").CString(), "<none>");
  EXPECT_EQ(m_out.substr(0, m_out.find('\n')), "kept      [Shared]," + At("opt/shared.so"));
}

TEST_F(UninstallerTest, RemovesOnlyWhatItRecorded) {
  WriteFile(At("opt/V/a.txt"), "a");
  WriteFile(At("opt/V/user.txt"), "the user's own file");
  WriteFile(At("elsewhere/keep.txt"), "keep");
  fs::create_directories(At("outside-root"));
  const std::string script =
      kHead + "[Folder]," + At("opt/V") + "\n[File]," + At("opt/V/a.txt") + "\n" + "[File]," +
      At("opt/V/../../elsewhere/keep.txt") + "\n" +  // not normal
      "[File],relative.txt\n" + "[Folder],/\n" + "[Folder]," + At("elsewhere") + "\n";
  // Confined to opt: "elsewhere" is outside.
  EXPECT_EQ(Uninstall(script, At("opt")), 4) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/V/a.txt")));
  EXPECT_EQ(ReadFile(At("opt/V/user.txt")), "the user's own file");  // the folder is kept
  EXPECT_EQ(ReadFile(At("elsewhere/keep.txt")), "keep");
  // What could not be undone stays recorded, with the folder that stayed.
  EXPECT_EQ(ReadFile(At("logs/V_uninstaller.tus")),
            kHead + "[Folder]," + At("opt/V") + "\n[File]," + At("opt/V/../../elsewhere/keep.txt") +
                "\n[File],relative.txt\n[Folder],/\n[Folder]," + At("elsewhere") + "\n");
}

// A record without its side record (an older one, or one whose side folder was tidied away)
// acts only inside the folders it recorded: a file it names elsewhere stays, and so does its
// entry.
TEST_F(UninstallerTest, WithoutItsSideRecordARecordActsOnlyInItsFolders) {
  WriteFile(At("opt/V/a.txt"), "a");
  WriteFile(At("home/notes.txt"), "the user's notes");
  const std::string script = kHead + "[Folder]," + At("opt/V") + "\n[File]," + At("opt/V/a.txt") +
                             "\n[File]," + At("home/notes.txt") + "\n";
  EXPECT_EQ(Uninstall(script, ""), 1) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/V")));
  EXPECT_EQ(ReadFile(At("home/notes.txt")), "the user's notes");
  EXPECT_EQ(ReadFile(At("logs/V_uninstaller.tus")),
            kHead + "[File]," + At("home/notes.txt") + "\n");
}

// A record with the side record of the installs before this one (its index with the folders,
// the files as written and a replaced file's copy) still uninstalls: the files go, the replaced
// file comes back, the registry value the install wrote goes, and nothing of the record stays.
TEST_F(UninstallerTest, ARecordOfAnEarlierInstallStillUninstalls) {
  WriteFile(At("opt/V/a.txt"), "a");
  WriteFile(At("opt/V/user.txt"), "the product's file");
  WriteFile(At("logs/V_uninstaller.files/0"), "the user's file");
  WriteFile(At("logs/V_uninstaller.files/index"),
            "root\t" + Root() + "\nsaved\t0\t" + At("opt/V/user.txt") + "\nfile\t1\t" +
                std::to_string(Fnv1a("a")) + "\t" + At("opt/V/a.txt") + "\nfile\t18\t" +
                std::to_string(Fnv1a("the product's file")) + "\t" + At("opt/V/user.txt") + "\n");
  VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry("Software\\V"));
  registry->SetString("Path", "/opt/V");
  const std::string script = kHead + "[Folder]," + At("logs") + "\n[Folder]," + At("opt/V") +
                             "\n[File]," + At("opt/V/a.txt") + "\n[File]," + At("opt/V/user.txt") +
                             "\n[Registry],Software\\V,Path,/opt/V\n";
  EXPECT_EQ(Uninstall(script, Root()), 0) << m_out;
  EXPECT_FALSE(fs::exists(At("opt/V/a.txt")));
  EXPECT_EQ(ReadFile(At("opt/V/user.txt")), "the user's file");
  EXPECT_STREQ(registry->GetString("Path", "<none>").CString(), "<none>");
  EXPECT_FALSE(fs::exists(At("logs")));
}

}  // namespace
