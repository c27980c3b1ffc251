#include "dsp/machine/machine_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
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

bool VMachineDefinitionCache::IdentityOf(const char* path, Identity* identity) {
  struct stat info {};
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->size = static_cast<int64_t>(info.st_size);
  identity->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return true;
}

bool VMachineDefinitionCache::ReadBytes(const char* path, int64_t size, std::vector<char>* bytes) {
  if (size < 0 || size > kMaxBytes) return false;
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  bool ok = true;
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // One byte more than expected shows a file that grew since its size was taken.
  char extra = 0;
  ok = ok && std::fread(bytes->data(), 1, bytes->size(), stream) == bytes->size() &&
       std::fread(&extra, 1, 1, stream) == 0;
  std::fclose(stream);
  return ok;
}

bool VMachineDefinitionCache::Open(VFoundation::VXMLFile* file, const char* path) {
  if (file == nullptr || path == nullptr) return false;
  Identity identity;
  std::vector<char> bytes;
  const bool known = IdentityOf(path, &identity) && ReadBytes(path, identity.size, &bytes);
  std::lock_guard<std::mutex> hold(m_lock);
  for (size_t i = 0; known && i < m_entries.size(); ++i) {
    if (m_entries[i].path != path) continue;
    if (m_entries[i].identity == identity && m_entries[i].bytes == bytes) {
      Entry entry = std::move(m_entries[i]);
      m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
      m_entries.push_back(std::move(entry));
      return file->OpenShared(m_entries.back().document, kRootElement);
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));  // changed on disk
    break;
  }
  ++m_parses;
  if (!VFoundation::VXMLFile::OpenTaggedFile(file, path, kMachineTag)) return false;
  // The identity and bytes taken before the parse: a file changed since then differs from
  // them, so the next load reads it again.
  if (!known) return true;
  std::shared_ptr<const VFoundation::IXMLSharedDocument> document = file->ShareDocument();
  if (!document) return true;
  if (m_entries.size() >= kMaxEntries) m_entries.erase(m_entries.begin());
  m_entries.push_back(Entry{path, identity, std::move(bytes), std::move(document)});
  return true;
}

void VMachineDefinitionCache::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_entries.clear();
}

int64_t VMachineDefinitionCache::ParseCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_parses;
}

}  // namespace VDSP
