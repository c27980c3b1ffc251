#include "installer/job/file_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "foundation/core/types.h"
#include "installer/framework/file_operations.h"
#include "installer/script/install_paths.h"

namespace {

constexpr const char* kIndexName = "index";

// A registry field on one index line: '%', tabs and line breaks as "%25", "%09", "%0A", "%0D".
std::string EscapeField(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      VFoundation::VSPrintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeField(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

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
  m_saved = earlier.saved;
  if (!VInstall::VFileManager::CreateDirectoryAtPath(m_folder.c_str(), 0700)) return false;
  if (!m_index.Open(m_folder + "/" + kIndexName, true)) return false;
  // Copies of earlier runs keep their names.
  for (struct stat st{}; lstat((m_folder + "/" + std::to_string(m_copies)).c_str(), &st) == 0;) {
    ++m_copies;
  }
  // A run that was ended while it wrote a file (kill -9, a power cut) left the file's
  // temporary beside it; this run takes it away.
  for (const std::string& temporary :
       VInstall::VFileManager::LeftoverTemporaries(earlier.unfinished)) {
    if (WritePathProblem(temporary, true) == nullptr) unlink(temporary.c_str());
  }
  return true;
}

bool CFileRecordWriter::Close() { return m_index.Close(); }

bool CFileRecordWriter::Line(const std::string& text) {
  if (!m_index.IsOpen()) return !m_index.Failed();
  // A line break would forge lines; the callers refuse such paths before they get here.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  return m_index.Write(text + "\n");
}

bool CFileRecordWriter::AddRoot(const std::string& path) {
  const std::string root = InstallBaseFolder(path);
  return !m_roots.insert(root).second || Line("root\t" + root);
}

bool CFileRecordWriter::AddInstalledFile(const std::string& path) {
  int64_t size = 0;
  uint64_t hash = 0;
  if (!FileFingerprint(path, &size, &hash)) return true;
  m_written.insert(path);
  return Line("file\t" + std::to_string(size) + "\t" + std::to_string(hash) + "\t" + path);
}

bool CFileRecordWriter::SaveBeforeReplacing(const std::string& path) {
  if (!m_index.IsOpen()) return !m_index.Failed();
  if (!Line("target\t" + path)) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (m_written.count(path) != 0) return true;
  int64_t size = 0;
  uint64_t hash = 0;
  if (FileFingerprint(path, &size, &hash)) {
    const auto earlier = m_earlier.find(path);
    if (earlier != m_earlier.end() && earlier->second.count({size, hash}) != 0) {
      return true;  // the product's own file of an earlier run
    }
    // What the newest copy holds is kept already: the user's file from before, unchanged. A
    // file the user changed since (an edit of the product's file) is kept as well.
    const auto saved = m_saved.find(path);
    int64_t savedSize = 0;
    uint64_t savedHash = 0;
    if (saved != m_saved.end() && FileFingerprint(saved->second, &savedSize, &savedHash) &&
        savedSize == size && savedHash == hash) {
      return true;
    }
  }
  const std::string name = std::to_string(m_copies++);
  const std::string copy = m_folder + "/" + name;
  if (!VInstall::VFileManager::CopyItemAtPath(path.c_str(), copy.c_str())) return false;
  if (!Line("saved\t" + name + "\t" + path)) return false;
  m_saved[path] = copy;
  return true;
}

bool CFileRecordWriter::AddRegistryValue(const std::string& key, const std::string& name,
                                         const std::string& text, bool existed,
                                         const std::string& before) {
  return Line("registry\t" + EscapeField(key) + "\t" + EscapeField(name) + "\t" +
              EscapeField(text) + (existed ? "\tvalue\t" + EscapeField(before) : "\tabsent"));
}

CFileRecord ReadFileRecord(const std::string& recordPath) {
  CFileRecord record;
  const std::string folder = FileRecordFolder(recordPath);
  std::vector<std::string> lines;
  if (!ReadRecordLines(folder + "/" + kIndexName, &lines)) return record;
  record.present = true;
  std::set<std::string> unfinished;
  for (const std::string& line : lines) {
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
    } else if (fields[0] == "target" && fields.size() >= 2) {
      unfinished.insert(line.substr(7));
    } else if (fields[0] == "file" && fields.size() == 4) {
      record.installed[fields[3]].insert({std::strtoll(fields[1].c_str(), nullptr, 10),
                                          std::strtoull(fields[2].c_str(), nullptr, 10)});
      unfinished.erase(fields[3]);
    } else if (fields[0] == "saved" && fields.size() >= 3) {
      const std::string path = line.substr(6 + fields[1].size() + 1);
      const std::string& copy = fields[1];
      if (copy.find('/') == std::string::npos && copy != "." && copy != ".." && !copy.empty()) {
        std::string& saved = record.saved[path];
        saved.assign(folder).append("/").append(copy);
      }
    } else if (fields[0] == "registry") {
      std::vector<std::string> parts;
      for (size_t from = 0;;) {
        const size_t tab = line.find('\t', from);
        parts.push_back(UnescapeField(line.substr(from, tab - from)));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      const bool absent = parts.size() == 5 && parts[4] == "absent";
      const bool value = parts.size() == 6 && parts[4] == "value";
      if (absent || value) {
        record.registry.push_back({parts[1], parts[2], parts[3], value, value ? parts[5] : ""});
      }
    }
  }
  record.unfinished.assign(unfinished.begin(), unfinished.end());
  return record;
}
