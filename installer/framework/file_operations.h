// The installer's file operations on top of the foundation's file manager: removing files and
// empty folders, copying files and folder trees, changing permissions, and telling a volume's
// root from other folders.
//
// Copies are safe against losing data: a destination that is the source itself (under
// another name or through a link) is refused, and each file is written to a temporary file
// beside its destination and renamed into place only when complete, so a failed copy leaves
// the old destination (or nothing). Walks over folder trees never follow symbolic links.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/io/file_manager.h"

namespace platform {
class FolderDescriptor;
}

namespace VInstall {

class VFileManager : public VFoundation::VFileManager {
 public:
  // Files are copied in blocks of this many bytes.
  static constexpr size_t kCopyBlockBytes = 65536;

  // Removes a file (never a folder). False for null or a missing path; otherwise false,
  // with a log line for a missing entry, a folder and a file that may not be removed.
  static bool RemoveFileAtPath(const char* path);
  // Removes an empty folder. False for null, for what is not a folder and for a folder that
  // still holds entries.
  static bool RemoveDirectoryAtPath(const char* path);
  // Copies a file (a folder: its whole tree). False for null paths, equal texts, a
  // destination that is the source file itself, a source that is neither a regular file nor
  // a folder (a pipe, a device or a socket would never end or never start), a destination
  // folder without the room for the file, a raised `cancel` flag (looked at between blocks),
  // or any failure of opening, reading or writing, each logged. A copy that does not finish
  // leaves the destination as it was and no temporary file.
  static bool CopyItemAtPath(const char* source, const char* destination,
                             const std::atomic<bool>* cancel = nullptr);
  // Copies the regular file at `source` (links followed, as CopyItemAtPath follows them) to the
  // entry `name` of the open folder, through the folder's descriptor: the entry is replaced,
  // never written through (a link in its place is replaced by the copy), and a folder swapped
  // for a link since it was opened leads nowhere else. With `modeAndTimes` the copy takes the
  // source's permission bits and access and modification times, on its descriptor before its
  // rename. False, logged, as CopyItemAtPath fails.
  static bool CopyFileInto(const char* source, const platform::FolderDescriptor& folder,
                           const std::string& name, bool modeAndTimes,
                           const std::atomic<bool>* cancel = nullptr);
  // Copies the regular file that is the entry `fromName` of the open folder `from` (never
  // through a link there) to the entry `name` of the open folder `folder`, as CopyFileInto
  // copies.
  static bool CopyEntryInto(const platform::FolderDescriptor& from, const std::string& fromName,
                            const platform::FolderDescriptor& folder, const std::string& name,
                            bool modeAndTimes);
  // Copies the entries of a folder into the destination (created with its missing parents,
  // mode 0700); with `recursive` the subfolders' contents too. Symbolic links are copied as
  // links. Refuses a destination inside the source. False at the first entry that fails.
  static bool CopyDirectoryAtPath(const char* source, const char* destination, bool recursive,
                                  const std::atomic<bool>* cancel = nullptr);
  // The hidden temporaries that copies to these destinations left beside them when they were
  // ended without a chance to clean up (kill -9, a power cut): regular files only, each
  // folder listed once. Nothing is removed.
  static std::vector<std::string> LeftoverTemporaries(const std::vector<std::string>& targets);
  // The names of those temporaries in the open folder, for the targets of these names in it.
  static std::vector<std::string> LeftoverTemporaries(const platform::FolderDescriptor& folder,
                                                      const std::set<std::string>& targetNames);
  // The bytes an unprivileged writer may still store in the folder's file system; -1 when
  // it cannot be read.
  static int64_t FreeBytesAtPath(const char* folder);
  // True when the folder's file system has room for that many bytes (or its room cannot be
  // read, which the write itself then finds out); logs the shortage.
  static bool HasRoomFor(const char* destination, int64_t bytes);
  // Sets the permission bits of a file, or of a folder and its entries (with `recursive`
  // also the entries of its subfolders). The mode is masked by the process's umask.
  // Symbolic links are left alone and count as done: each entry is changed through its
  // folder's descriptor without following a link, so a file or folder swapped for a link
  // while the change goes on is never followed. Stops changing at the first failure.
  static bool ChangePermissionsAtPath(const char* path, uint16_t mode, bool recursive);
  // The same for the entry `name` of the open folder, reached through its descriptor.
  static bool ChangePermissionsIn(const platform::FolderDescriptor& folder, const std::string& name,
                                  uint16_t mode, bool recursive);
  // True for "/", an empty path and a relative path of one component.
  static bool IsVolumeRootPath(const char* path);
  // Creates the folder and its missing parents with the given mode (masked by the umask);
  // existing folders are fine.
  static bool CreateDirectoryAtPath(const char* path, uint32_t mode);
  // The folders of the absolute path that are missing (the path itself among them), outermost
  // first: what CreateDirectoryAtPath would make for it.
  static std::vector<std::string> MissingFolders(const std::string& path);

  // Test support: called before each block is written with the block's size; answering
  // false makes the write fail as a full disk would. An empty function removes the hook.
  using WriteHook = std::function<bool(size_t bytes)>;
  static void SetCopyWriteHook(WriteHook hook);
  // Test support: answers the free bytes in place of the file system (an empty function
  // removes the hook).
  using FreeSpaceHook = std::function<int64_t(const char* folder)>;
  static void SetFreeSpaceHook(FreeSpaceHook hook);
};

}  // namespace VInstall
