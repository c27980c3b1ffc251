/*
 * Normalises install paths and decides whether the install may read, write or remove at them.
 * InstallPathProblem is the full check: it looks for unexpanded variables, normalises the text,
 * then passes writes and removals to WritePathProblem, which finds the base folder and looks for
 * links below it. The problem functions answer null when there is nothing to object to, else a
 * reason text. The comparisons work on text and expect normal paths without a trailing slash. No
 * state is kept: the environment is read again on each call.
 */
#include "installer/script/install_paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/framework/string_additions.h"
#include "platform/folders.h"

using VFoundation::VString;

bool NormaliseInstallPath(VString& path) {
  if (path.IndexOfChar('\n') >= 0 || path.IndexOfChar('\r') >= 0) return false;
  // An empty path stays empty; joined to the current folder below, it would come to name that
  // folder.
  if (path.IsEmpty()) return true;
  VString native(path);
  VInstall::ConvertPathSeparators(native);
  std::filesystem::path full(native.CString());
  if (full.is_relative()) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::current_path(error);
    // When the current folder can't be read the path stays relative and the answer is still true,
    // so true does not promise an absolute path.
    if (!error) full = base / full;
  }
  // Works on the text alone, without resolving links: "/opt/a/../b/" becomes "/opt/b/", and the
  // loop then drops the last slash but leaves "/" whole.
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  path = text.c_str();
  return true;
}

// The character after the prefix must be a slash or the end, so "/opt/ab" is not below "/opt/a".
// "/" needs its own case because it already ends in the slash looked for. An empty folder would
// match every absolute path, so callers test for an unset root first.
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// "/opt/a" gives "/opt"; "/a", "/" and a name without a slash all give "/".
std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole text comes back; "/" gives an empty name.
std::string NameOfPath(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

namespace {

std::string Normal(const std::string& path) {
  VString text(path.c_str());
  NormaliseInstallPath(text);
  return text.CString();
}

// The sandbox folder, normal, or empty when none is set.
std::string SandboxRoot() {
  const char* root = std::getenv("TEVRAND_ROOT");
  // A relative or empty value counts as no sandbox at all.
  return root != nullptr && *root == '/' ? Normal(root) : std::string();
}

}  // namespace

std::string SandboxFolder() { return SandboxRoot(); }

std::string RealFolderPath(const std::string& folder) {
  std::string resolved = Normal(folder);
  if (resolved.empty()) return resolved;
  // realpath fails when part of the path does not exist; the normalised text is then the answer.
  // Its result is allocated with malloc, hence the free.
  if (char* real = realpath(resolved.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  return resolved;
}

// Finds the root by device and inode, trying the path's prefixes from the outermost in. With root
// "/data/r" and a link "/r" to it, "/r/x/y" matches at the prefix "/r" and comes back as
// "/data/r/x/y". A path with no match is returned unchanged.
std::string SpelledFromRoot(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty() || path[0] != '/' || IsAtOrBelow(path, root)) return path;
  struct stat rootStat {};
  if (stat(root.c_str(), &rootStat) != 0) return path;
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0) return path;  // the rest is not there
    if (st.st_dev == rootStat.st_dev && st.st_ino == rootStat.st_ino) {
      return end == std::string::npos ? root : root + path.substr(end);
    }
    if (end == std::string::npos) return path;
  }
}

std::vector<std::string> InstallBaseFolders() {
  const std::string root = SandboxRoot();
  // A sandbox replaces the special folders; it is not added to them.
  if (!root.empty()) return {root};
  std::vector<std::string> folders;
  for (const platform::Folder special :
       {platform::Folder::kProfile, platform::Folder::kApplicationData, platform::Folder::kTemp,
        platform::Folder::kStartMenu, platform::Folder::kDesktop,
        platform::Folder::kProgramFiles}) {
    const std::string folder = platform::FolderPath(special);
    if (!folder.empty()) folders.push_back(Normal(folder));
  }
  return folders;
}

std::string InstallBaseFolder(const std::string& path) {
  std::string base;
  for (const std::string& folder : InstallBaseFolders()) {
    // The longest match wins, so a special folder nested in another, such as one inside the
    // profile, is the base for what lies in it.
    if (IsAtOrBelow(path, folder) && folder.size() > base.size()) base = folder;
  }
  if (!base.empty()) return base;
  // Outside every special folder the top folder serves: "/opt/Product/x" gives "/opt", and "/opt"
  // gives itself.
  const size_t second = path.find('/', 1);
  return second == std::string::npos ? path : path.substr(0, second);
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
  for (const platform::Folder special :
       {platform::Folder::kProfile, platform::Folder::kApplicationData, platform::Folder::kTemp,
        platform::Folder::kStartMenu, platform::Folder::kDesktop,
        platform::Folder::kProgramFiles}) {
    const std::string path = platform::FolderPath(special);
    if (!path.empty()) folders.push_back(path);
  }
  if (!folders.empty()) {
    // The folders the variables name below those: documents and the plug-in folders.
    const std::string profile = platform::FolderPath(platform::Folder::kProfile);
    const std::string programs = platform::FolderPath(platform::Folder::kProgramFiles);
    if (!profile.empty()) {
      folders.push_back(profile + "/Documents");
      folders.push_back(profile + "/.vst");
    }
    if (!programs.empty()) folders.push_back(programs + "/Common Files/Digidesign/DAE/Plug-Ins");
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents != nullptr && *documents == '/') folders.emplace_back(documents);
    const char* root = std::getenv("TEVRAND_ROOT");
    if (root != nullptr && *root == '/') folders.emplace_back(root);
  }
  // Environment values may carry trailing slashes or dots, and IsProtectedPath compares plain
  // text, so each entry needs the same normal form as the path tested.
  for (std::string& folder : folders) {
    VString text(folder.c_str());
    NormaliseInstallPath(text);
    folder = text.CString();
  }
  return folders;
}

}  // namespace

// Holds for a listed folder and for the folders above one, not for what lies inside: "/usr/local"
// is protected, "/opt/Product" is not unless a listed folder is it or lies in it. An empty path or
// one with a line break counts as protected too.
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

bool HoldsVariableReference(const VString& text) {
  const std::string value(text.CString());
  // A dollar that closes a failed pair may open the next: in "a$b c$D$" the space rules out "b c",
  // then the search goes on from the second dollar and finds "D". "$$" encloses no name and does
  // not count.
  for (size_t first = value.find('$'); first != std::string::npos;
       first = value.find('$', first + 1)) {
    const size_t second = value.find('$', first + 1);
    if (second == std::string::npos) return false;
    bool name = second > first + 1;
    for (size_t i = first + 1; i < second && name; ++i) {
      const unsigned char c = static_cast<unsigned char>(value[i]);
      name = std::isalnum(c) != 0 || c == '_' || c == '*';
    }
    if (name) return true;
  }
  return false;
}

const char* WritePathProblem(const std::string& given, bool lastMayBeLink) {
  if (given.empty() || given[0] != '/') return "the path is not absolute";
  // No line of the uninstall record could name it, so no uninstall could remove it.
  if (given.find_first_of("\r\n") != std::string::npos) return "the path holds a line break";
  const std::string root = SandboxRoot();
  // A path written with the root named another way (a record of an install given the root by
  // a link, read with its real path) is checked as the root names it.
  const std::string path = SpelledFromRoot(given, root);
  if (!root.empty() && !IsAtOrBelow(path, root)) return "the path lies outside the root folder";
  const std::string base = InstallBaseFolder(path);
  // Starts behind the base, so links in the base and above it are accepted. For "/opt/P/x" with
  // base "/opt" it checks "/opt/P", then "/opt/P/x".
  for (size_t end = base.size(); end < path.size();) {
    end = path.find('/', end + 1);
    if (end == std::string::npos) end = path.size();
    struct stat st {};
    if (lstat(path.substr(0, end).c_str(), &st) != 0) break;  // the rest is still to be made
    // lstat looks at the link itself, not its target. For a removal the last entry may be a link,
    // but a link further up would still lead to another folder.
    if (S_ISLNK(st.st_mode) && !(lastMayBeLink && end == path.size())) {
      return "the path leads through a symbolic link";
    }
  }
  return nullptr;
}

// Without a sandbox nothing is checked here and the answer is null for any path.
const char* SandboxedWriteProblem(const std::string& path) {
  return SandboxRoot().empty() ? nullptr : WritePathProblem(path);
}

const char* InstallPathProblem(VString& path, InstallPathUse use) {
  if (HoldsVariableReference(path)) return "it holds a variable that is not defined";
  // Noted before normalising, which puts the current folder in front of a relative path and hides
  // that it was one.
  const bool relative = !path.IsEmpty() && path.CString()[0] != '/' && path.CString()[0] != '\\';
  if (!NormaliseInstallPath(path)) return kPathHoldsLineBreak;
  // Reading stops here, so a relative path is accepted, resolved against the current folder;
  // `path` keeps the normalised text for the caller.
  if (use == InstallPathUse::kRead) return nullptr;
  return relative ? "the path is not absolute"
                  : WritePathProblem(path.CString(), use == InstallPathUse::kRemove);
}
