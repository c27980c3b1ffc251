// The file and folder instructions executed in a sandbox: their rows, uninstall entries and
// effects, and the path rules that keep an install from doing harm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "installer/framework/file_operations.h"
#include "installer/script/install_paths.h"
#include "installer/script/instructions.h"
#include "installer/script/script_test_support.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Rows = std::vector<std::string>;

// Answers the permission bits with setuid, setgid and sticky, without the file type. stat follows
// links, so a link answers for its target. If stat fails, the zeroed struct gives 0 after the
// failure is recorded.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileInstructionsTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  // umask sets the new mask and answers the previous one, kept for the destructor. With 022 fixed,
  // the modes expected below don't depend on the shell that starts the tests: 0777 becomes 0755
  // everywhere.
  FileInstructionsTest() : m_mask(umask(022)) {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    m_root = Root();
  }
  // The umask belongs to the whole process and the copy hook is set through a static call, so both
  // would outlast this test. Resetting them here also covers a test that stops early at a failed
  // ASSERT while its hook is still set.
  ~FileInstructionsTest() override {
    umask(m_mask);
    VInstall::VFileManager::SetCopyWriteHook(nullptr);
  }

  // Makes the instruction of the line (with "@" standing for the sandbox root), runs it and
  // answers its result; rows and entries collect in m_log.
  bool Run(const std::string& line) {
    std::string text = line;
    // Each @ is replaced, so one line can name both a source and a destination in the sandbox.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, m_root);
    }
    VFoundation::VOwned<IInstallerInstruction> instruction(
        ParseInstructionLine(VFoundation::VString(text.c_str()), &Parser()));
    EXPECT_NE(instruction, nullptr) << text;
    if (!instruction) return false;
    // The log has to be attached before Execute, which is when the rows and entries are written.
    instruction->SetLog(&m_log);
    m_lastProgress = 0.0f;
    const bool result = instruction->Execute();
    // Read here because the instruction is destroyed when Run returns, while the tests look at the
    // progress afterwards.
    m_lastProgress = instruction->GetProgress();
    return result;
  }
  std::string At(const std::string& relative) const { return m_root + "/" + relative; }
  // Rows and entries pile up over successive runs. A test that compares the whole log must call
  // this first, or expect the rows of the earlier runs as well.
  void Clear() { m_log = scripttest::RecordingLog(); }

  mode_t m_mask;
  std::string m_root;
  scripttest::RecordingLog m_log;
  float m_lastProgress = 0.0f;
};

TEST(InstallPathTest, PathsBecomeAbsoluteAndNormal) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/x//y/./z/", "/x/y/z"},
      {"\\x\\y\\..\\z", "/x/z"},
      {"a/../b", cwd + "/b"},
      {"", ""},
      {"/", "/"},
  };
  // Backslashes count as separators before the dots are resolved: \x\y\..\z is read as /x/y/../z,
  // and ".." takes y away, leaving /x/z. A relative path is put below the current folder, but an
  // empty one stays empty instead of becoming that folder.
  for (const Case& c : cases) {
    VFoundation::VString path(c.in);
    EXPECT_TRUE(NormaliseInstallPath(path)) << c.in;
    EXPECT_EQ(std::string(path.CString()), c.out) << c.in;
  }
  // A line break makes the call answer false. The text after it has the shape of a section heading
  // and a path, which would read as lines of their own in a line-based record.
  VFoundation::VString forged("/a\n[File],/etc/passwd");
  EXPECT_FALSE(NormaliseInstallPath(forged));
}

TEST_F(FileInstructionsTest, ProtectedFolders) {
  const std::string profile = platform::FolderPath(platform::Folder::kProfile);
  // Protection covers a folder and those above it: the sandbox root is protected only because the
  // profile folder lies inside it. The trailing slash of /usr/lib/ makes no difference.
  for (const std::string& path :
       {std::string(), std::string("/"), std::string("/usr"), std::string("/usr/lib/"),
        std::string("/home"), profile, m_root /* holds the profile folder */}) {
    EXPECT_TRUE(IsProtectedPath(VFoundation::VString(path.c_str()))) << path;
  }
  EXPECT_FALSE(IsProtectedPath(VFoundation::VString(At("opt/Velmorin").c_str())));
  // What lies below the profile folder is not protected, so an install can still work there.
  EXPECT_FALSE(IsProtectedPath(VFoundation::VString((profile + "/Desktop/x").c_str())));
}

TEST_F(FileInstructionsTest, CopyFileModesAreMaskedByTheUmask) {
  WriteFile(At("src.txt"), "payload");
  struct Case {
    const char* line;
    mode_t mode;
    const char* modeRow;
  } cases[] = {
      {"CopyFile,@/src.txt,@/a.txt,00700", 0700, "448"},
      {"CopyFile,@/src.txt,@/b.txt", 0755, "511"},          // 0777 without the umask's 022
      {"CopyFile,@/src.txt,@/c.txt,00700,x", 0755, "511"},  // four fields: no mode
      {"CopyFile,@/src.txt,@/d.txt,0777", 0755, "511"},     // not a mode of the table
  };
  // The row gives the requested mode in decimal, before the umask: octal 0700 is 448 and 0777 is
  // 511. The file itself gets the masked mode, so 0777 is reported as 511 but ends up as 0755 on
  // disk.
  for (const Case& c : cases) {
    Clear();
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Run(c.line));
    // Picks the destination's name out of the line. The first @ stands at index 9, so a search
    // from 12 passes over it and finds the second at 19; five characters from index 21 give
    // "a.txt". This needs the source to keep its length and the destination names to have five
    // characters.
    const std::string destination =
        m_root + "/" + std::string(c.line).substr(std::string(c.line).find("@/", 12) + 2, 5);
    EXPECT_EQ(ReadFile(destination), "payload");
    EXPECT_EQ(ModeOf(destination), c.mode);
    EXPECT_EQ(m_log.rows,
              (Rows{"ok: CopyFile. Src=" + At("src.txt") + ", Dst=" + destination,
                    "ok: CopyFile. Permission change Dst=" + destination + " to " + c.modeRow}));
    // The number before the path tells the kind of entry: 0 for a file, and 1 for a folder, as the
    // directory copies show.
    EXPECT_EQ(m_log.entries, Rows{"0," + destination});
  }
}

TEST_F(FileInstructionsTest, CopyFileFailures) {
  WriteFile(At("src.txt"), "new");
  WriteFile(At("old.txt"), "old contents");
  WriteFile(At("plain"), "a file, not a folder");

  EXPECT_FALSE(Run("CopyFile,@/missing.txt,@/x.txt"));
  EXPECT_EQ(m_log.rows,
            Rows{"failure: CopyFile. Source file " + At("missing.txt") + " doesnt exist"});
  EXPECT_FALSE(fs::exists(At("x.txt")));

  // A destination that cannot be written.
  Clear();
  // "plain" is a regular file, so nothing can be created below it, not even by the superuser.
  EXPECT_FALSE(Run("CopyFile,@/src.txt,@/plain/x.txt"));
  EXPECT_EQ(m_log.rows,
            Rows{"failure: CopyFile. Src=" + At("src.txt") + ", Dst=" + At("plain/x.txt")});
  if (geteuid() != 0) {  // the superuser writes into read-only folders
    fs::create_directory(At("locked"));
    chmod(At("locked").c_str(), 0500);
    Clear();
    EXPECT_FALSE(Run("CopyFile,@/src.txt,@/locked/x.txt"));
    EXPECT_EQ(m_log.rows.size(), 1u);
    chmod(At("locked").c_str(), 0700);
  }

  // A full disk: the old destination stays whole and no temporary is left beside it.
  VInstall::VFileManager::SetCopyWriteHook([](size_t) { return false; });
  Clear();
  // The hook answers false, which makes the write fail partway through an otherwise valid copy
  // onto an existing file.
  EXPECT_FALSE(Run("CopyFile,@/src.txt,@/old.txt"));
  EXPECT_EQ(ReadFile(At("old.txt")), "old contents");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_root)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Rows{"old.txt", "plain", "src.txt"}));
  // A failed copy must leave no uninstall entry, since the file at that path was there before and
  // was not installed by this run.
  EXPECT_TRUE(m_log.entries.empty());

  // A path holding a line break would forge uninstall entries: refused.
  VInstall::VFileManager::SetCopyWriteHook(nullptr);
  // With the hook still set the copy would fail anyway, and the refusal of the path would not be
  // what is tested.
  Clear();
  EXPECT_FALSE(Run("CopyFile,@/src.txt,@/y\n[File],/etc/passwd"));
  EXPECT_EQ(m_log.rows,
            Rows{"failure: CCopyFileInstruction. Refusing a path that holds a line break"});
  EXPECT_TRUE(m_log.entries.empty());
}

TEST_F(FileInstructionsTest, CopyDirectory) {
  WriteFile(At("src/a.txt"), "a");
  WriteFile(At("src/sub/b.txt"), "b");
  fs::create_directories(At("src/sub/empty"));
  fs::create_directories(At("empty"));

  // Without the option only the files directly in the source are copied. Its subfolders are
  // created but left empty, so sub/b.txt is missing from the destination and from the entries.
  ASSERT_TRUE(Run("CopyDirectory,@/src,@/flat"));
  EXPECT_EQ(ReadFile(At("flat/a.txt")), "a");
  EXPECT_TRUE(fs::is_directory(At("flat/sub")));
  EXPECT_TRUE(fs::is_empty(At("flat/sub")));
  EXPECT_EQ(m_log.entries,
            (Rows{"1," + At("flat"), "0," + At("flat/a.txt"), "1," + At("flat/sub")}));
  EXPECT_FLOAT_EQ(m_lastProgress, 1.0f);

  Clear();
  ASSERT_TRUE(Run("CopyDirectory,@/src,@/tree,[recursive]"));
  EXPECT_EQ(ReadFile(At("tree/sub/b.txt")), "b");
  EXPECT_TRUE(fs::is_directory(At("tree/sub/empty")));
  // Each folder's entry comes before those of its contents, and folders that hold nothing get one
  // too.
  EXPECT_EQ(m_log.entries, (Rows{"1," + At("tree"), "0," + At("tree/a.txt"), "1," + At("tree/sub"),
                                 "0," + At("tree/sub/b.txt"), "1," + At("tree/sub/empty")}));
  // Only copied files write rows; the folders created on the way appear in the entries alone.
  EXPECT_EQ(
      m_log.rows,
      (Rows{"ok: CopyDirectory, Src=" + At("src/a.txt") + " Dst=" + At("tree/a.txt"),
            "ok: CopyDirectory, Src=" + At("src/sub/b.txt") + " Dst=" + At("tree/sub/b.txt")}));
  EXPECT_FLOAT_EQ(m_lastProgress, 1.0f);

  struct Failure {
    const char* line;
    std::string row;
  } failures[] = {
      {"CopyDirectory,@/empty,@/x", "failure: CopyDirectory, 0 copy paths"},
      {"CopyDirectory,@/nothing,@/x",
       "failure: CopyDirectory. Source dir " + At("nothing") + " doesnt exist"},
  };
  // A source without anything to copy is a failure, not an empty success, and in both cases the
  // destination must not have been created.
  for (const Failure& f : failures) {
    Clear();
    EXPECT_FALSE(Run(f.line));
    EXPECT_EQ(m_log.rows, Rows{f.row});
    EXPECT_FALSE(fs::exists(At("x")));
  }
  Clear();
  // The trailing slash is normalised away, so source and destination are the same folder. The
  // instruction answers false without writing a row.
  EXPECT_FALSE(Run("CopyDirectory,@/src,@/src/,[recursive]"));  // onto itself
  EXPECT_TRUE(m_log.rows.empty());
  EXPECT_TRUE(m_log.entries.empty());
}

TEST_F(FileInstructionsTest, CreateDirectoryAndChangeOwner) {
  ASSERT_TRUE(Run("CreateDirectory,@/a/b/c"));
  EXPECT_EQ(ModeOf(At("a/b/c")), 0755u);
  EXPECT_EQ(m_log.rows, Rows{"ok: CreateDirectory. DST=" + At("a/b/c")});
  ASSERT_TRUE(Run("CreateDirectory,@/a/b/c"));  // one that exists counts as created
  // The log wasn't cleared between the two runs, so this covers the first one as well: creating
  // folders writes no uninstall entry.
  EXPECT_TRUE(m_log.entries.empty());

  Clear();
  struct stat before {};
  stat(At("a").c_str(), &before);
  EXPECT_TRUE(Run("ChangeOwner,@/a,nobody,recursive"));
  EXPECT_EQ(m_log.rows, Rows{"ok: ChangeOwner. Owner changed to nobody on path " + At("a")});
  struct stat after {};
  stat(At("a").c_str(), &after);
  // The result and the row are those of a success, yet the owner on disk is expected to be the
  // same before and after.
  EXPECT_EQ(after.st_uid, before.st_uid);
  Clear();
  EXPECT_FALSE(Run("ChangeOwner,@/none,nobody"));
  EXPECT_EQ(m_log.rows, Rows{"failure: ChangeOwner. Source file " + At("none") + " doesnt exist"});
}

TEST_F(FileInstructionsTest, DeleteFile) {
  WriteFile(At("force here/x.txt"), "x");
  WriteFile(At("y.txt"), "y");
  // On POSIX systems removing a file needs write permission on its folder, not on the file, so a
  // read-only file can still be deleted without any option.
  chmod(At("y.txt").c_str(), 0400);
  EXPECT_TRUE(Run("DeleteFile,@/force here/x.txt,keep"));  // "force" inside the path forces
  EXPECT_FALSE(fs::exists(At("force here/x.txt")));
  EXPECT_TRUE(Run("DeleteFile,@/y.txt"));
  EXPECT_EQ(m_log.rows, (Rows{"ok: DeleteFile. File=" + At("force here/x.txt"),
                              "ok: DeleteFile. File=" + At("y.txt")}));
  Clear();
  EXPECT_FALSE(Run("DeleteFile,@/y.txt"));
  EXPECT_EQ(m_log.rows, Rows{"failure: DeleteFile. File " + At("y.txt") + " doesnt exist"});
  Clear();
  // The path exists, so the row differs from the one for a missing file: the deletion itself
  // fails.
  EXPECT_FALSE(Run("DeleteFile,@/force here"));  // a folder is not a file
  EXPECT_EQ(m_log.rows, Rows{"failure: DeleteFile. File=" + At("force here")});
}

TEST_F(FileInstructionsTest, DeleteDirectory) {
  fs::create_directories(At("empty"));
  WriteFile(At("full/a.txt"), "a");
  WriteFile(At("tree/a/b.txt"), "b");
  WriteFile(At("outside/keep.txt"), "keep");
  // One link lies inside a tree that gets deleted and one is itself named for deletion. Both lead
  // to "outside", whose file shows whether a deletion went through a link.
  fs::create_directory_symlink(At("outside"), At("tree/link"));
  fs::create_directory_symlink(At("outside"), At("alias"));

  EXPECT_TRUE(Run("DeleteDirectory,@/empty"));
  EXPECT_FALSE(fs::exists(At("empty")));
  EXPECT_FALSE(Run("DeleteDirectory,@/full"));
  EXPECT_TRUE(fs::exists(At("full/a.txt")));
  // Both runs are in the log: an empty folder goes without options, while one with contents needs
  // the recursive option and stays whole without it.
  EXPECT_EQ(m_log.rows, (Rows{"ok: DeleteDirectory. Folder=" + At("empty") +
                                  ", Options=[Rec=False,Force=False]",
                              "failure: DeleteDirectory. Cannot delete " + At("full") +
                                  " as it is not empty and not recursive"}));

  // The link inside the tree goes; what it points at stays.
  Clear();
  // The comma inside the brackets doesn't hide either option: the row reports both as True.
  EXPECT_TRUE(Run("DeleteDirectory,@/tree,[force,recursive]"));
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_EQ(ReadFile(At("outside/keep.txt")), "keep");
  EXPECT_EQ(m_log.rows,
            Rows{"ok: DeleteDirectory. Folder=" + At("tree") + ", Options=[Rec=True,Force=True]"});

  // A link to a folder is not a folder to delete.
  Clear();
  EXPECT_FALSE(Run("DeleteDirectory,@/alias,[recursive]"));
  EXPECT_EQ(ReadFile(At("outside/keep.txt")), "keep");
  EXPECT_EQ(m_log.rows,
            Rows{"failure: DeleteDirectory. Directory " + At("alias") + " doesnt exist"});

  // Protected folders are never emptied: the sandbox (above the profile folder), the profile.
  const std::string profile = platform::FolderPath(platform::Folder::kProfile);
  // The profile folder has to exist, otherwise the deletion could fail because it is missing and
  // the protection would go untested.
  fs::create_directories(profile);
  for (const std::string& folder : {m_root, profile}) {
    Clear();
    EXPECT_FALSE(Run("DeleteDirectory," + folder + ",[recursive]"));
    EXPECT_EQ(m_log.rows,
              Rows{"failure: DeleteDirectory. Refusing to delete the protected folder " + folder});
  }
  EXPECT_EQ(ReadFile(At("outside/keep.txt")), "keep");
}

TEST_F(FileInstructionsTest, ChangePermissions) {
  WriteFile(At("p/a.txt"), "a");
  WriteFile(At("p/sub/b.txt"), "b");
  // The mode is read as octal but logged in decimal: 00400 is 4 * 64 = 256.
  ASSERT_TRUE(Run("ChangePermissions,@/p/a.txt,00400"));
  EXPECT_EQ(ModeOf(At("p/a.txt")), 0400u);
  EXPECT_EQ(m_log.rows,
            Rows{"ok: ChangePermissions. Permission change Dst=" + At("p/a.txt") + " to 256"});
  ASSERT_TRUE(Run("ChangePermissions,@/p,00700,recursive"));
  EXPECT_EQ(ModeOf(At("p/sub/b.txt")), 0700u);
  ASSERT_TRUE(Run("ChangePermissions,@/p,00777,recursive"));
  // The umask's 022 is taken off here too, so 0777 becomes 0755, also for files reached by
  // recursion.
  EXPECT_EQ(ModeOf(At("p/sub/b.txt")), 0755u);  // never writable for everyone

  Clear();
  EXPECT_FALSE(Run("ChangePermissions,@/none,00400"));
  EXPECT_EQ(m_log.rows,
            Rows{"failure: ChangePermissions. Source file " + At("none") + " doesnt exist"});
  Clear();
  // Taken before the run, so that the comparison shows the refusal came before any change to the
  // folder. "@" alone names the sandbox root, protected because it holds the profile folder.
  const mode_t rootMode = ModeOf(m_root);
  EXPECT_FALSE(Run("ChangePermissions,@,00400,recursive"));
  EXPECT_EQ(ModeOf(m_root), rootMode);
  EXPECT_EQ(m_log.rows,
            Rows{"failure: ChangePermissions. Refusing to change the protected folder " + m_root});
}

}  // namespace
