/*
 * Decides which paths may be acted on, and opens, makes or removes them through folder
 * descriptors. Accepts is not called by the other methods here, so callers ask it separately.
 * MakeFolder and both removals rest on OpenFolder, whose failure reason travels in errno; the
 * removals read it at once to tell an absent folder from a refused one.
 */
#include "installer/job/path_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "foundation/core/string.h"
#include "installer/script/held_folders.h"
#include "installer/script/install_paths.h"

namespace {

// The parent of "/" is "/" again, so a walk upwards must stop by length, as MakeFolder does.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

// For folder "/a/b", "/a/b/c" is inside but "/a/bc" is not, because the character after the prefix
// must be a slash. The folder must therefore come without a trailing slash; an empty one contains
// nothing.
bool IsInsideOrAt(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsNormalAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  // The bound includes path.size() so that a trailing slash yields one last empty part: "/a/" has
  // size 3, start reaches 3, and the path is refused.
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool CPathScope::Accepts(const std::string& path, bool folder) const {
  if (!IsNormalAbsolute(path) || (!folder && IsProtectedPath(VFoundation::VString(path.c_str())))) {
    return false;
  }
  // A record written with the root named another way (through a link, or by its real path) is
  // read as the root is named now.
  const std::string spelled = SpelledFromRoot(path, confine);
  // The confining folder itself is refused, only what lies inside it passes.
  if (!confine.empty() && (spelled == confine || !IsInsideOrAt(spelled, confine))) return false;
  // Record folders count by exact match and only when a folder is asked about; a root covers
  // itself and everything beneath.
  bool below =
      folder && std::find(recordFolders.begin(), recordFolders.end(), path) != recordFolders.end();
  for (const std::string& root : roots) below = below || IsInsideOrAt(path, root);
  // A link as the last component is removed itself, never what it points to.
  return below && WritePathProblem(path, true) == nullptr;
}

std::string CPathScope::Root() const { return confine.empty() ? SandboxFolder() : confine; }

bool CPathScope::OpenFolder(const std::string& path, platform::FolderDescriptor* folder,
                            bool userLinks) const {
  const std::string root = Root();
  const std::string spelled = SpelledFromRoot(path, root);
  if (root.empty() && !userLinks) {
    if (OpenInstallFolder(spelled, folder)) return true;
    // Gives a refused link the same errno as the link check further down.
    if (errno == ELOOP) errno = EXDEV;
    return false;
  }
  // Taken before the link check and handed to Open for comparison; taken later, a folder swapped
  // in after the check could pass for the checked one.
  struct stat before {};
  if (stat(spelled.c_str(), &before) != 0) return false;
  if (!userLinks && WritePathProblem(spelled) != nullptr) {
    errno = EXDEV;
    return false;
  }
  if (folder->Open(spelled, root, &before)) return true;
  errno = folder->Error();
  return false;
}

bool CPathScope::OpenFolderOf(const std::string& path, platform::FolderDescriptor* folder,
                              bool userLinks) const {
  return OpenFolder(FolderOf(path), folder, userLinks);
}

bool CPathScope::MakeFolder(const std::string& path, platform::FolderDescriptor* folder,
                            bool userLinks) const {
  std::string existing = path;
  std::vector<std::string> missing;
  // For "/a/b/c" with only "/a" present, missing becomes "b", "c" and existing "/a". lstat makes a
  // dangling link count as existing, so OpenFolder judges it.
  for (struct stat st{}; existing.size() > 1 && lstat(existing.c_str(), &st) != 0;
       existing = FolderOf(existing)) {
    missing.insert(missing.begin(), NameOf(existing));
  }
  if (!OpenFolder(existing, folder, userLinks)) return false;
  for (const std::string& name : missing) {
    platform::FolderDescriptor below;
    // On failure the folders made so far remain, and folder stays open on the last one reached.
    if (!below.OpenIn(*folder, name, true)) return false;
    *folder = std::move(below);
  }
  return true;
}

Outcome CPathScope::RemoveFile(const std::string& path, bool userLinks) const {
  platform::FolderDescriptor folder;
  if (!OpenFolderOf(path, &folder, userLinks)) {
    // With its folder absent, the file is gone as well.
    return errno == ENOENT ? Outcome::kGone : Outcome::kFailed;
  }
  struct stat st {};
  if (!folder.Stat(NameOf(path), &st)) return Outcome::kGone;
  if (S_ISDIR(st.st_mode)) return Outcome::kFailed;
  return folder.Remove(NameOf(path)) ? Outcome::kRemoved : Outcome::kFailed;
}

Outcome CPathScope::RemoveFolder(const std::string& path) const {
  platform::FolderDescriptor folder;
  if (!OpenFolderOf(path, &folder)) return errno == ENOENT ? Outcome::kGone : Outcome::kFailed;
  struct stat st {};
  if (!folder.Stat(NameOf(path), &st)) return Outcome::kGone;
  if (!S_ISDIR(st.st_mode)) return Outcome::kFailed;
  // Emptiness is left to the removal itself, so an entry added late is not lost; POSIX allows
  // either ENOTEMPTY or EEXIST for a folder in use.
  if (folder.RemoveFolder(NameOf(path))) return Outcome::kRemoved;
  // Something the install did not make is inside: the folder stays with it.
  return errno == ENOTEMPTY || errno == EEXIST ? Outcome::kKept : Outcome::kFailed;
}
