#include "foundation/io/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace VFoundation {

namespace {

// Reads up to `size` bytes; the count read, or -1 on an error.
ssize_t ReadFully(int descriptor, char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(descriptor, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool SameIdentity(const VFileSnapshot& snapshot, const struct stat& info) {
  return static_cast<uint64_t>(info.st_dev) == snapshot.device &&
         static_cast<uint64_t>(info.st_ino) == snapshot.inode &&
         static_cast<int64_t>(info.st_size) == snapshot.size &&
         static_cast<int64_t>(info.st_mtim.tv_sec) == snapshot.modifiedSeconds &&
         static_cast<int64_t>(info.st_mtim.tv_nsec) == snapshot.modifiedNanoseconds;
}

}  // namespace

bool VFileSnapshot::StillDescribes(const char* path) const {
  struct stat info {};
  return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
         SameIdentity(*this, info);
}

bool VFileSnapshot::Matches(const char* path) const {
  if (path == nullptr || static_cast<int64_t>(bytes.size()) != size) return false;
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat info {};
  bool same = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && SameIdentity(*this, info);
  constexpr size_t kPiece = 16384;
  char piece[kPiece];
  for (size_t done = 0; same && done < bytes.size();) {
    const size_t want = std::min(kPiece, bytes.size() - done);
    const ssize_t n = ReadFully(descriptor, piece, want);
    same = n == static_cast<ssize_t>(want) && std::memcmp(piece, bytes.data() + done, want) == 0;
    done += want;
  }
  // The file must end where the snapshot ends.
  char extra = 0;
  same = same && ReadFully(descriptor, &extra, 1) == 0;
  ::close(descriptor);
  return same;
}

bool VFileSnapshot::Take(const char* path, VFileSnapshot* snapshot) {
  if (path == nullptr || snapshot == nullptr) return false;
  // Not blocking: a FIFO at the path must not wait for a writer (it is refused below).
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat info {};
  bool ok = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            info.st_size <= kMaxBytes;
  if (ok) {
    snapshot->device = static_cast<uint64_t>(info.st_dev);
    snapshot->inode = static_cast<uint64_t>(info.st_ino);
    snapshot->size = static_cast<int64_t>(info.st_size);
    snapshot->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    snapshot->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    try {
      snapshot->bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // One byte more than expected shows a file that grew since its size was taken.
  char extra = 0;
  ok = ok &&
       ReadFully(descriptor, snapshot->bytes.data(), snapshot->bytes.size()) ==
           static_cast<ssize_t>(snapshot->bytes.size()) &&
       ReadFully(descriptor, &extra, 1) == 0;
  ::close(descriptor);
  return ok;
}

}  // namespace VFoundation
