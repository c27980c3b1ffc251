// What an uninstall, or a run's end, may act on, and how it reaches it: absolute, normal paths
// below the folders an install wrote into, inside the confining folder when one is given, reached
// through no symbolic link; a protected folder only as an empty folder to remove. The acts reach
// a path's last name through the descriptor of the path's folder, opened inside the root (the
// confining folder, else the sandbox folder) when there is one.
#pragma once

#include <string>
#include <vector>

#include "installer/ledger/shared_path.h"
#include "platform/folder_descriptor.h"

bool IsInsideOrAt(const std::string& path, const std::string& folder);
// True for an absolute path without ".", ".." or empty components and without a trailing
// separator. A recorded path is taken as written: a '\\' is part of a name here.
bool IsNormalAbsolute(const std::string& path);

struct CPathScope {
  std::vector<std::string> roots;
  std::string confine;
  // The folders the record says the install made that hold the record: removed once empty,
  // after the record (a protected one among them, made for the log, too).
  std::vector<std::string> recordFolders;

  bool Accepts(const std::string& path, bool folder) const;
  // The folder paths resolve inside: the confining folder, else the sandbox folder; empty for
  // none.
  std::string Root() const;
  // Opens the folder by its descriptor for acts on its entries. Without a root, each name below
  // the folder it was installed into is opened from the one above it without following a link
  // (with `userLinks` the user's own links are followed, as for the registry store's folder).
  // With one, the folder is looked at, checked as Accepts checks a path (no link below the
  // folder it was installed into), then opened inside the root and found to be the folder
  // looked at. A folder swapped for a link at any moment of this is refused (errno ESTALE or
  // EXDEV), and one swapped after it is no longer the folder acted in. False with errno set
  // (ENOENT: it is not there).
  bool OpenFolder(const std::string& path, platform::FolderDescriptor* folder,
                  bool userLinks = false) const;
  bool OpenFolderOf(const std::string& path, platform::FolderDescriptor* folder,
                    bool userLinks = false) const;
  // Makes the folder and its missing parents (mode 0777, masked by the umask), each made and
  // opened from the descriptor of the one above it, and opens it.
  bool MakeFolder(const std::string& path, platform::FolderDescriptor* folder,
                  bool userLinks = false) const;
  // Removes the file (or link) at the path through its folder's descriptor; a folder there is
  // not removed. kRemoved, kGone or kFailed.
  Outcome RemoveFile(const std::string& path, bool userLinks = false) const;
  // Removes the folder at the path when it is empty: kRemoved, kGone, kKept (something the
  // install did not make is inside) or kFailed.
  Outcome RemoveFolder(const std::string& path) const;
};
