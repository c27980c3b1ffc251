#include "installer/ledger/ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/registry_ledger.h"
#include "installer/ledger/ledger_lines.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace {

constexpr const char* kLedgerName = "registry.ledger";
constexpr const char* kCopiesName = "registry.ledger.files";

CLedger::AppendHook& TheAppendHook() {
  static CLedger::AppendHook hook;
  return hook;
}

CLedger::KeepHook& TheKeepHook() {
  static CLedger::KeepHook hook;
  return hook;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The process that holds the lock of the folder open at `fd`, as the system lists its locks
// (0 when it is not known).
long LockHolder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  long holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    // "3: FLOCK  ADVISORY  WRITE 5308 fe:00:247066 0 EOF"; a waiter's line holds "->".
    char* at = std::strstr(line, id);
    if (at == nullptr || std::strstr(line, "->") != nullptr ||
        std::strstr(line, "FLOCK") == nullptr)
      continue;
    *at = '\0';
    const char* pid = std::strrchr(line, ' ');
    holder = pid != nullptr ? std::strtol(pid + 1, nullptr, 10) : 0;
  }
  std::fclose(locks);
  return holder;
}

enum class Locked { kHeld, kStopped, kFailed };

// Takes the lock of the folder open at `fd`, waiting for another holder: the wait is told to
// `wait.say` once, with the holder's process id where it is known, and ends when `wait.stop`
// answers true. kFailed, with errno set, when the system cannot lock it.
Locked TakeLock(int fd, const CLedger::Wait& wait) {
  bool said = false;
  for (int pause = 1;; pause = std::min(pause * 2, 20)) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::kHeld;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Locked::kFailed;
    if (!said && wait.say) {
      said = true;
      const long holder = LockHolder(fd);
      std::string line = CLedger::kWaitingLine;
      if (holder > 0) line += " (process " + std::to_string(holder) + ")";
      wait.say(line);
    }
    if (wait.stop && wait.stop()) return Locked::kStopped;
    // Without a way to be stopped the system's own wait is the shortest.
    if (!wait.stop) {
      while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return Locked::kFailed;
      }
      return Locked::kHeld;
    }
    const struct timespec step = {0, pause * 1000000L};
    nanosleep(&step, nullptr);
  }
}

// What stands at a path that should be a regular file, named for a message.
std::string NodeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t at = 0; at < size;) {
    const ssize_t n = write(fd, data + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

uint64_t HashOf(const std::string& id) {
  uint64_t value = 1469598103934665603ull;
  for (const char c : id) value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return value == 0 ? 1 : value;
}

// The line that begins at the offset, without its end; false when there is none.
bool ReadLineAt(int fd, uint64_t offset, std::string* line) {
  line->clear();
  char block[512];
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(offset + line->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const auto* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(n)));
    line->append(block, end != nullptr ? static_cast<size_t>(end - block) : static_cast<size_t>(n));
    if (end != nullptr) break;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// Reads lines at offsets that grow, through a buffer of a megabyte or more: the lines of one
// stretch of the file cost one read.
class CLineReader {
 public:
  explicit CLineReader(int fd) : m_fd(fd) {}
  // The line that begins at the offset, without its end; null when there is none (or the
  // offset lies before the last one asked for, without a Rewind).
  const std::string* LineAt(uint64_t offset) {
    if (offset < m_start) return nullptr;
    for (;;) {
      const size_t at = static_cast<size_t>(offset - m_start);
      if (at < m_buffer.size()) {
        const size_t end = m_buffer.find('\n', at);
        if (end != std::string::npos) {
          m_line.assign(m_buffer, at, end - at);
          if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
          return &m_line;
        }
      }
      // The buffer begins anew at the offset, twice as long when the line did not fit.
      const bool longer = at == 0 && !m_buffer.empty();
      size_t size = std::max<size_t>(longer ? m_buffer.size() * 2 : 0, size_t{1} << 20);
      m_buffer.resize(size);
      size_t filled = 0;
      while (filled < size) {
        const ssize_t n = pread(m_fd, m_buffer.data() + filled, size - filled,
                                static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
      }
      m_buffer.resize(filled);
      m_start = offset;
      if (filled == 0 || (filled < size && m_buffer.find('\n') == std::string::npos)) {
        return nullptr;
      }
    }
  }
  void Rewind() {
    m_start = 0;
    m_buffer.clear();
  }

 private:
  int m_fd;
  uint64_t m_start = 0;
  std::string m_buffer;
  std::string m_line;
};

// Reads the lines of the descriptor from the offset on, each with the offset it begins at, until
// `take` answers false; the bytes of whole lines read, and whether a last line lacked its end
// (`cut`, that line in `rest`).
template <typename Take>
uint64_t ReadLines(int fd, uint64_t from, Take take, bool* cut, std::string* rest, bool* failed) {
  *cut = false;
  *failed = false;
  std::string line;
  uint64_t lineStart = from;
  uint64_t at = from;
  char block[65536];
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *failed = true;
    if (n <= 0) break;
    for (const char* p = block; p < block + n;) {
      const auto* end = static_cast<const char*>(std::memchr(p, '\n', block + n - p));
      line.append(p, end != nullptr ? end : block + n);
      if (end == nullptr) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const uint64_t start = lineStart;
      lineStart = at + static_cast<uint64_t>(end + 1 - block);
      if (!take(line, start)) return start;
      line.clear();
      p = end + 1;
    }
    at += static_cast<uint64_t>(n);
  }
  if (!line.empty()) {
    *cut = true;
    *rest = line;
  }
  return lineStart;
}

// The stack of a stack line; false for a line that is none.
bool StackOfLine(const std::string& line, CSharedPath* path) {
  std::string_view number;
  return ReadStackLine(line, &number, path);
}

// The fields of a line as views into it (or, for a field that holds an escape, into
// `unescaped`, which holds it unescaped), as SplitLineFieldsInto splits them.
void SplitLineViews(const std::string& line, std::vector<std::string_view>* fields,
                    std::vector<std::string>* unescaped) {
  fields->clear();
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    const size_t end = tab == std::string::npos ? line.size() : tab;
    fields->emplace_back(line.data() + from, end - from);
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  if (line.find('%') == std::string::npos) return;
  if (unescaped->size() < fields->size()) unescaped->resize(fields->size());
  for (size_t i = 0; i < fields->size(); ++i) {
    std::string_view& field = (*fields)[i];
    if (field.find('%') == std::string_view::npos) continue;
    (*unescaped)[i] = UnescapeLineField(std::string(field));
    field = (*unescaped)[i];
  }
}

// The item a line of an earlier version's is of (its fields after the number): whether it is a
// file, and the field its key is in (its name in the next); 0 for a line that is no ledger line.
template <typename Fields>
size_t OlderItem(const Fields& fields, bool* file) {
  if (fields.size() < 5) return 0;
  const std::string_view type = fields[0];
  size_t keyAt = 0;
  if ((type == "write" && fields.size() == 9) ||
      ((type == "forget" || type == "overtaken") && fields.size() == 5) ||
      (type == "layer" && fields.size() == 9)) {
    keyAt = 3;
  } else if (((type == "before") && (fields.size() == 7 || fields.size() == 8)) ||
             (type == "copy" && fields.size() == 7) ||
             (type == "given" && (fields.size() == 4 || fields.size() == 5))) {
    keyAt = 2;
  } else {
    return 0;
  }
  if (fields[1] != kFileKind && fields[1] != kValueKind) return 0;
  *file = fields[1] == kFileKind;
  return keyAt;
}

// The field of the record an earlier version's line is of (its owner, or the record that keeps a
// copy); 0 for none.
template <typename Fields>
size_t OlderRecordAt(const Fields& fields) {
  if (fields.size() > 3 && fields[0] != "before" && fields[0] != "copy" && fields[0] != "given") {
    return 2;
  }
  if (fields.size() > 6 && fields[0] == "copy") return 6;
  return 0;
}

// Replays one line of an earlier version's into the stack of its item; false for one that says
// what no stack can hold.
bool ReplayOlder(CSharedPath& path, const std::vector<std::string_view>& fields,
                 const std::string& copiesFolder) {
  const std::string_view type = fields[0];
  if (type == "write") {
    // An install's note: what the path held, the write, and the copy its record kept.
    CQuestion question;
    question.kind = CQuestion::Kind::kInstall;
    question.path = std::move(path);
    question.owner = fields[2];
    question.now = {fields[5] == "1", std::string(fields[6])};
    question.writes = CHeld::Of(std::string(fields[7]));
    if (!fields[8].empty()) question.copy = {std::string(fields[8]), std::string(fields[2]), false};
    path = DecideSharedPath(question).after;
    return true;
  }
  if (type == "forget" || type == "overtaken") {
    const std::string owner(fields[2]);
    const bool installed = std::any_of(path.layers.begin(), path.layers.end(), [&](auto& layer) {
      return layer.who != CLayer::Who::kUser && layer.owner == owner;
    });
    if (type == "overtaken") {
      if (!installed) path.undone[owner] = Outcome::kChanged;
      return true;
    }
    const bool hadProducts = path.HasProducts();
    path.layers.erase(std::remove_if(path.layers.begin(), path.layers.end(),
                                     [&](const CLayer& layer) {
                                       return layer.who != CLayer::Who::kUser &&
                                              layer.owner == owner;
                                     }),
                      path.layers.end());
    path.undone[owner] = Outcome::kRestored;
    // The last write undone: its uninstall gave the user's pieces back before this line.
    if (installed && hadProducts && !path.HasProducts()) {
      path.layers.clear();
      path.kept.clear();
    }
    return true;
  }
  if (type == "before") {
    const CLayer bottom{
        CLayer::Who::kUser, "", {fields[4] == "1", std::string(fields[5])}, PieceKind::kOriginal};
    if (path.layers.empty()) {
      path.layers.push_back(bottom);
    } else {
      path.layers.front() = bottom;
    }
    if (bottom.held.exists && !fields[6].empty()) {
      // Lines of earlier versions name no holder: a copy in the ledger's own folder is the
      // ledger's, any other is left to whoever keeps it.
      const bool own = fields[6].compare(0, copiesFolder.size() + 1, copiesFolder + "/") == 0;
      const std::string holder(fields.size() == 8 ? fields[7] : std::string_view(own ? "" : "?"));
      path.AddKept(bottom.held.text, {std::string(fields[6]), holder, false});
    }
    return true;
  }
  if (type == "layer") {
    CLayer layer;
    layer.owner = fields[2];
    if (fields[5] == "product") {
      layer.who = CLayer::Who::kProduct;
    } else if (fields[5] == "left") {
      layer.who = CLayer::Who::kNobody;
    } else if (fields[5] != "user") {
      return false;
    }
    if (layer.who == CLayer::Who::kUser) layer.owner.clear();
    layer.held = {fields[6] == "1", std::string(fields[7])};
    layer.kind = fields[8] == "edit"        ? PieceKind::kEdit
                 : fields[8] == "reinstall" ? PieceKind::kReinstall
                                            : PieceKind::kOriginal;
    // The bottom layer is always what the item held before the first write.
    if (path.layers.empty() && layer.who != CLayer::Who::kUser) return false;
    path.layers.push_back(std::move(layer));
    return true;
  }
  if (type == "copy") {
    path.AddKept(std::string(fields[4]), {std::string(fields[5]), std::string(fields[6]), false});
    return true;
  }
  // "given": the user's pieces went back; a gone install's write still in place stays known,
  // over nothing.
  const bool keepNobody = fields.size() == 5 && fields[4] == "left" && !path.layers.empty() &&
                          path.layers.back().who == CLayer::Who::kNobody;
  const CLayer top = keepNobody ? path.layers.back() : CLayer();
  path.layers.clear();
  path.kept.clear();
  if (keepNobody) {
    path.layers = {{CLayer::Who::kUser, "", CHeld::Nothing(), PieceKind::kOriginal}, top};
  }
  return true;
}

}  // namespace

// The offset of each stack's newest line, by the hash of the stack's id: 16 bytes a stack, open
// addressed, never more than half full.
class CLedger::Index {
 public:
  Newest* Find(uint64_t hash) {
    if (m_slots.empty()) return nullptr;
    for (size_t at = Home(hash);; at = (at + 1) & (m_slots.size() - 1)) {
      if (m_slots[at].hash == 0) return nullptr;
      if (m_slots[at].hash == hash) {
        m_found = Unpack(m_slots[at].packed);
        m_foundAt = at;
        return &m_found;
      }
    }
  }
  // Stores what Find answered, changed.
  void Update() { m_slots[m_foundAt].packed = Pack(m_found); }
  void Put(uint64_t hash, const Newest& newest) {
    if (Find(hash) != nullptr) {
      m_found = newest;
      Update();
      return;
    }
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    size_t at = Home(hash);
    while (m_slots[at].hash != 0) at = (at + 1) & (m_slots.size() - 1);
    m_slots[at] = {hash, Pack(newest)};
    ++m_count;
  }
  void Clear() {
    m_slots.clear();
    m_count = 0;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t packed = 0;
  };
  // The slot a hash is looked for from: its bits mixed, so that ids alike but for their last
  // letters spread over the slots.
  size_t Home(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
  }
  static uint64_t Pack(const Newest& newest) {
    return newest.offset << 3 | (newest.empty ? 1u : 0u) | (newest.changed ? 2u : 0u) |
           (newest.needsActs ? 4u : 0u);
  }
  static Newest Unpack(uint64_t packed) {
    return {packed >> 3, (packed & 1) != 0, (packed & 2) != 0, (packed & 4) != 0};
  }
  void Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot());
    m_count = 0;
    for (const Slot& slot : old) {
      if (slot.hash == 0) continue;
      size_t at = Home(slot.hash);
      while (m_slots[at].hash != 0) at = (at + 1) & (m_slots.size() - 1);
      m_slots[at] = slot;
      ++m_count;
    }
  }

  std::vector<Slot> m_slots;
  size_t m_count = 0;
  Newest m_found;
  size_t m_foundAt = 0;
};

void CLedger::SetAppendHook(AppendHook hook) { TheAppendHook() = std::move(hook); }
void CLedger::SetKeepHook(KeepHook hook) { TheKeepHook() = std::move(hook); }

std::string CLedger::Path() { return VApplication::VRegistryLedger::LedgerPath(); }
std::string CLedger::CopiesFolder() { return VApplication::VRegistryLedger::CopiesFolder(); }

CLedger::CLedger(std::string own, Wait wait)
    : m_path(Path()),
      m_copiesFolder(CopiesFolder()),
      m_wait(std::move(wait)),
      m_index(std::make_unique<Index>()),
      m_own(std::move(own)) {
  if (m_path.empty()) return;
  struct stat st {};
  if (stat(FolderOf(m_path).c_str(), &st) != 0) return;  // no store yet: nothing to read
  if (!OpenLock()) return;
  Read();
}

CLedger::~CLedger() {
  End();
  if (m_fd >= 0) close(m_fd);
  if (m_copies >= 0) close(m_copies);
  if (m_lock >= 0) close(m_lock);
}

bool CLedger::OpenLock() {
  const std::string folder = FolderOf(m_path);
  // The lock is taken on the folder the path names once it is held: a folder put in its place
  // while this run waited (another run removed it with the ledger, and one was made anew) would
  // hold another lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    m_lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lock < 0) {
      Damage("the folder of the ledger " + m_path + " cannot be opened (" + std::strerror(errno) +
             ")");
      return false;
    }
    const Locked locked = TakeLock(m_lock, m_wait);
    const int error = errno;
    if (locked != Locked::kHeld) {
      close(m_lock);
      m_lock = -1;
      Damage(locked == Locked::kStopped
                 ? "the run was stopped while it waited for another install or uninstall to "
                   "finish a step"
                 : "the ledger " + m_path + " cannot be locked (" + std::strerror(error) + ")");
      return false;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(m_lock, &held) == 0 && stat(folder.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      break;
    }
    close(m_lock);
    m_lock = -1;
  }
  if (m_lock < 0) {
    Damage("the folder of the ledger " + m_path + " is replaced again and again");
    return false;
  }
  m_locked = true;
  RemoveLeftTemporaries();
  // Its folder of copies is its own: a link or anything else in its place is never followed.
  struct stat copies {};
  if (fstatat(m_lock, kCopiesName, &copies, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(copies.st_mode)) {
    Damage("the ledger's folder of copies " + m_copiesFolder + " is " + NodeName(copies.st_mode));
  }
  return true;
}

void CLedger::RemoveLeftTemporaries() {
  if (m_swept) return;
  m_swept = true;
  // Only the holder of the lock writes the file anew: a temporary of it found with the lock held
  // is what a run ended on the way left.
  const int listing = fcntl(m_lock, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) close(listing);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = readdir(entries)) {
    if (platform::IsTemporaryNameFor(entry->d_name, kLedgerName)) left.emplace_back(entry->d_name);
  }
  closedir(entries);
  for (const std::string& name : left) unlinkat(m_lock, name.c_str(), 0);
}

void CLedger::LetGo() {
  if (!m_locked || m_ended) return;
  // The lines held back are in the file before another run reads it.
  HoldAppends(false);
  // Nothing is appended to the file, nor kept in the folder of copies, through what was opened
  // while the lock was held: another run may replace or remove them meanwhile.
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (m_copies >= 0) close(m_copies);
  m_copies = -1;
  m_nextCopy = -1;
  flock(m_lock, LOCK_UN);
  m_locked = false;
}

bool CLedger::Retake() {
  if (m_locked || m_ended || !m_readable) return m_readable;
  const std::string folder = FolderOf(m_path);
  struct stat named {};
  if (m_lock < 0) {
    // No store when the run began: another run may have made one meanwhile.
    if (m_path.empty() || stat(folder.c_str(), &named) != 0) return true;
    if (OpenLock()) Read();
    return m_readable;
  }
  const Locked locked = TakeLock(m_lock, m_wait);
  const int error = errno;
  if (locked != Locked::kHeld) {
    Damage(locked == Locked::kStopped
               ? "the run was stopped while it waited for another install or uninstall to "
                 "finish a step"
               : "the ledger " + m_path + " cannot be locked (" + std::strerror(error) + ")");
    return false;
  }
  m_locked = true;
  // The records' states are taken again: other runs may have ended meanwhile.
  Refresh();
  struct stat held {};
  if (fstat(m_lock, &held) != 0 || stat(folder.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    // Another run removed the ledger with its folder: this run goes on as one that found none.
    flock(m_lock, LOCK_UN);
    close(m_lock);
    m_lock = -1;
    m_locked = false;
    Forget();
    if (stat(folder.c_str(), &named) != 0) return m_readable;
    if (!OpenLock()) return false;
  }
  // What other runs appended meanwhile, or the whole file when one wrote it anew.
  Read();
  return m_readable;
}

void CLedger::Forget() {
  m_index->Clear();
  m_stacks.clear();
  m_folderLines.clear();
  m_toSettle.clear();
  m_ownLines.clear();
  m_lines = 0;
  m_readTo = 0;
  m_live = 0;
  m_changed = 0;
}

void CLedger::Damage(const std::string& why) {
  if (m_readable) m_problem = why;
  m_readable = false;
  m_stacks.clear();
}

void CLedger::MarkDamaged(const std::string& why) { Damage(why); }

RecordState CLedger::StateOf(const std::string& record) {
  // (A holder an earlier version did not name counts as there.)
  if (record.empty() || record[0] != '/') return RecordState::kThere;
  // (The lines of a stack, and a stack's steps, name the same records one after another.)
  if (m_lastState != m_states.end() && m_lastState->first == record) return m_lastState->second;
  const auto known = m_states.find(record);
  if (known != m_states.end()) {
    m_lastState = known;
    return known->second;
  }
  RecordState state = RecordState::kUnknown;
  struct stat st {};
  const bool found = lstat(record.c_str(), &st) == 0;
  const int missing = found ? 0 : errno;
  if (found) {
    state = RecordState::kThere;
  } else if (missing == ENOENT) {
    // Gone only where its folder is there: a folder that is not (a disk not plugged in, a
    // folder moved away) may still hold it.
    const std::string parent = FolderOf(record);
    auto folder = m_folders.find(parent);
    if (folder == m_folders.end()) {
      struct stat there {};
      const bool isFolder =
          !parent.empty() && lstat(parent.c_str(), &there) == 0 && S_ISDIR(there.st_mode);
      folder = m_folders.emplace(parent, isFolder).first;
    }
    if (folder->second) state = RecordState::kGone;
  }
  if (state == RecordState::kUnknown && (missing == ENOENT || missing == ENOTDIR) &&
      m_leaving.count(record) != 0) {
    state = RecordState::kGone;
  }
  m_lastState = m_states.emplace(record, state).first;
  return state;
}

std::map<std::string, RecordState> CLedger::StatesOf(const CSharedPath& path) {
  std::map<std::string, RecordState> states;
  path.ForEachRecord([&](const std::string& record) {
    const auto [at, fresh] = states.try_emplace(record, RecordState::kThere);
    if (fresh) at->second = StateOf(record);
  });
  return states;
}

std::vector<std::string> CLedger::RecordsThere() {
  std::vector<std::string> records;
  for (const auto& [record, state] : m_states) {
    if (state == RecordState::kThere && !record.empty() && record[0] == '/') {
      records.push_back(record);
    }
  }
  return records;
}

void CLedger::Refresh() {
  // A record other than the run's own that was there when its lines were read and is gone now
  // (removed by hand, or by the run's own script): its lines were taken as live, so the file is
  // read again, whole, and what it left is settled at the run's end.
  bool went = false;
  for (const auto& [record, state] : m_states) {
    struct stat st {};
    if (state == RecordState::kThere && record != m_own && !record.empty() && record[0] == '/' &&
        lstat(record.c_str(), &st) != 0 && errno == ENOENT) {
      went = true;
      break;
    }
  }
  m_states.clear();
  m_lastState = m_states.end();
  m_folders.clear();
  if ((went || m_restate) && m_locked && m_readable && !m_ended) {
    m_restate = false;
    Forget();
    Read();
  }
}

void CLedger::ReadAppended() {
  if (m_lock < 0 || !m_readable || m_ended) return;
  if (!m_locked) {
    Retake();
    return;
  }
  if (WriteHeld()) Read();
}

void CLedger::Read() {
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    if (errno == ENOENT) {
      Forget();  // no ledger (any more: another run removed it)
      return;
    }
    if (fstatat(m_lock, kLedgerName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    } else {
      Damage("the ledger " + m_path + " cannot be read (" + std::strerror(errno) + ")");
    }
    return;
  }
  // A link, a folder, a pipe or a device in its place is no ledger.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    return;
  }
  if (m_readTo > 0 && (st.st_dev != m_device || st.st_ino != m_inode ||
                       static_cast<uint64_t>(st.st_size) < m_readTo)) {
    Forget();  // another run wrote it anew: it is read whole again
  }
  m_device = st.st_dev;
  m_inode = st.st_ino;
  bool convert = false;
  bool cut = false;
  bool failed = false;
  std::string rest;
  const uint64_t readTo = ReadLines(
      fd, m_readTo,
      [&](const std::string& line, uint64_t offset) {
        bool stop = false;
        if (m_readable && m_lines == 0) {
          const std::vector<std::string> fields = SplitLineFields(line);
          if (fields.size() == 2 && fields[0] == "0" && fields[1] == kLedgerHead) {
            convert = true;  // the head of an earlier version's lines
            return false;
          }
        }
        Take(line, offset, &stop);
        // A damaged ledger that names a record still there stays as it is: no need to read on.
        return !stop && (m_readable || !m_names);
      },
      &cut, &rest, &failed);
  if (failed) Damage("the ledger " + m_path + " cannot be read (" + std::strerror(errno) + ")");
  if (convert) {
    // Converted, the ledger holds what the new file's lines say (Convert took them in).
    Convert(fd);
    close(fd);
    return;
  }
  close(fd);
  // A line without its end (each line is written whole: the file was cut), or no line at all.
  if (cut && (m_readable || !m_names)) {
    bool stop = false;
    Take(rest, readTo, &stop);
    Damage("the ledger " + m_path + " holds a line cut short (line " + std::to_string(m_lines) +
           ")");
  }
  if (m_readable && m_lines == 0) Damage("the ledger " + m_path + " is empty");
  m_readTo = readTo;
  if (m_restate && m_readable) {
    // A folder line said that a record its lines before took as not known to be gone is being
    // removed: they are taken in again with it gone.
    m_restate = false;
    m_states.clear();
    m_lastState = m_states.end();
    Forget();
    Read();
    return;
  }
  if (m_readable || m_names) return;
  // Damaged: once nothing it names is installed and its folder keeps no copy, it holds nothing
  // to give back, and it goes.
  struct stat copies {};
  if (fstatat(m_lock, kCopiesName, &copies, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(copies.st_mode) || unlinkat(m_lock, kCopiesName, AT_REMOVEDIR) != 0) return;
  }
  if (unlinkat(m_lock, kLedgerName, 0) != 0) return;
  m_lines = 0;
  m_readTo = 0;
  m_readable = true;
  m_problem.clear();
}

void CLedger::Take(const std::string& line, uint64_t offset, bool* stop) {
  CSharedPath path;
  std::string_view number;
  const bool stack = ReadStackLine(line, &number, &path);
  if (!stack) number = std::string_view(line).substr(0, line.find('\t'));
  auto namesLive = [&] {
    if (!stack) return;
    for (const std::string& record : path.Records()) {
      m_names = m_names || StateOf(record) != RecordState::kGone;
    }
    *stop = m_names;
  };
  if (!m_readable) {
    namesLive();
    return;
  }
  char expected[24];
  const auto written = std::to_chars(expected, expected + sizeof expected, m_lines);
  if (number != std::string_view(expected, static_cast<size_t>(written.ptr - expected))) {
    Damage("the ledger " + m_path + " holds a line out of its order (line " +
           std::to_string(m_lines + 1) + ")");
    namesLive();
    return;
  }
  if (m_lines == 0) {
    const std::vector<std::string> fields = SplitLineFields(line);
    if (fields.size() < 3 || fields[1] != kLedgerHead || fields[2] != kStacksForm) {
      Damage("the ledger " + m_path + " does not begin with its head");
      return;
    }
    m_made.assign(fields.begin() + 3, fields.end());
    ++m_lines;
    return;
  }
  if (!stack) {
    Damage("the ledger " + m_path + " holds a line that is no ledger line (line " +
           std::to_string(m_lines + 1) + ")");
    return;
  }
  if (IsMadeFolderStack(path)) NoteLeaving(path);
  const std::map<std::string, RecordState> states = StatesOf(path);
  bool needsActs = false;
  const CSharedPath held = Held(path, states, &needsActs);
  Hold(path, StackId(path.file, path.key, path.name), offset, NamedOf(states),
       {0, held.Empty(), !(held == path), needsActs});
  ++m_lines;
}

CLedger::Named CLedger::NamedOf(const std::map<std::string, RecordState>& states) const {
  Named named;
  for (const auto& [record, state] : states) named.live = named.live || state != RecordState::kGone;
  named.own = !m_own.empty() && states.count(m_own) != 0;
  return named;
}

void CLedger::Hold(const CSharedPath& path, const std::string& id, uint64_t offset,
                   const Named& named, const Newest& flags) {
  const uint64_t hash = HashOf(id);
  m_names = m_names || named.live;
  Newest newest = flags;
  newest.offset = offset;
  SetNewest(hash, newest);
  if (newest.needsActs) m_toSettle.emplace_back(hash, offset);
  if (named.own) m_ownLines.push_back(offset);
  if (IsMadeFolderStack(path)) m_folderLines.emplace_back(hash, offset);
  const auto touched = m_stacks.find(id);
  if (touched != m_stacks.end()) touched->second = path;
  NoteNamed(path);
}

void CLedger::SetNewest(uint64_t hash, const Newest& newest) {
  Newest* before = m_index->Find(hash);
  if (before != nullptr && !before->empty) --m_live;
  if (before != nullptr && before->changed) --m_changed;
  if (!newest.empty) ++m_live;
  if (newest.changed) ++m_changed;
  if (before == nullptr) {
    m_index->Put(hash, newest);
    return;
  }
  // (Found: changed in its place, not looked for again.)
  *before = newest;
  m_index->Update();
}

void CLedger::NoteNamed(const CSharedPath& path) {
  for (const std::string& name : CopyNames(path)) {
    m_namedSeen.insert(name);
    if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 15) {
      m_highestNamed = std::max<int64_t>(m_highestNamed, std::stoll(name));
    }
  }
}

std::set<std::string> CLedger::CopyNames(const CSharedPath& path) const {
  std::set<std::string> names;
  if (path.kept.empty()) return names;
  const std::string prefix = m_copiesFolder + "/";
  for (const auto& [text, places] : path.kept) {
    for (const CKept& place : places) {
      if (place.path.size() > prefix.size() && place.path.compare(0, prefix.size(), prefix) == 0 &&
          place.path.find('/', prefix.size()) == std::string::npos) {
        names.insert(place.path.substr(prefix.size()));
      }
    }
  }
  return names;
}

bool CLedger::Convert(int fd) {
  // The item of each line, by the hash of its id, and the line's offset, in the file's order:
  // 16 bytes a line.
  std::vector<std::pair<uint64_t, uint64_t>> lines;
  std::vector<std::string> made;
  std::vector<std::string_view> views;
  std::vector<std::string> unescaped;
  std::string itemId;
  int64_t number = 0;
  uint64_t bytes = 0;
  bool cut = false;
  bool failed = false;
  std::string rest;
  std::string bad;
  ReadLines(
      fd, 0,
      [&](const std::string& line, uint64_t offset) {
        SplitLineViews(line, &views, &unescaped);
        char expected[24];
        const auto end = std::to_chars(expected, expected + sizeof expected, number).ptr;
        if (views[0] != std::string_view(expected, static_cast<size_t>(end - expected))) {
          bad = "holds a line out of its order (line " + std::to_string(number + 1) + ")";
          return false;
        }
        views.erase(views.begin());
        bool file = false;
        size_t keyAt = 0;
        if (number == 0) {
          // The head.
        } else if (views.size() == 2 && views[0] == "made") {
          if (std::find(made.begin(), made.end(), views[1]) == made.end())
            made.emplace_back(views[1]);
        } else if ((keyAt = OlderItem(views, &file)) != 0) {
          StackIdInto(&itemId, file, views[keyAt], views[keyAt + 1]);
          lines.emplace_back(HashOf(itemId), offset);
        } else {
          bad = "holds a line that is no ledger line (line " + std::to_string(number + 1) + ")";
          return false;
        }
        bytes = offset + line.size() + 1;
        ++number;
        return true;
      },
      &cut, &rest, &failed);
  if (bad.empty() && cut) bad = "holds a line cut short (line " + std::to_string(number + 1) + ")";
  if (bad.empty() && failed) bad = std::string("cannot be read (") + std::strerror(errno) + ")";
  if (!bad.empty()) {
    Damage("the ledger " + m_path + " " + bad);
    // Read on only to learn whether a record it names is still there.
    ReadLines(
        fd, 0,
        [&](const std::string& line, uint64_t) {
          SplitLineViews(line, &views, &unescaped);
          views.erase(views.begin());
          const size_t at = OlderRecordAt(views);
          m_names = m_names || (at != 0 && !views[at].empty() &&
                                StateOf(std::string(views[at])) != RecordState::kGone);
          return !m_names;
        },
        &cut, &rest, &failed);
    return false;
  }
  platform::AtomicFile output;
  if (!output.Begin(m_path)) return false;
  std::vector<std::string> head = {kLedgerHead, kStacksForm};
  head.insert(head.end(), made.begin(), made.end());
  std::string text = LineOf(0, head);
  int64_t written = 1;
  uint64_t flushed = 0;
  bool sound = true;
  // The new file's lines are taken in as they are written (it is not read again).
  Forget();
  // The items are replayed a share of their hashes at a time, each share's lines read in the
  // file's order: a share of about 8 MB of lines is held at once, whatever the file's length
  // (less: an item that holds nothing any more is let go at once).
  const uint64_t shares = std::max<uint64_t>(1, bytes >> 23);
  const uint64_t width = ~uint64_t{0} / shares;
  CLineReader reader(fd);
  for (uint64_t share = 0; share < shares && sound; ++share) {
    const uint64_t low = share * width;
    const uint64_t high = share + 1 == shares ? ~uint64_t{0} : low + width - 1;
    // Each item, and whether what records gone left was taken out of it since its last line
    // (and whether only acts settle what it holds then).
    struct Item {
      CSharedPath path;
      bool withoutGone = false;
      bool needsActs = false;
      // Then, what the records it still names are.
      Named named;
    };
    std::unordered_map<std::string, Item> items;
    for (const auto& [hash, offset] : lines) {
      if (hash < low || hash > high) continue;
      const std::string* line = reader.LineAt(offset);
      if (line == nullptr) {
        sound = false;
        break;
      }
      SplitLineViews(*line, &views, &unescaped);
      views.erase(views.begin());
      bool file = false;
      const size_t keyAt = OlderItem(views, &file);
      StackIdInto(&itemId, file, views[keyAt], views[keyAt + 1]);
      const auto [at, fresh] = items.try_emplace(itemId);
      Item& item = at->second;
      if (fresh) {
        item.path.file = file;
        item.path.key = views[keyAt];
        item.path.name = views[keyAt + 1];
      }
      sound = ReplayOlder(item.path, views, m_copiesFolder);
      if (!sound) break;
      item.withoutGone = false;
      // What records that are gone left goes as it is read, so that an item many gone installs
      // wrote stays small (the marks a write leaves of those below it too).
      const size_t recordAt = OlderRecordAt(views);
      if (recordAt != 0 && !views[recordAt].empty() &&
          StateOf(std::string(views[recordAt])) == RecordState::kGone) {
        const std::map<std::string, RecordState> states = StatesOf(item.path);
        item.path = WithoutGoneRecords(std::move(item.path), states, &item.needsActs);
        item.withoutGone = true;
        // (Taking them out names no record it did not name before.)
        Named& named = item.named;
        named = {};
        item.path.ForEachRecord([&](const std::string& record) {
          const auto found = states.find(record);
          const RecordState state = found != states.end() ? found->second : StateOf(record);
          named.live = named.live || state != RecordState::kGone;
          named.own = named.own || (!m_own.empty() && record == m_own);
        });
        if (item.path.Empty()) items.erase(at);
      }
    }
    reader.Rewind();
    for (auto& [id, item] : items) {
      if (!sound) break;
      Named named = item.named;
      if (!item.withoutGone) {
        const std::map<std::string, RecordState> states = StatesOf(item.path);
        item.path = WithoutGoneRecords(std::move(item.path), states, &item.needsActs);
        named = NamedOf(states);
      }
      if (item.path.Empty()) continue;
      Hold(item.path, id, flushed + text.size(), named, {0, false, false, item.needsActs});
      AppendStackLine(&text, written++, item.path);
      if (text.size() > (1u << 20)) {
        sound = WriteAll(output.Descriptor(), text.data(), text.size());
        flushed += text.size();
        text.clear();
      }
    }
  }
  if (!sound) {
    output.Abandon();
    Damage("the ledger " + m_path + " holds a line that is no ledger line");
    return false;
  }
  if (!WriteAll(output.Descriptor(), text.data(), text.size()) || !output.Commit()) {
    output.Abandon();
    Damage("the ledger " + m_path + " cannot be written anew");
    return false;
  }
  struct stat st {};
  if (fstatat(m_lock, kLedgerName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Damage("the ledger " + m_path + " cannot be read (" + std::strerror(errno) + ")");
    return false;
  }
  m_device = st.st_dev;
  m_inode = st.st_ino;
  m_lines = written;
  m_readTo = flushed + text.size();
  m_made = made;
  return true;
}

bool CLedger::StackAt(uint64_t offset, CSharedPath* path) {
  if (!WriteHeld()) return false;
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::string line;
  bool read = ReadLineAt(fd, offset, &line);
  close(fd);
  if (!read) return false;
  return StackOfLine(line, path);
}

const CSharedPath& CLedger::Stack(bool file, const std::string& key, const std::string& name) {
  const std::string id = StackId(file, key, name);
  const auto touched = m_stacks.find(id);
  if (touched != m_stacks.end()) return touched->second;
  CSharedPath path;
  bool found = false;
  WriteHeld();
  const Newest* newest = m_readable && m_lock >= 0 ? m_index->Find(HashOf(id)) : nullptr;
  if (newest != nullptr) {
    const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string line;
    if (fd >= 0 && ReadLineAt(fd, newest->offset, &line)) {
      found = StackOfLine(line, &path) && StackId(path.file, path.key, path.name) == id;
    }
    if (fd >= 0) close(fd);
    if (!found) {
      // Another stack's line whose id has the same hash: this one's is looked for line by line.
      const int again = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      bool cut = false;
      bool failed = false;
      std::string rest;
      int64_t number = 0;
      if (again >= 0) {
        ReadLines(
            again, 0,
            [&](const std::string& text, uint64_t) {
              CSharedPath candidate;
              if (number++ > 0 && StackOfLine(text, &candidate) &&
                  StackId(candidate.file, candidate.key, candidate.name) == id) {
                path = std::move(candidate);
                found = true;
              }
              return true;
            },
            &cut, &rest, &failed);
        close(again);
      }
    }
  }
  if (!found) {
    path = CSharedPath();
    path.file = file;
    path.key = key;
    path.name = name;
  }
  return m_stacks.emplace(id, std::move(path)).first->second;
}

bool CLedger::OpenAppend() {
  m_fd = openat(m_lock, kLedgerName,
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st {};
  if (m_fd < 0) {
    const int error = errno;
    if (fstatat(m_lock, kLedgerName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    }
    errno = error;
    return false;
  }
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || (m_lines == 0 && st.st_size != 0)) {
    if (!S_ISREG(st.st_mode)) Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    close(m_fd);
    m_fd = -1;
    return false;
  }
  m_device = st.st_dev;
  m_inode = st.st_ino;
  m_appendAt = static_cast<uint64_t>(st.st_size);
  return true;
}

bool CLedger::Unwritten(int error) {
  if (m_writeProblem.empty()) {
    m_writeProblem = "the ledger " + m_path + " cannot be written (" + std::strerror(error) + ")";
  }
  return false;
}

bool CLedger::Append(const CSharedPath& path) {
  if (m_path.empty() || !m_readable || m_ended) return false;
  std::vector<std::string> made;
  if (m_lock < 0) {
    // The folders made for the ledger go with it once it holds nothing.
    const std::string folder = FolderOf(m_path);
    struct stat st {};
    for (std::string at = folder; !at.empty() && lstat(at.c_str(), &st) != 0; at = FolderOf(at)) {
      made.insert(made.begin(), at);
    }
    if (!platform::MakeFolders(folder)) return Unwritten(errno);
    if (!OpenLock()) return false;
    // Another process may have begun a ledger since this one found no store.
    Read();
    if (!m_readable) return false;
    if (m_lines > 0) made.clear();
  }
  // A new ledger begins with its head (and the folders made for it), in the same write as its
  // first line.
  std::string text;
  int64_t number = m_lines;
  if (m_lines == 0) {
    std::vector<std::string> head = {kLedgerHead, kStacksForm};
    head.insert(head.end(), made.begin(), made.end());
    text = LineOf(number++, head);
  }
  const size_t headSize = text.size();
  AppendStackLine(&text, number++, path);
  if (TheAppendHook() && !TheAppendHook()(text)) return Unwritten(EIO);
  // (The file's length is known from its opening on: every run that appends holds the lock.)
  if (m_fd < 0 && !OpenAppend()) return m_readable && Unwritten(errno);
  const uint64_t at = m_appendAt + m_held.size();
  if (m_holding && m_lines > 0) {
    m_held += text;
    if (m_held.size() >= (1u << 20) && !WriteHeld()) return false;
  } else {
    // One write: a process ended at any moment leaves the whole line or none of it.
    ssize_t n = -1;
    while ((n = write(m_fd, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(text.size())) {
      const int error = n < 0 ? errno : ENOSPC;
      if (n > 0) (void)ftruncate(m_fd, static_cast<off_t>(m_appendAt));  // no half line stays
      return Unwritten(error);
    }
    m_appendAt += text.size();
  }
  if (m_lines == 0) m_made = made;
  m_lines = number;
  const uint64_t offset = at + headSize;
  m_readTo = offset + (text.size() - headSize);
  const std::string id = StackId(path.file, path.key, path.name);
  bool needsActs = false;
  if (IsMadeFolderStack(path)) {
    NoteLeaving(path);
    m_folderLines.emplace_back(HashOf(id), offset);
  }
  const CSharedPath held = Held(path, StatesOf(path), &needsActs);
  SetNewest(HashOf(id), {offset, held.Empty(), !(held == path), needsActs});
  // The copies this stack no longer names are let go.
  const auto touched = m_stacks.find(id);
  if (touched != m_stacks.end()) {
    const std::set<std::string> named = CopyNames(path);
    for (const std::string& name : CopyNames(touched->second)) {
      if (named.count(name) == 0) m_released.insert(name);
    }
    touched->second = path;
  } else {
    m_stacks.emplace(id, path);
  }
  NoteNamed(path);
  return true;
}

bool CLedger::HoldAppends(bool hold) {
  m_holding = hold;
  return hold || WriteHeld();
}

bool CLedger::WriteHeld() {
  if (m_held.empty()) return true;
  // A write within one page of the file is done whole or not at all by a process ended on the
  // way; a line longer than what is left of its page is written alone, as any appended line.
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
  size_t from = 0;
  while (from < m_held.size()) {
    const uint64_t room = page - m_appendAt % page;
    size_t to = from;
    for (size_t end = m_held.find('\n', to); end != std::string::npos && end + 1 - from <= room;
         end = m_held.find('\n', to)) {
      to = end + 1;
    }
    if (to == from) to = m_held.find('\n', from) + 1;
    ssize_t n = -1;
    while ((n = write(m_fd, m_held.data() + from, to - from)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(to - from)) {
      if (n > 0) (void)ftruncate(m_fd, static_cast<off_t>(m_appendAt));  // no half line stays
      m_held.clear();
      // What was taken in of the lines not written is not in the file.
      Damage("the ledger " + m_path + " cannot be written");
      return false;
    }
    m_appendAt += to - from;
    from = to;
  }
  m_held.clear();
  return true;
}

bool CLedger::NoteInstall(bool file, const std::string& key, const std::string& name,
                          const std::string& owner, const CHeld& now, const CHeld& writes,
                          const CKept& copy, const std::function<bool(bool productCopy)>& first) {
  if (!m_readable) return false;
  CQuestion question;
  question.kind = CQuestion::Kind::kInstall;
  question.path = Stack(file, key, name);
  question.states = StatesOf(question.path);
  const std::string id = StackId(file, key, name);
  if (!m_born.empty() && owner == m_born && m_noted.count(id) == 0) {
    question.states[owner] = RecordState::kGone;
  }
  question.owner = owner;
  question.now = now;
  question.writes = writes;
  question.copy = copy;
  const CDecision decision = DecideSharedPath(question);
  if (first && !first(decision.before.product)) return false;
  if (!Append(decision.after)) return false;
  m_noted.insert(id);
  return true;
}

int CLedger::CopiesDescriptor(bool make) {
  if (m_copies >= 0 || m_lock < 0) return m_copies;
  // Opened through the locked store folder, never through a link in its place.
  m_copies = openat(m_lock, kCopiesName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (m_copies < 0 && errno == ENOENT && make && mkdirat(m_lock, kCopiesName, 0700) == 0) {
    m_copies = openat(m_lock, kCopiesName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return m_copies;
}

std::string CLedger::NextCopyName() {
  if (m_nextCopy < 0) {
    // Once a run: past every name a line names and every file the folder holds.
    int64_t highest = m_highestNamed;
    const int listing = m_copies >= 0 ? fcntl(m_copies, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    while (entries != nullptr) {
      const dirent* entry = readdir(entries);
      if (entry == nullptr) break;
      std::string name = entry->d_name;
      if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0) {
        name = name.substr(1, name.size() - 5);
      }
      if (!name.empty() && name.size() < 15 &&
          name.find_first_not_of("0123456789") == std::string::npos) {
        highest = std::max<int64_t>(highest, std::stoll(name));
      }
    }
    if (entries != nullptr) {
      closedir(entries);
    } else if (listing >= 0) {
      close(listing);
    }
    m_nextCopy = highest + 1;
  }
  return std::to_string(m_nextCopy++);
}

bool CLedger::Place(const CKept& from, CKept* to) {
  if (!m_readable || m_lock < 0 || CopiesDescriptor(true) < 0) return false;
  *to = {m_copiesFolder + "/" + NextCopyName(), "", from.asIs};
  return true;
}

bool CLedger::KeepAt(const CKept& from, const CKept& to, bool move) {
  if (!m_readable || m_lock < 0 || !WriteHeld()) return false;
  if (TheKeepHook() && !TheKeepHook()(from.path)) return false;
  const int folder = CopiesDescriptor(true);
  const std::string prefix = m_copiesFolder + "/";
  if (folder < 0 || to.path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = to.path.substr(prefix.size());
  // Moved: the user's own file stays the user's file, and nothing is copied.
  if (move && renameat(AT_FDCWD, from.path.c_str(), folder, name.c_str()) == 0) return true;
  if (move && errno != EXDEV) return false;
  const int in = open(from.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  bool copied = false;
  if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
    // Written under a hidden name and renamed when whole: a process ended on the way leaves no
    // copy that is not whole (the hidden one goes with a later run's end).
    const std::string hidden = "." + name + ".tmp";
    unlinkat(folder, hidden.c_str(), 0);
    const int out =
        openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      char block[65536];
      copied = true;
      for (;;) {
        const ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          copied = copied && n == 0;
          break;
        }
        copied = copied && WriteAll(out, block, static_cast<size_t>(n));
      }
      // The copy keeps the mode and the times of the user's file.
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      copied = copied && fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0 &&
               fsync(out) == 0;
      copied = close(out) == 0 && copied;
      copied = copied && renameat(folder, hidden.c_str(), folder, name.c_str()) == 0;
      if (!copied) unlinkat(folder, hidden.c_str(), 0);
    }
  }
  close(in);
  return copied;
}

void CLedger::SettleEach(const Settler& settle) {
  if (!m_readable || m_lock < 0 || (m_toSettle.empty() && m_ownLines.empty())) return;
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // (The run's own lines too: its record may be gone since they were read.) In the order of the
  // file, each once: a stack's newest line is the one to settle.
  std::vector<uint64_t> offsets = m_ownLines;
  for (const auto& [hash, offset] : m_toSettle) {
    // (A line that a newer one of its stack replaced is not read.)
    const Newest* newest = m_index->Find(hash);
    if (newest != nullptr && newest->offset == offset) offsets.push_back(offset);
  }
  m_toSettle.clear();
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  CLineReader reader(fd);
  for (const uint64_t offset : offsets) {
    const std::string* line = reader.LineAt(offset);
    CSharedPath path;
    if (line == nullptr || !StackOfLine(*line, &path)) continue;
    const std::string id = StackId(path.file, path.key, path.name);
    const Newest* newest = m_index->Find(HashOf(id));
    if (newest == nullptr || newest->offset != offset) continue;
    bool needsActs = false;
    std::map<std::string, RecordState> states = StatesOf(path);
    WithoutGoneRecords(path, states, &needsActs);
    if (!needsActs) continue;
    const auto touched = m_stacks.find(id);
    if (touched != m_stacks.end()) {
      settle(touched->second, StatesOf(touched->second));
      continue;
    }
    // A stack the run did not touch is held only while it is settled (its newest line says the
    // rest), so that settling many stacks does not hold them all.
    settle(m_stacks.emplace(id, std::move(path)).first->second, std::move(states));
    // (By its id: a ledger damaged on the way holds no stack any more.)
    m_stacks.erase(id);
  }
  HoldAppends(false);
  close(fd);
}

bool CLedger::Rewrite() {
  if (!WriteHeld()) return false;
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  platform::AtomicFile output;
  if (!output.Begin(m_path)) {
    close(fd);
    return false;
  }
  std::vector<std::string> head = {kLedgerHead, kStacksForm};
  head.insert(head.end(), m_made.begin(), m_made.end());
  std::string text = LineOf(0, head);
  int64_t number = 1;
  int64_t at = 0;
  bool sound = true;
  // The copies named by lines that go, and by lines that stay.
  std::set<std::string> dropped;
  std::set<std::string> kept;
  const std::string copiesField = EscapeLineField(m_copiesFolder + "/");
  bool cut = false;
  bool failed = false;
  std::string rest;
  ReadLines(
      fd, 0,
      [&](const std::string& line, uint64_t offset) {
        if (at++ == 0) return true;  // the head
        const size_t tab = line.find('\t');
        const bool names = line.find(copiesField) != std::string::npos;
        CSharedPath path;
        if (!StackOfLine(line, &path)) {
          sound = false;
          return false;
        }
        const Newest* newest = m_index->Find(HashOf(StackId(path.file, path.key, path.name)));
        const bool newestLine = newest != nullptr && newest->offset == offset;
        if (!newestLine || newest->empty) {
          if (names) {
            const std::set<std::string> named = CopyNames(path);
            dropped.insert(named.begin(), named.end());
          }
          return true;
        }
        if (newest->changed) {
          const CSharedPath held = WithoutGoneRecords(path, StatesOf(path), nullptr);
          if (names) {
            const std::set<std::string> before = CopyNames(path);
            dropped.insert(before.begin(), before.end());
          }
          path = held;
          AppendStackLine(&text, number++, path);
        } else {
          text += std::to_string(number++);
          text.append(line, tab, std::string::npos);
          text += '\n';
        }
        if (names) {
          const std::set<std::string> named = CopyNames(path);
          kept.insert(named.begin(), named.end());
        }
        if (text.size() > (1u << 20)) {
          sound = WriteAll(output.Descriptor(), text.data(), text.size());
          text.clear();
        }
        return sound;
      },
      &cut, &rest, &failed);
  close(fd);
  if (!sound || cut || failed || !WriteAll(output.Descriptor(), text.data(), text.size()) ||
      !output.Commit()) {
    output.Abandon();
    return false;
  }
  // Appends go to the file written now.
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_lines = number;
  m_readTo = 0;
  m_index->Clear();
  m_stacks.clear();
  m_folderLines.clear();
  for (const std::string& name : dropped) {
    if (kept.count(name) == 0) m_released.insert(name);
  }
  for (const std::string& name : kept) m_released.erase(name);
  return true;
}

void CLedger::RemoveReleasedCopies(const std::set<std::string>& released) {
  const int folder = CopiesDescriptor(false);
  if (folder < 0) return;
  for (const std::string& name : released) unlinkat(folder, name.c_str(), 0);
  // What a copy ended on the way left, and the folder once it holds nothing.
  const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  bool empty = entries != nullptr;
  while (entries != nullptr) {
    const dirent* entry = readdir(entries);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool hidden = name.size() > 5 && name[0] == '.' &&
                        name.compare(name.size() - 4, 4, ".tmp") == 0 &&
                        name.find_first_not_of("0123456789", 1) == name.size() - 4;
    if (!hidden || unlinkat(folder, name.c_str(), 0) != 0) empty = false;
  }
  if (entries != nullptr) {
    closedir(entries);
  } else if (listing >= 0) {
    close(listing);
  }
  if (empty) {
    close(m_copies);
    m_copies = -1;
    unlinkat(m_lock, kCopiesName, AT_REMOVEDIR);
  }
}

void CLedger::End() {
  if (m_ended) return;
  if (m_lock >= 0 && !m_locked) Retake();
  HoldAppends(false);
  if (!m_readable || m_lock < 0) {
    m_ended = true;
    return;
  }
  // The stacks this run touched, as the records now stand: its own record is gone after its
  // uninstall, and the folder that held it goes next, after which it would not be known as gone.
  // What it left goes now: by lines appended, or by writing the file anew when they are many.
  Refresh();
  for (const uint64_t offset : m_ownLines) {
    CSharedPath path;
    if (!StackAt(offset, &path)) continue;
    const std::string id = StackId(path.file, path.key, path.name);
    const Newest* newest = m_index->Find(HashOf(id));
    if (newest != nullptr && newest->offset == offset) m_stacks.emplace(id, std::move(path));
  }
  std::vector<CSharedPath> changed;
  for (const auto& [id, path] : m_stacks) {
    Newest* newest = m_index->Find(HashOf(id));
    if (newest == nullptr) continue;
    CSharedPath held = Held(path, StatesOf(path), nullptr);
    if (!newest->empty && held.Empty()) --m_live;
    if (newest->empty && !held.Empty()) ++m_live;
    if (newest->changed) --m_changed;
    newest->empty = held.Empty();
    newest->changed = !(held == path);
    if (newest->changed) ++m_changed;
    m_index->Update();
    if (!(held == path)) changed.push_back(std::move(held));
  }
  const int64_t dead = m_lines - 1 - static_cast<int64_t>(m_live);
  if (m_live == 0) {
    if (m_lines > 0) unlinkat(m_lock, kLedgerName, 0);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_lines = 0;
    m_released.insert(m_namedSeen.begin(), m_namedSeen.end());
  } else if (dead > static_cast<int64_t>(m_live) + 64 || changed.size() > 64 || m_changed > 0) {
    // (Lines of records gone that the run did not touch are written without them too: a record
    // whose folder goes after it would not be known as gone any more.)
    Rewrite();
  } else {
    // A folder's line goes after the lines of the record that made it: a run ended between them
    // still finds that record's uninstall removing it.
    std::stable_partition(changed.begin(), changed.end(),
                          [](const CSharedPath& path) { return !IsMadeFolderStack(path); });
    for (const CSharedPath& path : changed) Append(path);
  }

  m_ended = true;
  RemoveReleasedCopies(m_released);
  if (m_live > 0) return;
  // Nothing is left: the folders made for the ledger go too, the innermost first, as long as
  // they are empty.
  for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder) {
    if (rmdir(folder->c_str()) != 0) break;
  }
}

CSharedPath CLedger::Held(const CSharedPath& path, const std::map<std::string, RecordState>& states,
                          bool* needsActs) const {
  if (!IsMadeFolderStack(path)) return WithoutGoneRecords(path, states, needsActs);
  if (needsActs != nullptr) *needsActs = false;
  if (m_settledFolders.count(StackId(true, path.key, "")) == 0) return path;
  CSharedPath dropped;
  dropped.file = true;
  dropped.key = path.key;
  return dropped;
}

void CLedger::NoteLeaving(const CSharedPath& path) {
  CMadeFolder folder;
  if (!ReadMadeFolder(path, &folder) || !m_leaving.insert(folder.record).second) return;
  // Lines read before this one may have taken it as not known to be gone.
  const auto known = m_states.find(folder.record);
  if (known != m_states.end() && known->second == RecordState::kUnknown) {
    m_states.erase(known);
    m_lastState = m_states.end();
    m_restate = true;
  }
}

bool CLedger::NoteMadeFolder(const CMadeFolder& folder) {
  if (m_lock < 0 || !m_readable || m_ended) return false;
  // In the file before the run acts on the folder or its record.
  if (!HoldAppends(false)) return false;
  m_settledFolders.erase(StackId(true, folder.path + "/", ""));
  return Append(MadeFolderStack(folder));
}

std::vector<CMadeFolder> CLedger::MadeFolders() {
  std::vector<CMadeFolder> folders;
  if (!m_readable || m_lock < 0 || m_ended || m_folderLines.empty() || !WriteHeld()) {
    return folders;
  }
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return folders;
  std::set<uint64_t> read;
  std::string line;
  for (const auto& [hash, offset] : m_folderLines) {
    const Newest* newest = m_index->Find(hash);
    if (newest == nullptr || newest->offset != offset || newest->empty ||
        !read.insert(offset).second || !ReadLineAt(fd, offset, &line)) {
      continue;
    }
    CSharedPath path;
    CMadeFolder folder;
    if (StackOfLine(line, &path) && ReadMadeFolder(path, &folder) &&
        m_settledFolders.count(StackId(true, path.key, "")) == 0 &&
        StateOf(folder.record) == RecordState::kGone) {
      folders.push_back(std::move(folder));
    }
  }
  close(fd);
  std::sort(folders.begin(), folders.end(), [](const CMadeFolder& a, const CMadeFolder& b) {
    return a.path.size() > b.path.size();
  });
  return folders;
}

void CLedger::SettleMadeFolder(const std::string& path) {
  const std::string id = StackId(true, path + "/", "");
  if (!m_settledFolders.insert(id).second) return;
  // Its line is written without it at the run's end (the file written anew).
  Newest* newest = m_index->Find(HashOf(id));
  if (newest == nullptr || newest->empty) return;
  --m_live;
  newest->empty = true;
  if (!newest->changed) ++m_changed;
  newest->changed = true;
  m_index->Update();
}
