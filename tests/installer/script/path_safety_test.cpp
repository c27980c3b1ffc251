// What an instruction may not do to files that are not the install's: write through links,
// empty protected folders, leave the sandbox, act on half-substituted or relative paths, copy
// what never ends, copy a folder into itself, or fill a disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/registry.h"
#include "foundation/core/object.h"
#include "installer/framework/file_operations.h"
#include "installer/script/instructions.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class PathSafetyTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  PathSafetyTest() {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    Parser().AddVariable("EMPTY", "");
    m_root = Root();
    // The user's own files, which no line below may change.
    WriteFile(At("home/Desktop/note.txt"), "the user's note");
    WriteFile(At("home/Documents/letter.txt"), "the user's letter");
    WriteFile(At("home/MyPresets/mine.preset"), "the user's preset");
    WriteFile(At("opt/Other/other.bin"), "another product");
    WriteFile(At("payload/a.txt"), "a");
    WriteFile(At("payload/Presets/Init.preset"), "init");
  }
  ~PathSafetyTest() override {
    VInstall::VFileManager::SetCopyWriteHook(nullptr);
    VInstall::VFileManager::SetFreeSpaceHook(nullptr);
  }

  // Runs the line with "@" standing for the sandbox root; rows collect in m_log.
  bool Run(const std::string& line) {
    std::string text = line;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, m_root);
    }
    m_log = scripttest::RecordingLog();
    return RunLine(text, &m_log);
  }
  std::string At(const std::string& relative) const { return m_root + "/" + relative; }
  // The user's files are all still there as they were.
  void ExpectUserFilesUntouched() {
    EXPECT_EQ(ReadFile(At("home/Desktop/note.txt")), "the user's note");
    EXPECT_EQ(ReadFile(At("home/Documents/letter.txt")), "the user's letter");
    EXPECT_EQ(ReadFile(At("home/MyPresets/mine.preset")), "the user's preset");
    EXPECT_EQ(ReadFile(At("opt/Other/other.bin")), "another product");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(At("home/MyPresets"))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"mine.preset"});
  }
  std::string Rows() const {
    std::string text;
    for (const std::string& row : m_log.rows) text += row + "\n";
    return text;
  }

  std::string m_root;
  scripttest::RecordingLog m_log;
};

// Each line is refused with a failure row that says why, and nothing of the user's changes.
TEST_F(PathSafetyTest, RefusedLinesLeaveTheUsersFilesAlone) {
  fs::create_directories(At("opt/Product"));
  fs::create_symlink(At("home/MyPresets"), At("opt/Product/Presets"));
  fs::create_symlink(At("home/MyPresets/mine.preset"), At("opt/Product/Init.preset"));
  fs::create_symlink(At("home"), At("opt/Home"));
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      // Links in the destination are never written or removed through.
      {"CopyDirectory,@/payload/Presets,@/opt/Product/Presets,[recursive]", "symbolic link"},
      {"CopyFile,@/payload/a.txt,@/opt/Product/Presets/a.txt", "symbolic link"},
      {"CopyFile,@/payload/Presets/Init.preset,@/opt/Product/Init.preset", "symbolic link"},
      {"DeleteFile,@/opt/Home/Desktop/note.txt", "symbolic link"},
      {"DeleteDirectory,@/opt/Home/MyPresets,[recursive,force]", "symbolic link"},
      // Protected folders, the folders above them and an empty variable that leaves one.
      {"DeleteDirectory,$DESKTOP_FOLDER$,[recursive,force]", "protected"},
      {"DeleteDirectory,$DOCUMENTS_FOLDER$,[recursive]", "protected"},
      {"DeleteDirectory,$DOCUMENTS_FOLDER$/$EMPTY$,[recursive]", "protected"},
      {"DeleteDirectory,$PROGRAMFILES_FOLDER$,[recursive,force]", "protected"},
      {"DeleteDirectory,@/home,[recursive]", "protected"},
      {"ChangePermissions,$DESKTOP_FOLDER$,00400,recursive", "protected"},
      // The sandbox: absolute paths and ".." that leave it.
      {"CopyFile,@/payload/a.txt,@/../outside.txt", "outside the root"},
      {"CreateDirectory,/tmp/velmorin-outside-the-root", "outside the root"},
      {"DeleteFile,$PROGRAMFILES_FOLDER$/../../etc-copy", "outside the root"},
      // Half-substituted and relative paths.
      {"CreateDirectory,$TYPO$/$PROGRAMFILES_FOLDER$/x", "variable that is not defined"},
      {"CopyFile,@/payload/a.txt,$NOPE$/a.txt", "variable that is not defined"},
      {"CopyFile,$NOPE$/a.txt,@/opt/a.txt", "variable that is not defined"},
      {"CreateDirectory,relative/x", "not absolute"},
      {"CopyFile,@/payload/a.txt,a.txt", "not absolute"},
  };
  const fs::path cwd = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(Run(c.line));
    EXPECT_NE(Rows().find(c.reason), std::string::npos) << Rows();
    ExpectUserFilesUntouched();
  }
  EXPECT_FALSE(fs::exists(At("../outside.txt")));
  EXPECT_FALSE(fs::exists("/tmp/velmorin-outside-the-root"));
  EXPECT_FALSE(fs::exists(cwd / "relative"));
  EXPECT_FALSE(fs::exists(cwd / "a.txt"));
  EXPECT_FALSE(fs::exists(cwd / "$TYPO$"));
  // A link as the last component of a removal is the link itself.
  EXPECT_TRUE(Run("DeleteFile,@/opt/Product/Init.preset"));
  EXPECT_FALSE(fs::is_symlink(At("opt/Product/Init.preset")));
  ExpectUserFilesUntouched();
}

// Pipes and devices are no files to copy: they would wait for ever or never end.
TEST_F(PathSafetyTest, OnlyRegularFilesAreCopied) {
  ASSERT_EQ(mkfifo(At("payload/pipe").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Run("CopyFile,@/payload/pipe,@/opt/pipe"));
  EXPECT_FALSE(Run("CopyFile,/dev/zero,@/opt/zero"));
  // In a folder copy the pipe is a failure; the names after it are still copied.
  EXPECT_FALSE(Run("CopyDirectory,@/payload,@/opt/P,[recursive]"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(At("opt/pipe")));
  EXPECT_FALSE(fs::exists(At("opt/zero")));
  EXPECT_EQ(ReadFile(At("opt/P/a.txt")), "a");
}

// A link loop or a dangling link in a payload is skipped with a row; what comes after it is
// copied.
TEST_F(PathSafetyTest, LinksThatLeadNowhereDoNotStopAFolderCopy) {
  fs::create_symlink(At("payload/0loop"), At("payload/0loop"));
  fs::create_symlink(At("payload/missing"), At("payload/0dangling"));
  EXPECT_FALSE(Run("CopyDirectory,@/payload,@/opt/P,[recursive]"));
  EXPECT_NE(Rows().find("Skipped symbolic link " + At("payload/0loop")), std::string::npos);
  EXPECT_NE(Rows().find("Skipped symbolic link " + At("payload/0dangling")), std::string::npos);
  EXPECT_EQ(ReadFile(At("opt/P/a.txt")), "a");
  EXPECT_EQ(ReadFile(At("opt/P/Presets/Init.preset")), "init");
}

// A folder copied into its own subtree is refused at once (it would nest until the path
// length limit).
TEST_F(PathSafetyTest, AFolderIsNotCopiedIntoItself) {
  for (const char* line : {"CopyDirectory,@/payload,@/payload/Presets/copy,[recursive]",
                           "CopyDirectory,@/payload,@/opt/../payload/deeper/copy,[recursive]"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(Run(line));
    EXPECT_NE(Rows().find("into itself"), std::string::npos) << Rows();
    EXPECT_FALSE(fs::exists(At("payload/Presets/copy")));
    EXPECT_FALSE(fs::exists(At("payload/deeper")));
  }
}

// A copy cancelled between two blocks leaves the destination as it was and no temporary.
TEST_F(PathSafetyTest, ACancelledCopyStopsBetweenBlocks) {
  WriteFile(At("payload/big.bin"), std::string(8 * VInstall::VFileManager::kCopyBlockBytes, 'b'));
  WriteFile(At("opt/big.bin"), "older");
  VFoundation::VOwned<IInstallerInstruction> copy(ParseInstructionLine(
      VFoundation::VString(("CopyFile," + At("payload/big.bin") + "," + At("opt/big.bin")).c_str()),
      &Parser()));
  int blocks = 0;
  VInstall::VFileManager::SetCopyWriteHook([&](size_t) {
    if (++blocks == 2) copy->Cancel();
    return true;
  });
  copy->SetLog(&m_log);
  EXPECT_FALSE(copy->Execute());
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(ReadFile(At("opt/big.bin")), "older");
  EXPECT_EQ(std::distance(fs::directory_iterator(At("opt")), fs::directory_iterator()), 2);
}

// Without the room for a file, the copy is not started.
TEST_F(PathSafetyTest, ACopyNeedsTheRoomForItsFile) {
  VInstall::VFileManager::SetFreeSpaceHook([](const char*) { return int64_t{0}; });
  EXPECT_FALSE(Run("CopyFile,@/payload/a.txt,@/opt/a.txt"));
  EXPECT_FALSE(fs::exists(At("opt/a.txt")));
  VInstall::VFileManager::SetFreeSpaceHook([](const char*) { return int64_t{1}; });
  EXPECT_TRUE(Run("CopyFile,@/payload/a.txt,@/opt/a.txt"));
}

// A registry value the uninstall record could not hold on one line is never written.
TEST_F(PathSafetyTest, ARegistryValueWithALineBreakIsRefused) {
  VFoundation::VOwned<VApplication::VRegistry> source(
      new VApplication::VRegistry("Software\\Source"));
  ASSERT_TRUE(source->SetString("Text", "two\nlines"));
  Parser().AddVariable("VALUE", "");
  ASSERT_TRUE(Run("ReadRegistryEntry,VALUE,Software\\Source,Text"));
  EXPECT_FALSE(Run("WriteRegistryEntry,$VALUE$,Software\\Target,Copied"));
  EXPECT_TRUE(m_log.entries.empty());
  VFoundation::VOwned<VApplication::VRegistry> target(
      new VApplication::VRegistry("Software\\Target"));
  EXPECT_STREQ(target->GetString("Copied", "<none>").CString(), "<none>");
}

}  // namespace
