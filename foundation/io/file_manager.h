// Files, folders and disks: existence tests, whole-file reads, folder creation, folder
// listings into VFileInfo records (recycled through a pool), and the disk records.
// Paths use '/' as their separator.
#pragma once

#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"

namespace VFoundation {

class IAIFile;

// One entry of a folder listing.
class VFileInfo : public VObject {
  VDECLARE_CLASS(VFileInfo)

  static constexpr int32_t kPathBytes = 260;

  VFileInfo();
  ~VFileInfo() override;

  // A record from the pool (last in, first out; its old contents stay until overwritten), or
  // a new, zeroed one. The class's create function.
  static VFileInfo* NewFileInfo();
  // Empties and releases the pool; released records are then simply destroyed.
  static void ReleaseSharedInfo();
  // Records waiting in the pool (0 without a pool).
  static int32_t PoolCount();
  // The class's initialise and uninitialise functions: the pool and its lock.
  static void InitPool();
  static void DestroyPool();

  // The last reference of a record outside the pool puts it into the pool (when there is
  // one) instead of destroying it.
  int32_t Release() override;
  // A record with the same fields.
  VObject* Copy() override;
  // The path with the string writer and the folder flag with the bool writer (and back).
  bool SerializeBinary(IAIFile* file) override;

  // Copies at most 260 characters; the path always ends with a zero.
  void SetPath(const char* text);
  const char* GetPath() const { return m_path; }
  // Zeroes every field (the pool mark excepted).
  void Clear();

  bool m_isDirectory;
  bool m_isWritable;
  bool m_exists;
  uint64_t m_size;
  // The last write as a Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
  uint64_t m_lastWritten;

  bool IsInPool() const { return m_inPool; }

 private:
  char m_path[kPathBytes];
  bool m_inPool;
};

using VFileInfoArray = VObjectArrayTmpl<VFileInfo>;

class VFileManager : public VObject {
  VDECLARE_CLASS(VFileManager)

  VFileManager();

  // The shared instance, made on first use; ReleaseDefaultManager releases it.
  static VFileManager* DefaultManager();
  static void ReleaseDefaultManager();

  // Whether the path exists; when it does and isDirectory is given, whether it is a folder
  // (false otherwise).
  static bool FileExistsAtPath(const char* path, bool* isDirectory = nullptr);
  static bool IsDirectoryAtPath(const char* path);
  static char PathSeparator() { return '/'; }
  // Normalises the separators in place: every '\' becomes '/'. Null or empty: nothing.
  static void ConvertSlashesToBackslashes(char* path);
  // The file's bytes in a new data; an empty reference when the path does not exist, is a
  // folder or does not open. Throws VException(1) when the contents cannot reach memory.
  static VObjectRef<VData> ContentsAtPath(const char* path);
  // Creates every missing folder of the path; false at the first one that cannot be made
  // (those made so far stay).
  static bool CreateDirectoryAtPath(const char* path);
  // The entries of a folder (not "." and "..", nor names beginning with "._"); with an
  // extension, only files whose name ends with '.' and the extension (any letter case).
  // Sorted: folders first, then by path comparing bytes. Full paths: folder '/' name.
  // Null, with two log lines, when the folder does not exist. The caller owns the array.
  static VFileInfoArray* DirectoryContentsAtPath(const char* folder, const char* extension,
                                                 bool sort, bool fullPaths);
  // Removes a file or an empty folder; true when it is gone.
  static bool RemoveItemAtPath(const char* path);
};

// A disk volume. The list of disks is the mounted file systems (always including "/").
class VDiskInfo : public VObject {
  VDECLARE_CLASS(VDiskInfo)

  enum DriveType : int32_t {
    kUnknown = 0,
    kOther = 1,
    kFixed = 2,
    kRemovable = 3,
    kCDROM = 4,
    kRemote = 5
  };

  VDiskInfo();
  ~VDiskInfo() override;

  // "VolumeName [%s], Size [%li], Free [%li]" with the root, the total and the free bytes.
  VString Description() override;

  // Fills the record from the file system mounted at root (sizes, root, volume name, type).
  bool ReadFromSystem(const char* root);

  // Builds the process-wide list of mounted file systems once; later calls change nothing.
  static void BuildDriveList();
  // Releases the list and forgets it; nothing when there is none.
  static void ReleaseDriveList();
  // The list (VString roots, in the system's order), not retained; null until built.
  static VObjectArray* DriveList();

  uint64_t m_freeBytesAvailable;
  uint64_t m_usedBytes;
  uint64_t m_totalBytes;
  uint32_t m_sectorsPerCluster;
  uint32_t m_bytesPerSector;
  uint32_t m_freeClusters;
  uint32_t m_totalClusters;
  VString m_root;
  VString m_volumeName;
  int32_t m_driveType;
  uint32_t m_serialNumber;
};

}  // namespace VFoundation
