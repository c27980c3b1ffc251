#include "app/registry_ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "app/registry.h"
#include "platform/folders.h"

namespace VApplication {

namespace {

constexpr const char* kWriteLine = "write";
constexpr const char* kForgetLine = "forget";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Locks the folder (waiting for another holder); -1 when it cannot be opened.
int LockFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

std::string EscapeLineField(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeLineField(const std::string& text) {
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

std::vector<std::string> SplitLineFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(UnescapeLineField(line.substr(from, tab - from)));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return fields;
}

std::string VRegistryLedger::LedgerPath() {
  const std::string store = VRegistry::StorePath();
  return store.empty() ? store : FolderOf(store) + "/registry.ledger";
}

VRegistryLedger::VRegistryLedger() : m_path(LedgerPath()) {
  if (m_path.empty()) return;
  struct stat st {};
  if (stat(FolderOf(m_path).c_str(), &st) != 0) return;  // no store yet: nothing to read
  m_lock = LockFolder(FolderOf(m_path));
  const int fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_readable = errno == ENOENT;
    return;
  }
  std::string content;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) m_readable = false;
    if (n <= 0) break;
    content.append(block, static_cast<size_t>(n));
  }
  close(fd);
  if (!m_readable) return;
  // A last line without its end is a write that never finished: it is left out.
  for (size_t start = 0, end = 0; (end = content.find('\n', start)) != std::string::npos;
       start = end + 1) {
    Replay(SplitLineFields(content.substr(start, end - start)));
  }
}

VRegistryLedger::~VRegistryLedger() {
  if (m_lock >= 0) close(m_lock);
}

VRegistryLedger::ValueId VRegistryLedger::IdOf(const std::string& key, const std::string& name) {
  // The store compares keys and names without letter case.
  return {Lower(key), Lower(name)};
}

size_t VRegistryLedger::UnhappenedWrites(const Value& value, bool exists, const std::string& now) {
  auto holds = [&](bool existed, const std::string& text) {
    return existed == exists && (!existed || text == now);
  };
  size_t happened = value.writes.size();
  while (happened > 0 && !holds(true, value.writes[happened - 1].text) &&
         (happened > 1 ? holds(true, value.writes[happened - 2].text)
                       : holds(value.existedBefore, value.before))) {
    --happened;
  }
  return value.writes.size() - happened;
}

void VRegistryLedger::Replay(const std::vector<std::string>& fields) {
  if (fields.size() == 7 && fields[0] == kWriteLine) {
    const std::string& owner = fields[1];
    const bool existed = fields[4] == "1";
    const std::string& before = fields[5];
    Value& value = m_values[IdOf(fields[2], fields[3])];
    value.key = fields[2];
    value.name = fields[3];
    value.writes.resize(value.writes.size() - UnhappenedWrites(value, existed, before));
    // The value holds another text than the newest install wrote: the user's, which stays.
    if (!value.writes.empty() && (!existed || value.writes.back().text != before)) {
      for (const Write& write : value.writes) value.overtaken.insert(write.owner);
      value.writes.clear();
    }
    value.overtaken.erase(owner);
    if (value.writes.empty()) {
      value.existedBefore = existed;
      value.before = before;
    }
    auto own = std::find_if(value.writes.begin(), value.writes.end(),
                            [&](const Write& write) { return write.owner == owner; });
    if (own != value.writes.end() && own + 1 == value.writes.end()) {
      own->text = fields[6];  // the same install again
      return;
    }
    if (own != value.writes.end()) value.writes.erase(own);
    value.writes.push_back({owner, fields[6]});
  } else if (fields.size() == 4 && fields[0] == kForgetLine) {
    const auto found = m_values.find(IdOf(fields[2], fields[3]));
    if (found == m_values.end()) return;
    Value& value = found->second;
    value.overtaken.erase(fields[1]);
    value.writes.erase(std::remove_if(value.writes.begin(), value.writes.end(),
                                      [&](const Write& write) { return write.owner == fields[1]; }),
                       value.writes.end());
    if (value.writes.empty() && value.overtaken.empty()) m_values.erase(found);
  }
}

bool VRegistryLedger::Append(const std::vector<std::string>& fields) {
  if (m_path.empty() || !m_readable) return false;
  if (m_lock < 0) {
    if (!platform::MakeFolders(FolderOf(m_path))) return false;
    m_lock = LockFolder(FolderOf(m_path));
  }
  std::string line;
  for (const std::string& field : fields) {
    line += (line.empty() ? "" : "\t") + EscapeLineField(field);
  }
  line += '\n';
  const int fd = open(m_path.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // One write: a process ended at any moment leaves the whole line or none of it.
  ssize_t n = -1;
  while (written && (n = write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (written && n != static_cast<ssize_t>(line.size())) {
    if (n > 0) (void)ftruncate(fd, st.st_size);  // no half line stays
    written = false;
  }
  close(fd);
  if (written) Replay(fields);
  return written;
}

bool VRegistryLedger::NoteWrite(const std::string& owner, const std::string& key,
                                const std::string& name, bool existed, const std::string& before,
                                const std::string& text) {
  return Append({kWriteLine, owner, key, name, existed ? "1" : "0", before, text});
}

VRegistryLedger::Undo VRegistryLedger::Decide(const std::string& owner, const std::string& key,
                                              const std::string& name, bool exists,
                                              const std::string& now, std::string* text) const {
  const auto found = m_values.find(IdOf(key, name));
  if (found == m_values.end()) return Undo::kNotNoted;
  const Value& value = found->second;
  if (value.overtaken.count(owner) != 0) return Undo::kChanged;
  const auto own = std::find_if(value.writes.begin(), value.writes.end(),
                                [&](const Write& write) { return write.owner == owner; });
  if (own == value.writes.end()) return Undo::kNotNoted;
  // The writes the value holds: a newer install's write that never happened (its process was
  // ended before it wrote) leaves this one's text in the value, to be given back.
  const size_t happened = value.writes.size() - UnhappenedWrites(value, exists, now);
  const auto at = static_cast<size_t>(own - value.writes.begin());
  if (at >= happened) return Undo::kAlreadyBack;
  if (!exists || now != value.writes[happened - 1].text) return Undo::kChanged;
  if (at + 1 != happened) return Undo::kLeftToNewer;
  // What the value held before this install's write: the text of the write below it, or what
  // it held before the first.
  *text = at > 0 ? value.writes[at - 1].text : value.before;
  return at > 0 || value.existedBefore ? Undo::kSetBack : Undo::kDelete;
}

bool VRegistryLedger::Forget(const std::string& owner, const std::string& key,
                             const std::string& name) {
  const auto found = m_values.find(IdOf(key, name));
  if (found == m_values.end()) return true;
  if (!Append({kForgetLine, owner, found->second.key, found->second.name})) return false;
  // A ledger that holds nothing more goes: the folder is left as it was before the installs.
  if (m_values.empty()) unlink(m_path.c_str());
  return true;
}

}  // namespace VApplication
