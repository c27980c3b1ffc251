/*
 * Writes, takes back, locks and reads line-based files through raw descriptors. Each open goes
 * through OpenRegular, which refuses links and anything but a regular file. CRecordFile counts the
 * size of the texts that fully reached the file, and both the cut after a failed write and
 * TakeBackLast rest on that count. Its first error sticks until the next open or Adopt, and Write
 * refuses while it is set. CRecordLock holds a lock by keeping its descriptor open, once the name
 * is seen to lead to the locked file. The two test hooks are process-wide and share one mutex.
 */
#include "installer/job/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_hookLock;
CRecordFile::WriteHook g_writeHook;
CRecordLock::LockHook g_lockHook;

// The hook runs with g_hookLock held, so it must not set a hook or write through a CRecordFile
// itself: the mutex is not recursive.
bool HookAllowsWrite(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  return !g_writeHook || g_writeHook(path);
}

// A descriptor of the regular file `name` of the open folder `folder` (AT_FDCWD: `name` is a
// path), opened without following a link or waiting for a pipe's other end; -1 (errno set)
// otherwise.
int OpenRegular(int folder, const std::string& name, int flags, bool* created) {
  // Asked before openat, because O_CREAT does not tell whether it made the file or found it.
  struct stat before {};
  const bool existed = fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
  const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is checked on the descriptor, so a name swapped after the open changes nothing.
  // O_NONBLOCK served only the open and is taken off again.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (created != nullptr) *created = !existed;
  return fd;
}

// Reads the lines of the open file `fd`, which it closes.
bool ReadLinesOf(int fd, std::vector<std::string>* lines, bool* cut) {
  if (fd < 0) return false;
  std::string line;
  char block[4096];
  ssize_t n = 0;
  while ((n = read(fd, block, sizeof block)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (block[i] != '\n') {
        line += block[i];
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines->push_back(line);
      line.clear();
    }
  }
  close(fd);
  if (cut != nullptr) *cut = !line.empty();
  if (!line.empty()) lines->push_back(line);
  return n == 0;
}

}  // namespace

CRecordFile::~CRecordFile() { Close(); }

void CRecordFile::SetWriteHook(WriteHook hook) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  g_writeHook = std::move(hook);
}

// Later errors do not replace the first. Zero becomes EIO, since 0 in m_error means no failure.
bool CRecordFile::Fail(int error) {
  if (m_error == 0) m_error = error != 0 ? error : EIO;
  return false;
}

bool CRecordFile::Open(const std::string& path, bool append) {
  return OpenAt(AT_FDCWD, path, path, append);
}

bool CRecordFile::OpenIn(const platform::FolderDescriptor& folder, const std::string& name,
                         const std::string& path, bool append) {
  if (!folder.IsOpen()) {
    Close();
    m_path = path;
    m_error = 0;
    return Fail(EBADF);
  }
  return OpenAt(folder.Get(), name, path, append);
}

bool CRecordFile::OpenAt(int folder, const std::string& name, const std::string& path,
                         bool append) {
  // Close comes before the reset, so an error in closing the former file is not counted against
  // the new one.
  Close();
  m_path = path;
  m_error = 0;
  m_created = false;
  m_adopted = false;
  m_folder = -1;
  m_name = name;
  // Undo acts in the same folder, whatever is renamed around it meanwhile.
  if (folder != AT_FDCWD && (m_folder = fcntl(folder, F_DUPFD_CLOEXEC, 0)) < 0) return Fail(errno);
  m_fd = OpenRegular(folder, name, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), &m_created);
  if (m_fd < 0) return Fail(errno);
  // An existing file is emptied only once it is known to be a regular file.
  struct stat st {};
  if ((!append && ftruncate(m_fd, 0) != 0) || fstat(m_fd, &st) != 0) {
    const int error = errno;
    close(m_fd);
    m_fd = -1;
    return Fail(error);
  }
  // The size after any emptying: a 300-byte file gives 300 with `append` and 0 without.
  m_openedSize = m_size = st.st_size;
  return true;
}

void CRecordFile::Adopt(int fd, const std::string& path) {
  Close();
  m_fd = fd;
  m_path = path;
  m_error = fd < 0 ? EBADF : 0;
  m_created = false;
  m_adopted = true;
  struct stat st {};
  m_openedSize = m_size = fd >= 0 && fstat(fd, &st) == 0 ? st.st_size : 0;
}

bool CRecordFile::Write(const std::string& text) {
  if (m_fd < 0 || m_error != 0) return false;
  if (!HookAllowsWrite(m_path)) return Fail(ENOSPC);
  const char* data = text.data();
  for (size_t left = text.size(); left > 0;) {
    const ssize_t written = write(m_fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a full disk; trying again could loop forever.
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      // The file keeps whole lines: a reader never meets half of one.
      (void)ftruncate(m_fd, m_size);
      return Fail(error);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // Moves on only after the whole text is written. With m_size 100, a 20-byte text that stops
  // after 12 bytes is cut back to 100.
  m_size += static_cast<off_t>(text.size());
  m_last = text;
  return true;
}

// A failed cut leaves m_error alone, so writing may go on. After success m_last is empty, and a
// second call with the same non-empty text answers false.
bool CRecordFile::TakeBackLast(const std::string& text) {
  if (m_fd < 0 || m_error != 0 || m_last != text) return false;
  const off_t start = m_size - static_cast<off_t>(text.size());
  if (ftruncate(m_fd, start) != 0) return false;
  m_size = start;
  m_last.clear();
  return true;
}

bool CRecordFile::Sync() {
  if (m_fd >= 0 && fsync(m_fd) != 0) return Fail(errno);
  return m_error == 0;
}

bool CRecordFile::Close() {
  CloseFolder();
  if (m_fd < 0) return m_error == 0;
  // An interrupted close is not tried again: the descriptor may already be released, and its
  // number reused by another thread.
  if (close(m_fd) != 0 && errno != EINTR) Fail(errno);
  m_fd = -1;
  return m_error == 0;
}

void CRecordFile::CloseFolder() {
  if (m_folder >= 0) close(m_folder);
  m_folder = -1;
}

void CRecordFile::Undo() {
  // Taken out of m_folder first, because Close would close it while the name still has to be
  // resolved in it.
  const int folder = m_folder;
  m_folder = -1;  // kept for what follows, closed at its end
  Close();
  if (!m_path.empty() && !m_adopted) {
    const int at = folder >= 0 ? folder : AT_FDCWD;
    const std::string& name = folder >= 0 ? m_name : m_path;
    if (m_created) {
      unlinkat(at, name.c_str(), 0);
    } else {
      // Opened without O_CREAT, so a file removed meanwhile is not made again.
      const int fd = OpenRegular(at, name, O_WRONLY, nullptr);
      if (fd >= 0) {
        (void)ftruncate(fd, m_openedSize);
        close(fd);
      }
    }
    m_path.clear();
  }
  if (folder >= 0) close(folder);
}

std::string CRecordFile::Error() const { return m_error != 0 ? std::strerror(m_error) : ""; }

CRecordLock::Result CRecordLock::Take(const std::string& path, bool create) {
  return TakeAt(AT_FDCWD, path, path, create);
}

CRecordLock::Result CRecordLock::TakeIn(const platform::FolderDescriptor& folder,
                                        const std::string& name, const std::string& path,
                                        bool create) {
  if (!folder.IsOpen()) {
    errno = EBADF;
    return Result::kFailed;
  }
  return TakeAt(folder.Get(), name, path, create);
}

CRecordLock::Result CRecordLock::TakeAt(int folder, const std::string& name,
                                        const std::string& path, bool create) {
  // An flock belongs to one opening of the file, so a lock still held here would make a new
  // attempt on the same file answer kBusy.
  Release();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = OpenRegular(folder, name, O_RDONLY | (create ? O_CREAT : 0), nullptr);
    if (fd < 0) return Result::kFailed;
    const Result locked = LockDescriptor(fd, path);
    if (locked != Result::kHeld) {
      // close may change errno, which the caller reads on failure.
      const int error = errno;
      close(fd);
      errno = error;
      return locked;
    }
    // The holder before may have renamed a new record over this one, or removed it.
    struct stat held {};
    struct stat named {};
    // Locking inode 10 is worthless once the name leads to inode 11. Device and inode are compared
    // together, as inode numbers repeat across devices.
    if (fstat(fd, &held) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      m_fd = fd;
      return Result::kHeld;
    }
    close(fd);
    // With `create` the next attempt makes the missing file; without it, a missing name ends the
    // search.
    if (!create && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      errno = ENOENT;
      return Result::kFailed;
    }
  }
  errno = EAGAIN;
  return Result::kFailed;
}

CRecordLock::Result CRecordLock::LockDescriptor(int fd, const std::string& path) {
  {
    std::lock_guard<std::mutex> hold(g_hookLock);
    const int error = g_lockHook ? g_lockHook(path) : 0;
    if (error != 0) {
      errno = error;
      return Result::kFailed;
    }
  }
  int locked = 0;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return Result::kHeld;
  return errno == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
}

// Takes no lock itself: LockDescriptor must have answered kHeld for `fd` before.
void CRecordLock::Adopt(int fd) {
  Release();
  m_fd = fd;
}

void CRecordLock::SetLockHook(LockHook hook) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  g_lockHook = std::move(hook);
}

// Closing the descriptor is what lets the lock go; a duplicate of it open elsewhere would keep the
// lock.
void CRecordLock::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

// A failed open hands -1 on to ReadLinesOf, which answers false and leaves `lines` and `cut`
// untouched.
bool ReadRecordLines(const std::string& path, std::vector<std::string>* lines, bool* cut) {
  return ReadLinesOf(OpenRegular(AT_FDCWD, path, O_RDONLY, nullptr), lines, cut);
}

bool ReadRecordLinesIn(const platform::FolderDescriptor& folder, const std::string& name,
                       std::vector<std::string>* lines, bool* cut) {
  return folder.IsOpen() &&
         ReadLinesOf(OpenRegular(folder.Get(), name, O_RDONLY, nullptr), lines, cut);
}
