#include "platform/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using platform::Folder;
using platform::FolderPath;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(FolderPath, TheSandboxHoldsEveryFolder) {
  ScopedEnv root("TEVRAND_ROOT", "/sandbox/run/");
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
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(FolderPath(Folder::kApplicationData), "/cfg");
  EXPECT_EQ(FolderPath(Folder::kProfile), "/home/someone");
  EXPECT_EQ(FolderPath(Folder::kTemp), "/tmp");
  EXPECT_EQ(FolderPath(Folder::kProgramFiles),
            geteuid() == 0 ? "/opt" : "/home/someone/.local/opt");
}

}  // namespace
