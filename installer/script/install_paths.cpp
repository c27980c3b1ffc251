#include "installer/script/install_paths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/framework/string_additions.h"
#include "platform/folders.h"

using VFoundation::VString;

bool NormaliseInstallPath(VString& path) {
  if (path.IndexOfChar('\n') >= 0 || path.IndexOfChar('\r') >= 0) return false;
  if (path.IsEmpty()) return true;
  VString native(path);
  VInstall::ConvertSeparators(native);
  std::filesystem::path full(native.CString());
  if (full.is_relative()) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::current_path(error);
    if (!error) full = base / full;
  }
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  path = text.c_str();
  return true;
}

namespace {

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> folders = {
      "/",          "/bin",       "/boot",     "/dev",       "/etc",           "/home",
      "/lib",       "/lib32",     "/lib64",    "/libx32",    "/media",         "/mnt",
      "/opt",       "/proc",      "/root",     "/run",       "/sbin",          "/srv",
      "/sys",       "/tmp",       "/usr",      "/usr/bin",   "/usr/include",   "/usr/lib",
      "/usr/lib64", "/usr/local", "/usr/sbin", "/usr/share", "/usr/local/bin", "/var",
      "/var/lib",   "/var/tmp"};
  for (const char* home : {std::getenv("HOME")}) {
    if (home != nullptr && *home == '/') folders.emplace_back(home);
  }
  const std::string profile = platform::FolderPath(platform::Folder::kProfile);
  if (!profile.empty()) folders.push_back(profile);
  for (std::string& folder : folders) {
    VString text(folder.c_str());
    NormaliseInstallPath(text);
    folder = text.CString();
  }
  return folders;
}

}  // namespace

bool IsProtectedPath(const VString& path) {
  VString normal(path);
  if (normal.IsEmpty() || !NormaliseInstallPath(normal)) return true;
  const std::string text(normal.CString());
  for (const std::string& folder : ProtectedFolders()) {
    // The folder itself, or a folder above it.
    if (folder == text) return true;
    if (text == "/" || (folder.size() > text.size() && folder.compare(0, text.size(), text) == 0 &&
                        folder[text.size()] == '/')) {
      return true;
    }
  }
  return false;
}
