#include "foundation/io/file_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace VFoundation {

bool VFileSnapshot::Take(const char* path, VFileSnapshot* snapshot) {
  if (path == nullptr || snapshot == nullptr) return false;
  struct stat info {};
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_size < 0 || info.st_size > kMaxBytes) return false;
  snapshot->device = static_cast<uint64_t>(info.st_dev);
  snapshot->inode = static_cast<uint64_t>(info.st_ino);
  snapshot->size = static_cast<int64_t>(info.st_size);
  snapshot->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  snapshot->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  bool ok = true;
  try {
    snapshot->bytes.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // One byte more than expected shows a file that grew since its size was taken.
  char extra = 0;
  ok = ok &&
       std::fread(snapshot->bytes.data(), 1, snapshot->bytes.size(), stream) ==
           snapshot->bytes.size() &&
       std::fread(&extra, 1, 1, stream) == 0;
  std::fclose(stream);
  return ok;
}

}  // namespace VFoundation
