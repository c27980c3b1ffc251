/*
 * Wraps POSIX calls to query, list, read, create and remove paths, and to describe mounted disks.
 * Directory listings consist of file records that are recycled: the release of a record's last
 * outside reference parks it in a shared pool, and the next request takes it out again, both under
 * one lock. The pool, the default manager and the drive list are process-wide and are freed by
 * their classes' shutdown functions. Listings and new records come with a reference that the
 * caller must release, while the default manager and the drive list are only lent.
 */
#include "foundation/io/file_manager.h"

#include <dirent.h>
#include <mntent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/critical_section.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/io/ai_file.h"
#include "platform/regular_file.h"

namespace VFoundation {

namespace {

// The pool of spare file records and its lock (made by VFileInfo's class initialise).
std::atomic<VFileInfoArray*> g_infoPool{nullptr};
std::atomic<VCriticalSection*> g_infoPoolLock{nullptr};

VFileManager* g_defaultManager = nullptr;
VObjectArray* g_driveList = nullptr;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

// Counts 100-nanosecond steps since 1601, and gives 0 for earlier times. One second and 500 ns
// after the start of 1970 gives 11644473601 * 10000000 + 5 = 116444736010000005.
uint64_t ToFileTime(const timespec& t) {
  if (t.tv_sec < -static_cast<int64_t>(kFileTimeEpochOffset)) return 0;
  return (static_cast<uint64_t>(t.tv_sec + static_cast<int64_t>(kFileTimeEpochOffset))) *
             10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100ull;
}

// The extension is passed without its dot and compared ignoring case. For "song.XML" and "xml", n
// is 8 and e is 3, so the dot is expected at index 4. The length check keeps that index from going
// below zero.
bool EndsWithExtension(const char* name, const char* extension) {
  const size_t n = std::strlen(name);
  const size_t e = std::strlen(extension);
  if (n < e + 1) return false;
  return name[n - e - 1] == '.' && strcasecmp(name + n - e, extension) == 0;
}

// Folders before files, then by path comparing bytes.
int CompareInfos(const void* a, const void* b) {
  const VFileInfo* x = *static_cast<VFileInfo* const*>(a);
  const VFileInfo* y = *static_cast<VFileInfo* const*>(b);
  // Null entries sort last, and two nulls compare equal.
  if (x == nullptr || y == nullptr) return (x == nullptr) - (y == nullptr);
  if (x->m_isDirectory != y->m_isDirectory) return x->m_isDirectory ? -1 : 1;
  return std::strcmp(x->GetPath(), y->GetPath());
}

}  // namespace

// ---- VFileInfo ----

VIMPLEMENT_CLASS_GETTER(VFileInfo, "VFileInfo", VObject, &VFileInfo::InitPool,
                        &VFileInfo::DestroyPool)
VObject* VFileInfo::Create() { return NewFileInfo(); }

VFileInfo::VFileInfo()
    : VObject(GetClass()),
      m_isDirectory(false),
      m_isWritable(false),
      m_exists(false),
      m_size(0),
      m_lastWritten(0),
      m_inPool(false) {
  std::memset(m_path, 0, sizeof m_path);
}

VFileInfo::~VFileInfo() = default;

// Existing objects are kept, so a repeated call changes nothing. The lock is stored first, so that
// it exists by the time a pool can be seen.
void VFileInfo::InitPool() {
  if (g_infoPoolLock.load() == nullptr) g_infoPoolLock.store(new VCriticalSection());
  if (g_infoPool.load() == nullptr) g_infoPool.store(new VFileInfoArray());
}

void VFileInfo::ReleaseSharedInfo() {
  VCriticalSection* lock = g_infoPoolLock.load();
  if (lock != nullptr) lock->Enter();
  // The pool is unpublished under the lock and emptied afterwards. From then on Release finds no
  // pool and destroys records instead of parking them.
  VFileInfoArray* pool = g_infoPool.exchange(nullptr);
  if (lock != nullptr) lock->Leave();
  if (pool != nullptr) {
    // Records leaving the pool are destroyed: the pool is gone, so Release does not take
    // them back.
    for (int32_t i = 0; i < pool->Count(); ++i) {
      if (VFileInfo* info = pool->At(i)) info->m_inPool = false;
    }
    pool->RemoveAllObjects();
    pool->Release();
  }
}

// The pool goes first, because emptying it still uses the lock.
void VFileInfo::DestroyPool() {
  ReleaseSharedInfo();
  if (VCriticalSection* lock = g_infoPoolLock.exchange(nullptr)) lock->Release();
}

int32_t VFileInfo::PoolCount() {
  VFileInfoArray* pool = g_infoPool.load();
  return pool != nullptr ? pool->Count() : 0;
}

// Returns a record with one reference for the caller. A recycled record keeps the field values of
// its previous use, so the caller must set every field it relies on or call Clear.
VFileInfo* VFileInfo::NewFileInfo() {
  GetClass();  // makes the pool on first use
  VCriticalSection* lock = g_infoPoolLock.load();
  VScopedLock hold(lock);
  VFileInfoArray* pool = g_infoPool.load();
  if (pool != nullptr && pool->Count() > 0) {
    // Taking the last entry avoids shifting the others.
    const int32_t last = pool->Count() - 1;
    VFileInfo* info = pool->At(last);
    // The caller's reference is added before the pool's is dropped. Without it the removal would
    // release the only reference of a record no longer marked as pooled, and Release would try to
    // park it again.
    info->Retain();
    info->m_inPool = false;
    pool->RemoveObjectAtIndex(last);
    return info;
  }
  return new VFileInfo();
}

// When the last outside reference goes, the pool adds its own before VObject::Release drops the
// caller's: the count goes 1, 2, 1 and the record survives. With no pool, the count reaches 0 as
// for an ordinary object.
int32_t VFileInfo::Release() {
  {
    VScopedLock hold(g_infoPoolLock.load());
    VFileInfoArray* pool = g_infoPool.load();
    // m_inPool stops a record that is already parked from being added a second time.
    if (pool != nullptr && (GetRetainCount() & kVRetainCountMask) == 1 && !m_inPool) {
      m_inPool = true;
      pool->Add(this);
    }
  }
  return VObject::Release();
}

// The copy may be a recycled record, so each of the six data fields is assigned.
VObject* VFileInfo::Copy() {
  VFileInfo* copy = NewFileInfo();
  copy->SetPath(m_path);
  copy->m_isDirectory = m_isDirectory;
  copy->m_isWritable = m_isWritable;
  copy->m_exists = m_exists;
  copy->m_size = m_size;
  copy->m_lastWritten = m_lastWritten;
  return copy;
}

// Only the path and the folder flag are stored. Reading leaves size, time and the other flags as
// they were, so start from a cleared record.
bool VFileInfo::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << static_cast<const char*>(m_path);
    *file << m_isDirectory;
    return true;
  }
  if (!file->IsReading()) return false;
  // The reader allocates the string and this method frees it. If nothing is allocated, the null
  // pointer gives an empty path.
  char* text = nullptr;
  *file >> text;
  SetPath(text);
  delete[] text;
  *file >> m_isDirectory;
  return true;
}

void VFileInfo::SetPath(const char* text) {
  // Longer paths are cut to kPathBytes - 1 bytes. strncpy writes no terminator when it fills the
  // buffer, hence the explicit one below.
  std::strncpy(m_path, text != nullptr ? text : "", kPathBytes);
  m_path[kPathBytes - 1] = '\0';
}

void VFileInfo::Clear() {
  std::memset(m_path, 0, sizeof m_path);
  m_isDirectory = m_isWritable = m_exists = false;
  m_size = m_lastWritten = 0;
}

// ---- VFileManager ----

VIMPLEMENT_CLASS_INIT(VFileManager, VObject, nullptr, &VFileManager::ReleaseDefaultManager)

VFileManager::VFileManager() : VObject(GetClass()) {}

// The manager is created on first use. The caller gets no reference of its own and must not
// release it.
VFileManager* VFileManager::DefaultManager() {
  if (g_defaultManager == nullptr) g_defaultManager = new VFileManager();
  return g_defaultManager;
}

void VFileManager::ReleaseDefaultManager() {
  VFileManager* manager = g_defaultManager;
  // The global is cleared before the release, so a later DefaultManager call creates a new manager
  // instead of returning a released one.
  g_defaultManager = nullptr;
  if (manager != nullptr) manager->Release();
}

// Follows symbolic links, so a link whose target is missing counts as absent. The folder flag is
// reset first and is therefore defined on failure too.
bool VFileManager::FileExistsAtPath(const char* path, bool* isDirectory) {
  if (isDirectory != nullptr) *isDirectory = false;
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool VFileManager::IsDirectoryAtPath(const char* path) {
  bool folder = false;
  return FileExistsAtPath(path, &folder) && folder;
}

void VFileManager::ConvertSlashesToBackslashes(char* path) {
  if (path == nullptr) return;
  // Each backslash becomes a forward slash in place, so the length stays the same.
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

// The result is null when the path is missing, is a folder or cannot be opened as a regular file.
// Once the file is open, a failure throws kFileNotRead instead. An empty file gives a data object
// of length 0.
VObjectRef<VData> VFileManager::ContentsAtPath(const char* path) {
  VObjectRef<VData> result;
  bool folder = false;
  if (!FileExistsAtPath(path, &folder) || folder) return result;
  // Only a regular file: a FIFO would wait for a writer, a device never end.
  FILE* f = platform::OpenRegularFileStream(path);
  if (f == nullptr) return result;
  try {
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The data length is an int32_t, so larger files are refused rather than truncated.
    if (length < 0 || length > INT32_MAX) throw VException(VException::kFileNotRead);
    VData* data = new VData(0);
    result.Attach(data);
    if (length > 0) {
      if (!data->SetLength(static_cast<int32_t>(length), false))
        throw VException(VException::kFileNotRead);
      if (std::fread(data->GetPtr(), 1, static_cast<size_t>(length), f) !=
          static_cast<size_t>(length)) {
        throw VException(VException::kFileNotRead);
      }
    }
  } catch (...) {
    // The throws above also land here, so the stream is closed exactly once on each way out.
    std::fclose(f);
    throw VException(VException::kFileNotRead);
  }
  std::fclose(f);
  return result;
}

// Creates each missing parent in turn. "/a//b/" builds "/a" and then "/a/b", since empty parts are
// skipped. Folders made before a failure are left in place.
bool VFileManager::CreateDirectoryAtPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // A leading '/' is kept: the path stays absolute.
  std::string built = (path[0] == '/') ? "/" : "";
  const char* p = path;
  while (*p != '\0') {
    const char* end = std::strchr(p, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0) {
      if (!built.empty() && built.back() != '/') built += '/';
      built.append(p, n);
      if (!IsDirectoryAtPath(built.c_str())) {
        // Another thread or process may create the folder between the check and mkdir. That counts
        // as success provided a folder is there.
        if (mkdir(built.c_str(), 0777) != 0 &&
            !(errno == EEXIST && IsDirectoryAtPath(built.c_str())))
          return false;
      }
    }
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

// Returns null only when the folder does not exist or is not a folder. If it exists but cannot be
// opened, the list is empty. Subfolders are listed but not entered.
VFileInfoArray* VFileManager::DirectoryContentsAtPath(const char* folder, const char* extension,
                                                      bool sort, bool fullPaths) {
  if (folder == nullptr || !IsDirectoryAtPath(folder)) {
    VLog::Printf("VFileManager::DirectoryContentsAtPath: Directory does not exist:\n");
    VLog::Printf("  %s\n", folder != nullptr ? folder : "");
    return nullptr;
  }
  auto* list = new VFileInfoArray();
  // The folder as it is copied into the search pattern: at most 259 characters.
  std::string base(folder, strnlen(folder, VFileInfo::kPathBytes - 1));
  DIR* dir = opendir(base.c_str());
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (name[0] == '.' && name[1] == '_') continue;
      std::string full = base;
      if (!full.empty() && full.back() != '/') full += '/';
      full += name;
      struct stat st {};
      // lstat is the fallback for a link whose target is missing: the link itself is then listed.
      if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
      const bool isFolder = S_ISDIR(st.st_mode);
      // With an extension given, folders are left out even if their names end in it.
      if (extension != nullptr && (isFolder || !EndsWithExtension(name, extension))) continue;
      VFileInfo* info = VFileInfo::NewFileInfo();
      info->SetPath(fullPaths ? full.c_str() : name);
      info->m_size = static_cast<uint64_t>(st.st_size);
      info->m_lastWritten = ToFileTime(st.st_mtim);
      info->m_exists = true;
      // Read-only: no write permission bits at all, or none that this user may use.
      info->m_isWritable =
          (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(full.c_str(), W_OK) == 0;
      info->m_isDirectory = isFolder;
      list->Add(info);
      // The list holds its own reference, so the one from NewFileInfo is given up here.
      info->Release();
    }
    closedir(dir);
  }
  if (sort) list->SortUsingFunction(&CompareInfos);
  return list;
}

bool VFileManager::RemoveItemAtPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // An item that is already gone counts as removed. std::remove deletes files and empty folders,
  // so a folder with contents gives false.
  return std::remove(path) == 0 || !FileExistsAtPath(path);
}

// ---- VDiskInfo ----

VIMPLEMENT_CLASS_INIT(VDiskInfo, VObject, nullptr, &VDiskInfo::ReleaseDriveList)

VDiskInfo::VDiskInfo()
    : VObject(GetClass()),
      m_freeBytesAvailable(0),
      m_usedBytes(0),
      m_totalBytes(0),
      m_sectorsPerCluster(0),
      m_bytesPerSector(0),
      m_freeClusters(0),
      m_totalClusters(0),
      m_root("Unknown"),
      m_volumeName("Unknown"),
      m_driveType(kUnknown),
      m_serialNumber(0) {}

VDiskInfo::~VDiskInfo() = default;

VString VDiskInfo::Description() {
  VString text;
  text.Format("VolumeName [%s], Size [%" PRIu64 "], Free [%" PRIu64 "]", m_root.CString(),
              m_totalBytes, m_freeBytesAvailable);
  return text;
}

// The fields stay untouched when root is null or statvfs fails.
bool VDiskInfo::ReadFromSystem(const char* root) {
  if (root == nullptr) return false;
  struct statvfs vfs {};
  if (statvfs(root, &vfs) != 0) return false;
  // Block counts are in units of f_frsize, with f_bsize used when that is zero.
  const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  m_totalBytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
  m_freeBytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * unit;
  // Used space is derived from f_bfree, which includes blocks reserved for privileged users, while
  // the available figure uses f_bavail. With 1000 blocks of 4096 bytes, 100 free and 50 available,
  // used is 3686400 and available is 204800, so the two need not add up to the total.
  m_usedBytes = m_totalBytes - static_cast<uint64_t>(vfs.f_bfree) * unit;
  m_bytesPerSector = static_cast<uint32_t>(unit);
  m_sectorsPerCluster = 1;
  // The 32-bit cluster counts stop at UINT32_MAX instead of wrapping. The byte totals above are
  // not limited this way.
  m_freeClusters = static_cast<uint32_t>(std::min<uint64_t>(vfs.f_bavail, UINT32_MAX));
  m_totalClusters = static_cast<uint32_t>(std::min<uint64_t>(vfs.f_blocks, UINT32_MAX));
  m_serialNumber = static_cast<uint32_t>(vfs.f_fsid);
  m_root = root;
  m_volumeName = root;
  m_driveType = kFixed;
  // The mount table names the file system: network and removable ones get their type.
  if (FILE* mounts = setmntent("/proc/self/mounts", "r")) {
    while (mntent* m = getmntent(mounts)) {
      // The root must be spelled as in the mount table: "/mnt/" does not match "/mnt" and keeps
      // the defaults set above.
      if (std::strcmp(m->mnt_dir, root) != 0) continue;
      m_volumeName = m->mnt_fsname;
      const char* type = m->mnt_type;
      if (std::strcmp(type, "nfs") == 0 || std::strcmp(type, "nfs4") == 0 ||
          std::strcmp(type, "cifs") == 0 || std::strcmp(type, "smb3") == 0 ||
          std::strcmp(type, "sshfs") == 0) {
        m_driveType = kRemote;
      } else if (std::strcmp(type, "iso9660") == 0 || std::strcmp(type, "udf") == 0) {
        m_driveType = kCDROM;
      }
    }
    endmntent(mounts);
  }
  return true;
}

// An existing list is kept, so later mounts show up only after ReleaseDriveList and another build.
void VDiskInfo::BuildDriveList() {
  if (g_driveList != nullptr) return;
  g_driveList = new VObjectArray();
  std::vector<std::string> roots;
  if (FILE* mounts = setmntent("/proc/self/mounts", "r")) {
    while (mntent* m = getmntent(mounts)) {
      // Disks: file systems mounted from a device, and the root whatever backs it.
      const bool root = std::strcmp(m->mnt_dir, "/") == 0;
      // A source such as "/dev/sda1" is kept, while "tmpfs" or "proc" is skipped.
      if (!root && m->mnt_fsname[0] != '/') continue;
      bool seen = false;
      // Several file systems can be mounted on one folder, which is listed once.
      for (const std::string& r : roots) seen = seen || r == m->mnt_dir;
      if (!seen) roots.emplace_back(m->mnt_dir);
    }
    endmntent(mounts);
  }
  bool hasRoot = false;
  for (const std::string& r : roots) hasRoot = hasRoot || r == "/";
  // The root is present even when the mount table cannot be read.
  if (!hasRoot) roots.insert(roots.begin(), "/");
  for (const std::string& r : roots) {
    VString* text = VString::StringWithCString(r.c_str());
    g_driveList->AddObject(text);
    text->Release();
  }
}

void VDiskInfo::ReleaseDriveList() {
  VObjectArray* list = g_driveList;
  g_driveList = nullptr;
  if (list != nullptr) list->Release();
}

// Null until BuildDriveList has run, and again after ReleaseDriveList.
VObjectArray* VDiskInfo::DriveList() { return g_driveList; }

}  // namespace VFoundation
