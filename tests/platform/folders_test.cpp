/*
 * Checks how folder paths are chosen from the environment and which folders may be created. A
 * sandbox root overrides the other variables; without it the paths follow HOME and the XDG
 * variables, and the user database steps in where HOME is unusable. The creation test changes HOME
 * for each case and the working folder for the whole process, so its cases run in order and the
 * old folder is restored at the end.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scoped_environment.h"

namespace {

using platform::Folder;
using platform::FolderPath;
using ScopedEnv = testsupport::ScopedEnvironment;

TEST(FolderPath, TheSandboxHoldsEveryFolder) {
  ScopedEnv root("TEVRAND_ROOT", "/sandbox/run/");
  // Must have no effect: with a sandbox root set, the configuration folder stays below the root's
  // own home.
  ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere");
  const struct {
    Folder folder;
    const char* path;
  } cases[] = {
      {Folder::kProfile, "/sandbox/run/home"},
      {Folder::kApplicationData, "/sandbox/run/home/.config"},
      {Folder::kTemp, "/sandbox/run/tmp"},
      {Folder::kStartMenu, "/sandbox/run/home/.local/share/applications"},
      {Folder::kDesktop, "/sandbox/run/home/Desktop"},
      {Folder::kProgramFiles, "/sandbox/run/opt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPath(c.folder), c.path);
  }
}

TEST(FolderPath, WithoutSandboxFollowsTheEnvironment) {
  ScopedEnv root("TEVRAND_ROOT", nullptr);
  ScopedEnv home("HOME", "/home/someone/");
  ScopedEnv temp("TMPDIR", nullptr);
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(FolderPath(Folder::kApplicationData), "/home/someone/.config");
  }
  // An absolute XDG_CONFIG_HOME moves only the configuration folder; the profile still comes from
  // HOME, with its closing slash dropped.
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(FolderPath(Folder::kApplicationData), "/cfg");
  EXPECT_EQ(FolderPath(Folder::kProfile), "/home/someone");
  EXPECT_EQ(FolderPath(Folder::kTemp), "/tmp");
  // The expected folder depends on the account that runs the test: root gets the system-wide one,
  // others one below their home.
  EXPECT_EQ(FolderPath(Folder::kProgramFiles),
            geteuid() == 0 ? "/opt" : "/home/someone/.local/opt");
}

// A relative, empty or missing $HOME would put the folders in whatever folder the host runs
// in: the user database's home stands for it.
TEST(FolderPath, ARelativeOrMissingHomeIsTheUserDatabasesHome) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->pw_dir, nullptr);
  std::string own = entry->pw_dir;
  while (own.size() > 1 && own.back() == '/') own.pop_back();
  ScopedEnv root("TEVRAND_ROOT", nullptr);
  ScopedEnv desktop("XDG_DESKTOP_DIR", nullptr);
  for (const char* value : {"relhome", "./relhome/", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "(unset)");
    ScopedEnv home("HOME", value);
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");  // passed over as well
    EXPECT_EQ(FolderPath(Folder::kProfile), own);
    // A home of "/" is spelled out separately, since plain appending would expect "//.config".
    EXPECT_EQ(FolderPath(Folder::kApplicationData), own == "/" ? "/.config" : own + "/.config");
    EXPECT_EQ(FolderPath(Folder::kDesktop)[0], '/');
  }
}

// Folders are made only at absolute places, and never under a home that does not exist.
TEST(MakeFolders, NothingInTheWorkingFolderNorUnderAMissingHome) {
  ScopedEnv root("TEVRAND_ROOT", nullptr);
  char pattern[] = "/tmp/folders_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path cwd = std::filesystem::current_path();
  // With the temporary folder as working folder, a relative path created by mistake would show up
  // as dir/relative, which the second case checks for.
  std::filesystem::current_path(dir);
  struct Case {
    std::string home;
    std::string folder;
    bool made;
    std::filesystem::path absent;  // what must not exist afterwards
  };
  std::filesystem::create_directory(dir / "home");
  // The order matters: the fifth case creates the Tevrand folder that two later ones expect to
  // find. A missing home blocks only folders at or below it, so "elsewhere/x" is still made while
  // HOME names "gone".
  const Case cases[] = {
      {"/nonexistent-home-of-test", "/nonexistent-home-of-test/.config/Tevrand", false,
       "/nonexistent-home-of-test"},
      {pattern, "relative/.config", false, dir / "relative"},
      {dir / "gone", (dir / "gone" / ".config" / "Tevrand").string(), false, dir / "gone"},
      {dir / "gone", (dir / "gone").string(), false, dir / "gone"},
      {dir / "home", (dir / "home" / ".config" / "Tevrand").string(), true, {}},
      {dir / "gone", (dir / "elsewhere" / "x").string(), true, {}},
      // Already there (made above), with or without a closing slash; a file is no folder.
      {dir / "home", (dir / "home" / ".config" / "Tevrand").string(), true, {}},
      {dir / "home", (dir / "home" / ".config" / "Tevrand").string() + "/", true, {}},
      {dir / "home", (dir / "home" / "file").string(), false, {}},
  };
  // Written before the loop so that the last case meets a regular file at the folder's name.
  std::ofstream(dir / "home" / "file") << "not a folder";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScopedEnv home("HOME", c.home.c_str());
    EXPECT_EQ(platform::MakeFolders(c.folder), c.made);
    if (c.made) {
      EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.absent));
    }
  }
  // Left before the removal, so that the process does not stay in a deleted folder.
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

}  // namespace
