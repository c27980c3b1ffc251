/*
 * Copies, removes and creates files and folders and changes their modes, logging many of the
 * failures. File copies meet in one routine that fills an atomic output block by block and commits
 * it at the end, so a failed or cancelled copy leaves the old destination in place. Before that,
 * the source is opened without waiting and checked to be a regular file, and the free space is
 * compared with its size. Some calls take paths, others an open folder and an entry name, which
 * keeps them on that folder. Two replaceable hooks, shared by the process under one lock, can
 * refuse writes or supply the free space.
 */
#include "installer/framework/file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "installer/framework/string_additions.h"
#include "platform/atomic_file.h"
#include "platform/folder_descriptor.h"

namespace VInstall {

using VFoundation::VLog;

namespace {

// Guards both hooks, which any thread may replace while another copies.
std::mutex g_hookLock;
VFileManager::WriteHook g_writeHook;
VFileManager::FreeSpaceHook g_freeSpaceHook;

// The hook runs with the lock held, so it must not set a hook or ask for free space itself.
// Without a hook each write is allowed.
bool HookAllowsWrite(size_t bytes) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  return !g_writeHook || g_writeHook(bytes);
}

// The hook is asked once for the whole length, not for each partial write.
bool WriteAll(int fd, const char* data, size_t length) {
  if (!HookAllowsWrite(length)) return false;
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      // A signal that interrupts the call before anything is written is no failure; the same bytes
      // are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than it was given: if 60 of 100 bytes went out, the next turn starts at
    // byte 60 with 40 left.
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Adds a slash only where one is lacking: "/" and "a" give "/a", "/x" and "a" give "/x/a". An
// empty folder gives the bare name.
std::string Join(const char* folder, const char* name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// The process's umask without changing it for other threads: the kernel reports it in the
// status file; where it does not, it is read back under a lock.
mode_t ProcessUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
      // The mask is printed in octal, hence %o: "0022" is read as 18. The blank in the pattern
      // also matches the tab after the colon.
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  // umask can be read only by setting it, so the old value is put back at once. Without the lock,
  // a second caller could read the temporary 022 as the real mask and restore that.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// True when `inner` is `outer` itself or lies below it, after resolving links and "..".
bool IsInsideTree(const char* outer, const char* inner) {
  std::error_code error;
  const std::filesystem::path top = std::filesystem::weakly_canonical(outer, error);
  if (error) return false;
  const std::filesystem::path candidate =
      std::filesystem::weakly_canonical(std::filesystem::absolute(inner, error), error);
  if (error) return false;
  // Compares whole path components, not text, so "/a/bc" does not count as inside "/a/b". When all
  // of the outer path's components match, the inner one is the same folder or lies deeper.
  auto topPart = top.begin();
  auto candidatePart = candidate.begin();
  for (; topPart != top.end(); ++topPart, ++candidatePart) {
    if (topPart->empty()) continue;  // the empty name after a trailing separator
    if (candidatePart == candidate.end() || *topPart != *candidatePart) return false;
  }
  return true;
}

// A symbolic link is copied as a link with the same target text; it is never followed.
bool CopyLink(const std::string& source, const std::string& destination) {
  std::vector<char> target(4096);
  const ssize_t n = readlink(source.c_str(), target.data(), target.size() - 1);
  if (n < 0) return false;
  // readlink does not end the text with a zero; the buffer keeps one byte free for it.
  target[static_cast<size_t>(n)] = '\0';
  struct stat existing {};
  // symlink refuses a name that is taken, so an old file or link is removed first. A folder is
  // left alone, and the symlink call below then fails and is logged.
  if (lstat(destination.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) {
    unlink(destination.c_str());
  }
  if (symlink(target.data(), destination.c_str()) != 0) {
    VLog::Printf("Error copying symbolic link: %s", source.c_str());
    return false;
  }
  return true;
}

// Takes a descriptor opened for reading without waiting as a stream, when what it holds is a
// regular file (not a pipe put at the name since it was looked at); closed otherwise.
FILE* AdoptRegularFile(int fd) {
  // Takes over the descriptor: it ends up owned by the returned stream or closed. A negative one
  // is let through so that callers can pass the result of an open directly.
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check is made on the descriptor, not the path, so it holds for exactly what will be read.
  // Waiting is switched on again for the reads that follow.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Opens a regular file for reading without waiting.
FILE* OpenRegularFile(const char* path) {
  // Without O_NONBLOCK, opening a pipe would hang until a writer came. This way the open returns,
  // and the pipe is then turned away by its type.
  return AdoptRegularFile(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// Copies the open regular file `in` (read from `source`) to the entry `name` of the open folder,
// replacing the entry (never writing through it) unless it is the source itself.
bool CopyOpenFileInto(FILE* in, const char* source, const platform::FolderDescriptor& folder,
                      const std::string& name, bool modeAndTimes, const std::atomic<bool>* cancel);

// Copies the open source into the begun output and commits it; with `modeAndTimes` the output
// takes the source's mode and times.
bool CopyFileContents(FILE* in, const char* source, const char* destination,
                      platform::AtomicFile& out, bool modeAndTimes,
                      const std::atomic<bool>* cancel) {
  if (modeAndTimes) {
    // Read from the open file rather than by path, so mode and times belong to the very file whose
    // contents are copied.
    struct stat from {};
    if (fstat(fileno(in), &from) != 0) {
      VLog::Printf("Error reading source file for copying: %s", source);
      return false;
    }
    out.SetModeAndTimes(from.st_mode, from.st_atim, from.st_mtim);
  }
  std::vector<char> block(VFileManager::kCopyBlockBytes);
  for (;;) {
    // Looked at before each block, so a cancel takes effect after at most one more block, and even
    // before an empty file is committed.
    if (cancel != nullptr && cancel->load()) {
      VLog::Printf("Copy cancelled: %s", destination);
      return false;  // the temporary is removed, the destination stays as it was
    }
    // A short block is still written. Only a read of nothing ends the loop, and ferror then tells
    // a read error from the end of the file.
    const size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n == 0) {
      if (std::ferror(in)) {
        VLog::Printf("Error reading source file for copying: %s", source);
        return false;  // the temporary is removed, the destination stays as it was
      }
      break;
    }
    if (!WriteAll(out.Descriptor(), block.data(), n)) {
      VLog::Printf("Error during copy writing to output file: %s", destination);
      return false;
    }
  }
  // Until this succeeds the destination has its old contents; a failure here counts as a failed
  // copy, although all the bytes were written.
  if (!out.Commit()) {
    VLog::Printf("Error during copy writing to output file: %s", destination);
    return false;
  }
  return true;
}

// Opens the output by path and keeps neither the source's mode nor its times. CopyItemAtPath uses
// this form, the folder-based copies the other.
bool CopyFileContents(FILE* in, const char* source, const char* destination,
                      const std::atomic<bool>* cancel) {
  platform::AtomicFile out;
  if (!out.Begin(destination)) {
    VLog::Printf("Error opening destination file for copying: %s", destination);
    return false;
  }
  return CopyFileContents(in, source, destination, out, false, cancel);
}

bool CopyOpenFileInto(FILE* in, const char* source, const platform::FolderDescriptor& folder,
                      const std::string& name, bool modeAndTimes, const std::atomic<bool>* cancel) {
  // This text serves the messages and the space check; the output itself is opened through the
  // folder and name. The root is special so that "/" and "a" give "/a", not "//a".
  const std::string destination = (folder.Path() == "/" ? "" : folder.Path()) + "/" + name;
  struct stat from {};
  struct stat to {};
  if (fstat(fileno(in), &from) != 0 || !S_ISREG(from.st_mode)) {
    VLog::Printf("Error copying: %s is not a regular file", source);
  } else if (folder.Stat(name, &to) && platform::SameFile(from, to)) {
    VLog::Printf("Error copying file onto itself: %s", destination.c_str());
  } else if (VFileManager::HasRoomFor(destination.c_str(), static_cast<int64_t>(from.st_size))) {
    platform::AtomicFile out;
    if (!out.BeginIn(folder, name)) {
      VLog::Printf("Error opening destination file for copying: %s (%s)", destination.c_str(),
                   out.Error().c_str());
    } else {
      return CopyFileContents(in, source, destination.c_str(), out, modeAndTimes, cancel);
    }
  }
  return false;
}

// Changes the mode of the entries of the open folder, and with `recursive` of its subfolders'
// entries, each opened from the folder before it without following a link: a folder swapped
// for a link while the walk goes on is left as it is, never followed.
bool ChangeEntriesMode(int folderFd, mode_t mode, bool recursive) {
  // The names are collected before anything is changed. The first failure ends the walk with
  // false, and entries already changed keep their new mode.
  std::vector<std::string> names;
  if (!platform::ListEntries(folderFd, &names)) return false;
  bool ok = true;
  for (auto name = names.begin(); ok && name != names.end(); ++name) {
    // Passes over names that begin with "._": "._x" keeps its mode, ".x" does not.
    if (name->compare(0, 2, "._") == 0) continue;
    struct stat st {};
    if (fstatat(folderFd, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A link is left alone and does not count as a failure.
    if (S_ISLNK(st.st_mode)) continue;
    ok = platform::ChangeModeAt(folderFd, *name, mode);
    if (ok && S_ISDIR(st.st_mode) && recursive) {
      // Never through a link swapped in since.
      const int below =
          openat(folderFd, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = below >= 0 && ChangeEntriesMode(below, mode, true);
      if (below >= 0) close(below);
    }
  }
  return ok;
}

}  // namespace

// An empty hook removes the present one, and writes are no longer asked about.
void VFileManager::SetCopyWriteHook(WriteHook hook) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  g_writeHook = std::move(hook);
}

// While set, the hook's answer replaces the system's figure for any folder; an empty one brings
// the system's figure back.
void VFileManager::SetFreeSpaceHook(FreeSpaceHook hook) {
  std::lock_guard<std::mutex> hold(g_hookLock);
  g_freeSpaceHook = std::move(hook);
}

// Groups the targets by folder so that each folder is opened and listed once, however many targets
// it holds. A folder that cannot be opened adds nothing.
std::vector<std::string> VFileManager::LeftoverTemporaries(
    const std::vector<std::string>& targets) {
  std::map<std::string, std::set<std::string>> names;  // folder -> target names
  for (const std::string& target : targets) {
    const size_t slash = target.find_last_of('/');
    // A target without a folder part or without a name after the last slash is passed over.
    if (slash == std::string::npos || slash + 1 == target.size()) continue;
    // "/a/b.txt" is filed as "b.txt" under "/a". For "/b.txt" the slash is at 0, and the minimum
    // of 1 keeps "/" as the folder instead of an empty text.
    names[target.substr(0, std::max<size_t>(slash, 1))].insert(target.substr(slash + 1));
  }
  std::vector<std::string> found;
  for (const auto& [folder, targetNames] : names) {
    platform::FolderDescriptor open;
    if (!open.Open(folder)) continue;
    for (const std::string& name : LeftoverTemporaries(open, targetNames)) {
      found.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
  }
  return found;
}

std::vector<std::string> VFileManager::LeftoverTemporaries(
    const platform::FolderDescriptor& folder, const std::set<std::string>& targetNames) {
  // Few targets are left unfinished: each of the folder's names is compared with each target.
  std::vector<std::string> entries;
  std::vector<std::string> found;
  if (!folder.List(&entries)) return found;
  for (const std::string& name : entries) {
    // A cheap first test: only names with a leading dot and something after it go on to the
    // comparison with the targets.
    if (name.size() < 2 || name[0] != '.') continue;
    bool matches = false;
    for (auto target = targetNames.begin(); !matches && target != targetNames.end(); ++target) {
      matches = platform::IsTemporaryNameFor(name, *target);
    }
    struct stat st {};
    // The type is looked up only for a matching name, and a folder or link that happens to bear
    // one is not reported.
    if (matches && folder.Stat(name, &st) && S_ISREG(st.st_mode)) found.push_back(name);
  }
  return found;
}

// Answers -1 when the figure is unknown, which HasRoomFor treats differently from 0.
int64_t VFileManager::FreeBytesAtPath(const char* folder) {
  if (folder == nullptr) return -1;
  {
    std::lock_guard<std::mutex> hold(g_hookLock);
    if (g_freeSpaceHook) return g_freeSpaceHook(folder);
  }
  struct statvfs volume {};
  if (statvfs(folder, &volume) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize);
}

bool VFileManager::HasRoomFor(const char* destination, int64_t bytes) {
  if (destination == nullptr) return false;
  std::string folder(destination);
  const size_t slash = folder.find_last_of('/');
  // The folder is asked about because the file may not exist yet: "a.txt" gives ".", "/a.txt"
  // gives "/", "/x/a.txt" gives "/x".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int64_t free = FreeBytesAtPath(folder.c_str());
  // An unknown figure counts as room, so the copy is tried and any real shortage shows up in the
  // write. An exact fit is enough. The size of a file being replaced is not credited, since it
  // stays until the copy is committed.
  if (free < 0 || free >= bytes) return true;
  VLog::Printf("Not enough free space for %s: %lld bytes needed, %lld free", destination,
               static_cast<long long>(bytes), static_cast<long long>(free));
  return false;
}

// Removes a link itself, not what it points to. A path that is missing from the start gives false
// without a message.
bool VFileManager::RemoveFileAtPath(const char* path) {
  struct stat st {};
  if (path == nullptr || lstat(path, &st) != 0) return false;
  // A folder never reaches unlink; it is given the error code that leads to the message below.
  const int error = S_ISDIR(st.st_mode) ? EISDIR : (unlink(path) == 0 ? 0 : errno);
  if (error == 0) return true;
  if (error == ENOENT || error == EISDIR) {
    VLog::Printf("%s - ERR: %s is a directory or doesn't exist\n", "VFileManager::RemoveFileAtPath",
                 path);
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    VLog::Printf("%s - ERR: %s is read only\n", "VFileManager::RemoveFileAtPath", path);
  }
  return false;
}

// Removes only an empty folder, as rmdir refuses others. A link to a folder is refused too,
// because lstat looks at the link.
bool VFileManager::RemoveDirectoryAtPath(const char* path) {
  struct stat st {};
  if (path == nullptr || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return rmdir(path) == 0;
}

// Copies a file, or a whole folder by way of CopyDirectoryAtPath, which calls back here for its
// files. The text comparison catches only the same spelling; other ways to name the same file are
// caught further down.
bool VFileManager::CopyItemAtPath(const char* source, const char* destination,
                                  const std::atomic<bool>* cancel) {
  if (source == nullptr || destination == nullptr || std::strcmp(source, destination) == 0) {
    return false;
  }
  if (IsDirectoryAtPath(source)) return CopyDirectoryAtPath(source, destination, true, cancel);
  // Only a regular file has an end: opening a pipe waits for a writer, a device may never
  // run dry.
  struct stat kind {};
  // stat follows a link, so a link given here is copied as the file it leads to, whereas links met
  // inside a folder are copied as links.
  if (stat(source, &kind) != 0) {
    VLog::Printf("Error opening source file for copying: %s", source);
    return false;
  }
  if (!S_ISREG(kind.st_mode)) {
    VLog::Printf("Error copying: %s is not a regular file", source);
    return false;
  }
  if (!HasRoomFor(destination, static_cast<int64_t>(kind.st_size))) return false;
  // Checks the type once more on the opened file, as the path may have changed since the look
  // above.
  FILE* in = OpenRegularFile(source);
  if (in == nullptr) {
    VLog::Printf("Error opening source file for copying: %s", source);
    return false;
  }
  bool copied = false;
  try {
    struct stat from {};
    struct stat to {};
    const bool destinationExists = stat(destination, &to) == 0;
    if (destinationExists && fstat(fileno(in), &from) == 0 && platform::SameFile(from, to)) {
      VLog::Printf("Error copying file onto itself: %s", destination);
    } else if (destinationExists && S_ISDIR(to.st_mode)) {
      VLog::Printf("Error opening destination file for copying: %s", destination);
    } else {
      copied = CopyFileContents(in, source, destination, cancel);
    }
  } catch (...) {
    // The stream has no owner that would close it, so it is closed before the exception leaves.
    // Callers see a VException, whatever was thrown.
    std::fclose(in);
    VLog::Printf("Exception copying file: %s", source);
    throw VFoundation::VException(4);
  }
  std::fclose(in);
  return copied;
}

bool VFileManager::CopyDirectoryAtPath(const char* source, const char* destination, bool recursive,
                                       const std::atomic<bool>* cancel) {
  if (source == nullptr || destination == nullptr || std::strcmp(source, destination) == 0 ||
      !IsDirectoryAtPath(source)) {
    return false;
  }
  // Copying "/a" into "/a/b" would meet its own output among the entries and go ever deeper.
  if (IsInsideTree(source, destination)) {
    VLog::Printf("Error copying folder into itself: %s", destination);
    return false;
  }
  CreateDirectoryAtPath(destination, 0700);
  VFoundation::VOwned<VFoundation::VFileInfoArray> entries(
      DirectoryContentsAtPath(source, nullptr, true, false));
  if (!entries) return false;
  // The first entry that fails ends the copy with false; what was copied before it stays.
  for (int32_t i = 0; i < entries->Count(); ++i) {
    const VFoundation::VFileInfo* entry = entries->At(i);
    const std::string from = Join(source, entry->GetPath());
    const std::string to = Join(destination, entry->GetPath());
    struct stat st {};
    // lstat keeps a link visible as a link, so it is copied as one and a link back to a parent
    // folder cannot cause an endless walk.
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      if (!CopyLink(from, to)) return false;
    } else if (S_ISDIR(st.st_mode)) {
      // Made in either case: without the recursive flag, a subfolder arrives empty.
      CreateDirectoryAtPath(to.c_str(), 0700);
      if (recursive && !CopyDirectoryAtPath(from.c_str(), to.c_str(), true, cancel)) return false;
    } else if (!CopyItemAtPath(from.c_str(), to.c_str(), cancel)) {
      return false;
    }
  }
  return true;
}

bool VFileManager::ChangePermissionsAtPath(const char* path, uint16_t mode, bool recursive) {
  if (path == nullptr || path[0] == '\0') return false;
  // The path's folder is opened, and the entry changed through it without following a link.
  const std::string text(path);
  // "/a/b" becomes folder "/a" and entry "b", "/b" becomes "/" and "b", and a bare "b" is looked
  // up in the working folder.
  const size_t slash = text.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : text.substr(0, slash);
  platform::FolderDescriptor folder;
  return folder.Open(folderPath) &&
         ChangePermissionsIn(folder, slash == std::string::npos ? text : text.substr(slash + 1),
                             mode, recursive);
}

// The process's umask is taken off the requested mode: 0777 under a umask of 022 becomes 0755.
// Files and folders below get the same masked mode.
bool VFileManager::ChangePermissionsIn(const platform::FolderDescriptor& folder,
                                       const std::string& name, uint16_t mode, bool recursive) {
  const mode_t masked = static_cast<mode_t>(mode) & 07777 & ~ProcessUmask();
  struct stat st {};
  if (!folder.Stat(name, &st)) return false;
  // A link counts as done and stays as it is.
  if (S_ISLNK(st.st_mode)) return true;
  if (!folder.ChangeMode(name, masked)) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  const int below = folder.OpenEntry(name, O_RDONLY | O_DIRECTORY);
  // A folder's direct entries are changed even without the recursive flag; the flag decides only
  // whether the walk goes deeper.
  const bool ok = below >= 0 && ChangeEntriesMode(below, masked, recursive);
  if (below >= 0) close(below);
  return ok;
}

// The source is opened by path, the output through the open folder. The stream belongs to this
// call and is closed whether or not the copy worked.
bool VFileManager::CopyFileInto(const char* source, const platform::FolderDescriptor& folder,
                                const std::string& name, bool modeAndTimes,
                                const std::atomic<bool>* cancel) {
  if (source == nullptr) return false;
  FILE* in = OpenRegularFile(source);
  if (in == nullptr) {
    VLog::Printf("Error opening source file for copying: %s", source);
    return false;
  }
  const bool copied = CopyOpenFileInto(in, source, folder, name, modeAndTimes, cancel);
  std::fclose(in);
  return copied;
}

// As CopyFileInto, but the source too is opened through its folder.
bool VFileManager::CopyEntryInto(const platform::FolderDescriptor& from,
                                 const std::string& fromName,
                                 const platform::FolderDescriptor& folder, const std::string& name,
                                 bool modeAndTimes) {
  const std::string source = (from.Path() == "/" ? "" : from.Path()) + "/" + fromName;
  // OpenEntry's failure needs no test of its own: AdoptRegularFile answers null for a negative
  // descriptor.
  FILE* in = AdoptRegularFile(from.OpenEntry(fromName, O_RDONLY | O_NONBLOCK));
  if (in == nullptr) {
    VLog::Printf("Error opening source file for copying: %s", source.c_str());
    return false;
  }
  const bool copied = CopyOpenFileInto(in, source.c_str(), folder, name, modeAndTimes, nullptr);
  std::fclose(in);
  return copied;
}

// Expects an absolute path and climbs until a folder exists or "/" is reached. Inserting at the
// front puts the outermost first, the order in which they can be created: with only "/a" present,
// "/a/b/c" gives "/a/b", then "/a/b/c".
std::vector<std::string> VFileManager::MissingFolders(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string folder = path; folder.size() > 1 && !FileExistsAtPath(folder.c_str());
       folder = folder.substr(0, std::max<size_t>(folder.find_last_of('/'), 1))) {
    missing.insert(missing.begin(), folder);
  }
  return missing;
}

bool VFileManager::IsVolumeRootPath(const char* path) {
  VFoundation::VString text(path);
  VFoundation::VOwned<VFoundation::VObjectArray> components(PathComponents(text));
  // Tested before any element is read, since there may be none.
  if (components->Count() < 2) return true;
  // A relative path of one component: an empty first element and one name.
  const auto* first = static_cast<VFoundation::VString*>(components->ObjectAtIndex(0));
  return components->Count() == 2 && first->IsEmpty();
}

// Creates each missing folder along the path, outermost first. On failure, those already made
// stay.
bool VFileManager::CreateDirectoryAtPath(const char* path, uint32_t mode) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string built = path[0] == '/' ? "/" : "";
  const std::string text(path);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    // Empty parts are skipped, so "/a//b/" makes "/a" and then "/a/b".
    if (end > start) {
      if (!built.empty() && built.back() != '/') built += '/';
      built.append(text, start, end - start);
      // A folder that is already there is accepted and keeps its mode; a file in its place ends
      // the call with false.
      if (mkdir(built.c_str(), static_cast<mode_t>(mode)) != 0 &&
          !(errno == EEXIST && IsDirectoryAtPath(built.c_str()))) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

}  // namespace VInstall
