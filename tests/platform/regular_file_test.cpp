#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/regular_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::ofstream(m_dir / "plain") << "bytes";
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(m_dir / "plain", m_dir / "link");
    fs::create_symlink(m_dir / "fifo", m_dir / "fifo-link");
    fs::create_directory(m_dir / "folder");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

// A FIFO nobody writes to is refused at once (a plain open would wait for ever), as are other
// files that are not regular; a regular file, also through a link, reads whole.
TEST_F(RegularFileTest, OnlyRegularFilesOpenAndNothingWaits) {
  struct Case {
    std::string path;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {(m_dir / "plain").string(), 0},        {(m_dir / "link").string(), 0},
      {(m_dir / "fifo").string(), EINVAL},    {(m_dir / "fifo-link").string(), EINVAL},
      {(m_dir / "folder").string(), EINVAL},  {"/dev/null", EINVAL},
      {(m_dir / "missing").string(), ENOENT}, {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    std::FILE* stream = OpenRegularFileStream(c.path.c_str());
    EXPECT_EQ(IsRegularFile(c.path.c_str()), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(stream, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(stream, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 5u);  // blocking reads to the end
    EXPECT_STREQ(text, "bytes");
    std::fclose(stream);
  }
  EXPECT_EQ(OpenRegularFile(nullptr), -1);
}

}  // namespace
}  // namespace platform
