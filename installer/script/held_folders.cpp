#include "installer/script/held_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "installer/script/install_paths.h"

namespace {

// Opens the entry `name` of the open folder as a folder without following a link, made first
// with `make` when it is missing (then added to `made`). False with errno set: ELOOP for a
// link in its place.
bool OpenBelow(const platform::FolderDescriptor& parent, const std::string& path, bool make,
               std::vector<std::string>* made, platform::FolderDescriptor* folder) {
  const std::string name = NameOfPath(path);
  if (folder->OpenIn(parent, name)) return true;
  int error = folder->Error();
  if (error == ENOENT && make) {
    if (::mkdirat(parent.Get(), name.c_str(), 0777) == 0) {
      if (made != nullptr) made->push_back(path);
    } else if (errno != EEXIST) {
      return false;
    }
    if (folder->OpenIn(parent, name)) return true;
    error = folder->Error();
  }
  // A link opened as a folder without following it answers ENOTDIR, as a file would.
  struct stat st {};
  if (error == ENOTDIR && parent.Stat(name, &st) && S_ISLNK(st.st_mode)) error = ELOOP;
  errno = error;
  return false;
}

}  // namespace

CHeldFolders::CHeldFolders() : m_root(SandboxFolder()) {}

std::shared_ptr<const platform::FolderDescriptor> CHeldFolders::Open(
    const std::string& path, std::string* problem, bool make, std::vector<std::string>* made) {
  return OpenChecked(path, problem, [&](const std::string& spelled, const std::string& base) {
    return OpenLocked(spelled, base, make, made);
  });
}

std::shared_ptr<const platform::FolderDescriptor> CHeldFolders::OpenNearest(
    const std::string& path, std::vector<std::string>* missing, std::string* problem) {
  missing->clear();
  return OpenChecked(path, problem, [&](const std::string& spelled, const std::string& base) {
    // Up to the first folder that is there, the base and the folders above it among them (a
    // root not made yet).
    for (std::string at = spelled;; at = FolderOfPath(at)) {
      auto folder = OpenLocked(at, base, false, nullptr);
      if (folder != nullptr || errno != ENOENT || at == "/") return folder;
      missing->insert(missing->begin(), at);
    }
  });
}

std::shared_ptr<const platform::FolderDescriptor> CHeldFolders::OpenChecked(
    const std::string& path, std::string* problem,
    const std::function<std::shared_ptr<platform::FolderDescriptor>(
        const std::string& spelled, const std::string& base)>& open) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::shared_ptr<platform::FolderDescriptor> folder;
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
  } else {
    // A path with the root named another way is the path the root names.
    const std::string spelled = SpelledFromRoot(path, m_root);
    if (!m_root.empty() && !IsAtOrBelow(spelled, m_root)) {
      errno = EXDEV;
    } else {
      folder = open(spelled, m_root.empty() ? InstallBaseFolder(spelled) : m_root);
    }
  }
  if (folder == nullptr && problem != nullptr) {
    const int error = errno;
    *problem = HeldFolderProblem(error);
    errno = error;
  }
  return folder;
}

std::shared_ptr<platform::FolderDescriptor> CHeldFolders::OpenLocked(
    const std::string& path, const std::string& base, bool make, std::vector<std::string>* made) {
  const auto found = m_open.find(path);
  if (found != m_open.end()) {
    found->second.used = ++m_clock;
    return found->second.folder;
  }
  auto folder = std::make_shared<platform::FolderDescriptor>();
  if (path.size() > base.size() && IsAtOrBelow(path, base)) {
    // Below the base: from the folder above, never through a link.
    const auto parent = OpenLocked(FolderOfPath(path), base, make, made);
    if (parent == nullptr || !OpenBelow(*parent, path, make, made, folder.get())) return nullptr;
  } else if (!folder->Open(path)) {
    // The base or a folder above it, its links followed; a missing one is made in the folder
    // above it.
    const int error = folder->Error();
    if (error != ENOENT || !make || path == "/") {
      errno = error;
      return nullptr;
    }
    const auto parent = OpenLocked(FolderOfPath(path), base, make, made);
    if (parent == nullptr || !OpenBelow(*parent, path, make, made, folder.get())) return nullptr;
  }
  // A folder closed for room and opened again must be the one the run acted in.
  const auto known = m_known.find(path);
  if (known != m_known.end() && !platform::SameFile(known->second, folder->Identity())) {
    errno = ESTALE;
    return nullptr;
  }
  m_known[path] = folder->Identity();
  Keep(path, folder);
  return folder;
}

void CHeldFolders::Keep(const std::string& path,
                        const std::shared_ptr<platform::FolderDescriptor>& folder) {
  if (m_open.size() >= kOpenAtMost) {
    auto oldest = m_open.begin();
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    m_open.erase(oldest);
  }
  m_open[path] = {folder, ++m_clock};
}

void CHeldFolders::Hold(const std::string& path,
                        const std::shared_ptr<platform::FolderDescriptor>& folder) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::string spelled = SpelledFromRoot(path, m_root);
  // Made under another name and renamed into place: the path the run names it by from now on.
  folder->Renamed(spelled);
  m_known[spelled] = folder->Identity();
  Keep(spelled, folder);
}

void CHeldFolders::RemoveEmpty(const std::vector<std::string>& outermostFirst) {
  for (auto path = outermostFirst.rbegin(); path != outermostFirst.rend(); ++path) {
    // The folder above it as the walk reaches it: above the root too, for a root the run made.
    const auto above =
        OpenChecked(*path, nullptr, [this](const std::string& spelled, const std::string& base) {
          return spelled == "/" ? nullptr : OpenLocked(FolderOfPath(spelled), base, false, nullptr);
        });
    // Only an empty folder goes (rmdir's own check, on the entry itself).
    if (above != nullptr && above->RemoveFolder(NameOfPath(*path))) Forget(*path);
  }
}

void CHeldFolders::Forget(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::string spelled = SpelledFromRoot(path, m_root);
  // Every name the path's text begins, in order; those below it among them.
  const auto below = [&spelled](auto& map) {
    for (auto it = map.lower_bound(spelled);
         it != map.end() && it->first.compare(0, spelled.size(), spelled) == 0;) {
      it = IsAtOrBelow(it->first, spelled) ? map.erase(it) : std::next(it);
    }
  };
  below(m_open);
  below(m_known);
}

bool OpenInstallFolder(const std::string& path, platform::FolderDescriptor* folder) {
  CHeldFolders folders;
  const auto held = folders.Open(path);
  if (held == nullptr) return false;
  // The descriptor the walk opened, taken over; the walk's other folders close with it.
  *folder = std::move(*std::const_pointer_cast<platform::FolderDescriptor>(held));
  return true;
}

const char* HeldFolderProblem(int error) {
  switch (error) {
    case ELOOP:
      return "the path leads through a symbolic link";
    case EXDEV:
      return "the path lies outside the root folder";
    case ESTALE:
      return "its folder was replaced since the install opened it";
    case ENOTDIR:
      return "a file stands in the place of one of its folders";
    case EINVAL:
      return "the path is not absolute";
    default:
      return std::strerror(error);
  }
}
