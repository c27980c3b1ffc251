/*
 * Describes the disk behind a path, which need not exist. It climbs to the nearest existing
 * folder, resolves links, reads the file system there, and takes root and volume name from the
 * longest matching mount point.
 */
#include "installer/framework/disk_info.h"

#include <mntent.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace VInstall {

namespace {

// The mount point whose folder holds the path: the longest mounted folder it lies in.
std::string MountPointOf(const std::filesystem::path& path) {
  // Also the answer when the mount table cannot be opened.
  std::string best = "/";
  FILE* mounts = setmntent("/proc/self/mounts", "r");
  if (mounts == nullptr) return best;
  const std::string text = path.string();
  while (const mntent* entry = getmntent(mounts)) {
    const std::string folder = entry->mnt_dir;
    // The slash test keeps "/mnt/data" from claiming "/mnt/database".
    const bool holds = text == folder || (text.size() > folder.size() &&
                                          text.compare(0, folder.size(), folder) == 0 &&
                                          (folder == "/" || text[folder.size()] == '/'));
    if (holds && folder.size() > best.size()) best = folder;
  }
  endmntent(mounts);
  return best;
}

}  // namespace

VFoundation::VDiskInfo* VDiskInfo::DiskInfoForPath(const char* path) {
  if (path == nullptr || path[0] != '/') return nullptr;
  std::filesystem::path existing = std::filesystem::path(path).lexically_normal();
  struct stat st {};
  // Ends at "/" at the latest, which has no relative part.
  while (stat(existing.c_str(), &st) != 0 && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(existing, error);
  // The mount table names real folders, so a path through a link could match the wrong mount.
  if (!error) existing = resolved;
  auto* info = new VFoundation::VDiskInfo();
  if (!info->ReadFromSystem(existing.c_str())) {
    info->Release();
    return nullptr;
  }
  const std::string mountPoint = MountPointOf(existing);
  info->m_root = mountPoint.c_str();
  info->m_volumeName = mountPoint.c_str();
  info->m_driveType = kFixed;
  info->m_serialNumber = 0;
  return info;
}

void VDiskInfo::FreeDriveList() { ReleaseDriveList(); }

}  // namespace VInstall
