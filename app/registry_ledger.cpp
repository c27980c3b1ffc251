#include "app/registry_ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/registry.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace VApplication {

namespace {

constexpr const char* kHeadLine = "ledger";
constexpr const char* kWriteLine = "write";
constexpr const char* kForgetLine = "forget";
constexpr const char* kOvertakenLine = "overtaken";
constexpr const char* kBeforeLine = "before";
constexpr const char* kValueKind = "value";
constexpr const char* kFileKind = "file";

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
  if (text.find('%') == std::string::npos) return text;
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

std::string VRegistryLedger::CopiesFolder() {
  const std::string path = LedgerPath();
  return path.empty() ? path : path + ".files";
}

VRegistryLedger::VRegistryLedger() : m_path(LedgerPath()) {
  if (m_path.empty()) return;
  struct stat st {};
  if (stat(FolderOf(m_path).c_str(), &st) != 0) return;  // no store yet: nothing to read
  m_lock = LockFolder(FolderOf(m_path));
  Read();
  Compact();
}

VRegistryLedger::~VRegistryLedger() {
  if (m_lock >= 0) close(m_lock);
}

namespace {

// True when the record of an install is gone: nothing it wrote will be uninstalled.
bool RecordGone(const std::string& owner, std::map<std::string, bool>* known) {
  const auto found = known->find(owner);
  if (found != known->end()) return found->second;
  struct stat st {};
  const bool gone = lstat(owner.c_str(), &st) != 0 && errno == ENOENT;
  known->emplace(owner, gone);
  return gone;
}

}  // namespace

void VRegistryLedger::Read() {
  const int fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    m_readable = errno == ENOENT;
    return;
  }
  struct stat st {};
  // A link, a folder, a pipe or a device in its place is no ledger.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    m_readable = false;
    return;
  }
  // The installs a damaged ledger names: once none of them is installed, it goes.
  std::set<std::string> owners;
  std::string line;
  char block[65536];
  bool sound = true;
  auto take = [&](std::string& text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> fields = SplitLineFields(text);
    if (fields.size() > 3 && fields[1] != kBeforeLine) owners.insert(fields[3]);
    if (!sound) return;
    if (fields[0] != std::to_string(m_lines)) {
      sound = false;  // a line out of its place, or one that is no ledger line
    } else if (m_lines == 0) {
      sound = fields.size() == 2 && fields[1] == kHeadLine;
    } else {
      fields.erase(fields.begin());
      sound = Replay(fields);
    }
    ++m_lines;
  };
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) sound = false;
    if (n <= 0) break;
    for (const char* at = block; at < block + n;) {
      const auto* end = static_cast<const char*>(std::memchr(at, '\n', block + n - at));
      line.append(at, end != nullptr ? end : block + n);
      if (end == nullptr) break;
      take(line);
      line.clear();
      at = end + 1;
    }
  }
  close(fd);
  // A line without its end (each line is written whole: the file was cut), or no line at all.
  if (!line.empty()) {
    take(line);
    sound = false;
  }
  if (sound && m_lines > 0) return;
  m_items.clear();
  m_readable = false;
  std::map<std::string, bool> gone;
  for (const std::string& owner : owners) {
    if (!RecordGone(owner, &gone)) return;
  }
  // Nothing it names is installed: it holds nothing to give back.
  unlink(m_path.c_str());
  m_lines = 0;
  m_readable = true;
}

void VRegistryLedger::Compact() {
  if (!m_readable || m_lines == 0) return;
  std::map<std::string, bool> gone;
  bool dropped = false;
  for (auto it = m_items.begin(); it != m_items.end();) {
    Item& item = it->second;
    const size_t writes = item.writes.size();
    item.writes.erase(
        std::remove_if(item.writes.begin(), item.writes.end(),
                       [&](const Write& write) { return RecordGone(write.owner, &gone); }),
        item.writes.end());
    dropped = dropped || writes != item.writes.size();
    for (std::set<std::string>* owners : {&item.overtaken, &item.undone}) {
      for (auto owner = owners->begin(); owner != owners->end();) {
        if (RecordGone(*owner, &gone)) {
          owner = owners->erase(owner);
          dropped = true;
        } else {
          ++owner;
        }
      }
    }
    if (item.writes.empty() && item.overtaken.empty() && item.undone.empty()) {
      it = m_items.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  if (m_items.empty()) {
    unlink(m_path.c_str());
    m_lines = 0;
  } else if (dropped || m_lines > 2 * static_cast<int64_t>(StateLines().size()) + 64) {
    Rewrite();
  }
  // The copies no value or file needs any more go.
  std::set<std::string> needed;
  for (const auto& [id, item] : m_items) needed.insert(item.beforeCopy);
  const std::string folder = CopiesFolder();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (needed.count(entry.path().string()) == 0) unlink(entry.path().c_str());
  }
  if (!error) rmdir(folder.c_str());
}

std::vector<std::vector<std::string>> VRegistryLedger::StateLines() const {
  std::vector<std::vector<std::string>> lines;
  for (const auto& [id, item] : m_items) {
    for (size_t i = 0; i < item.writes.size(); ++i) {
      const bool first = i == 0;
      lines.push_back({kWriteLine, item.kind, item.writes[i].owner, item.key, item.name,
                       !first || item.existedBefore ? "1" : "0",
                       first ? item.before : item.writes[i - 1].text, item.writes[i].text,
                       first ? item.beforeCopy : ""});
    }
    for (const std::string& owner : item.overtaken) {
      lines.push_back({kOvertakenLine, item.kind, owner, item.key, item.name});
    }
    for (const std::string& owner : item.undone) {
      lines.push_back({kForgetLine, item.kind, owner, item.key, item.name});
    }
    // What it held before, where no write says it.
    if (item.writes.empty()) {
      lines.push_back({kBeforeLine, item.kind, item.key, item.name, item.existedBefore ? "1" : "0",
                       item.before, item.beforeCopy});
    }
  }
  return lines;
}

namespace {

std::string LineOf(int64_t number, const std::vector<std::string>& fields) {
  std::string line = std::to_string(number);
  for (const std::string& field : fields) {
    line += '\t';
    line += EscapeLineField(field);
  }
  return line + "\n";
}

}  // namespace

bool VRegistryLedger::Rewrite() {
  std::string text = LineOf(0, {kHeadLine});
  int64_t number = 1;
  for (const std::vector<std::string>& fields : StateLines()) text += LineOf(number++, fields);
  platform::AtomicFile output;
  if (!output.Begin(m_path)) return false;
  bool written = true;
  for (size_t at = 0; written && at < text.size();) {
    const ssize_t n = write(output.Descriptor(), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    at += written ? static_cast<size_t>(n) : 0;
  }
  if (!written || !output.Commit()) {
    output.Abandon();
    return false;
  }
  m_lines = number;
  return true;
}

VRegistryLedger::ItemId VRegistryLedger::IdOf(const std::string& kind, const std::string& key,
                                              const std::string& name) {
  // The store compares keys and names without letter case; paths are compared as written.
  if (kind == kFileKind) return {kind, key, name};
  return {kind, Lower(key), Lower(name)};
}

size_t VRegistryLedger::UnhappenedWrites(const Item& item, bool exists, const std::string& now) {
  auto holds = [&](bool existed, const std::string& text) {
    return existed == exists && (!existed || text == now);
  };
  size_t happened = item.writes.size();
  while (happened > 0 && !holds(true, item.writes[happened - 1].text) &&
         (happened > 1 ? holds(true, item.writes[happened - 2].text)
                       : holds(item.existedBefore, item.before))) {
    --happened;
  }
  return item.writes.size() - happened;
}

bool VRegistryLedger::Replay(const std::vector<std::string>& fields) {
  if (fields.size() < 5) return false;
  const std::string& type = fields[0];
  const std::string& kind = fields[1];
  if (kind != kValueKind && kind != kFileKind) return false;
  if (type == kWriteLine && fields.size() == 9) {
    const std::string& owner = fields[2];
    const bool existed = fields[5] == "1";
    const std::string& before = fields[6];
    Item& item = m_items[IdOf(kind, fields[3], fields[4])];
    item.kind = kind;
    item.key = fields[3];
    item.name = fields[4];
    item.writes.resize(item.writes.size() - UnhappenedWrites(item, existed, before));
    // The item holds another text than the newest install wrote: the user's, which stays.
    if (!item.writes.empty() && (!existed || item.writes.back().text != before)) {
      for (const Write& write : item.writes) item.overtaken.insert(write.owner);
      item.writes.clear();
    }
    item.overtaken.erase(owner);
    item.undone.erase(owner);
    if (item.writes.empty()) {
      item.existedBefore = existed;
      item.before = before;
      item.beforeCopy = fields[8];
    }
    auto own = std::find_if(item.writes.begin(), item.writes.end(),
                            [&](const Write& write) { return write.owner == owner; });
    if (own != item.writes.end() && own + 1 == item.writes.end()) {
      own->text = fields[7];  // the same install again
      return true;
    }
    if (own != item.writes.end()) item.writes.erase(own);
    item.writes.push_back({owner, fields[7]});
    return true;
  }
  if ((type == kForgetLine || type == kOvertakenLine) && fields.size() == 5) {
    const std::string& owner = fields[2];
    Item& item = m_items[IdOf(kind, fields[3], fields[4])];
    item.kind = kind;
    item.key = fields[3];
    item.name = fields[4];
    item.writes.erase(std::remove_if(item.writes.begin(), item.writes.end(),
                                     [&](const Write& write) { return write.owner == owner; }),
                      item.writes.end());
    item.overtaken.erase(owner);
    (type == kForgetLine ? item.undone : item.overtaken).insert(owner);
    return true;
  }
  if (type == kBeforeLine && fields.size() == 7) {
    Item& item = m_items[IdOf(kind, fields[2], fields[3])];
    item.kind = kind;
    item.key = fields[2];
    item.name = fields[3];
    item.existedBefore = fields[4] == "1";
    item.before = fields[5];
    item.beforeCopy = fields[6];
    return true;
  }
  return false;
}

bool VRegistryLedger::Append(const std::vector<std::string>& fields) {
  if (m_path.empty() || !m_readable) return false;
  if (m_lock < 0) {
    if (!platform::MakeFolders(FolderOf(m_path))) return false;
    m_lock = LockFolder(FolderOf(m_path));
  }
  // A new ledger begins with its head, in the same write as its first line.
  const std::string line =
      (m_lines == 0 ? LineOf(0, {kHeadLine}) : "") + LineOf(m_lines == 0 ? 1 : m_lines, fields);
  const int fd = open(m_path.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (m_lines > 0 || st.st_size == 0);
  // One write: a process ended at any moment leaves the whole line or none of it.
  ssize_t n = -1;
  while (written && (n = write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (written && n != static_cast<ssize_t>(line.size())) {
    if (n > 0) (void)ftruncate(fd, st.st_size);  // no half line stays
    written = false;
  }
  close(fd);
  if (!written) return false;
  m_lines = m_lines == 0 ? 2 : m_lines + 1;
  return Replay(fields);
}

bool VRegistryLedger::NoteItem(const std::string& kind, const std::string& owner,
                               const std::string& key, const std::string& name, bool existed,
                               const std::string& before, const std::string& text,
                               const std::string& copy) {
  return Append({kWriteLine, kind, owner, key, name, existed ? "1" : "0", before, text, copy});
}

bool VRegistryLedger::NoteWrite(const std::string& owner, const std::string& key,
                                const std::string& name, bool existed, const std::string& before,
                                const std::string& text) {
  return NoteItem(kValueKind, owner, key, name, existed, before, text, "");
}

bool VRegistryLedger::NoteFileWrite(const std::string& owner, const std::string& path, bool existed,
                                    const std::string& before, const std::string& text,
                                    const std::string& copy) {
  return NoteItem(kFileKind, owner, path, "", existed, before, text, copy);
}

VRegistryLedger::Undo VRegistryLedger::DecideItem(const ItemId& id, const std::string& owner,
                                                  bool exists, const std::string& now,
                                                  std::string* text) const {
  const auto found = m_items.find(id);
  if (found == m_items.end()) return Undo::kNotNoted;
  const Item& item = found->second;
  if (item.undone.count(owner) != 0) return Undo::kForgotten;
  if (item.overtaken.count(owner) != 0) return Undo::kChanged;
  const auto own = std::find_if(item.writes.begin(), item.writes.end(),
                                [&](const Write& write) { return write.owner == owner; });
  if (own == item.writes.end()) return Undo::kNotNoted;
  // The writes the item holds: a newer install's write that never happened (its process was
  // ended before it wrote) leaves this one's text in it, to be given back.
  const size_t happened = item.writes.size() - UnhappenedWrites(item, exists, now);
  const auto at = static_cast<size_t>(own - item.writes.begin());
  if (at >= happened) return Undo::kAlreadyBack;
  if (!exists || now != item.writes[happened - 1].text) return Undo::kChanged;
  if (at + 1 != happened) return Undo::kLeftToNewer;
  // What the item held before this install's write: the text of the write below it, or what
  // it held before the first.
  *text = at > 0 ? item.writes[at - 1].text : item.before;
  return at > 0 || item.existedBefore ? Undo::kSetBack : Undo::kDelete;
}

VRegistryLedger::Undo VRegistryLedger::Decide(const std::string& owner, const std::string& key,
                                              const std::string& name, bool exists,
                                              const std::string& now, std::string* text) const {
  return DecideItem(IdOf(kValueKind, key, name), owner, exists, now, text);
}

VRegistryLedger::Undo VRegistryLedger::DecideFile(const std::string& owner, const std::string& path,
                                                  bool exists, const std::string& now,
                                                  std::string* text) const {
  return DecideItem(IdOf(kFileKind, path, ""), owner, exists, now, text);
}

bool VRegistryLedger::ForgetItem(const std::string& kind, const std::string& owner,
                                 const std::string& key, const std::string& name) {
  const auto found = m_items.find(IdOf(kind, key, name));
  if (found == m_items.end()) return true;
  // The undone write stays known as undone while its record is there: an older entry of the
  // same record, or an uninstall started again, then knows there is nothing more to do.
  return Append({kForgetLine, kind, owner, found->second.key, found->second.name});
}

bool VRegistryLedger::Forget(const std::string& owner, const std::string& key,
                             const std::string& name) {
  return ForgetItem(kValueKind, owner, key, name);
}

bool VRegistryLedger::ForgetFile(const std::string& owner, const std::string& path) {
  return ForgetItem(kFileKind, owner, path, "");
}

bool VRegistryLedger::FileKnown(const std::string& path, FileBefore* before) const {
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  if (found == m_items.end()) return false;
  const Item& item = found->second;
  *before = {item.existedBefore, item.before, item.beforeCopy, item.writes.size()};
  return true;
}

bool VRegistryLedger::NewestWriteIsAnothers(const std::string& owner, const std::string& path,
                                            const std::string& text) const {
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  return found != m_items.end() && !found->second.writes.empty() &&
         found->second.writes.back().owner != owner && found->second.writes.back().text == text;
}

bool VRegistryLedger::SetFileBefore(const std::string& path, const FileBefore& before) {
  return Append(
      {kBeforeLine, kFileKind, path, "", before.existed ? "1" : "0", before.text, before.copy});
}

}  // namespace VApplication
