#include "app/registry_ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/registry.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace VApplication {

namespace {

constexpr const char* kLedgerName = "registry.ledger";
constexpr const char* kCopiesName = "registry.ledger.files";

// The lines: what each says, after its number.
//   "ledger"                                                          the head (line 0)
//   "write kind owner key name existed before text copy"              an install's write
//   "forget kind owner key name"                                      an uninstall undid it
//   "overtaken kind owner key name"                                   the user replaced it
//   "before kind key name existed text copy [holder]"                 what lay below the writes
//   "layer kind owner key name who existed text piece"                one layer, as it stands
//   "copy kind key name text path holder"                             a copy of a content
//   "given kind key name"                                             the user's pieces went back
//   "made folder"                                           a folder made for the ledger
constexpr const char* kHeadLine = "ledger";
constexpr const char* kWriteLine = "write";
constexpr const char* kForgetLine = "forget";
constexpr const char* kOvertakenLine = "overtaken";
constexpr const char* kBeforeLine = "before";
constexpr const char* kLayerLine = "layer";
constexpr const char* kCopyLine = "copy";
constexpr const char* kGivenLine = "given";
constexpr const char* kMadeLine = "made";
constexpr const char* kValueKind = "value";
constexpr const char* kFileKind = "file";

// How many records found gone are remembered while the ledger is read: the lines of one
// install mostly come together, and remembering them all would grow with the lines.
constexpr size_t kRecentlyGone = 16;

VRegistryLedger::AppendHook& TheAppendHook() {
  static VRegistryLedger::AppendHook hook;
  return hook;
}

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

// What stands at a path that should be a regular file, named for a message.
std::string NodeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string LineOf(int64_t number, const std::vector<std::string>& fields) {
  std::string line = std::to_string(number);
  for (const std::string& field : fields) {
    line += '\t';
    line += EscapeLineField(field);
  }
  return line + "\n";
}

const char* WhoText(int who) {
  static constexpr const char* kTexts[] = {"user", "product", "left"};
  return kTexts[who];
}

const char* PieceText(VRegistryLedger::PieceKind kind) {
  switch (kind) {
    case VRegistryLedger::PieceKind::kEdit:
      return "edit";
    case VRegistryLedger::PieceKind::kReinstall:
      return "reinstall";
    case VRegistryLedger::PieceKind::kOriginal:
      break;
  }
  return "original";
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

void VRegistryLedger::SetAppendHook(AppendHook hook) { TheAppendHook() = std::move(hook); }

std::string VRegistryLedger::LedgerPath() {
  const std::string store = VRegistry::StorePath();
  return store.empty() ? store : FolderOf(store) + "/" + kLedgerName;
}

std::string VRegistryLedger::CopiesFolder() {
  const std::string path = LedgerPath();
  return path.empty() ? path : FolderOf(path) + "/" + kCopiesName;
}

VRegistryLedger::VRegistryLedger() : m_path(LedgerPath()), m_copiesFolder(CopiesFolder()) {
  if (m_path.empty()) return;
  struct stat st {};
  if (stat(FolderOf(m_path).c_str(), &st) != 0) return;  // no store yet: nothing to read
  m_lock = LockFolder(FolderOf(m_path));
  if (m_lock < 0) {
    Damage("the folder of the ledger " + m_path + " cannot be opened");
    return;
  }
  Read();
  // Its folder of copies is its own: a link or anything else in its place is never followed.
  struct stat copies {};
  if (m_readable && fstatat(m_lock, kCopiesName, &copies, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(copies.st_mode)) {
    Damage("the ledger's folder of copies " + m_copiesFolder + " is " + NodeName(copies.st_mode));
  }
  Compact(m_dropped);
}

VRegistryLedger::~VRegistryLedger() {
  End();
  if (m_fd >= 0) close(m_fd);
  if (m_copies >= 0) close(m_copies);
  if (m_lock >= 0) close(m_lock);
}

void VRegistryLedger::Damage(const std::string& why) {
  if (m_readable) m_problem = why;
  m_readable = false;
  m_items.clear();
}

void VRegistryLedger::MarkDamaged(const std::string& why) { Damage(why); }

VRegistryLedger::RecordState VRegistryLedger::StateOf(const std::string& owner) {
  const auto known = m_states.find(owner);
  if (known != m_states.end()) return known->second;
  if (std::find(m_recentlyGone.begin(), m_recentlyGone.end(), owner) != m_recentlyGone.end()) {
    return RecordState::kGone;
  }
  struct stat st {};
  RecordState state = RecordState::kUnknown;
  if (lstat(owner.c_str(), &st) == 0) {
    state = RecordState::kThere;
  } else if (errno == ENOENT) {
    // Gone only where its folder is there: a folder that is not (a disk not plugged in, a
    // folder moved away) may still hold it.
    struct stat folder {};
    const std::string parent = FolderOf(owner);
    if (!parent.empty() && lstat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
      state = RecordState::kGone;
    }
  }
  if (state == RecordState::kGone) {
    if (m_recentlyGone.size() == kRecentlyGone) m_recentlyGone.erase(m_recentlyGone.begin());
    m_recentlyGone.push_back(owner);
  } else {
    m_states.emplace(owner, state);
  }
  return state;
}

void VRegistryLedger::Read() {
  const int fd = openat(m_lock, kLedgerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;  // no ledger yet
    struct stat st {};
    if (fstatat(m_lock, kLedgerName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    } else {
      Damage("the ledger " + m_path + " cannot be read (" + std::strerror(errno) + ")");
    }
    return;
  }
  struct stat st {};
  // A link, a folder, a pipe or a device in its place is no ledger.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    return;
  }
  // A damaged ledger is read on only to learn whether an install it names is still there.
  bool nameslive = false;
  std::string line;
  char block[65536];
  auto take = [&](std::string& text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> fields = SplitLineFields(text);
    // The install a line is of: its owner, or the record that keeps a copy.
    std::string owner;
    if (fields.size() > 3 && fields[1] != kBeforeLine && fields[1] != kCopyLine &&
        fields[1] != kGivenLine) {
      owner = fields[3];
    } else if (fields.size() > 7 && fields[1] == kCopyLine) {
      owner = fields[7];
    }
    if (!m_readable) {
      nameslive = nameslive || (!owner.empty() && StateOf(owner) != RecordState::kGone);
      return;
    }
    if (fields[0] != std::to_string(m_lines)) {
      Damage("the ledger " + m_path + " holds a line out of its order (line " +
             std::to_string(m_lines + 1) + ")");
    } else if (m_lines == 0) {
      if (fields.size() != 2 || fields[1] != kHeadLine) {
        Damage("the ledger " + m_path + " does not begin with its head");
      }
    } else {
      fields.erase(fields.begin());
      if (!Replay(fields)) {
        Damage("the ledger " + m_path + " holds a line that is no ledger line (line " +
               std::to_string(m_lines + 1) + ")");
      } else if (!owner.empty() && fields[0] != kCopyLine && Gone(owner)) {
        // What an install whose record is gone left goes as it is read, so that the memory the
        // reading takes does not grow with the lines of installs that are gone.
        const auto found = m_items.find(IdOf(fields[1], fields[3], fields[4]));
        if (found != m_items.end()) {
          DropOwner(found->second, owner);
          m_dropped = true;
          if (fields[0] != kLayerLine && Tidy(found->second)) m_items.erase(found);
        }
      }
    }
    if (!m_readable) {
      nameslive = nameslive || (!owner.empty() && StateOf(owner) != RecordState::kGone);
    }
    ++m_lines;
  };
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Damage("the ledger " + m_path + " cannot be read (" + std::strerror(errno) + ")");
    if (n <= 0) break;
    for (const char* at = block; at < block + n;) {
      const auto* end = static_cast<const char*>(std::memchr(at, '\n', block + n - at));
      line.append(at, end != nullptr ? end : block + n);
      if (end == nullptr) break;
      take(line);
      line.clear();
      at = end + 1;
      // A damaged ledger that names an install still there stays as it is: no need to read on.
      if (!m_readable && nameslive) break;
    }
    if (!m_readable && nameslive) break;
  }
  close(fd);
  // A line without its end (each line is written whole: the file was cut), or no line at all.
  if (!line.empty() && (m_readable || !nameslive)) {
    take(line);
    Damage("the ledger " + m_path + " holds a line cut short (line " + std::to_string(m_lines) +
           ")");
  }
  if (m_readable && m_lines == 0) Damage("the ledger " + m_path + " is empty");
  if (m_readable) {
    for (auto it = m_items.begin(); it != m_items.end();) {
      it = Tidy(it->second) ? m_items.erase(it) : std::next(it);
    }
    return;
  }
  // Damaged: once nothing it names is installed and its folder keeps no copy, it holds nothing
  // to give back, and it goes.
  if (nameslive) return;
  struct stat copies {};
  if (fstatat(m_lock, kCopiesName, &copies, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(copies.st_mode) || unlinkat(m_lock, kCopiesName, AT_REMOVEDIR) != 0) return;
  }
  if (unlinkat(m_lock, kLedgerName, 0) != 0) return;
  m_lines = 0;
  m_readable = true;
  m_problem.clear();
}

VRegistryLedger::Item& VRegistryLedger::ItemFor(const std::string& kind, const std::string& key,
                                                const std::string& name) {
  Item& item = m_items[IdOf(kind, key, name)];
  if (item.kind.empty()) {
    item.kind = kind;
    item.key = key;
    item.name = name;
  }
  return item;
}

bool VRegistryLedger::Holds(const Layer& layer, bool exists, const std::string& now) {
  return layer.existed == exists && (!exists || layer.text == now);
}

bool VRegistryLedger::HoldsWrite(const Layer& layer, bool exists, const std::string& now) {
  // An install's write that the user removed counts as in place: its absence is no content of
  // the user's, and what lies below it still comes back.
  return (!exists && layer.who != Who::kUser) || Holds(layer, exists, now);
}

bool VRegistryLedger::HasProducts(const Item& item) {
  return std::any_of(item.layers.begin(), item.layers.end(),
                     [](const Layer& layer) { return layer.who == Who::kProduct; });
}

void VRegistryLedger::Settle(std::vector<Layer>* layers, bool* exists, std::string* now,
                             std::set<std::string>* unhappened) {
  while (layers->size() >= 2) {
    const Layer& top = layers->back();
    const Layer& below = (*layers)[layers->size() - 2];
    if (top.who == Who::kLeft) {
      // The write of an install that is gone: its content is nobody's to keep, and the item is
      // as if it held what lies below.
      if (HoldsWrite(top, *exists, *now)) {
        *exists = below.existed;
        *now = below.text;
      }
      layers->pop_back();
      continue;
    }
    if (top.who == Who::kUser && !top.existed && !*exists) {
      // The user removed what the write below it left, and the path is still empty: it is as if
      // it held that write.
      layers->pop_back();
      continue;
    }
    if (top.who == Who::kProduct && !HoldsWrite(top, *exists, *now) &&
        Holds(below, *exists, *now)) {
      // The write never happened (its process was ended first), or an uninstall gave back what
      // lay below it before it was ended.
      unhappened->insert(top.owner);
      layers->pop_back();
      continue;
    }
    break;
  }
}

void VRegistryLedger::ReplayWrite(Item& item, const std::string& owner, bool existed,
                                  const std::string& before, const std::string& text,
                                  const std::string& copy) {
  if (existed && !copy.empty()) {
    std::vector<Copy>& copies = item.copies[before];
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&](const Copy& kept) { return kept.path == copy; }),
                 copies.end());
    copies.insert(copies.begin(), {copy, owner});
    NoteReleasable(copy);
  }
  bool exists = existed;
  std::string now = before;
  std::set<std::string> unhappened;
  // Whether the user's own content is on top: a user's layer that only a gone install's write
  // over it hid is a piece below what the user put there since.
  const bool userOnTop = !item.layers.empty() && item.layers.back().who == Who::kUser;
  Settle(&item.layers, &exists, &now, &unhappened);
  for (const std::string& gone : unhappened) item.undone.insert(gone);
  auto own = [&] {
    return std::find_if(item.layers.begin(), item.layers.end(), [&](const Layer& layer) {
      return layer.who == Who::kProduct && layer.owner == owner;
    });
  };
  if (item.layers.empty()) {
    item.layers.push_back({Who::kUser, "", exists, now, PieceKind::kOriginal});
  } else if (userOnTop && item.layers.back().who == Who::kUser) {
    // The user's own content on top, changed by the user since: it is what the user has now.
    item.layers.back().existed = exists;
    item.layers.back().text = now;
  } else if (!exists && item.layers.back().owner != owner) {
    // The user removed another install's file: this write lies over nothing.
    item.layers.push_back({Who::kUser, owner, false, "", PieceKind::kEdit});
  } else if (!HoldsWrite(item.layers.back(), exists, now)) {
    // The item holds another content than its top write's: the user's, put there since.
    const bool again = own() != item.layers.end();
    item.layers.push_back(
        {Who::kUser, owner, exists, now, again ? PieceKind::kReinstall : PieceKind::kEdit});
  }
  const auto earlier = own();
  if (earlier != item.layers.end() && earlier + 1 == item.layers.end()) {
    earlier->text = text;  // the same install again, over its own write
  } else {
    // A reinstall over other layers: its earlier write is handed to the layer above it.
    if (earlier != item.layers.end()) item.layers.erase(earlier);
    item.layers.push_back({Who::kProduct, owner, true, text, PieceKind::kOriginal});
  }
  item.undone.erase(owner);
  item.overtaken.erase(owner);
}

bool VRegistryLedger::Replay(const std::vector<std::string>& fields) {
  if (fields.size() == 2 && fields[0] == kMadeLine) {
    if (std::find(m_made.begin(), m_made.end(), fields[1]) == m_made.end()) {
      m_made.push_back(fields[1]);
    }
    return true;
  }
  if (fields.size() < 4) return false;
  const std::string& type = fields[0];
  const std::string& kind = fields[1];
  if (kind != kValueKind && kind != kFileKind) return false;
  if (type == kWriteLine && fields.size() == 9) {
    Item& item = ItemFor(kind, fields[3], fields[4]);
    ReplayWrite(item, fields[2], fields[5] == "1", fields[6], fields[7], fields[8]);
    return true;
  }
  if ((type == kForgetLine || type == kOvertakenLine) && fields.size() == 5) {
    const std::string& owner = fields[2];
    Item& item = ItemFor(kind, fields[3], fields[4]);
    const bool installed = std::any_of(item.layers.begin(), item.layers.end(), [&](auto& layer) {
      return layer.who != Who::kUser && layer.owner == owner;
    });
    if (type == kOvertakenLine) {
      if (!installed) item.overtaken.insert(owner);
      return true;
    }
    const bool hadProducts = HasProducts(item);
    item.layers.erase(std::remove_if(item.layers.begin(), item.layers.end(),
                                     [&](const Layer& layer) {
                                       return layer.who != Who::kUser && layer.owner == owner;
                                     }),
                      item.layers.end());
    item.overtaken.erase(owner);
    item.undone.insert(owner);
    // The last install's write undone: the uninstall gave back the user's pieces, in place or
    // beside the path, before it wrote this line.
    if (installed && hadProducts && !HasProducts(item)) {
      item.layers.clear();
      item.copies.clear();
    }
    return true;
  }
  if (type == kBeforeLine && (fields.size() == 7 || fields.size() == 8)) {
    Item& item = ItemFor(kind, fields[2], fields[3]);
    const Layer base{Who::kUser, "", fields[4] == "1", fields[5], PieceKind::kOriginal};
    if (item.layers.empty()) {
      item.layers.push_back(base);
    } else {
      item.layers.front() = base;
    }
    if (base.existed && !fields[6].empty()) {
      // Lines of earlier versions name no holder: a copy in the ledger's own folder is the
      // ledger's, any other is left to whoever keeps it.
      const bool own = fields[6].compare(0, m_copiesFolder.size() + 1, m_copiesFolder + "/") == 0;
      const std::string holder = fields.size() == 8 ? fields[7] : own ? "" : "?";
      item.copies[base.text].insert(item.copies[base.text].begin(), {fields[6], holder});
      NoteReleasable(fields[6]);
    }
    return true;
  }
  if (type == kLayerLine && fields.size() == 9) {
    Item& item = ItemFor(kind, fields[3], fields[4]);
    Layer layer;
    layer.owner = fields[2];
    if (fields[5] == "product") {
      layer.who = Who::kProduct;
    } else if (fields[5] == "left") {
      layer.who = Who::kLeft;
    } else if (fields[5] != "user") {
      return false;
    }
    layer.existed = fields[6] == "1";
    layer.text = fields[7];
    layer.kind = fields[8] == "edit"        ? PieceKind::kEdit
                 : fields[8] == "reinstall" ? PieceKind::kReinstall
                                            : PieceKind::kOriginal;
    // The bottom layer is always what the item held before the first write.
    if (item.layers.empty() && layer.who != Who::kUser) return false;
    item.layers.push_back(layer);
    return true;
  }
  if (type == kCopyLine && fields.size() == 7) {
    Item& item = ItemFor(kind, fields[2], fields[3]);
    std::vector<Copy>& copies = item.copies[fields[4]];
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&](const Copy& kept) { return kept.path == fields[5]; }),
                 copies.end());
    copies.insert(copies.begin(), {fields[5], fields[6]});
    NoteReleasable(fields[5]);
    return true;
  }
  if (type == kGivenLine && fields.size() == 4) {
    Item& item = ItemFor(kind, fields[2], fields[3]);
    item.layers.clear();
    item.copies.clear();
    return true;
  }
  return false;
}

void VRegistryLedger::DropOwner(Item& item, const std::string& owner) {
  item.undone.erase(owner);
  item.overtaken.erase(owner);
  for (size_t i = item.layers.size(); i-- > 0;) {
    Layer& layer = item.layers[i];
    if (layer.who != Who::kProduct || layer.owner != owner) continue;
    // On top its content may still be in place: it is known as a gone install's, never as the
    // user's. Below others it says nothing any more.
    if (i + 1 == item.layers.size()) {
      layer.who = Who::kLeft;
    } else {
      item.layers.erase(item.layers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

bool VRegistryLedger::Tidy(Item& item) {
  for (size_t i = item.layers.size(); i-- > 1;) {
    if (item.layers[i].who == Who::kLeft && i + 1 != item.layers.size()) {
      item.layers.erase(item.layers.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // The pieces of the user's content: what lies below the top layer (the top, when it is the
  // user's, is what the user has in place: what becomes of it is the user's doing).
  auto piece = [&](size_t i) {
    return item.layers[i].who == Who::kUser && item.layers[i].existed && i + 1 < item.layers.size();
  };
  if (!HasProducts(item)) {
    // No install writes it any more: a value keeps what it holds; a file keeps the pieces of
    // the user's content it holds until a run gives them back beside its path.
    bool pieces = false;
    for (size_t i = 0; i < item.layers.size() && item.kind == kFileKind; ++i) {
      pieces = pieces || piece(i);
    }
    if (!pieces) item.layers.clear();
  }
  // The copies of contents that no layer needs: what is on top is in place.
  std::set<std::string> needed;
  for (size_t i = 0; i + 1 < item.layers.size(); ++i) {
    if (item.layers[i].existed) needed.insert(item.layers[i].text);
  }
  for (auto it = item.copies.begin(); it != item.copies.end();) {
    it = needed.count(it->first) == 0 || it->second.empty() ? item.copies.erase(it) : std::next(it);
  }
  return item.layers.empty() && item.undone.empty() && item.overtaken.empty() &&
         item.copies.empty();
}

void VRegistryLedger::NoteReleasable(const std::string& path) {
  if (path.size() <= m_copiesFolder.size() + 1 ||
      path.compare(0, m_copiesFolder.size() + 1, m_copiesFolder + "/") != 0) {
    return;
  }
  const std::string name = path.substr(m_copiesFolder.size() + 1);
  if (name.find('/') == std::string::npos) m_releasable.insert(name);
}

int VRegistryLedger::CopiesDescriptor(bool make) {
  if (m_copies >= 0 || m_lock < 0) return m_copies;
  // Opened through the locked store folder, never through a link in its place.
  m_copies = openat(m_lock, kCopiesName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (m_copies < 0 && errno == ENOENT && make && mkdirat(m_lock, kCopiesName, 0700) == 0) {
    m_copies = openat(m_lock, kCopiesName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return m_copies;
}

std::string VRegistryLedger::KeepInFolder(const std::string& source) {
  const int folder = CopiesDescriptor(true);
  if (folder < 0) return {};
  const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return {};
  struct stat st {};
  std::string name;
  bool kept = false;
  if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
    struct stat taken {};
    for (int n = 0; name.empty(); ++n) {
      const std::string candidate = std::to_string(n);
      if (fstatat(folder, candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (errno != ENOENT) break;
      name = candidate;
    }
    // Written under a hidden name and renamed when whole: a process ended on the way leaves
    // no copy that is not whole (the hidden one goes with the next run's end).
    const std::string hidden = "." + name + ".tmp";
    if (name.empty()) {
      close(in);
      return {};
    }
    unlinkat(folder, hidden.c_str(), 0);
    const int out =
        openat(folder, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      char block[65536];
      kept = true;
      for (;;) {
        const ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          kept = kept && n == 0;
          break;
        }
        kept = kept && WriteAll(out, std::string(block, static_cast<size_t>(n)));
      }
      // The copy keeps the mode and the times of the user's file.
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      kept = kept && fchmod(out, st.st_mode & 07777) == 0 && futimens(out, times) == 0 &&
             fsync(out) == 0;
      kept = close(out) == 0 && kept;
      kept = kept && renameat(folder, hidden.c_str(), folder, name.c_str()) == 0;
      if (!kept) unlinkat(folder, hidden.c_str(), 0);
    }
  }
  close(in);
  return kept ? m_copiesFolder + "/" + name : std::string();
}

void VRegistryLedger::Compact(bool dropped) {
  if (!m_readable || m_lock < 0) return;
  bool changed = dropped;
  for (auto it = m_items.begin(); it != m_items.end();) {
    it = Tidy(it->second) ? m_items.erase(it) : std::next(it);
  }
  // Copies the ledger still needs that only records which are gone keep: one of them comes
  // into its own folder, so that the user's content stays whatever becomes of what the record
  // left; the others are let go.
  auto gone = [&](const Copy& copy) {
    return !copy.holder.empty() && copy.holder != "?" && Gone(copy.holder);
  };
  for (auto& [id, item] : m_items) {
    for (auto& [text, copies] : item.copies) {
      if (std::none_of(copies.begin(), copies.end(), gone)) continue;
      changed = true;
      const bool kept =
          std::any_of(copies.begin(), copies.end(), [&](const Copy& copy) { return !gone(copy); });
      std::string taken;
      for (const Copy& copy : copies) {
        if (!kept && taken.empty() && gone(copy)) taken = KeepInFolder(copy.path);
      }
      copies.erase(std::remove_if(copies.begin(), copies.end(), gone), copies.end());
      if (!taken.empty()) {
        copies.insert(copies.begin(), {taken, ""});
        NoteReleasable(taken);
      }
    }
  }
  for (auto it = m_items.begin(); it != m_items.end();) {
    it = Tidy(it->second) ? m_items.erase(it) : std::next(it);
  }
  if (m_items.empty()) {
    if (m_lines > 0) unlinkat(m_lock, kLedgerName, 0);
    m_lines = 0;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  } else if (changed || m_lines > 2 * static_cast<int64_t>(StateLineCount()) + 64) {
    Rewrite();
  }
}

size_t VRegistryLedger::StateLineCount() const {
  size_t count = m_made.size();
  for (const auto& [id, item] : m_items) {
    count += item.layers.size() + item.undone.size() + item.overtaken.size();
    for (const auto& [text, copies] : item.copies) count += copies.size();
  }
  return count;
}

std::vector<std::vector<std::string>> VRegistryLedger::StateLines() const {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& folder : m_made) lines.push_back({kMadeLine, folder});
  for (const auto& [id, item] : m_items) {
    // The marks first: a forget line on an item that holds no write changes nothing else.
    for (const std::string& owner : item.overtaken) {
      lines.push_back({kOvertakenLine, item.kind, owner, item.key, item.name});
    }
    for (const std::string& owner : item.undone) {
      lines.push_back({kForgetLine, item.kind, owner, item.key, item.name});
    }
    for (const Layer& layer : item.layers) {
      lines.push_back({kLayerLine, item.kind, layer.owner, item.key, item.name,
                       WhoText(static_cast<int>(layer.who)), layer.existed ? "1" : "0", layer.text,
                       PieceText(layer.kind)});
    }
    for (const auto& [text, copies] : item.copies) {
      // The newest last: each line puts its copy first.
      for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
        lines.push_back(
            {kCopyLine, item.kind, item.key, item.name, text, copy->path, copy->holder});
      }
    }
  }
  return lines;
}

bool VRegistryLedger::Rewrite() {
  std::string text = LineOf(0, {kHeadLine});
  int64_t number = 1;
  for (const std::vector<std::string>& fields : StateLines()) text += LineOf(number++, fields);
  platform::AtomicFile output;
  if (!output.Begin(m_path)) return false;
  if (!WriteAll(output.Descriptor(), text) || !output.Commit()) {
    output.Abandon();
    return false;
  }
  // Appends go to the file written now.
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_lines = number;
  return true;
}

VRegistryLedger::ItemId VRegistryLedger::IdOf(const std::string& kind, const std::string& key,
                                              const std::string& name) {
  // The store compares keys and names without letter case; paths are compared as written.
  if (kind == kFileKind) return {kind, key, name};
  return {kind, Lower(key), Lower(name)};
}

bool VRegistryLedger::OpenFile() {
  m_fd = openat(m_lock, kLedgerName,
                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st {};
  if (m_fd < 0) {
    if (fstatat(m_lock, kLedgerName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    }
    return false;
  }
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || (m_lines == 0 && st.st_size != 0)) {
    if (!S_ISREG(st.st_mode)) Damage("the ledger " + m_path + " is " + NodeName(st.st_mode));
    close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

bool VRegistryLedger::Append(const std::vector<std::string>& fields) {
  if (m_path.empty() || !m_readable || m_ended) return false;
  std::vector<std::string> made;
  if (m_lock < 0) {
    // The folders made for the ledger go with it once it holds nothing.
    const std::string folder = FolderOf(m_path);
    struct stat st {};
    for (std::string at = folder; !at.empty() && lstat(at.c_str(), &st) != 0; at = FolderOf(at)) {
      made.insert(made.begin(), at);
    }
    if (!platform::MakeFolders(folder)) return false;
    m_lock = LockFolder(folder);
    if (m_lock < 0) return false;
    // Another process may have begun a ledger since this one found no store.
    Read();
    if (!m_readable) return false;
    if (m_lines > 0) made.clear();
  }
  // A new ledger begins with its head (and the folders made for it), in the same write as its
  // first line.
  std::string line;
  int64_t number = m_lines;
  if (m_lines == 0) {
    line = LineOf(number++, {kHeadLine});
    for (const std::string& folder : made) line += LineOf(number++, {kMadeLine, folder});
  }
  line += LineOf(number++, fields);
  if (TheAppendHook() && !TheAppendHook()(line)) return false;
  if (m_fd < 0 && !OpenFile()) return false;
  struct stat st {};
  if (fstat(m_fd, &st) != 0) return false;
  // One write: a process ended at any moment leaves the whole line or none of it.
  ssize_t n = -1;
  while ((n = write(m_fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(line.size())) {
    if (n > 0) (void)ftruncate(m_fd, st.st_size);  // no half line stays
    return false;
  }
  m_lines = number;
  for (const std::string& folder : made) Replay({kMadeLine, folder});
  if (!Replay(fields)) return false;
  // The item as it stands now.
  const bool file = fields[1] == kFileKind;
  const std::string& key =
      fields[0] == kWriteLine || fields[0] == kForgetLine ? fields[3] : fields[2];
  const std::string& name =
      fields[0] == kWriteLine || fields[0] == kForgetLine ? fields[4] : fields[3];
  const auto found = m_items.find(IdOf(file ? kFileKind : kValueKind, key, name));
  if (found != m_items.end() && Tidy(found->second)) m_items.erase(found);
  return true;
}

bool VRegistryLedger::NoteWrite(const std::string& owner, const std::string& key,
                                const std::string& name, bool existed, const std::string& before,
                                const std::string& text) {
  return Append({kWriteLine, kValueKind, owner, key, name, existed ? "1" : "0", before, text, ""});
}

bool VRegistryLedger::NoteFileWrite(const std::string& owner, const std::string& path, bool existed,
                                    const std::string& before, const std::string& text,
                                    const std::string& copy) {
  return Append({kWriteLine, kFileKind, owner, path, "", existed ? "1" : "0", before, text, copy});
}

VRegistryLedger::Decision VRegistryLedger::DecideItem(const ItemId& id, const std::string& owner,
                                                      bool exists, const std::string& now) const {
  Decision decision;
  const auto found = m_items.find(id);
  if (found == m_items.end()) return decision;
  const Item& item = found->second;
  auto isOwn = [&](const Layer& layer) {
    return layer.who == Who::kProduct && layer.owner == owner;
  };
  if (std::none_of(item.layers.begin(), item.layers.end(), isOwn)) {
    if (item.undone.count(owner) != 0) {
      decision.undo = Undo::kForgotten;
    } else if (item.overtaken.count(owner) != 0) {
      decision.undo = Undo::kChanged;
    }
    return decision;
  }
  decision.last = std::none_of(item.layers.begin(), item.layers.end(), [&](const Layer& layer) {
    return layer.who == Who::kProduct && layer.owner != owner;
  });
  std::vector<Layer> layers = item.layers;
  std::set<std::string> unhappened;
  std::string holds = now;
  Settle(&layers, &exists, &holds, &unhappened);
  const auto own = std::find_if(layers.begin(), layers.end(), isOwn);
  if (own == layers.end()) {
    decision.undo = Undo::kAlreadyBack;  // it holds what lay below the write
    return decision;
  }
  if (own + 1 != layers.end()) {
    // Another install wrote over it since (the path is that install's now), or only the user.
    const bool installAbove = std::any_of(
        own + 1, layers.end(), [](const Layer& layer) { return layer.who != Who::kUser; });
    decision.undo = installAbove ? Undo::kLeftToNewer : Undo::kChanged;
    return decision;
  }
  if (!HoldsWrite(*own, exists, holds)) {
    decision.undo = Undo::kChanged;
    return decision;
  }
  const Layer& below = *(own - 1);
  decision.back = below.text;
  decision.undo = below.existed ? Undo::kSetBack : Undo::kDelete;
  return decision;
}

VRegistryLedger::Decision VRegistryLedger::DecideValue(const std::string& owner,
                                                       const std::string& key,
                                                       const std::string& name, bool exists,
                                                       const std::string& now) const {
  return DecideItem(IdOf(kValueKind, key, name), owner, exists, now);
}

VRegistryLedger::Decision VRegistryLedger::DecideFile(const std::string& owner,
                                                      const std::string& path, bool exists,
                                                      const std::string& now) const {
  return DecideItem(IdOf(kFileKind, path, ""), owner, exists, now);
}

bool VRegistryLedger::Forget(const std::string& owner, const std::string& key,
                             const std::string& name) {
  const auto found = m_items.find(IdOf(kValueKind, key, name));
  if (found == m_items.end()) return true;
  // The undone write stays known as undone while its record is there: an older entry of the
  // same record, or an uninstall started again, then knows there is nothing more to do.
  return Append({kForgetLine, kValueKind, owner, found->second.key, found->second.name});
}

bool VRegistryLedger::ForgetFile(const std::string& owner, const std::string& path) {
  if (m_items.count(IdOf(kFileKind, path, "")) == 0) return true;
  return Append({kForgetLine, kFileKind, owner, path, ""});
}

bool VRegistryLedger::KnowsItem(const ItemId& id, const std::string& owner) const {
  const auto found = m_items.find(id);
  if (found == m_items.end()) return false;
  const Item& item = found->second;
  return item.undone.count(owner) != 0 || item.overtaken.count(owner) != 0 ||
         std::any_of(item.layers.begin(), item.layers.end(), [&](const Layer& layer) {
           return layer.who != Who::kUser && layer.owner == owner;
         });
}

bool VRegistryLedger::KnowsValue(const std::string& owner, const std::string& key,
                                 const std::string& name) const {
  return KnowsItem(IdOf(kValueKind, key, name), owner);
}

bool VRegistryLedger::KnowsFile(const std::string& owner, const std::string& path) const {
  return KnowsItem(IdOf(kFileKind, path, ""), owner);
}

bool VRegistryLedger::NewestWriteIsAnothers(const std::string& owner, const std::string& path,
                                            const std::string& text) const {
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  if (found == m_items.end() || found->second.layers.empty()) return false;
  const Layer& top = found->second.layers.back();
  return top.who != Who::kUser && top.owner != owner && top.existed && top.text == text;
}

bool VRegistryLedger::FileWritten(const std::string& path) const {
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  return found != m_items.end() && HasProducts(found->second);
}

std::vector<VRegistryLedger::Piece> VRegistryLedger::PiecesBeside(const std::string& path,
                                                                  bool exists,
                                                                  const std::string& now) const {
  std::vector<Piece> pieces;
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  if (found == m_items.end()) return pieces;
  std::set<std::string> listed;
  if (exists) listed.insert(now);
  const std::vector<Layer>& layers = found->second.layers;
  // The top layer, when it is the user's, is what the user had in place: not a piece to keep.
  for (size_t i = 0; i + 1 < layers.size(); ++i) {
    const Layer& layer = layers[i];
    if (layer.who == Who::kUser && layer.existed && listed.insert(layer.text).second) {
      pieces.push_back({layer.text, layer.kind});
    }
  }
  return pieces;
}

std::vector<std::string> VRegistryLedger::CopiesOf(const std::string& path,
                                                   const std::string& text) const {
  std::vector<std::string> paths;
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  if (found == m_items.end()) return paths;
  const auto copies = found->second.copies.find(text);
  if (copies == found->second.copies.end()) return paths;
  for (const Copy& copy : copies->second) paths.push_back(copy.path);
  return paths;
}

bool VRegistryLedger::FileBefore(const std::string& path, bool* existed, std::string* text) const {
  const auto found = m_items.find(IdOf(kFileKind, path, ""));
  if (found == m_items.end() || found->second.layers.empty()) return false;
  *existed = found->second.layers.front().existed;
  *text = found->second.layers.front().text;
  return true;
}

bool VRegistryLedger::SetFileBefore(const std::string& path, bool existed, const std::string& text,
                                    const std::string& copy, const std::string& holder) {
  return Append({kBeforeLine, kFileKind, path, "", existed ? "1" : "0", text, copy,
                 holder.empty() ? "" : holder});
}

std::set<std::string> VRegistryLedger::Owners() const {
  std::set<std::string> owners;
  for (const auto& [id, item] : m_items) {
    for (const Layer& layer : item.layers) {
      if (layer.who != Who::kUser) owners.insert(layer.owner);
    }
    owners.insert(item.undone.begin(), item.undone.end());
    owners.insert(item.overtaken.begin(), item.overtaken.end());
  }
  return owners;
}

bool VRegistryLedger::TakeCopiesOf(const std::string& owner) {
  if (!m_readable) return false;
  bool taken = true;
  // Each copy to take, found before any line is appended (an append tidies the item).
  std::vector<std::tuple<ItemId, std::string, std::string>> wanted;
  for (auto& [id, item] : m_items) {
    Item probe = item;
    if (Tidy(probe)) continue;
    for (const auto& [text, copies] : probe.copies) {
      const bool elsewhere = std::any_of(copies.begin(), copies.end(),
                                         [&](const Copy& copy) { return copy.holder != owner; });
      const auto held = std::find_if(copies.begin(), copies.end(),
                                     [&](const Copy& copy) { return copy.holder == owner; });
      if (!elsewhere && held != copies.end()) wanted.emplace_back(id, text, held->path);
    }
  }
  for (const auto& [id, text, path] : wanted) {
    const Item& item = m_items.at(id);
    const std::string kept = KeepInFolder(path);
    taken = taken && !kept.empty() &&
            Append({kCopyLine, item.kind, item.key, item.name, text, kept, ""});
  }
  return taken;
}

std::vector<VRegistryLedger::Orphan> VRegistryLedger::Orphans() const {
  std::vector<Orphan> orphans;
  for (const auto& [id, item] : m_items) {
    if (item.kind != kFileKind || HasProducts(item) || item.layers.empty()) continue;
    Orphan orphan{item.key, PiecesBeside(item.key, false, "")};
    if (!orphan.pieces.empty()) orphans.push_back(std::move(orphan));
  }
  return orphans;
}

bool VRegistryLedger::GiveBack(const std::string& path) {
  if (m_items.count(IdOf(kFileKind, path, "")) == 0) return true;
  return Append({kGivenLine, kFileKind, path, ""});
}

void VRegistryLedger::RemoveReleasedCopies() {
  if (m_lock < 0) return;
  const int folder = CopiesDescriptor(false);
  if (folder < 0) return;
  std::set<std::string> named;
  for (const auto& [id, item] : m_items) {
    for (const auto& [text, copies] : item.copies) {
      for (const Copy& copy : copies) {
        if (copy.path.compare(0, m_copiesFolder.size() + 1, m_copiesFolder + "/") == 0) {
          named.insert(copy.path.substr(m_copiesFolder.size() + 1));
        }
      }
    }
  }
  for (const std::string& name : m_releasable) {
    if (named.count(name) == 0) unlinkat(folder, name.c_str(), 0);
  }
  // What a copy ended on the way left, and the folder once it holds nothing.
  const int listing = dup(folder);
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

void VRegistryLedger::Refresh() {
  if (!m_readable || m_lock < 0 || m_ended) return;
  m_states.clear();
  m_recentlyGone.clear();
  for (auto& [id, item] : m_items) {
    std::set<std::string> owners = item.undone;
    owners.insert(item.overtaken.begin(), item.overtaken.end());
    for (const Layer& layer : item.layers) {
      if (layer.who == Who::kProduct) owners.insert(layer.owner);
    }
    for (const std::string& owner : owners) {
      if (Gone(owner)) {
        DropOwner(item, owner);
        m_dropped = true;
      }
    }
  }
}

void VRegistryLedger::End() {
  if (m_ended) return;
  Refresh();
  m_ended = true;
  if (!m_readable || m_lock < 0) return;
  Compact(m_dropped);
  RemoveReleasedCopies();
  if (!m_items.empty()) return;
  // Nothing is left: the folders made for the ledger go too, the innermost first, as long as
  // they are empty.
  for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder) {
    if (rmdir(folder->c_str()) != 0) break;
  }
}

}  // namespace VApplication
