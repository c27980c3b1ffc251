// The uninstaller: reading the uninstall script and undoing exactly what it records.
#include "installer/job/uninstaller.h"

#include <gtest/gtest.h>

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
  // What could not be undone stays recorded.
  EXPECT_EQ(ReadFile(At("logs/V_uninstaller.tus")),
            kHead + "[File]," + At("opt/V/../../elsewhere/keep.txt") +
                "\n[File],relative.txt\n[Folder],/\n[Folder]," + At("elsewhere") + "\n");
}

}  // namespace
