#include "dsp/machine/machine_cache.h"

#include <memory>
#include <utility>

#include "platform/random.h"

namespace VDSP {

namespace {

constexpr const char* kMachineTag = "QOR ";

}  // namespace

VMachineDefinitionCache& VMachineDefinitionCache::Process() {
  // Never destroyed: the library's shut-down, which may run from an exit handler after the
  // static objects are gone, still finds it (and releases the machines it keeps).
  static VMachineDefinitionCache* const kProcessCache = new VMachineDefinitionCache();
  return *kProcessCache;
}

VFoundation::VObjectRef<VDSPGraphRoot> VMachineDefinitionCache::LoadMachine(const char* path,
                                                                            const char* name,
                                                                            LoadResult* result) {
  VFoundation::VObjectRef<VDSPGraphRoot> root;
  *result = LoadResult::kNotOpened;
  if (path == nullptr || name == nullptr) return root;
  if (const auto kept = m_machines.FindUnchanged(path)) {
    const std::lock_guard<std::mutex> hold(kept->lock);
    root.Attach(kept->root->Duplicate());
    *result = LoadResult::kLoaded;
    return root;
  }
  VFoundation::VFileSnapshot snapshot;
  const bool known = VFoundation::VFileSnapshot::Take(path, &snapshot);
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  // The parsed document is not kept: the machine built from it is, and serves every later load
  // while the file is unchanged. The document's memory, released on return, then serves the
  // next instance's copy.
  const bool opened =
      known ? VFoundation::VXMLFile::OpenTaggedBytes(file.Get(), path, snapshot.bytes.data(),
                                                     snapshot.bytes.size(), kMachineTag)
            : VFoundation::VXMLFile::OpenTaggedFile(file.Get(), path, kMachineTag);
  if (!opened) return root;
  root.Attach(new VDSPGraphRoot());
  m_machines.CountParse();
  if (!file->SerializeNamedObject(name, root.Get())) {
    *result = LoadResult::kNoMachine;
    return {};
  }
  if (known) {
    auto prototype = std::make_shared<Prototype>();
    // The kept copy never plays: the seeds its making takes are given again to this machine's
    // voices, as a load without the copy gives them.
    const platform::rng::SeedsUntouched untouched;
    prototype->root.Attach(root->Duplicate());
    m_machines.Store(path, std::move(snapshot), std::move(prototype));
  }
  *result = LoadResult::kLoaded;
  return root;
}

void VMachineDefinitionCache::Clear() { m_machines.Clear(); }

int64_t VMachineDefinitionCache::BuildCount() const { return m_machines.ParseCount(); }

}  // namespace VDSP
