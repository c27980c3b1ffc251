/*
 * Keeps snapshots and parsed XML documents of recently read files in two process-wide caches, so
 * repeated opens of an unchanged file skip the copying read and the parse. A lookup first asks the
 * stored snapshot whether the file still holds. On a miss the file is snapshotted, used and stored
 * again. A snapshot must be taken before the value is derived from it, because the cache later
 * judges the value by that snapshot.
 */
#include "foundation/io/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace VFoundation {

namespace {

// Reads up to `size` bytes; the count read, or -1 on an error.
ssize_t ReadFully(int descriptor, char* bytes, size_t size) {
  // A short count means the end of the file was reached. Partial reads are continued, and a read
  // interrupted by a signal is retried.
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

int64_t NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

}  // namespace

// Once settled, a snapshot costs one stat per check. For example, a file modified at second 100
// and read at 101 is not settled (1 < 3), so its bytes are compared. If that check starts at 104
// and matches, readSeconds becomes 104 and later checks skip the bytes.
bool VFileSnapshot::StillHolds(const char* path) {
  if (IsSettled()) return StillDescribes(path);
  // The time is taken before the bytes are compared: a write after it gets a later time.
  const int64_t now = NowSeconds();
  if (!Matches(path)) return false;
  readSeconds = now;
  return true;
}

bool VFileSnapshot::StillDescribes(const char* path) const {
  struct stat info {};
  return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
         SameIdentity(*this, info);
}

bool VFileSnapshot::Matches(const char* path) const {
  // A snapshot whose buffer does not fill its recorded size cannot match.
  if (path == nullptr || static_cast<int64_t>(bytes.size()) != size) return false;
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat info {};
  // Identity is checked on the open descriptor, so the bytes compared below belong to the same
  // file even if the path is replaced meanwhile.
  bool same = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && SameIdentity(*this, info);
  constexpr size_t kPiece = 16384;
  char piece[kPiece];
  for (size_t done = 0; same && done < bytes.size();) {
    // A 40000-byte snapshot is compared in pieces of 16384, 16384 and 7232 bytes. A short read
    // fails the comparison.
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

// The clock is read before the file is opened, so readSeconds is never later than the actual read
// and IsSettled errs towards comparing bytes. On failure the snapshot may already be partly
// overwritten, so use it only after true.
bool VFileSnapshot::Take(const char* path, VFileSnapshot* snapshot) {
  if (path == nullptr || snapshot == nullptr) return false;
  // Not blocking: a FIFO at the path must not wait for a writer (it is refused below).
  snapshot->readSeconds = NowSeconds();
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
    // The size limit still permits a large buffer, so running out of memory is reported as an
    // ordinary failure.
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

namespace {

constexpr size_t kKnownFiles = 16;

// Built on first use, which C++ makes thread-safe for a local static. Each of the two caches has
// its own lock.
VFileCache<VFileSnapshot>& KnownSnapshots() {
  static VFileCache<VFileSnapshot> snapshots(kKnownFiles);
  return snapshots;
}

VFileCache<IXMLSharedDocument>& KnownDocuments() {
  static VFileCache<IXMLSharedDocument> documents(kKnownFiles);
  return documents;
}

}  // namespace

bool TakeKnownSnapshot(const char* path, VFileSnapshot* snapshot) {
  if (path == nullptr || snapshot == nullptr) return false;
  if (const auto known = KnownSnapshots().FindUnchanged(path)) {
    *snapshot = *known;
    return true;
  }
  if (!VFileSnapshot::Take(path, snapshot)) return false;
  // The entry holds the bytes twice: one copy to check the file against, one to hand out.
  KnownSnapshots().Store(path, *snapshot, std::make_shared<const VFileSnapshot>(*snapshot));
  return true;
}

bool OpenKnownDocument(VXMLFile* file, const char* path, const char* rootName) {
  if (file == nullptr || path == nullptr) return false;
  if (const auto document = KnownDocuments().FindUnchanged(path)) {
    return file->OpenShared(document, rootName);
  }
  VFileSnapshot snapshot;
  // If no snapshot can be taken, the document is opened straight from its path and not remembered.
  // Otherwise it is parsed from the snapshot's own bytes, so the stored document and the bytes
  // that vouch for it cannot differ. kMaxBytes keeps the length within int32_t.
  const bool known = VFileSnapshot::Take(path, &snapshot);
  return OpenCachedDocument(
      KnownDocuments(), file, path, rootName, known ? &snapshot : nullptr, [&] {
        return known ? file->OpenForReadingFromMemory(path, snapshot.bytes.data(),
                                                      static_cast<int32_t>(snapshot.bytes.size()),
                                                      rootName)
                     : file->OpenForReading(path, rootName);
      });
}

}  // namespace VFoundation
