/*
 * Exercises the static file calls of VFileManager on real files in a sandbox folder: copying,
 * removing, changing permissions and finding leftover temporaries, and at the end the disk figures
 * of VDiskInfo. A case lays out files, makes the call, then checks both the result and what is on
 * the disk afterwards, since a refused or failed copy has to leave the old contents alone. Copy
 * failures are produced through a static write hook or a lowered file-size limit. Cases that
 * change process limits or the user identity do so in a forked child, which answers through its
 * exit status.
 */
#include "installer/framework/file_operations.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/framework/disk_info.h"

namespace VInstall {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// GoogleTest builds a new fixture for each test, so each one starts with its own sandbox and no
// files from the test before.
class InstallerFileOperations : public ::testing::Test {
 protected:
  // The hook is static and the lambdas capture locals of the test body by reference. Left in
  // place, it would be called in a later test with references to variables that no longer exist.
  void TearDown() override { VFileManager::SetCopyWriteHook(nullptr); }
  std::string P(const std::string& relative) const { return (m_box.Root() / relative).string(); }
  // Repeatable test data: byte i is the low eight bits of i * 7919 / 8, so byte 1 is 989 & 255 =
  // 221. Equal sizes give equal contents, and no data file is needed.
  static std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7919u) >> 3);
    return bytes;
  }
  // Gives bare entry names in whatever order the directory yields them. The callers expect one
  // name at most; a test expecting more would have to sort first.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testsupport::Sandbox m_box;
};

// The hook is told the size of each block before the copy goes on, and true lets it continue.
// 200000 bytes make three full blocks of 65536 (196608) and a last one of 3392. The destination
// already exists, so this also covers replacing an old file.
TEST_F(InstallerFileOperations, CopiesInBlocksAndGivesAnIdenticalFile) {
  const std::string data = Pattern(200000);
  WriteFile(P("src.bin"), data);
  WriteFile(P("out/dst.bin"), "old contents");
  std::vector<size_t> blocks;
  VFileManager::SetCopyWriteHook([&](size_t bytes) {
    blocks.push_back(bytes);
    return true;
  });
  ASSERT_TRUE(VFileManager::CopyItemAtPath(P("src.bin").c_str(), P("out/dst.bin").c_str()));
  EXPECT_EQ(blocks, (std::vector<size_t>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(ReadFile(P("out/dst.bin")), data);
  EXPECT_EQ(Names(P("out")), std::vector<std::string>{"dst.bin"});  // no temporary left
}

// The four destinations are the same file under different names: the same path, a path with "..",
// a hard link and a symbolic link. Comparing path strings would catch only the first, so the copy
// has to recognise the file itself.
TEST_F(InstallerFileOperations, RefusesToCopyAFileOntoItself) {
  WriteFile(P("a/x"), "precious");
  fs::create_hard_link(P("a/x"), P("a/hard"));
  fs::create_symlink(P("a/x"), P("a/soft"));
  const std::string names[] = {P("a/x"), P("a/../a/x"), P("a/hard"), P("a/soft")};
  for (const std::string& destination : names) {
    testsupport::ScopedCapture log;
    EXPECT_FALSE(VFileManager::CopyItemAtPath(P("a/x").c_str(), destination.c_str()))
        << destination;
    EXPECT_EQ(ReadFile(P("a/x")), "precious") << destination;
  }
  // A refused copy must not have replaced the link with a regular file either.
  EXPECT_TRUE(fs::is_symlink(P("a/soft")));
}

// A file copy does not make the destination's parent folder, unlike the folder copy, which creates
// "dst" on the way to "dst/x".
TEST_F(InstallerFileOperations, MissingDestinationFolderFailsAndCreatesNothing) {
  WriteFile(P("src"), "data");
  testsupport::ScopedCapture log;
  EXPECT_FALSE(VFileManager::CopyItemAtPath(P("src").c_str(), P("none/dst").c_str()));
  EXPECT_NE(log.Text().find("Error opening destination file for copying: " + P("none/dst")),
            std::string::npos)
      << log.Text();
  EXPECT_FALSE(fs::exists(P("none")));
}

TEST_F(InstallerFileOperations, MissingSourceFailsWithTheSourceMessage) {
  testsupport::ScopedCapture log;
  EXPECT_FALSE(VFileManager::CopyItemAtPath(P("nothing").c_str(), P("dst").c_str()));
  EXPECT_NE(log.Text().find("Error opening source file for copying: " + P("nothing")),
            std::string::npos);
  EXPECT_FALSE(fs::exists(P("dst")));
}

// A write that fails part-way (a full disk) keeps the old destination, or leaves nothing.
TEST_F(InstallerFileOperations, FailedWriteLeavesNoPartialFile) {
  const std::string data = Pattern(200000);
  WriteFile(P("src"), data);
  WriteFile(P("out/old"), "old contents");
  int writes = 0;
  // Lets two blocks through and fails the third, so 131072 of the 200000 bytes have been accepted
  // when the copy breaks off.
  VFileManager::SetCopyWriteHook([&](size_t) { return ++writes < 3; });
  {
    testsupport::ScopedCapture log;
    EXPECT_FALSE(VFileManager::CopyItemAtPath(P("src").c_str(), P("out/old").c_str()));
    EXPECT_NE(log.Text().find("Error during copy writing to output file: " + P("out/old")),
              std::string::npos);
  }
  EXPECT_EQ(ReadFile(P("out/old")), "old contents");
  // The counter starts again so that the second copy also fails in its third block, this time with
  // no earlier destination to keep.
  writes = 0;
  EXPECT_FALSE(VFileManager::CopyItemAtPath(P("src").c_str(), P("out/new").c_str()));
  // Only the old file remains: neither "new" nor a temporary was left in the folder.
  EXPECT_EQ(Names(P("out")), std::vector<std::string>{"old"});
}

// The same with a real write error: the file-size limit stops the writes as a full disk does.
TEST_F(InstallerFileOperations, FileSizeLimitFailsTheCopyCleanly) {
  WriteFile(P("src"), Pattern(200000));
  fs::create_directories(P("out"));
  // The limit is set in a child because it applies to the whole process, and an ordinary user
  // cannot raise a hard limit again once it is lowered.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write return an
    // error that the copy can handle.
    signal(SIGXFSZ, SIG_IGN);
    // 100000 bytes fall inside the second 65536-byte block, so the failure comes after some data
    // has been written.
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool copied = VFileManager::CopyItemAtPath(P("src").c_str(), P("out/dst").c_str());
    // The child leaves with _exit so that it does not run the test's destructors, which would act
    // on the sandbox the parent still uses. Status 0 means the copy failed as expected.
    _exit(copied ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Names(P("out")).empty());
}

TEST_F(InstallerFileOperations, RemovingFilesAndFolders) {
  WriteFile(P("f"), "x");
  WriteFile(P("full/inner"), "x");
  fs::create_directories(P("empty"));
  {
    // A missing file and a null path are quiet failures: false, with nothing logged. A folder
    // given to the file call is refused with a message.
    testsupport::ScopedCapture log;
    EXPECT_FALSE(VFileManager::RemoveFileAtPath(P("missing").c_str()));
    EXPECT_FALSE(VFileManager::RemoveFileAtPath(nullptr));
    EXPECT_EQ(log.Text(), "");
  }
  {
    testsupport::ScopedCapture log;
    EXPECT_FALSE(VFileManager::RemoveFileAtPath(P("empty").c_str()));
    EXPECT_EQ(log.Text(), "VFileManager::RemoveFileAtPath - ERR: " + P("empty") +
                              " is a directory or doesn't exist\n");
  }
  EXPECT_TRUE(VFileManager::RemoveFileAtPath(P("f").c_str()));
  EXPECT_FALSE(fs::exists(P("f")));
  // Only an empty folder is removed. One with contents stays whole, and a plain file is refused.
  EXPECT_FALSE(VFileManager::RemoveDirectoryAtPath(P("full").c_str()));
  EXPECT_TRUE(fs::exists(P("full/inner")));
  EXPECT_FALSE(VFileManager::RemoveDirectoryAtPath(P("full/inner").c_str()));
  EXPECT_TRUE(VFileManager::RemoveDirectoryAtPath(P("empty").c_str()));
  EXPECT_FALSE(fs::exists(P("empty")));
}

// A file in a folder the user may not change cannot be removed. Run as an unprivileged user
// in a child process, since the superuser may remove anything.
TEST_F(InstallerFileOperations, RemovingAReadOnlyFileLogsIt) {
  WriteFile(P("ro/file"), "x");
  // The child may run as another user, who needs execute permission on the sandbox root to reach
  // "ro" inside it.
  fs::permissions(m_box.Root(), fs::perms::owner_all | fs::perms::others_exec);
  // Removing a file needs write permission on its folder, not on the file, so it is the folder
  // that loses its write bits.
  fs::permissions(P("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  const std::string expected =
      "VFileManager::RemoveFileAtPath - ERR: " + P("ro/file") + " is read only\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The groups have to be dropped before the user, because after setuid the process no longer
    // has the right to change them. Exit status 2 means this step failed, 3 that the file was
    // removed after all, and 1 that the logged text differed.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);
    }
    testsupport::ScopedCapture log;
    const bool removed = VFileManager::RemoveFileAtPath(P("ro/file").c_str());
    if (removed) _exit(3);
    // The comma expression prints the text that did not match and then yields 1 as the status.
    _exit(log.Text() == expected ? 0 : (std::fprintf(stderr, "%s", log.Text().c_str()), 1));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(P("ro/file")));
}

TEST_F(InstallerFileOperations, CopiesFolderTrees) {
  WriteFile(P("src/b.txt"), "b");
  WriteFile(P("src/A.txt"), "a");
  WriteFile(P("src/sub/deep/c.txt"), "c");
  WriteFile(P("outside/secret"), "s");
  fs::create_symlink(P("outside"), P("src/link"));
  // Neither "dst" nor "dst/x" exists yet; the copy creates both.
  ASSERT_TRUE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("dst/x").c_str(), true));
  EXPECT_EQ(ReadFile(P("dst/x/A.txt")), "a");
  EXPECT_EQ(ReadFile(P("dst/x/b.txt")), "b");
  EXPECT_EQ(ReadFile(P("dst/x/sub/deep/c.txt")), "c");
  // The link is copied as a link, not followed out of the tree.
  EXPECT_TRUE(fs::is_symlink(P("dst/x/link")));
  EXPECT_EQ(fs::read_symlink(P("dst/x/link")), fs::path(P("outside")));
  // The new folder gives other users no access at all.
  EXPECT_EQ(fs::status(P("dst/x")).permissions() & fs::perms::others_all, fs::perms::none);

  // Without recursion the direct subfolder is still created, but nothing below it is copied.
  ASSERT_TRUE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("flat").c_str(), false));
  EXPECT_TRUE(fs::is_directory(P("flat/sub")));
  EXPECT_FALSE(fs::exists(P("flat/sub/deep")));
}

TEST_F(InstallerFileOperations, RefusesToCopyAFolderIntoItself) {
  WriteFile(P("src/a"), "a");
  // None of these destinations exists yet, so the check cannot rely on looking them up: it has to
  // resolve ".", ".." and, in the case below, a link for the part of the path that does exist.
  // Missing this would let the copy descend into its own output.
  for (const char* inside : {"src/copy", "src/../src/copy", "src/./x/y"}) {
    EXPECT_FALSE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P(inside).c_str(), true))
        << inside;
  }
  fs::create_symlink(P("src"), P("alias"));
  EXPECT_FALSE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("alias/c").c_str(), true));
  EXPECT_EQ(Names(P("src")), std::vector<std::string>{"a"});
  // A sibling whose name begins with the source's name is not inside it.
  EXPECT_TRUE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("src2").c_str(), true));
}

TEST_F(InstallerFileOperations, FailingFileStopsTheFolderCopy) {
  WriteFile(P("src/a"), "a");
  WriteFile(P("src/b"), "b");
  WriteFile(P("src/sub/c"), "c");
  int writes = 0;
  // Each file holds a single byte and so takes one write, which makes this counter a count of
  // files.
  VFileManager::SetCopyWriteHook([&](size_t) { return ++writes != 2; });  // fails "b"
  EXPECT_FALSE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("dst").c_str(), true));
  EXPECT_EQ(ReadFile(P("dst/sub/c")), "c");  // folders come first
  EXPECT_FALSE(fs::exists(P("dst/b")));
  // A failure inside a subfolder reaches the caller too.
  writes = 0;
  // The first write belongs to "sub/c", because folders are copied before files.
  VFileManager::SetCopyWriteHook([&](size_t) { return ++writes != 1; });
  EXPECT_FALSE(VFileManager::CopyDirectoryAtPath(P("src").c_str(), P("dst2").c_str(), true));
}

TEST_F(InstallerFileOperations, ChangesPermissionsMaskedByTheUmask) {
  WriteFile(P("tree/f"), "x");
  WriteFile(P("tree/sub/g"), "x");
  WriteFile(P("target"), "x");
  fs::permissions(P("target"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(P("target"), P("tree/link"));
  // The umask is set to a known value and restored straight after the call, before the assertion
  // can leave the test. The expected mode follows from it: 0777 without 022 is 0755.
  const mode_t previous = umask(022);
  const bool changed = VFileManager::ChangePermissionsAtPath(P("tree").c_str(), 0777, true);
  umask(previous);
  ASSERT_TRUE(changed);
  auto mode = [&](const char* name) {
    struct stat st {};
    // lstat reports on a link itself; stat would report on its target.
    lstat(P(name).c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("tree"), 0755u);
  EXPECT_EQ(mode("tree/f"), 0755u);
  EXPECT_EQ(mode("tree/sub"), 0755u);
  EXPECT_EQ(mode("tree/sub/g"), 0755u);
  EXPECT_EQ(mode("target"), 0600u);  // the link was not followed
  // Naming the link directly counts as success, yet the target keeps its 0600.
  EXPECT_TRUE(VFileManager::ChangePermissionsAtPath(P("tree/link").c_str(), 0777, false));
  EXPECT_EQ(mode("target"), 0600u);
  EXPECT_FALSE(VFileManager::ChangePermissionsAtPath(P("missing").c_str(), 0700, false));
  EXPECT_TRUE(VFileManager::ChangePermissionsAtPath(P("tree/f").c_str(), 0700, false));
  EXPECT_EQ(mode("tree/f"), 0700u);
}

// Only what a copy to one of the targets leaves behind is found: the user's files with names
// like it, links and folders are not, nor the temporaries of other targets.
TEST_F(InstallerFileOperations, FindsOnlyTheTemporariesOfTheTargets) {
  // In the name of a temporary the target's name is cut to 200 characters, so this target of 230
  // tests the cut. The full form is a dot, the name, a dot, eight lowercase hexadecimal digits and
  // ".tmp".
  const std::string longName(230, 'n');
  const std::vector<std::string> leftovers = {".big.bin.0123abcd.tmp", ".big.bin.ffffffff.tmp",
                                              "." + longName.substr(0, 200) + ".00000000.tmp"};
  // Near misses, each off in one respect, such as no leading dot, seven digits, capitals, an extra
  // character, or another target's name. Matching any of them could hand a user's file to a caller
  // that deletes leftovers.
  const std::vector<std::string> others = {
      "big.bin.0123abcd.tmp",    ".big.bin.0123abc.tmp", ".big.bin.0123ABCD.tmp",
      ".big.bin.0123abcdx.tmp",  ".big.bin.backup1.tmp", ".big.bin.0123abcd.tmp~",
      ".other.bin.0123abcd.tmp", ".big.bi.0123abcd.tmp", "big.bin"};
  for (const std::string& name : leftovers) WriteFile(P("f/" + name), "x");
  for (const std::string& name : others) WriteFile(P("f/" + name), "user");
  // A folder and a link with perfectly matching names, to show that the type of the entry is
  // checked too.
  fs::create_directories(P("f/.big.bin.11111111.tmp"));
  fs::create_symlink(P("f/big.bin"), P("f/.big.bin.22222222.tmp"));
  // The folder of the last target does not exist; it adds nothing and does not stop the search of
  // the others.
  std::vector<std::string> found =
      VFileManager::LeftoverTemporaries({P("f/big.bin"), P("f/" + longName), P("g/missing")});
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected;
  for (const std::string& name : leftovers) expected.push_back(P("f/" + name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// A name without any slash counts as a root, and so does the empty path; "/opt" does not, although
// it lies directly below the root.
TEST(InstallerVolumeRoot, RootsAndOtherPaths) {
  struct Case {
    const char* path;
    bool root;
  } cases[] = {
      {"/", true},   {"", true}, {"Velmorin", true}, {"/opt", false}, {"/opt/Tevrand", false},
      {"a/b", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(VFileManager::IsVolumeRootPath(c.path), c.root) << '"' << c.path << '"';
  }
}

TEST_F(InstallerFileOperations, DiskInfoForPaths) {
  EXPECT_EQ(VDiskInfo::DiskInfoForPath(nullptr), nullptr);
  EXPECT_EQ(VDiskInfo::DiskInfoForPath("relative/path"), nullptr);
  // An absolute path that does not exist yet still gets an answer, as an installer needs for a
  // folder it has yet to create. Null and relative paths give null.
  VFoundation::VOwned<VFoundation::VDiskInfo> info(
      VDiskInfo::DiskInfoForPath(P("not/yet/made").c_str()));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_driveType, VFoundation::VDiskInfo::kFixed);
  EXPECT_EQ(info->m_serialNumber, 0u);
  EXPECT_GT(info->m_totalBytes, 0u);
  EXPECT_LE(info->m_freeBytesAvailable, info->m_totalBytes);
  // The volume name is the same text as the mount point.
  EXPECT_STREQ(info->m_root.CString(), info->m_volumeName.CString());
  EXPECT_EQ(info->m_root.CString()[0], '/');
  EXPECT_EQ(P("").rfind(info->m_root.CString(), 0), 0u);  // the mount point holds the path
}

}  // namespace
}  // namespace VInstall
