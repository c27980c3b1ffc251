#include "platform/contained_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A folder "res" with files, a sub-folder and links inside it and out of it, beside a
// "secret.txt" that no name given for "res" may reach.
class ContainedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/contained_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = fs::canonical(pattern);
    m_res = m_dir / "res";
    fs::create_directories(m_res / "sub");
    fs::create_directories(m_dir / "res2");
    for (const fs::path& file : {m_res / "a.txt", m_res / "sub" / "b c.txt", m_dir / "secret.txt",
                                 m_dir / "res2" / "x.txt"}) {
      std::ofstream(file) << "x";
    }
    fs::create_symlink(m_dir / "secret.txt", m_res / "out.txt");
    fs::create_symlink(m_dir, m_res / "up");
    fs::create_symlink(m_res / "a.txt", m_res / "in.txt");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
  fs::path m_res;
};

TEST_F(ContainedFileTest, OnlyExistingFilesInsideTheFolderAreFound) {
  struct Case {
    const char* name;
    const char* expected;  // relative to the folder; null: refused
  };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"sub/b c.txt", "sub/b c.txt"},
      {"sub\\b c.txt", "sub/b c.txt"},  // the other separator
      {"./a.txt", "a.txt"},
      {"in.txt", "a.txt"},  // a link that stays inside
      {"", nullptr},
      {"missing.txt", nullptr},
      {"sub", nullptr},  // a folder, not a file
      {"../secret.txt", nullptr},
      {"..\\secret.txt", nullptr},
      {"sub/../../secret.txt", nullptr},
      {"../res2/x.txt", nullptr},
      {"..", nullptr},
      {"out.txt", nullptr},        // a link leading outside
      {"up/secret.txt", nullptr},  // a folder link leading outside
      {"up/res/a.txt", "a.txt"},   // out through a link and back: the file is inside
      {"/etc/passwd", nullptr},
      {"\\etc\\passwd", nullptr},
  };
  for (const Case& c : cases) {
    std::string resolved = "untouched";
    const bool found = ResolveFileInFolder(m_res.string(), c.name, &resolved);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found) << c.name;
      EXPECT_EQ(resolved, "untouched") << c.name;
    } else {
      EXPECT_TRUE(found) << c.name;
      EXPECT_EQ(resolved, (m_res / c.expected).string()) << c.name;
    }
  }
}

TEST_F(ContainedFileTest, AFolderThatIsMissingEmptyOrALinkIsHandled) {
  std::string resolved;
  EXPECT_FALSE(ResolveFileInFolder("", "a.txt", &resolved));
  EXPECT_FALSE(ResolveFileInFolder((m_dir / "nowhere").string(), "a.txt", &resolved));
  // A folder named through a link is its target; "res2" beside it shares its name's start.
  fs::create_symlink(m_res, m_dir / "link");
  EXPECT_TRUE(ResolveFileInFolder((m_dir / "link").string(), "a.txt", &resolved));
  EXPECT_EQ(resolved, (m_res / "a.txt").string());
  fs::create_symlink(m_dir / "res2" / "x.txt", m_res / "x.txt");
  EXPECT_FALSE(ResolveFileInFolder(m_res.string(), "x.txt", &resolved));
}

}  // namespace
}  // namespace platform
