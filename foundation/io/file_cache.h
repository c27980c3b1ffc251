// What a process derived from a file, kept for as long as the file stays as it was: every
// instance of the plug-in reads the same machine, presets and settings, and the first one's
// parsed form serves the later ones. An entry is keyed by the file's path and remembers the
// file's identity (device, inode, size and modification time) and its bytes: a file changed
// or replaced on disk is read anew. The bytes are compared as well because modification times
// are coarse on many file systems (a file rewritten in place twice within one clock tick
// keeps its identity), and reading a small file costs little next to parsing it.
//
// Thread-safe: instances may start on different threads. Never used on the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/xml_file.h"

namespace VFoundation {

// An allocator whose elements start uninitialised: a buffer that is read into at once is not
// cleared first.
template <class T>
struct VUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {  // NOLINT(readability-identifier-naming): the allocator interface's name
    using other = VUninitialisedAllocator<U>;  // NOLINT(readability-identifier-naming)
  };
  VUninitialisedAllocator() = default;
  template <class U>
  explicit VUninitialisedAllocator(const VUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {  // NOLINT(readability-identifier-naming)
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {  // NOLINT(readability-identifier-naming)
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A regular file's identity and whole content at one moment.
struct VFileSnapshot {
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;
  // A file last modified at least this long before its bytes were read keeps its bytes while
  // its identity stays: any later write gives it a later modification time, on file systems
  // that keep times in whole seconds or two-second steps too. A file modified more recently
  // may have been written again within the same clock tick, so only its bytes tell.
  static constexpr int64_t kSettledSeconds = 3;

  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  std::vector<char, VUninitialisedAllocator<char>> bytes;
  // When the bytes were last read or compared (real-time clock, seconds); not part of what
  // two snapshots compare.
  int64_t readSeconds = 0;

  // False when the path is not a regular file of at most kMaxBytes or cannot be read whole
  // (a file that grew or shrank while it was read included).
  static bool Take(const char* path, VFileSnapshot* snapshot);
  // True when the regular file at the path has this snapshot's identity (its bytes are not
  // read: a file rewritten within one clock tick to the same size is not told apart).
  bool StillDescribes(const char* path) const;
  // True when the regular file at the path has this snapshot's identity and its bytes: what
  // Take would answer equal to this snapshot, found by reading the file in small pieces
  // rather than into a copy of its own.
  bool Matches(const char* path) const;
  // Whether the bytes were read kSettledSeconds or more after the file's modification time.
  bool IsSettled() const { return readSeconds - modifiedSeconds >= kSettledSeconds; }
  // StillDescribes for a settled snapshot, else Matches (after which, when the file matched,
  // the snapshot counts as read now).
  bool StillHolds(const char* path);
  // Identity and bytes.
  bool operator==(const VFileSnapshot& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds && bytes == other.bytes;
  }
};

// Values of type T derived from files, at most `maxEntries` paths; the least recently used
// entry goes first. Values are shared and immutable.
template <class T>
class VFileCache {
 public:
  explicit VFileCache(size_t maxEntries) : m_maxEntries(maxEntries) {}

  // The value stored for the path while the file is as the snapshot shows; else null (and an
  // entry of the path for another state of the file is dropped).
  std::shared_ptr<const T> Find(const std::string& path, const VFileSnapshot& snapshot) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].path != path) continue;
      if (!(m_entries[i].snapshot == snapshot)) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        return nullptr;
      }
      Entry entry = std::move(m_entries[i]);
      m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
      m_entries.push_back(std::move(entry));
      return m_entries.back().value;
    }
    return nullptr;
  }

  // The value stored for the path while the file is still what its snapshot holds (identity,
  // and the bytes too unless the snapshot is settled, compared without a snapshot of its own:
  // VFileSnapshot::StillHolds); else null, and the entry stays.
  std::shared_ptr<const T> FindUnchanged(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].path != path) continue;
      if (!m_entries[i].snapshot.StillHolds(path.c_str())) return nullptr;
      Entry entry = std::move(m_entries[i]);
      m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
      m_entries.push_back(std::move(entry));
      return m_entries.back().value;
    }
    return nullptr;
  }

  // Remembers the value derived from the file as the snapshot (taken before it was read)
  // shows it, in place of any entry of the path.
  void Store(const std::string& path, VFileSnapshot snapshot, std::shared_ptr<const T> value) {
    if (!value || m_maxEntries == 0) return;
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].path == path) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (m_entries.size() >= m_maxEntries) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{path, std::move(snapshot), std::move(value)});
  }

  // The value for the file at the path: the stored one while the file is unchanged, else
  // parse(snapshot) stored with the snapshot it was made from. Null when the file cannot be
  // read or parse gives null (nothing is stored then).
  template <class Parse>
  std::shared_ptr<const T> Load(const std::string& path, Parse&& parse) {
    if (std::shared_ptr<const T> known = FindUnchanged(path)) return known;
    VFileSnapshot snapshot;
    if (!VFileSnapshot::Take(path.c_str(), &snapshot)) return nullptr;
    if (std::shared_ptr<const T> known = Find(path, snapshot)) return known;
    CountParse();
    std::shared_ptr<const T> value = parse(static_cast<const VFileSnapshot&>(snapshot));
    if (value) Store(path, std::move(snapshot), value);
    return value;
  }
  // Values made so far by Load and OpenCachedDocument (a value served from the cache does not
  // count).
  int64_t ParseCount() const { return m_parses.load(std::memory_order_relaxed); }
  void CountParse() { m_parses.fetch_add(1, std::memory_order_relaxed); }

  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
  }

 private:
  struct Entry {
    std::string path;
    VFileSnapshot snapshot;
    std::shared_ptr<const T> value;
  };

  const size_t m_maxEntries;
  std::mutex m_lock;
  std::vector<Entry> m_entries;  // most recently used last
  std::atomic<int64_t> m_parses{0};
};

// Opens `file` for reading on the XML document at `path` with the cursor on `rootName`: the
// parsed document the cache holds while the file is as `snapshot` shows, else the file opened
// and parsed by open() and, when a snapshot is given (taken before the parse, so that a file
// changed since differs from it), remembered. False when open() fails.
template <class Open>
bool OpenCachedDocument(VFileCache<IXMLSharedDocument>& cache, VXMLFile* file, const char* path,
                        const char* rootName, const VFileSnapshot* snapshot, Open&& open) {
  if (snapshot != nullptr) {
    if (const auto document = cache.Find(path, *snapshot)) {
      return file->OpenShared(document, rootName);
    }
  }
  cache.CountParse();
  if (!open()) return false;
  if (snapshot != nullptr) {
    if (auto document = file->ShareDocument()) cache.Store(path, *snapshot, std::move(document));
  }
  return true;
}

// The snapshot of the regular file at `path` as Take gives it, read only when the file changed
// since the process last read it here (the process keeps the last snapshot of each of a few
// paths, served while FindUnchanged would serve it). False as Take.
bool TakeKnownSnapshot(const char* path, VFileSnapshot* snapshot);

// Opens `file` for reading on the plain XML document at `path` with the cursor on `rootName`:
// the process's parsed form of it while the file is unchanged, else the file read and parsed
// (and its parsed form kept). False when it cannot be read or parsed. For documents that are
// only read.
bool OpenKnownDocument(VXMLFile* file, const char* path, const char* rootName);

}  // namespace VFoundation
