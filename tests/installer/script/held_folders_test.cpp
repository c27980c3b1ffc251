// The folders a run holds open: a folder once opened stays the folder the run acts in, however
// its path is swapped for a link afterwards; a link below the folder the install writes into is
// never followed, a link the user made above it is; a folder closed for room must be the same
// one when it is opened again.
#include "installer/script/held_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "installer/script/script_test_support.h"
#include "platform/scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

class HeldFoldersTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  // Swaps the folder for a link to `to`, the folder itself kept beside it under "<path>.aside".
  static void SwapForLink(const std::string& path, const std::string& to) {
    fs::rename(path, path + ".aside");
    fs::create_directory_symlink(to, path);
  }
};

// Opened once, a folder is the one every later act reaches, though its path leads out by then.
TEST_F(HeldFoldersTest, AFolderOpenedOnceStaysTheFolderTheRunActsIn) {
  fs::create_directories(At("opt/Shared/Sub"));
  fs::create_directories(Root() + "_outside");
  CHeldFolders folders;
  const auto first = folders.Open(At("opt/Shared/Sub"));
  ASSERT_NE(first, nullptr);
  SwapForLink(At("opt/Shared/Sub"), Root() + "_outside");
  SwapForLink(At("opt/Shared"), Root() + "_outside");
  const auto again = folders.Open(At("opt/Shared/Sub"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(platform::SameFile(first->Identity(), again->Identity()));
  const int fd = again->OpenEntry("written", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(fs::exists(At("opt/Shared.aside/Sub.aside/written")));
  EXPECT_TRUE(fs::is_empty(Root() + "_outside"));
  // A folder below a held one is looked for there, not where the link leads.
  fs::create_directory(Root() + "_outside/New");
  std::string problem;
  EXPECT_EQ(folders.Open(At("opt/Shared/New"), &problem), nullptr);
  EXPECT_EQ(problem, "No such file or directory");
  // One the run has not opened is reached by its path as it is now: a link there is refused.
  fs::create_directories(At("opt/Other"));
  SwapForLink(At("opt/Other"), Root() + "_outside");
  EXPECT_EQ(folders.Open(At("opt/Other/New"), &problem), nullptr);
  EXPECT_EQ(problem, "the path leads through a symbolic link");
  fs::remove_all(Root() + "_outside");
}

// What the walk refuses and what it takes, with a root and without one.
TEST_F(HeldFoldersTest, LinksBelowTheBaseAreRefusedAndTheUsersLinksAboveItFollowed) {
  fs::create_directories(At("opt/Real"));
  fs::create_directories(At("home/Real"));
  fs::create_directory_symlink(At("opt/Real"), At("opt/Linked"));
  WriteFile(At("opt/File"), "a file");
  struct Case {
    std::string path;
    bool root;
    const char* problem;  // "" when it opens
  };
  const Case cases[] = {
      {At("opt/Real"), true, ""},
      {At("opt/Linked"), true, "the path leads through a symbolic link"},
      {At("opt/Linked/Deeper"), true, "the path leads through a symbolic link"},
      {At("opt/File/Deeper"), true, "a file stands in the place of one of its folders"},
      {At("opt/Missing"), true, "No such file or directory"},
      {Root() + "_outside", true, "the path lies outside the root folder"},
      // Without a root the home folder is the base: a link to it (the user's) is followed.
      {At("home-link/Real"), false, ""},
      {At("home-link/Linked"), false, "the path leads through a symbolic link"},
  };
  fs::create_directory_symlink(At("home/Real"), At("home/Linked"));
  fs::create_directory_symlink(At("home"), At("home-link"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without a root: the home folder reached through the user's link to it.
    const testsupport::ScopedEnvironment root("TEVRAND_ROOT",
                                              c.root ? std::getenv("TEVRAND_ROOT") : nullptr);
    const testsupport::ScopedEnvironment home(
        "HOME", c.root ? std::getenv("HOME") : At("home-link").c_str());
    CHeldFolders folders;
    std::string problem;
    const auto folder = folders.Open(c.path, &problem);
    EXPECT_EQ(folder != nullptr, *c.problem == '\0');
    EXPECT_EQ(problem, c.problem);
  }
}

// Made with its missing folders, each named outermost first; a folder closed for room and
// replaced since is refused, one the run removed (forgotten) is taken anew.
TEST_F(HeldFoldersTest, MadeFoldersAreNamedAndAReplacedFolderIsRefused) {
  CHeldFolders folders;
  std::vector<std::string> made;
  ASSERT_NE(folders.Open(At("made/A/B/C"), nullptr, true, &made), nullptr);
  EXPECT_EQ(made,
            (std::vector<std::string>{At("made"), At("made/A"), At("made/A/B"), At("made/A/B/C")}));
  EXPECT_TRUE(fs::is_directory(At("made/A/B/C")));
  made.clear();
  ASSERT_NE(folders.Open(At("opt/A/B/C"), nullptr, true, &made), nullptr);

  fs::rename(At("opt/A/B/C"), At("opt/A/B/Old"));
  fs::create_directory(At("opt/A/B/C"));
  // Still held: the folder opened first.
  const auto held = folders.Open(At("opt/A/B/C"));
  ASSERT_NE(held, nullptr);
  struct stat old {};
  ASSERT_EQ(stat(At("opt/A/B/Old").c_str(), &old), 0);
  EXPECT_TRUE(platform::SameFile(held->Identity(), old));
  // Closed for room by the folders opened after it, it is opened again and found replaced.
  for (size_t i = 0; i <= CHeldFolders::kOpenAtMost; ++i) {
    ASSERT_NE(folders.Open(At("opt/Many/" + std::to_string(i)), nullptr, true), nullptr);
  }
  std::string problem;
  EXPECT_EQ(folders.Open(At("opt/A/B/C"), &problem), nullptr);
  EXPECT_EQ(problem, "its folder was replaced since the install opened it");
  folders.Forget(At("opt/A/B/C"));
  EXPECT_NE(folders.Open(At("opt/A/B/C")), nullptr);
}

// A folder made under a hidden name and renamed into place (as the record's folders are) is held
// under its place's name, and so are the folders opened in it afterwards: what names a file by
// path below it (the decoder's writer) reaches the file.
TEST_F(HeldFoldersTest, AFolderHeldAfterItsRenameNamesWhatIsOpenedBelowItByItsPlace) {
  fs::create_directories(At(".opt.hidden/Prod"));
  auto hidden = std::make_shared<platform::FolderDescriptor>();
  ASSERT_TRUE(hidden->Open(At(".opt.hidden")));
  auto prod = std::make_shared<platform::FolderDescriptor>();
  ASSERT_TRUE(prod->OpenIn(*hidden, "Prod"));
  fs::rename(At(".opt.hidden"), At("opt"));
  CHeldFolders folders;
  folders.Hold(At("opt"), hidden);
  folders.Hold(At("opt/Prod"), prod);
  const auto below = folders.Open(At("opt/Prod/Kit/Piece"), nullptr, true);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->Path(), At("opt/Prod/Kit/Piece"));
  EXPECT_EQ(folders.Open(At("opt/Prod"))->Path(), At("opt/Prod"));
  std::ofstream(below->Path() + "/hit.wav") << "RIFF";
  EXPECT_TRUE(fs::exists(At("opt/Prod/Kit/Piece/hit.wav")));
}

}  // namespace
