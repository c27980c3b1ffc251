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
  VFoundation::VFileSnapshot snapshot;
  const bool known = VFoundation::VFileSnapshot::Take(path, &snapshot);
  if (known) {
    if (const auto document = m_documents.Find(path, snapshot)) {
      return file->OpenShared(document, kRootElement);
    }
  }
  m_parses.fetch_add(1, std::memory_order_relaxed);
  if (!VFoundation::VXMLFile::OpenTaggedFile(file, path, kMachineTag)) return false;
  // The snapshot was taken before the parse: a file changed since then differs from it, so
  // the next load reads it again.
  if (!known) return true;
  std::shared_ptr<const VFoundation::IXMLSharedDocument> document = file->ShareDocument();
  if (document) m_documents.Store(path, std::move(snapshot), std::move(document));
  return true;
}

void VMachineDefinitionCache::Clear() { m_documents.Clear(); }

int64_t VMachineDefinitionCache::ParseCount() const {
  return m_parses.load(std::memory_order_relaxed);
}

}  // namespace VDSP
