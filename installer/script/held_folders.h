// The folders an install acts in, held open by their descriptors for the whole run, so that
// every act on a path (the check that it leads through no symbolic link, the copy kept of what
// is there, the move aside, the write, the link kept and the mode set) happens in the one
// folder the run opened, whatever is renamed or swapped for a link around it afterwards.
//
// A folder is reached from the folder the install writes into (InstallBaseFolder: the sandbox
// folder when one is set, else the special folder the path lies in, else its top folder): the
// base and the folders above it are opened as the system resolves them (links the user made
// there are followed, as the path check accepts them), each name below the base from the
// descriptor of the one above it, never through a link. A folder once opened is used through
// its descriptor until the run ends; one that had to be closed for room (a run over many
// folders) must be the same folder when it is opened again.
//
//   CHeldFolders folders;
//   std::string problem;
//   const auto folder = folders.Open("/opt/Product/Presets", &problem);
//   if (folder == nullptr) ... problem ...
//   VInstall::VFileManager::CopyFileInto(source, *folder, "Init.preset", false);
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folder_descriptor.h"

class CHeldFolders {
 public:
  // Descriptors kept open at most; a folder used longest ago is closed first.
  static constexpr size_t kOpenAtMost = 64;

  CHeldFolders();
  CHeldFolders(const CHeldFolders&) = delete;
  CHeldFolders& operator=(const CHeldFolders&) = delete;

  // The open folder at the absolute, normal path, or null with `problem` (when given) saying
  // why the install may not act in it: it is not there (errno ENOENT), it lies outside the
  // root folder, it is reached through a symbolic link below the folder it is installed into,
  // a file stands in its way, or it was replaced since this run opened it. With `make`, the
  // missing folders are made (mode 0777, masked by the umask), each in the descriptor of the
  // one above it, and `made` receives them outermost first.
  std::shared_ptr<const platform::FolderDescriptor> Open(const std::string& path,
                                                         std::string* problem = nullptr,
                                                         bool make = false,
                                                         std::vector<std::string>* made = nullptr);
  // The open folder at the path as Open gives it, or, when it is missing, the deepest folder
  // above it that is there (above the root too, when the root itself is missing), with the
  // missing ones in `missing` (outermost first, spelled from the root); null with `problem` as
  // Open gives it.
  std::shared_ptr<const platform::FolderDescriptor> OpenNearest(const std::string& path,
                                                                std::vector<std::string>* missing,
                                                                std::string* problem = nullptr);
  // Holds the open folder as the folder at the absolute, normal path for the rest of the run: a
  // folder the run made and opened itself (under another name, then renamed into place).
  void Hold(const std::string& path, const std::shared_ptr<platform::FolderDescriptor>& folder);
  // Removes the folders of the list (outermost first) that are empty, deepest first, each in
  // the open folder above it, and forgets them.
  void RemoveEmpty(const std::vector<std::string>& outermostFirst);
  // Forgets the folder and every folder below it: the run removed it (a folder made there
  // again is another one).
  void Forget(const std::string& path);

 private:
  struct Held {
    std::shared_ptr<platform::FolderDescriptor> folder;
    uint64_t used = 0;
  };

  // Open's checks of the path (absolute, inside the root), then `open` with the path spelled
  // from the root and the base it lies in, under the lock.
  std::shared_ptr<const platform::FolderDescriptor> OpenChecked(
      const std::string& path, std::string* problem,
      const std::function<std::shared_ptr<platform::FolderDescriptor>(
          const std::string& spelled, const std::string& base)>& open);
  std::shared_ptr<platform::FolderDescriptor> OpenLocked(const std::string& path,
                                                         const std::string& base, bool make,
                                                         std::vector<std::string>* made);
  void Keep(const std::string& path, const std::shared_ptr<platform::FolderDescriptor>& folder);

  std::mutex m_lock;
  std::string m_root;
  std::map<std::string, Held> m_open;
  // The identity of every folder the run opened, closed since or not.
  std::map<std::string, struct stat> m_known;
  uint64_t m_clock = 0;
};

// Opens the folder at the absolute, normal path as CHeldFolders does, without keeping it:
// false with errno set (ELOOP for a symbolic link in the way, EXDEV outside the root).
bool OpenInstallFolder(const std::string& path, platform::FolderDescriptor* folder);

// The reason text for an errno of CHeldFolders::Open.
const char* HeldFolderProblem(int error);
