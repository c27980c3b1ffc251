#include "dsp/machine/machine_cache.h"

#include <memory>
#include <utility>

namespace VDSP {

namespace {

constexpr const char* kRootElement = "root";
constexpr const char* kMachineTag = "QOR ";

}  // namespace

VMachineDefinitionCache& VMachineDefinitionCache::Process() {
  static VMachineDefinitionCache cache;
  return cache;
}

bool VMachineDefinitionCache::Open(VFoundation::VXMLFile* file, const char* path) {
  if (file == nullptr || path == nullptr) return false;
  if (const auto document = m_documents.FindUnchanged(path)) {
    return file->OpenShared(document, kRootElement);
  }
  VFoundation::VFileSnapshot snapshot;
  const bool known = VFoundation::VFileSnapshot::Take(path, &snapshot);
  // The snapshot holds the whole file: it is parsed from there, not read a second time.
  return VFoundation::OpenCachedDocument(
      m_documents, file, path, kRootElement, known ? &snapshot : nullptr, [&] {
        return known ? VFoundation::VXMLFile::OpenTaggedBytes(file, path, snapshot.bytes.data(),
                                                              snapshot.bytes.size(), kMachineTag)
                     : VFoundation::VXMLFile::OpenTaggedFile(file, path, kMachineTag);
      });
}

void VMachineDefinitionCache::Clear() { m_documents.Clear(); }

int64_t VMachineDefinitionCache::ParseCount() const { return m_documents.ParseCount(); }

}  // namespace VDSP
