#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/folder_descriptor.h"

namespace platform {

namespace {

// The temporaries that an interruption must remove. The signal handler may only read
// fixed storage, so the names live in a fixed table; a slot is read only while "ready".
constexpr int kSlotCount = 32;
constexpr size_t kSlotPathCapacity = PATH_MAX;

enum SlotState : int { kSlotFree = 0, kSlotFilling = 1, kSlotReady = 2 };

struct Slot {
  std::atomic<int> state{kSlotFree};
  int folder = -1;  // with a folder's descriptor, `path` is a name in that folder
  char path[kSlotPathCapacity] = {};
};

// Zero-initialised at compile time: the table (32 pages) is touched only when a temporary is
// registered, not by every process that loads the library.
constinit Slot g_slots[kSlotCount];

std::mutex g_handlerLock;
int g_activeCount = 0;

// Every standard signal whose default action ends the process: a dropped terminal (SIGHUP),
// a closed pipe, a timer, a user signal or a resource limit must not leave a temporary.
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kSignalCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_previous[kSignalCount];
bool g_handles[kSignalCount] = {};

void RemoveTemporariesAndReraise(int signalNumber, siginfo_t* info, void* context) {
  int index = 0;
  while (index < kSignalCount && kSignals[index] != signalNumber) ++index;
  if (index == kSignalCount) return;
  const struct sigaction& previous = g_previous[index];
  // A program that catches the signal goes on running: its handler takes the signal and the
  // files being written are left to finish.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signalNumber, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signalNumber);
    return;
  }
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) != kSlotReady) continue;
    if (slot.folder >= 0) {
      ::unlinkat(slot.folder, slot.path, 0);
    } else {
      ::unlink(slot.path);
    }
  }
  // The default disposition ends the process as if the handler had never been there.
  ::sigaction(signalNumber, &previous, nullptr);
  ::raise(signalNumber);
}

// Installs the handler for one signal unless the process ignores that signal.
bool InstallFor(int signalNumber, struct sigaction* previous) {
  struct sigaction current {};
  if (::sigaction(signalNumber, nullptr, &current) != 0) return false;
  if (current.sa_handler == SIG_IGN && (current.sa_flags & SA_SIGINFO) == 0) return false;
  struct sigaction action {};
  action.sa_sigaction = RemoveTemporariesAndReraise;
  action.sa_flags = SA_SIGINFO | SA_RESTART;  // a program that goes on keeps its reads whole
  sigemptyset(&action.sa_mask);
  for (const int other : kSignals) sigaddset(&action.sa_mask, other);
  return ::sigaction(signalNumber, &action, previous) == 0;
}

void AddActiveFile() {
  std::lock_guard<std::mutex> hold(g_handlerLock);
  if (g_activeCount++ > 0) return;
  for (int i = 0; i < kSignalCount; ++i) g_handles[i] = InstallFor(kSignals[i], &g_previous[i]);
}

void RemoveActiveFile() {
  std::lock_guard<std::mutex> hold(g_handlerLock);
  if (--g_activeCount > 0) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_handles[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_handles[i] = false;
  }
}

int ClaimSlot(const std::string& path, int folder = -1) {
  if (path.size() >= kSlotPathCapacity) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = kSlotFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kSlotFilling)) {
      g_slots[i].folder = folder;
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      g_slots[i].state.store(kSlotReady, std::memory_order_release);
      return i;
    }
  }
  return -1;  // more files at once than slots: this one is not removed on an interruption
}

void ReleaseSlot(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kSlotFree, std::memory_order_release);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Long names are shortened so the temporary still fits the file name limit.
std::string TemporaryStem(const std::string& base) {
  return base.size() > 200 ? base.substr(0, 200) : base;
}

// A name that no other writer picks: the process, a counter and the clock.
std::string TemporaryName(const std::string& folder, const std::string& base, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                            static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(counter++) << 20) ^ attempt;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", mix & 0xFFFFFFFFul);
  return (folder == "/" ? "" : folder) + "/." + TemporaryStem(base) + suffix;
}

}  // namespace

void SyncBatch::AddFolder(const std::string& folder) {
  for (const std::string& known : m_folders) {
    if (known == folder) return;
  }
  m_folders.push_back(folder);
}

bool SyncBatch::Sync() {
  m_error.clear();
  std::vector<dev_t> synced;
  for (const std::string& folder : m_folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (m_error.empty()) m_error = "can't open " + folder + ": " + std::strerror(errno);
      continue;
    }
    struct stat st {};
    const bool known =
        ::fstat(fd, &st) == 0 && std::find(synced.begin(), synced.end(), st.st_dev) != synced.end();
    // One call writes the file data, the names and the folders of the whole file system.
    if (!known) {
      if (::syncfs(fd) == 0) {
        synced.push_back(st.st_dev);
      } else if (m_error.empty()) {
        m_error = "can't sync " + folder + ": " + std::strerror(errno);
      }
    }
    ::close(fd);
  }
  m_folders.clear();
  return m_error.empty();
}

bool IsTemporaryNameFor(const std::string& name, const std::string& targetName) {
  // "." + stem + "." + eight hexadecimal digits + ".tmp"
  const std::string stem = TemporaryStem(targetName);
  constexpr size_t kSuffix = 1 + 8 + 4;
  if (targetName.empty() || name.size() != 1 + stem.size() + kSuffix || name[0] != '.' ||
      name.compare(1, stem.size(), stem) != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0 ||
      name[1 + stem.size()] != '.') {
    return false;
  }
  for (size_t i = 2 + stem.size(); i < name.size() - 4; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool ResolveSymbolicLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = current;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), link, sizeof link - 1);
    if (length < 0) return false;
    link[length] = '\0';
    if (link[0] == '/') {
      current = link;
    } else {
      const std::string folder = FolderOf(current);
      current = (folder == "/" ? "" : folder) + "/" + link;
    }
  }
  errno = ELOOP;
  return false;
}

AtomicFile::~AtomicFile() {
  if (m_active) Abandon();
}

bool AtomicFile::Fail(const std::string& what, int error) {
  m_error = what + ": " + std::strerror(error);
  return false;
}

bool AtomicFile::Begin(const std::string& target) {
  if (m_active) Abandon();
  m_target = target;
  m_error.clear();
  m_direct = false;
  if (target.empty()) return Fail("empty file name", ENOENT);
  if (!ResolveSymbolicLinks(target, &m_resolvedTarget)) {
    return Fail("can't follow the symbolic link " + target, errno);
  }
  struct stat st {};
  if (::stat(m_resolvedTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(m_resolvedTarget + " is a folder", EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or pipe takes the data as it comes; it cannot be replaced.
      m_direct = true;
      m_active = true;
      m_writePath = m_resolvedTarget;
      return true;
    }
  }
  const std::string folder = FolderOf(m_resolvedTarget);
  const std::string base = BaseOf(m_resolvedTarget);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(folder, base, attempt);
    // Registered before it exists, so no moment passes in which an interruption would
    // leave it behind.
    AddActiveFile();
    const int slot = ClaimSlot(name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_slot = slot;
      m_writePath = name;
      m_active = true;
      return true;
    }
    const int error = errno;
    ReleaseSlot(slot);
    RemoveActiveFile();
    if (error != EEXIST) return Fail("can't create a file in " + folder, error);
  }
  return Fail("can't create a file in " + folder, EEXIST);
}

bool AtomicFile::BeginIn(const FolderDescriptor& folder, const std::string& name) {
  if (m_active) Abandon();
  m_target = (folder.Path() == "/" ? "" : folder.Path()) + "/" + name;
  m_resolvedTarget = m_target;
  m_error.clear();
  m_direct = false;
  m_name = name;
  if (!folder.IsOpen()) return Fail("can't open the folder of " + m_target, EBADF);
  struct stat st {};
  if (folder.Stat(name, &st) && S_ISDIR(st.st_mode)) {
    return Fail(m_target + " is a folder", EISDIR);
  }
  m_folderFd = ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0);
  if (m_folderFd < 0) return Fail("can't open the folder of " + m_target, errno);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string path = TemporaryName("", name, attempt);
    const std::string temporary = path.substr(1);  // the name alone
    AddActiveFile();
    const int slot = ClaimSlot(temporary, m_folderFd);
    const int fd = folder.OpenEntry(temporary, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_slot = slot;
      m_temporaryName = temporary;
      m_writePath = (folder.Path() == "/" ? "" : folder.Path()) + "/" + temporary;
      m_active = true;
      return true;
    }
    const int error = errno;
    ReleaseSlot(slot);
    RemoveActiveFile();
    if (error != EEXIST) {
      ::close(m_folderFd);
      m_folderFd = -1;
      return Fail("can't create a file in " + folder.Path(), error);
    }
  }
  ::close(m_folderFd);
  m_folderFd = -1;
  return Fail("can't create a file in " + folder.Path(), EEXIST);
}

std::string AtomicFile::HeldWritePath() const {
  if (m_folderFd < 0 || m_temporaryName.empty()) return m_writePath;
  const std::string held = "/proc/self/fd/" + std::to_string(m_folderFd);
  // Where the system shows no descriptors by name, the temporary's own path.
  struct stat st {};
  if (::stat(held.c_str(), &st) != 0) return m_writePath;
  return held + "/" + m_temporaryName;
}

void AtomicFile::SetModeAndTimes(mode_t mode, const struct timespec& accessed,
                                 const struct timespec& modified) {
  m_setModeAndTimes = true;
  m_mode = mode & 07777;
  m_times[0] = accessed;
  m_times[1] = modified;
}

void AtomicFile::Release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_direct) {
    ReleaseSlot(m_slot);
    RemoveActiveFile();
  }
  m_slot = -1;
  m_active = false;
  // The slot named the temporary by this descriptor: it is closed only once the slot is free.
  if (m_folderFd >= 0) ::close(m_folderFd);
  m_folderFd = -1;
  m_temporaryName.clear();
  m_setModeAndTimes = false;
}

void AtomicFile::Abandon() {
  if (!m_active) return;
  if (m_folderFd >= 0) {
    ::unlinkat(m_folderFd, m_temporaryName.c_str(), 0);
  } else if (!m_direct) {
    ::unlink(m_writePath.c_str());
  }
  Release();
}

bool AtomicFile::Commit() {
  if (!m_active) return Fail("nothing to commit", EINVAL);
  if (m_direct) {
    Release();
    return true;
  }
  // The replacement keeps the permission bits of the file it replaces (or takes those it was
  // given), and the replaced file goes only once the new data is on the disk.
  struct stat old {};
  const bool replaces =
      (m_folderFd >= 0 ? ::fstatat(m_folderFd, m_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0
                       : ::stat(m_resolvedTarget.c_str(), &old) == 0) &&
      S_ISREG(old.st_mode);
  if (m_setModeAndTimes) {
    // On the descriptor: whatever is at the name by now is never followed.
    if (::fchmod(m_fd, m_mode) != 0 || ::futimens(m_fd, m_times) != 0) {
      const int error = errno;
      Abandon();
      return Fail("can't give " + m_target + " its mode and times", error);
    }
  } else if (replaces) {
    (void)::fchmod(m_fd, old.st_mode & 0777);
  }
  if (replaces && ::fsync(m_fd) != 0) {
    const int error = errno;
    Abandon();
    return Fail("can't write " + m_target, error);
  }
  if (::close(m_fd) != 0) {
    const int error = errno;
    m_fd = -1;
    Abandon();
    return Fail("can't write " + m_target, error);
  }
  m_fd = -1;
  const bool renamed =
      m_folderFd >= 0
          ? ::renameat(m_folderFd, m_temporaryName.c_str(), m_folderFd, m_name.c_str()) == 0
          : ::rename(m_writePath.c_str(), m_resolvedTarget.c_str()) == 0;
  if (!renamed) {
    const int error = errno;
    Abandon();
    return Fail("can't replace " + m_target, error);
  }
  const std::string folderPath = FolderOf(m_resolvedTarget);
  if (m_batch != nullptr) {
    m_batch->AddFolder(folderPath);
  } else if (replaces && m_folderFd >= 0) {
    (void)::fsync(m_folderFd);
  } else if (replaces) {
    // The new name reaches the disk with the folder.
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
  }
  Release();
  return true;
}

}  // namespace platform
