#include "platform/folder_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/atomic_file.h"

namespace {

namespace fs = std::filesystem;

class FolderDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/folder_descriptor_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_top = pattern;
    m_root = m_top / "root";
    fs::create_directories(m_root / "a/b");
    fs::create_directories(m_top / "outside");
    Write(m_root / "a/b/file", "inside");
    Write(m_top / "outside/file", "outside");
  }
  void TearDown() override {
    platform::SetKernelResolution(true);
    fs::remove_all(m_top);
  }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // What the file opened below the root holds, or "errno N".
  std::string ReadBeneath(const std::string& relative, int flags = O_RDONLY) {
    const int root = open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = platform::OpenBeneath(root, m_root.string(), relative, flags);
    const int error = errno;
    close(root);
    if (fd < 0) return "errno " + std::string(std::strerror(error));
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n >= 0 ? std::string(text, static_cast<size_t>(n)) : "unreadable";
  }

  fs::path m_top;
  fs::path m_root;
};

// Links that stay inside the root are followed, relative or absolute (by the root's path as
// given or by its real path); ".." above the root and links that lead out of it are refused,
// with the kernel's resolution and with the walk that stands in for it.
TEST_F(FolderDescriptorTest, PathsResolveInsideTheRootOnly) {
  fs::create_directory_symlink("b", m_root / "a/relative");
  fs::create_directory_symlink(m_root / "a/b", m_root / "absolute");
  fs::create_directory_symlink("../../outside", m_root / "a/out");
  fs::create_directory_symlink(m_top / "outside", m_root / "absolute-out");
  fs::create_symlink("file", m_root / "a/b/last");
  fs::create_symlink("loop", m_root / "loop");
  const std::string exdev = "errno " + std::string(std::strerror(EXDEV));
  struct Case {
    const char* relative;
    int flags;
    std::string expected;
  } cases[] = {
      {"a/b/file", O_RDONLY, "inside"},
      {"a/relative/file", O_RDONLY, "inside"},
      {"absolute/file", O_RDONLY, "inside"},
      {"a/b/../b/file", O_RDONLY, "inside"},
      {"a/b/last", O_RDONLY, "inside"},
      {"a/b/last", O_RDONLY | O_NOFOLLOW, "errno " + std::string(std::strerror(ELOOP))},
      {"loop", O_RDONLY, "errno " + std::string(std::strerror(ELOOP))},
      {"a/out/file", O_RDONLY, exdev},
      {"absolute-out/file", O_RDONLY, exdev},
      {"../outside/file", O_RDONLY, exdev},
      {"a/../../outside/file", O_RDONLY, exdev},
  };
  for (const bool kernel : {true, false}) {
    platform::SetKernelResolution(kernel);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (kernel ? " (kernel)" : " (walk)"));
      EXPECT_EQ(ReadBeneath(c.relative, c.flags), c.expected);
    }
  }
  // The root given through a link: an absolute link naming the real root stays inside.
  fs::create_directory_symlink(m_root, m_top / "root-link");
  fs::create_directory_symlink(m_root / "a", m_root / "by-real-path");
  for (const bool kernel : {true, false}) {
    platform::SetKernelResolution(kernel);
    platform::FolderDescriptor folder;
    ASSERT_TRUE(
        folder.Open((m_top / "root-link/by-real-path/b").string(), (m_top / "root-link").string()))
        << std::strerror(folder.Error());
    struct stat st {};
    EXPECT_TRUE(folder.Stat("file", &st));
    EXPECT_FALSE(folder.Open((m_top / "root-link/a/out").string(), (m_top / "root-link").string()));
    EXPECT_EQ(folder.Error(), EXDEV);
  }
}

// A folder opened and then swapped for a link out of the root takes what is written into it
// itself (under the name it was moved to); a link at the entry's name is replaced, not written
// through; the mode and times given land on the new file; another folder than the one checked
// is refused.
TEST_F(FolderDescriptorTest, WritesGoIntoTheFolderOpenedWhateverIsSwappedIn) {
  struct stat checked {};
  ASSERT_EQ(stat((m_root / "a/b").c_str(), &checked), 0);
  platform::FolderDescriptor folder;
  ASSERT_TRUE(folder.Open((m_root / "a/b").string(), m_root.string(), &checked));
  fs::rename(m_root / "a/b", m_root / "a/b.moved");
  fs::create_directory_symlink(m_top / "outside", m_root / "a/b");
  fs::create_symlink(m_top / "outside/file", m_root / "a/b.moved/put");

  platform::AtomicFile out;
  ASSERT_TRUE(out.BeginIn(folder, "put")) << out.Error();
  ASSERT_EQ(write(out.Descriptor(), "written", 7), 7);
  const struct timespec accessed = {1000000000, 5};
  const struct timespec modified = {1200000000, 7};
  out.SetModeAndTimes(0751, accessed, modified);
  ASSERT_TRUE(out.Commit()) << out.Error();

  struct stat st {};  // before a read gives it another access time
  ASSERT_EQ(lstat((m_root / "a/b.moved/put").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, modified.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, modified.tv_nsec);
  EXPECT_EQ(st.st_atim.tv_sec, accessed.tv_sec);
  EXPECT_EQ(Read(m_root / "a/b.moved/put"), "written");
  EXPECT_EQ(Read(m_top / "outside/file"), "outside");
  EXPECT_FALSE(fs::exists(m_top / "outside/put"));

  // Opened again by its path, the folder is now another file than the one checked.
  platform::FolderDescriptor again;
  EXPECT_FALSE(again.Open((m_root / "a/b").string(), "", &checked));
  EXPECT_EQ(again.Error(), ESTALE);
}

// Removing and re-moding an entry never follows a link in its place; a name is taken once.
TEST_F(FolderDescriptorTest, EntriesAreActedOnWithoutFollowingLinks) {
  platform::FolderDescriptor folder;
  ASSERT_TRUE(folder.Open((m_root / "a/b").string()));
  fs::create_symlink(m_top / "outside/file", m_root / "a/b/link");
  fs::permissions(m_top / "outside/file", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(folder.ChangeMode("link", 04777));
  EXPECT_EQ(fs::status(m_top / "outside/file").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(folder.ChangeMode("file", 0640));
  EXPECT_EQ(fs::status(m_root / "a/b/file").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(folder.Remove("link"));
  EXPECT_EQ(Read(m_top / "outside/file"), "outside");
  fs::create_directory(m_root / "a/b/sub");
  EXPECT_FALSE(folder.Remove("sub"));
  EXPECT_EQ(folder.Error(), EISDIR);
  EXPECT_FALSE(folder.Remove("../file"));

  // Renamed into place only where nothing holds the name.
  Write(m_root / "a/b/new", "new");
  EXPECT_FALSE(platform::RenameWithoutReplacing(folder.Get(), "new", folder.Get(), "file"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(m_root / "a/b/file"), "inside");
  EXPECT_TRUE(platform::RenameWithoutReplacing(folder.Get(), "new", folder.Get(), "free"));
  EXPECT_EQ(Read(m_root / "a/b/free"), "new");
}

}  // namespace
