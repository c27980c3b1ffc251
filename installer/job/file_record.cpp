#include "installer/job/file_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "installer/framework/file_operations.h"
#include "installer/script/install_paths.h"

namespace {

constexpr const char* kIndexName = "index";

}  // namespace

std::string FileRecordFolder(const std::string& recordPath) {
  std::string base = recordPath;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tus") == 0)
    base.resize(base.size() - 4);
  return base + ".files";
}

bool FileFingerprint(const std::string& path, int64_t* size, uint64_t* hash) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // 64-bit FNV-1a: a change of the user's is seen, no secret is kept.
  uint64_t value = 1469598103934665603ull;
  int64_t total = 0;
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      value = (value ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
    }
    total += n;
  }
  close(fd);
  *size = total;
  *hash = value;
  return true;
}

CFileRecordWriter::~CFileRecordWriter() { Close(); }

bool CFileRecordWriter::Open(const std::string& recordPath) {
  m_folder = FileRecordFolder(recordPath);
  const CFileRecord earlier = ReadFileRecord(recordPath);
  m_earlier = earlier.installed;
  for (const auto& [path, copy] : earlier.saved) m_saved.insert(path);
  if (!VInstall::VFileManager::CreateDirectoryAtPath(m_folder.c_str(), 0700)) return false;
  m_index = std::fopen((m_folder + "/" + kIndexName).c_str(), "a");
  if (m_index == nullptr) return false;
  // Copies of earlier runs keep their names.
  for (struct stat st{}; lstat((m_folder + "/" + std::to_string(m_copies)).c_str(), &st) == 0;) {
    ++m_copies;
  }
  return true;
}

void CFileRecordWriter::Close() {
  if (m_index != nullptr) std::fclose(m_index);
  m_index = nullptr;
}

void CFileRecordWriter::Line(const std::string& text) {
  if (m_index == nullptr || text.find_first_of("\r\n") != std::string::npos) return;
  std::fputs((text + "\n").c_str(), m_index);
  std::fflush(m_index);
}

void CFileRecordWriter::AddRoot(const std::string& path) {
  const std::string root = InstallBaseFolder(path);
  if (m_roots.insert(root).second) Line("root\t" + root);
}

void CFileRecordWriter::AddInstalledFile(const std::string& path) {
  int64_t size = 0;
  uint64_t hash = 0;
  if (!FileFingerprint(path, &size, &hash)) return;
  m_written.insert(path);
  Line("file\t" + std::to_string(size) + "\t" + std::to_string(hash) + "\t" + path);
}

bool CFileRecordWriter::SaveBeforeReplacing(const std::string& path) {
  if (m_index == nullptr) return true;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (m_written.count(path) != 0 || m_saved.count(path) != 0) return true;
  const auto earlier = m_earlier.find(path);
  int64_t size = 0;
  uint64_t hash = 0;
  if (earlier != m_earlier.end() && FileFingerprint(path, &size, &hash) &&
      earlier->second.count({size, hash}) != 0) {
    return true;  // the product's own file of an earlier run
  }
  m_saved.insert(path);
  const std::string copy = m_folder + "/" + std::to_string(m_copies++);
  if (!VInstall::VFileManager::CopyItemAtPath(path.c_str(), copy.c_str())) {
    m_saved.erase(path);
    return false;
  }
  Line("saved\t" + copy.substr(copy.find_last_of('/') + 1) + "\t" + path);
  return true;
}

CFileRecord ReadFileRecord(const std::string& recordPath) {
  CFileRecord record;
  const std::string folder = FileRecordFolder(recordPath);
  std::ifstream in(folder + "/" + kIndexName, std::ios::binary);
  if (!in) return record;
  record.present = true;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));  // the path is last and may hold tabs
    if (fields[0] == "root" && fields.size() >= 2) {
      record.roots.push_back(line.substr(5));
    } else if (fields[0] == "file" && fields.size() == 4) {
      record.installed[fields[3]].insert({std::strtoll(fields[1].c_str(), nullptr, 10),
                                          std::strtoull(fields[2].c_str(), nullptr, 10)});
    } else if (fields[0] == "saved" && fields.size() >= 3) {
      const std::string path = line.substr(6 + fields[1].size() + 1);
      const std::string& copy = fields[1];
      if (copy.find('/') == std::string::npos && copy != "." && copy != ".." &&
          record.saved.count(path) == 0) {
        record.saved[path].append(folder).append("/").append(copy);
      }
    }
  }
  return record;
}
