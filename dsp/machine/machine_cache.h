// The parsed machine definitions of the process. Every instance of the plug-in loads the same
// definition file; the first load reads, deciphers and parses it and builds its machine from
// it, and keeps a copy of that machine as it was read; later loads get their own copy of that
// one (VDSPGraphRoot::Duplicate), so instances share no state and none reads the file again. A
// file changed or replaced on disk is read anew (see VFoundation::VFileCache).
//
// Thread-safe: instances may load on different threads. Loading is never done on the audio
// thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "dsp/machine/graph_root.h"
#include "foundation/core/object.h"

#include "foundation/io/file_cache.h"

namespace VDSP {

class VMachineDefinitionCache {
 public:
  // Paths remembered at most; the least recently used entry goes first.
  static constexpr size_t kMaxEntries = 8;

  // The process's cache.
  static VMachineDefinitionCache& Process();

  // What LoadMachine found.
  enum class LoadResult { kLoaded, kNotOpened, kNoMachine };
  // A machine of the caller's own from the definition at `path` (the root element's child
  // object `name`): a copy of the one read before while the file is unchanged, else the file
  // read and parsed and the machine built from it, a copy of which is kept. Null (and the
  // result says why) when the file cannot be read or parsed or holds no such machine.
  VFoundation::VObjectRef<VDSPGraphRoot> LoadMachine(const char* path, const char* name,
                                                     LoadResult* result);

  // Drops the kept machines (also the library's shut-down: they hold what it made).
  void Clear();
  // Definitions read and parsed so far, from which a machine was then built (a copy of a kept
  // machine does not count).
  int64_t BuildCount() const;

 private:
  // A machine as it was read, copied under its lock: copying touches the original's links.
  struct Prototype {
    mutable std::mutex lock;
    mutable VFoundation::VObjectRef<VDSPGraphRoot> root;
  };

  VFoundation::VFileCache<Prototype> m_machines{kMaxEntries};
};

}  // namespace VDSP
