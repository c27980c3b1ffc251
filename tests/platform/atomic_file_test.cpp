/*
 * Drives platform::AtomicFile and platform::SyncBatch against real files in a temporary folder. A
 * write goes from Begin, through the caller filling the file at WritePath, to Commit, which puts
 * the result in the target's place; without a Commit the target keeps its old contents. The tests
 * read back the target and often list the folder too, so that a leftover temporary shows up as an
 * extra name. Fatal signals are raised in a forked child, a caught one in the test process itself.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder, so that Entries() can be compared with an exact list of names.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // The stream closes on return, so the text has left its buffer before the caller goes on to
  // Commit.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Lists the direct children only: a sub-folder appears by its own name, without its contents.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no particular order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetAndLeavesNoTemporary) {
  Write(Path("out.xml"), "old contents");
  platform::AtomicFile file;
  ASSERT_TRUE(file.Begin(Path("out.xml"))) << file.Error();
  EXPECT_NE(file.WritePath(), Path("out.xml"));
  // A rename can replace a file in one step only within one file system, hence a temporary beside
  // the target.
  EXPECT_EQ(fs::path(file.WritePath()).parent_path(), m_dir);
  Write(file.WritePath(), "new contents");
  EXPECT_EQ(Read(Path("out.xml")), "old contents");  // untouched until the commit
  ASSERT_TRUE(file.Commit()) << file.Error();
  EXPECT_EQ(Read(Path("out.xml")), "new contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.xml"});
}

TEST_F(AtomicFileTest, NewOutputIsCompleteAfterTheCommit) {
  platform::AtomicFile file;
  ASSERT_TRUE(file.Begin(Path("fresh.wav"))) << file.Error();
  // 1 << 20 is 1,048,576 bytes, far more than a stream buffer holds.
  const std::string data(1 << 20, 'x');
  Write(file.WritePath(), data);
  EXPECT_EQ(Entries().size(), 1u);  // only the temporary
  ASSERT_TRUE(file.Commit()) << file.Error();
  EXPECT_EQ(Read(Path("fresh.wav")), data);
  EXPECT_EQ(Entries(), std::vector<std::string>{"fresh.wav"});
}

TEST_F(AtomicFileTest, BatchCommitsNewFilesAndReplacementsAndSyncsOnce) {
  fs::create_directory(m_dir / "sub");
  Write(Path("kept.txt"), "old");
  ::chmod(Path("kept.txt").c_str(), 0640);
  platform::SyncBatch batch;
  const std::vector<std::string> names = {"a.wav", "b.wav", "sub/c.wav", "kept.txt"};
  for (const std::string& name : names) {
    // Each file is destroyed at the end of its pass, while the batch declared outside the loop
    // lives on until Sync.
    platform::AtomicFile file;
    file.SyncWith(&batch);
    ASSERT_TRUE(file.Begin(Path(name))) << file.Error();
    Write(file.WritePath(), "data of " + name);
    if (name == "kept.txt") {
      EXPECT_EQ(Read(Path(name)), "old");
    }
    ASSERT_TRUE(file.Commit()) << file.Error();
  }
  for (const std::string& name : names) EXPECT_EQ(Read(Path(name)), "data of " + name);
  struct stat st {};
  ASSERT_EQ(::stat(Path("kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // "sub/c.wav" is not listed here, since it lies one level down.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.wav", "b.wav", "kept.txt", "sub"}));
  EXPECT_TRUE(batch.Sync()) << batch.Error();
  EXPECT_TRUE(batch.Error().empty());
}

TEST_F(AtomicFileTest, BatchReportsAFolderThatCannotBeSynced) {
  fs::create_directory(m_dir / "gone");
  platform::SyncBatch batch;
  platform::AtomicFile file;
  file.SyncWith(&batch);
  ASSERT_TRUE(file.Begin(Path("gone/out.wav"))) << file.Error();
  Write(file.WritePath(), "data");
  ASSERT_TRUE(file.Commit()) << file.Error();
  // The folder goes after a successful Commit, so the failure can first show up in Sync.
  fs::remove_all(m_dir / "gone");
  EXPECT_FALSE(batch.Sync());
  EXPECT_NE(batch.Error().find("gone"), std::string::npos) << batch.Error();
  EXPECT_TRUE(batch.Sync()) << "a synced batch starts empty";
}

TEST_F(AtomicFileTest, AbandonedOrDestroyedWriteLeavesTheOldFileAlone) {
  Write(Path("out.xml"), "old contents");
  // The first pass ends the write with Abandon, the second with the destructor alone, which is why
  // the checks stand after the inner brace.
  for (const bool explicitAbandon : {true, false}) {
    {
      platform::AtomicFile file;
      ASSERT_TRUE(file.Begin(Path("out.xml")));
      Write(file.WritePath(), "partial");
      if (explicitAbandon) file.Abandon();
    }
    EXPECT_EQ(Read(Path("out.xml")), "old contents");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.xml"});
  }
}

TEST_F(AtomicFileTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directory(m_dir / "real");
  Write(Path("real/data.bin"), "old");
  // A relative link target is resolved from the folder of the link, here m_dir, not from the
  // working directory.
  fs::create_symlink("real/data.bin", m_dir / "link.bin");
  platform::AtomicFile file;
  ASSERT_TRUE(file.Begin(Path("link.bin")));
  EXPECT_EQ(fs::path(file.WritePath()).parent_path(), m_dir / "real");
  Write(file.WritePath(), "new");
  ASSERT_TRUE(file.Commit()) << file.Error();
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.bin"));
  EXPECT_EQ(Read(Path("real/data.bin")), "new");
}

TEST_F(AtomicFileTest, ModeComesFromTheReplacedFileOrTheUmask) {
  const mode_t oldMask = umask(027);
  {
    platform::AtomicFile fresh;
    ASSERT_TRUE(fresh.Begin(Path("new.bin")));
    ASSERT_TRUE(fresh.Commit());
  }
  Write(Path("kept.bin"), "x");
  // Under the umask 027 a mode of 0604 would shrink to 0600, so finding 0604 later shows that the
  // mask was not applied to a replacement.
  ASSERT_EQ(chmod(Path("kept.bin").c_str(), 0604), 0);
  {
    platform::AtomicFile replacing;
    ASSERT_TRUE(replacing.Begin(Path("kept.bin")));
    ASSERT_TRUE(replacing.Commit());
  }
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat(Path("new.bin").c_str(), &st), 0);
  // A new file gets 0666 less the umask: 0666 & ~027 = 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(Path("kept.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(AtomicFileTest, RefusesMissingFolderAndFolderTarget) {
  platform::AtomicFile file;
  EXPECT_FALSE(file.Begin(Path("missing/out.xml")));
  EXPECT_NE(file.Error().find("No such file"), std::string::npos) << file.Error();
  // The same object is used again after a failed Begin.
  EXPECT_FALSE(file.Begin(m_dir.string()));
  EXPECT_FALSE(file.IsActive());
}

// A device node must not be replaced by a regular file, so WritePath is the target itself.
TEST_F(AtomicFileTest, DeviceIsWrittenInPlace) {
  platform::AtomicFile file;
  ASSERT_TRUE(file.Begin("/dev/null"));
  EXPECT_TRUE(file.IsDirect());
  EXPECT_EQ(file.WritePath(), "/dev/null");
  EXPECT_TRUE(file.Commit());
}

TEST_F(AtomicFileTest, InterruptionRemovesTheTemporaryAndKeepsTheOldFile) {
  // Every signal whose default action ends the process: a dropped terminal, a quit key, a
  // closed pipe, an alarm and the user signals as well as SIGINT and SIGTERM.
  for (const int signalNumber :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
    Write(Path("out.xml"), "old contents");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal stays ignored across fork, and the child would then survive the raise.
      // This comes before Begin so that it cannot undo a handler set there.
      signal(signalNumber, SIG_DFL);
      platform::AtomicFile file;
      // _exit skips the exit handlers and stream flushing inherited from the test runner. The
      // codes 3 and 4 tell a failed Begin from a survived signal.
      if (!file.Begin(Path("out.xml"))) _exit(3);
      Write(file.WritePath(), "half of the new");
      raise(signalNumber);
      _exit(4);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signalNumber << " status " << status;
    // The child has to die of the signal itself, not exit with a code, so that its parent learns
    // the true cause.
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(Read(Path("out.xml")), "old contents");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.xml"});
  }
}

// A program that catches the signal goes on: its handler runs and the write it was making
// still completes.
volatile sig_atomic_t g_caught = 0;

TEST_F(AtomicFileTest, ACaughtSignalLeavesTheWriteToFinish) {
  struct sigaction action {};
  // The handler only sets a volatile sig_atomic_t, one of the few things allowed in a signal
  // handler.
  action.sa_handler = [](int) { g_caught = 1; };
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  // Installed before Begin, so the write starts with the program's own handler already in place.
  ASSERT_EQ(sigaction(SIGTERM, &action, &previous), 0);
  Write(Path("out.xml"), "old contents");
  {
    platform::AtomicFile file;
    ASSERT_TRUE(file.Begin(Path("out.xml")));
    // raise returns only after the handler has run, so the flag can be checked at once.
    raise(SIGTERM);
    EXPECT_EQ(g_caught, 1);
    Write(file.WritePath(), "new contents");
    EXPECT_TRUE(file.Commit()) << file.Error();
  }
  // The disposition belongs to the whole process and would otherwise carry over into later tests.
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(Read(Path("out.xml")), "new contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.xml"});
}

}  // namespace
