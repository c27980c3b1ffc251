// Disk information for any path: the file system that holds it (or would hold it, for a
// path that does not exist yet).
#pragma once

#include "foundation/io/file_manager.h"

namespace VInstall {

class VDiskInfo : public VFoundation::VDiskInfo {
 public:
  // A new record (the caller owns its reference) for the file system of the nearest
  // existing folder of an absolute path: root and volume name are its mount point, the type
  // fixed, the serial number 0, the free bytes those available to the caller. Null for a
  // null or relative path or when the file system cannot be read.
  static VFoundation::VDiskInfo* DiskInfoForPath(const char* path);
  // Releases the shared list of disks.
  static void FreeDriveList();
};

}  // namespace VInstall
