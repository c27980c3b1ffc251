// The parsed machine definitions of the process. Every instance of the plug-in loads the same
// definition file; the first load reads, deciphers and parses it, and later loads read the
// shared parsed document (each instance still builds its own graph from it, so instances share
// no state). An entry is keyed by the file's path and identity (device, inode, size and
// modification time) and holds the file's bytes: a file changed or replaced on disk is read
// anew. The bytes are compared as well because modification times are coarse on many file
// systems (a file rewritten in place twice within one clock tick keeps its identity), and
// reading a small file costs little next to deciphering and parsing it.
//
// Thread-safe: instances may load on different threads. Loading is never done on the audio
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/xml_file.h"

namespace VDSP {

class VMachineDefinitionCache {
 public:
  // Paths remembered at most; the least recently used entry goes first.
  static constexpr size_t kMaxEntries = 8;

  // The process's cache.
  static VMachineDefinitionCache& Process();

  // Opens `file` for reading on the definition at `path` with the cursor on its root element:
  // the shared parsed document when the file is the one parsed before, else the file read
  // and parsed (enciphered or plain) and remembered. False when it cannot be read or parsed.
  bool Open(VFoundation::VXMLFile* file, const char* path);

  // Drops every entry.
  void Clear();
  // Files read and parsed so far (a load served from the cache does not count).
  int64_t ParseCount() const;

 private:
  struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    std::string path;
    Identity identity;
    std::vector<char> bytes;
    std::shared_ptr<const VFoundation::IXMLSharedDocument> document;
  };
  static bool IdentityOf(const char* path, Identity* identity);
  // The file's bytes when it is a regular file of at most kMaxBytes.
  static bool ReadBytes(const char* path, int64_t size, std::vector<char>* bytes);
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;

  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;  // most recently used last
  int64_t m_parses = 0;
};

}  // namespace VDSP
