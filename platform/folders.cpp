#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string Home() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) {
      if (entry->pw_dir) {
        home = entry->pw_dir;
      }
    }
  }
  return WithoutTrailingSlash(home);
}

// Inside the sandbox each folder has a fixed place.
std::string SandboxPath(const std::string& root, Folder folder) {
  switch (folder) {
    case Folder::kProfile:
      return root + "/home";
    case Folder::kApplicationData:
      return root + "/home/.config";
    case Folder::kTemp:
      return root + "/tmp";
    case Folder::kStartMenu:
      return root + "/home/.local/share/applications";
    case Folder::kDesktop:
      return root + "/home/Desktop";
    case Folder::kProgramFiles:
      return root + "/opt";
  }
  return root;
}

// A path below home, or empty when there is no home.
std::string BelowHome(const char* rest) {
  const std::string home = Home();
  return home.empty() ? std::string() : home + rest;
}

}  // namespace

std::string FolderPath(Folder folder) {
  const std::string root = WithoutTrailingSlash(Environment("TEVRAND_ROOT"));
  if (!root.empty()) {
    return SandboxPath(root, folder);
  }
  switch (folder) {
    case Folder::kProfile:
      return Home();
    case Folder::kApplicationData: {
      const std::string config = Environment("XDG_CONFIG_HOME");
      return config.empty() ? BelowHome("/.config") : WithoutTrailingSlash(config);
    }
    case Folder::kTemp: {
      const std::string temp = Environment("TMPDIR");
      return temp.empty() ? std::string("/tmp") : WithoutTrailingSlash(temp);
    }
    case Folder::kStartMenu:
      return BelowHome("/.local/share/applications");
    case Folder::kDesktop: {
      const std::string desktop = Environment("XDG_DESKTOP_DIR");
      return desktop.empty() ? BelowHome("/Desktop") : WithoutTrailingSlash(desktop);
    }
    case Folder::kProgramFiles:
      return geteuid() == 0 ? std::string("/opt") : BelowHome("/.local/opt");
  }
  return std::string();
}

}  // namespace platform
