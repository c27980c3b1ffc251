#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A variable's folder when it is absolute: a relative one would name a folder in whatever
// folder the host process runs in.
std::string AbsoluteEnvironment(const char* name) {
  std::string value = Environment(name);
  return !value.empty() && value[0] == '/' ? WithoutTrailingSlash(value) : std::string();
}

// $HOME when it is absolute, else the home the user database gives.
std::string Home() {
  std::string home = AbsoluteEnvironment("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) {
      if (entry->pw_dir && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
      }
    }
  }
  return WithoutTrailingSlash(home);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
      const std::string config = AbsoluteEnvironment("XDG_CONFIG_HOME");
      return config.empty() ? BelowHome("/.config") : config;
    }
    case Folder::kTemp: {
      const std::string temp = AbsoluteEnvironment("TMPDIR");
      return temp.empty() ? std::string("/tmp") : temp;
    }
    case Folder::kStartMenu:
      return BelowHome("/.local/share/applications");
    case Folder::kDesktop: {
      const std::string desktop = AbsoluteEnvironment("XDG_DESKTOP_DIR");
      return desktop.empty() ? BelowHome("/Desktop") : desktop;
    }
    case Folder::kProgramFiles:
      return geteuid() == 0 ? std::string("/opt") : BelowHome("/.local/opt");
  }
  return std::string();
}

bool MakeFolders(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  if (path.empty() || path[0] != '/') return false;
  // A folder that exists is there already (and so is the home above it): one look instead of
  // a failing mkdir of every folder on the way.
  if (IsFolder(path)) return true;
  // Below a home that does not exist (a user without one, a home not mounted) nothing is
  // made: the home itself is never created. A sandbox is a tree of its own, made as needed.
  const bool sandboxed = !WithoutTrailingSlash(Environment("TEVRAND_ROOT")).empty();
  const std::string home = sandboxed ? std::string() : Home();
  if (!home.empty() && home != "/" &&
      (path == home || path.compare(0, home.size() + 1, home + "/") == 0) && !IsFolder(home)) {
    errno = ENOENT;
    return false;
  }
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsFolder(path);
}

}  // namespace platform
