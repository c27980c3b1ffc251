#include "platform/folder_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> g_kernelResolution{true};

// The names of a relative path, in order ("" and "." are left out).
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// The part of the absolute path below `root` ("" for the root itself); false when it is not
// below it. The path is taken as written: "." and ".." are its callers' to resolve.
bool BelowRoot(const std::string& path, const std::string& root, std::string* relative) {
  if (root == "/") {
    *relative = path.substr(1);
    return !path.empty() && path[0] == '/';
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    relative->clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  *relative = path.substr(root.size() + 1);
  return true;
}

// An absolute link's target made normal ("." and ".." taken out by their text), as the roots
// are given.
std::string Normal(const std::string& path) {
  std::vector<std::string> kept;
  for (const std::string& name : NamesOf(path)) {
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(name);
    }
  }
  std::string normal;
  for (const std::string& name : kept) normal += "/" + name;
  return normal.empty() ? "/" : normal;
}

// The folders of a walk from the root down; closed when it ends.
class Chain {
 public:
  explicit Chain(int rootFd) { m_fds.push_back(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)); }
  ~Chain() {
    for (const int fd : m_fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  bool Valid() const { return m_fds.front() >= 0; }
  int Here() const { return m_fds.back(); }
  bool AtRoot() const { return m_fds.size() == 1; }
  void Push(int fd) { m_fds.push_back(fd); }
  void Pop() {
    ::close(m_fds.back());
    m_fds.pop_back();
  }
  void BackToRoot() {
    while (!AtRoot()) Pop();
  }

 private:
  std::vector<int> m_fds;
};

int Fail(int error) {
  errno = error;
  return -1;
}

// The walk of the path one name at a time, each name opened from the folder before it without
// following it; a link's target is walked in its place, from the root for an absolute one that
// names a place inside the root.
int WalkBeneath(int rootFd, const std::string& rootPath, const std::string& relative, int flags,
                mode_t mode) {
  Chain chain(rootFd);
  if (!chain.Valid()) return -1;
  std::deque<std::string> rest = NamesOf(relative);
  std::string realRoot;
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == "..") {
      if (chain.AtRoot()) return Fail(EXDEV);
      chain.Pop();
      continue;
    }
    const bool last = rest.empty();
    const int probe = ::openat(chain.Here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) {
      if (last && errno == ENOENT && (flags & O_CREAT) != 0) {
        return ::openat(chain.Here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      }
      return -1;
    }
    struct stat st {};
    if (::fstat(probe, &st) != 0) {
      const int error = errno;
      ::close(probe);
      return Fail(error);
    }
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(probe, "", target, sizeof target - 1);
      ::close(probe);
      if (last && (flags & O_NOFOLLOW) != 0) return Fail(ELOOP);
      if (length <= 0 || ++links > 40) return Fail(length < 0 ? errno : ELOOP);
      target[length] = '\0';
      std::deque<std::string> names;
      if (target[0] == '/') {
        // An absolute link is followed only to a place inside the root, named by the root's
        // path as given or by its real path.
        const std::string normal = Normal(target);
        std::string below;
        if (!BelowRoot(normal, rootPath, &below)) {
          if (realRoot.empty()) {
            char* real = ::realpath(rootPath.c_str(), nullptr);
            realRoot = real != nullptr ? real : "/nonexistent-root";
            std::free(real);
          }
          if (!BelowRoot(normal, realRoot, &below)) return Fail(EXDEV);
        }
        names = NamesOf(below);
        chain.BackToRoot();
      } else {
        names = NamesOf(target);
      }
      rest.insert(rest.begin(), names.begin(), names.end());
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        ::close(probe);
        return Fail(ENOTDIR);
      }
      chain.Push(probe);
      continue;
    }
    ::close(probe);
    // What was found is no link: opened without following one, so that a link swapped in
    // since is refused.
    return ::openat(chain.Here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  // The path ends at a folder of the walk (the root, or after a "..").
  return ::openat(chain.Here(), ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC);
}

bool NameIsPlain(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void SetKernelResolution(bool on) { g_kernelResolution = on; }

bool ListEntries(int folderFd, std::vector<std::string>* names) {
  const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (folder == nullptr) {
    const int error = errno;
    if (listing >= 0) ::close(listing);
    errno = error;
    return false;
  }
  names->clear();
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int error = errno;
  ::closedir(folder);
  std::sort(names->begin(), names->end());
  errno = error;
  return error == 0;
}

int OpenBeneath(int rootFd, const std::string& rootPath, const std::string& relative, int flags,
                mode_t mode) {
  if (!relative.empty() && relative[0] == '/') return Fail(EXDEV);
  if (!g_kernelResolution) return WalkBeneath(rootFd, rootPath, relative, flags, mode);
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string path = relative.empty() ? "." : relative;
  const long fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // No openat2 (an older kernel, or a filter that refuses it), or a path it will not follow
  // (an absolute link, which may still name a place inside the root): the walk decides.
  if (errno == ENOSYS || errno == EPERM || errno == EXDEV || errno == EINVAL || errno == E2BIG ||
      errno == EAGAIN) {
    return WalkBeneath(rootFd, rootPath, relative, flags, mode);
  }
  return -1;
}

bool ChangeModeAt(int folderFd, const std::string& name, mode_t mode) {
  const int probe = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (probe < 0) return false;
  struct stat st {};
  bool changed = ::fstat(probe, &st) == 0;
  if (changed && !S_ISLNK(st.st_mode)) {
    // The file the descriptor holds, whatever is at its name by now.
    const std::string self = "/proc/self/fd/" + std::to_string(probe);
    changed = ::chmod(self.c_str(), mode) == 0;
    if (!changed && errno == ENOENT) {
      // No /proc: the entry opened again to read, without following, must be the same file.
      const int fd =
          ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      struct stat again {};
      changed =
          fd >= 0 && ::fstat(fd, &again) == 0 && SameFile(st, again) && ::fchmod(fd, mode) == 0;
      if (fd >= 0) ::close(fd);
    }
  }
  const int error = errno;
  ::close(probe);
  errno = error;
  return changed;
}

bool SameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FolderDescriptor::~FolderDescriptor() { Close(); }

FolderDescriptor::FolderDescriptor(FolderDescriptor&& other) noexcept
    : m_fd(other.m_fd),
      m_path(std::move(other.m_path)),
      m_identity(other.m_identity),
      m_error(other.m_error) {
  other.m_fd = -1;
}

FolderDescriptor& FolderDescriptor::operator=(FolderDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_path = std::move(other.m_path);
    m_identity = other.m_identity;
    m_error = other.m_error;
    other.m_fd = -1;
  }
  return *this;
}

void FolderDescriptor::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool FolderDescriptor::Open(const std::string& path, const std::string& root,
                            const struct stat* expected) {
  Close();
  m_path = path;
  m_error = 0;
  int fd = -1;
  if (root.empty()) {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::string relative;
    if (!BelowRoot(path, root, &relative)) {
      m_error = EXDEV;
      return false;
    }
    const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0) {
      fd = OpenBeneath(rootFd, root, relative, O_RDONLY | O_DIRECTORY);
      const int error = errno;
      ::close(rootFd);
      errno = error;
    }
  }
  return Adopt(fd, expected);
}

bool FolderDescriptor::Adopt(int fd, const struct stat* expected) {
  if (fd < 0 || ::fstat(fd, &m_identity) != 0) {
    m_error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (expected != nullptr && !SameFile(*expected, m_identity)) {
    ::close(fd);
    m_error = ESTALE;
    return false;
  }
  m_fd = fd;
  return true;
}

bool FolderDescriptor::OpenOwn(const std::string& path) {
  Close();
  m_path = path;
  m_error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return Adopt(fd, nullptr);
}

bool FolderDescriptor::OpenIn(const FolderDescriptor& parent, const std::string& name, bool make,
                              mode_t mode) {
  Close();
  m_path = (parent.Path() == "/" ? "" : parent.Path()) + "/" + name;
  m_error = 0;
  if (!NameIsPlain(name) || !parent.IsOpen()) {
    m_error = EINVAL;
    return false;
  }
  if (make && ::mkdirat(parent.Get(), name.c_str(), mode) != 0 && errno != EEXIST) {
    m_error = errno;
    return false;
  }
  const int fd =
      ::openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return Adopt(fd, nullptr);
}

bool FolderDescriptor::Stat(const std::string& name, struct stat* st) const {
  if (!NameIsPlain(name)) {
    errno = m_error = EINVAL;
    return false;
  }
  if (::fstatat(m_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  m_error = errno;
  return false;
}

int FolderDescriptor::OpenEntry(const std::string& name, int flags, mode_t mode) const {
  if (!NameIsPlain(name)) {
    errno = m_error = EINVAL;
    return -1;
  }
  const int fd = ::openat(m_fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) m_error = errno;
  return fd;
}

bool FolderDescriptor::List(std::vector<std::string>* names) const {
  if (ListEntries(m_fd, names)) return true;
  m_error = errno;
  return false;
}

bool FolderDescriptor::Remove(const std::string& name) const {
  struct stat st {};
  if (!Stat(name, &st)) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = m_error = EISDIR;
    return false;
  }
  if (::unlinkat(m_fd, name.c_str(), 0) == 0) return true;
  m_error = errno;
  return false;
}

bool FolderDescriptor::RemoveFolder(const std::string& name) const {
  if (!NameIsPlain(name)) {
    errno = m_error = EINVAL;
    return false;
  }
  if (::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR) == 0) return true;
  m_error = errno;
  return false;
}

bool FolderDescriptor::ChangeMode(const std::string& name, mode_t mode) const {
  if (!NameIsPlain(name)) {
    errno = m_error = EINVAL;
    return false;
  }
  if (ChangeModeAt(m_fd, name, mode)) return true;
  m_error = errno;
  return false;
}

bool RenameWithoutReplacing(int fromFd, const std::string& from, int toFd, const std::string& to) {
  if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system (or kernel) without the flag: the name is looked at and taken under the
  // destination folder's lock.
  int locked = 0;
  while ((locked = ::flock(toFd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) return false;
  struct stat st {};
  bool renamed = false;
  int error = EEXIST;
  if (::fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    if (error == ENOENT) {
      renamed = ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0;
      error = errno;
    }
  }
  ::flock(toFd, LOCK_UN);
  if (!renamed) errno = error;
  return renamed;
}

}  // namespace platform
