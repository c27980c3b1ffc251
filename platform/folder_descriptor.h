// Acting on the entries of a folder through an open descriptor of it, so that a folder swapped
// for a symbolic link after it was opened (or after it was checked) leads nowhere else: every
// entry is reached with the *at calls from the descriptor, its last name never followed.
//
//   platform::FolderDescriptor folder;
//   if (!folder.Open("/opt/Product/Presets", root, &checked)) ... folder.Error() ...
//   folder.Remove("Init.preset");
//
// With a root, the folder is resolved inside it: ".." above the root and symbolic links that
// lead out of it are refused, links that stay inside it are followed (relative ones, and
// absolute ones that name a place inside the root). The kernel's openat2 does it where it can;
// a walk of the path one name at a time, each step from the descriptor of the step before, does
// it where the kernel lacks openat2 or refuses an absolute link that points inside the root.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Opens `relative` (a path below the root; "" or "." is the root) from `rootFd`, the open
// root folder whose absolute path is `rootPath`, without leaving the root. The last name is
// opened with `flags` and `mode` as openat takes them (O_NOFOLLOW among the flags refuses a
// link there with ELOOP; without it a link there is followed inside the root). Close-on-exec.
// -1 with errno set: EXDEV for a path or a link that leads out of the root, ELOOP after 40
// links, else what openat gives.
int OpenBeneath(int rootFd, const std::string& rootPath, const std::string& relative, int flags,
                mode_t mode = 0);

// Gives the entry `name` of the open folder `folderFd` the permission bits through a descriptor
// of the entry opened without following it: a symbolic link is left as it is and counts as
// done. False with errno set.
bool ChangeModeAt(int folderFd, const std::string& name, mode_t mode);

// The names of the entries of the open folder ("." and ".." left out), sorted; false with errno
// set when it cannot be read.
bool ListEntries(int folderFd, std::vector<std::string>* names);

// Test support: with false, OpenBeneath resolves every path by its own walk, as on a kernel
// without openat2; true (the default) lets the kernel resolve what it can.
void SetKernelResolution(bool on);

// True when the two describe the same file (device and inode).
bool SameFile(const struct stat& first, const struct stat& second);

class FolderDescriptor {
 public:
  FolderDescriptor() = default;
  ~FolderDescriptor();
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  FolderDescriptor(FolderDescriptor&& other) noexcept;
  FolderDescriptor& operator=(FolderDescriptor&& other) noexcept;

  // Opens the folder at the absolute path. Without a root its links are followed as the
  // system follows them (a folder the user linked to another disk); with one (an absolute,
  // normal path the folder's path begins with) the folder is resolved inside the root. With
  // `expected`, the folder must be the file it describes (the folder as it was when it was
  // checked): another one is refused with ESTALE. False with Error() set.
  bool Open(const std::string& path, const std::string& root = "",
            const struct stat* expected = nullptr);
  // Opens the folder at the path itself, never through a link in its place (a folder a program
  // keeps for its own use).
  bool OpenOwn(const std::string& path);
  // Opens the folder `name` of the open folder `parent`, never through a link in its place;
  // with `make`, made first (with `mode`, masked by the umask) when it is missing.
  bool OpenIn(const FolderDescriptor& parent, const std::string& name, bool make = false,
              mode_t mode = 0777);
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  // The folder was renamed (the descriptor still holds it): its path is now `path`, and the
  // folders opened in it after this are named below it.
  void Renamed(std::string path) { m_path = std::move(path); }
  // The folder's own device and inode, as it was opened.
  const struct stat& Identity() const { return m_identity; }
  // The errno of the last failure.
  int Error() const { return m_error; }

  // The entry itself (a link is not followed); false when there is none (errno set).
  bool Stat(const std::string& name, struct stat* st) const;
  // Opens the entry with `flags` and O_NOFOLLOW: a link in its place is never followed
  // (ELOOP). Regular files are opened without waiting for a pipe's other end when `flags` asks
  // for O_NONBLOCK. -1 with errno set.
  int OpenEntry(const std::string& name, int flags, mode_t mode = 0) const;
  // The names of its entries, sorted (ListEntries).
  bool List(std::vector<std::string>* names) const;
  // Removes the entry, a link as a link; a folder is refused (EISDIR).
  bool Remove(const std::string& name) const;
  // Removes the entry when it is an empty folder.
  bool RemoveFolder(const std::string& name) const;
  // Gives the entry the permission bits; a symbolic link is left as it is (and counts as
  // done), never followed.
  bool ChangeMode(const std::string& name, mode_t mode) const;

 private:
  // Takes the folder opened as fd (-1: the open failed, errno says why), checked against the
  // expected identity when one is given; false, with the error kept, when it cannot.
  bool Adopt(int fd, const struct stat* expected);

  int m_fd = -1;
  std::string m_path;
  struct stat m_identity {};
  mutable int m_error = 0;
};

// Renames `from` in the folder `fromFd` to `to` in `toFd` unless `to` is taken (EEXIST), in one
// step where the file system can (renameat2's RENAME_NOREPLACE); where it cannot, under a lock
// of the destination folder that every caller of this takes, so that of two writers only one
// gets the name. False with errno set.
bool RenameWithoutReplacing(int fromFd, const std::string& from, int toFd, const std::string& to);

}  // namespace platform
