// The parsed machine definitions of the process. Every instance of the plug-in loads the same
// definition file; the first load reads, deciphers and parses it, and later loads read the
// shared parsed document (each instance still builds its own graph from it, so instances share
// no state). A file changed or replaced on disk is read anew (see VFoundation::VFileCache).
//
// Thread-safe: instances may load on different threads. Loading is never done on the audio
// thread.
#pragma once

#include <cstdint>

#include "foundation/core/xml_file.h"
#include "foundation/io/file_cache.h"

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
  VFoundation::VFileCache<VFoundation::IXMLSharedDocument> m_documents{kMaxEntries};
};

}  // namespace VDSP
