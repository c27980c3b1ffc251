#include "installer/job/uninstaller.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "foundation/core/string.h"
#include "installer/framework/file_operations.h"
#include "installer/job/file_record.h"
#include "installer/job/install_log.h"
#include "installer/job/record_file.h"
#include "installer/job/run_ledger.h"
#include "installer/script/held_folders.h"
#include "installer/script/install_paths.h"
#include "installer/script/instructions.h"
#include "platform/atomic_file.h"
#include "platform/folder_descriptor.h"

using VFoundation::VString;

namespace {

constexpr const char* kMarker = "{TevrandInstallSystem}";
constexpr const char* kScriptHead = "{UninstallScript}";
constexpr const char* kNamePrefix = "APPLICATION_NAME,";
// A line of the record an uninstall appends when it has undone an entry:
// "[Undone],<n>,<the entry's line>", the entry that line names, its n-th occurrence counted
// from 1 in the record's order (a reinstall writes the same line again). A mark names its entry,
// so that a line added or removed by hand after an uninstall was ended makes the next one
// neither skip nor repeat an entry. Marks of earlier versions, "[Undone],<n>", count the
// entries by their position (from 0).
constexpr const char* kUndonePrefix = "[Undone],";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The line of an entry, as the record holds it.
std::string EntryLine(const UninstallEntry& entry) {
  return std::string(CInstallLog::UninstallPrefix(entry.kind)) + entry.text;
}

// Each entry's occurrence among the entries of the same line, counted from 1.
std::vector<size_t> Occurrences(const std::vector<UninstallEntry>& entries) {
  std::map<std::string, size_t> seen;
  std::vector<size_t> occurrences;
  occurrences.reserve(entries.size());
  for (const UninstallEntry& entry : entries) occurrences.push_back(++seen[EntryLine(entry)]);
  return occurrences;
}

bool IsInsideOrAt(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// True for an absolute path without ".", ".." or empty components and without a trailing
// separator. A recorded path is taken as written: a '\\' is part of a name here.
bool IsNormalAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

enum class Outcome { kDone, kGone, kKept, kChanged, kRestored, kLeftToNewer, kUnproven, kFailed };

// What an uninstall may act on: absolute, normal paths below the folders the install wrote
// into, inside `confine` when one is given, reached through no symbolic link; a protected
// folder only as an empty folder to remove. Its acts reach a path's last name through the
// descriptor of the path's folder, opened inside the root (the confining folder, else the
// sandbox folder) when there is one.
struct Scope {
  std::vector<std::string> roots;
  std::string confine;
  // The folders the record says the install made that hold the record: removed once empty,
  // after the record (a protected one among them, made for the log, too).
  std::vector<std::string> recordFolders;

  bool Accepts(const std::string& path, bool folder) const {
    if (!IsNormalAbsolute(path) || (!folder && IsProtectedPath(VString(path.c_str())))) {
      return false;
    }
    // A record written with the root named another way (through a link, or by its real path)
    // is read as the root is named now.
    const std::string spelled = SpelledFromRoot(path, confine);
    if (!confine.empty() && (spelled == confine || !IsInsideOrAt(spelled, confine))) return false;
    bool below = folder &&
                 std::find(recordFolders.begin(), recordFolders.end(), path) != recordFolders.end();
    for (const std::string& root : roots) below = below || IsInsideOrAt(path, root);
    // A link as the last component is removed itself, never what it points to.
    return below && WritePathProblem(path, true) == nullptr;
  }

  // The folder paths resolve inside: the confining folder, else the sandbox folder; empty for
  // none.
  std::string Root() const { return confine.empty() ? SandboxFolder() : confine; }

  // Opens the folder by its descriptor for acts on its entries. Without a root, each name below
  // the folder it was installed into is opened from the one above it without following a link
  // (with `userLinks` the user's own links are followed, as for the registry store's folder).
  // With one, the folder is looked at, checked as Accepts checks a path (no link below the
  // folder it was installed into), then opened inside the root and found to be the folder
  // looked at. A folder swapped for a link at any moment of this is refused (errno ESTALE or
  // EXDEV), and one swapped after it is no longer the folder acted in. False with errno set
  // (ENOENT: it is not there).
  bool OpenFolder(const std::string& path, platform::FolderDescriptor* folder,
                  bool userLinks = false) const {
    const std::string root = Root();
    const std::string spelled = SpelledFromRoot(path, root);
    if (root.empty() && !userLinks) {
      if (OpenInstallFolder(spelled, folder)) return true;
      if (errno == ELOOP) errno = EXDEV;
      return false;
    }
    struct stat before {};
    if (stat(spelled.c_str(), &before) != 0) return false;
    if (!userLinks && WritePathProblem(spelled) != nullptr) {
      errno = EXDEV;
      return false;
    }
    if (folder->Open(spelled, root, &before)) return true;
    errno = folder->Error();
    return false;
  }
  bool OpenFolderOf(const std::string& path, platform::FolderDescriptor* folder,
                    bool userLinks = false) const {
    return OpenFolder(FolderOf(path), folder, userLinks);
  }

  // Makes the folder and its missing parents (mode 0777, masked by the umask), each made and
  // opened from the descriptor of the one above it, and opens it.
  bool MakeFolder(const std::string& path, platform::FolderDescriptor* folder,
                  bool userLinks = false) const {
    std::string existing = path;
    std::vector<std::string> missing;
    for (struct stat st{}; existing.size() > 1 && lstat(existing.c_str(), &st) != 0;
         existing = FolderOf(existing)) {
      missing.insert(missing.begin(), NameOf(existing));
    }
    if (!OpenFolder(existing, folder, userLinks)) return false;
    for (const std::string& name : missing) {
      platform::FolderDescriptor below;
      if (!below.OpenIn(*folder, name, true)) return false;
      *folder = std::move(below);
    }
    return true;
  }

  // Removes the file (or link) at the path through its folder's descriptor; a folder there is
  // not removed.
  Outcome RemoveFile(const std::string& path, bool userLinks = false) const {
    platform::FolderDescriptor folder;
    if (!OpenFolderOf(path, &folder, userLinks)) {
      return errno == ENOENT ? Outcome::kGone : Outcome::kFailed;
    }
    struct stat st {};
    if (!folder.Stat(NameOf(path), &st)) return Outcome::kGone;
    if (S_ISDIR(st.st_mode)) return Outcome::kFailed;
    return folder.Remove(NameOf(path)) ? Outcome::kDone : Outcome::kFailed;
  }

  // Removes the folder at the path when it is empty.
  Outcome RemoveFolder(const std::string& path) const {
    platform::FolderDescriptor folder;
    if (!OpenFolderOf(path, &folder)) return errno == ENOENT ? Outcome::kGone : Outcome::kFailed;
    struct stat st {};
    if (!folder.Stat(NameOf(path), &st)) return Outcome::kGone;
    if (!S_ISDIR(st.st_mode)) return Outcome::kFailed;
    if (folder.RemoveFolder(NameOf(path))) return Outcome::kDone;
    // Something the install did not make is inside: the folder stays with it.
    return errno == ENOTEMPTY || errno == EEXIST ? Outcome::kKept : Outcome::kFailed;
  }
};

// The folders a record without its side record may act in: the folders it says the install
// made, and its own folder, none of them a protected folder (the home folder, a special
// folder).
std::vector<std::string> RecordedFolders(const std::vector<UninstallEntry>& entries,
                                         const std::string& recordFolder) {
  std::vector<std::string> folders;
  for (const UninstallEntry& entry : entries) {
    if (entry.kind == kUninstallFolder && IsNormalAbsolute(entry.text) &&
        !IsProtectedPath(VString(entry.text.c_str()))) {
      folders.push_back(entry.text);
    }
  }
  if (IsNormalAbsolute(recordFolder) && !IsProtectedPath(VString(recordFolder.c_str()))) {
    folders.push_back(recordFolder);
  }
  return folders;
}

using LedgerUndo = VApplication::VRegistryLedger::Undo;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool SameContent(const std::string& first, const std::string& second) {
  int64_t firstSize = 0;
  int64_t secondSize = 0;
  uint64_t firstHash = 0;
  uint64_t secondHash = 0;
  return FileFingerprint(first, &firstSize, &firstHash) &&
         FileFingerprint(second, &secondSize, &secondHash) && firstSize == secondSize &&
         firstHash == secondHash;
}

// What is at the path as the ledger compares it: a file's fingerprint, nothing, or something else
// (a folder, a link) that is no write of any install's (it never equals a fingerprint).
std::string ContentAt(const std::string& path, bool* exists) {
  struct stat st {};
  *exists = lstat(path.c_str(), &st) == 0;
  if (!*exists) return {};
  const std::string text = S_ISREG(st.st_mode) ? FingerprintText(path) : std::string();
  return text.empty() ? "another kind of file" : text;
}

// One uninstall of one record: what it acts on, what it knows and what it writes as it goes.
class CUninstallRun {
 public:
  CUninstallRun(const std::string& scriptPath, const CFileRecord& files, std::FILE* out)
      : m_scriptPath(scriptPath),
        m_files(files),
        m_notes(files.registry),
        m_out(out),
        m_ledger(scriptPath, [out](const std::string& beside, const std::string& what) {
          std::fprintf(out, "%-9s %s, %s\n", "kept", beside.c_str(), what.c_str());
        }) {
    // Each write that leaves a temporary when the process is ended (a restored file, the
    // registry store) is noted in the side index first, so that the next run removes it. An
    // index whose last line was cut short takes nothing: a line would become its end.
    if (files.present && !files.cut) m_index.Open(FileRecordIndex(scriptPath), true);
  }

  Scope scope;

  Outcome Undo(const UninstallEntry& entry, bool oldest) {
    switch (entry.kind) {
      case kUninstallFile:
        return UndoFile(entry.text, oldest);
      case kUninstallFolder:
        return scope.Accepts(entry.text, true) ? scope.RemoveFolder(entry.text) : Outcome::kFailed;
      case kUninstallRegistry:
        return UndoRegistryValue(entry.text);
      case kUninstallRegisterDLL:
        return scope.Accepts(entry.text, false) ? Unregister(entry.text) : Outcome::kFailed;
      default:
        return Outcome::kKept;  // shared files stay for the other programs that use them
    }
  }

  // Before the side folder goes: the copies in it that the ledger still needs (of what lies
  // below other installs' writes) come into the ledger's keeping. False when one could not.
  bool HandOverCopies() {
    VApplication::VRegistryLedger* ledger = m_ledger.Get();
    if (ledger == nullptr || !ledger->IsReadable() || ledger->TakeCopiesOf(m_scriptPath)) {
      return true;
    }
    std::fprintf(m_out, "%-9s keeping the copies %s holds that the ledger needs in %s\n", "FAILED",
                 FileRecordFolder(m_scriptPath).c_str(),
                 VApplication::VRegistryLedger::CopiesFolder().c_str());
    return false;
  }

  // The run's end: the ledger drops what the record held (once it is gone) and lets its lock go.
  // It is opened for that when the run did not need it, so that what an install ended by a kill
  // noted in it goes with the record.
  void EndLedger() {
    m_ledger.Get();
    m_ledger.End();
  }

 private:
  // A write that may leave a temporary beside the path, noted before and after.
  template <typename Write>
  bool Noted(const std::string& path, Write write) {
    if (m_index.IsOpen() && !m_index.Write(TargetLine(path) + "\n")) return false;
    const bool written = write();
    if (m_index.IsOpen()) m_index.Write(DoneLine(path) + "\n");
    return written;
  }

  // Puts the kept copy at the path (replacing what is there in one step) with the mode and
  // times it was kept with, through the descriptor of the path's folder (made, with the folders
  // it lay in, when the user removed them). With `move`, a copy this record keeps (which nothing
  // needs once it is back) is renamed there when it can be (the same file system): nothing is
  // copied, and it keeps the user's mode and times.
  bool PutBack(const std::string& copy, const std::string& path, bool move) {
    const std::string folder = FolderOf(path);
    platform::FolderDescriptor at;
    const bool open = VFoundation::VFileManager::IsDirectoryAtPath(folder.c_str())
                          ? scope.OpenFolder(folder, &at)
                          : scope.Accepts(folder, true) && scope.MakeFolder(folder, &at);
    if (!open) return false;
    // (A side folder whose index holds a line cut short stays whole.)
    if (move && !m_files.cut && IsOwnCopy(copy) &&
        renameat(AT_FDCWD, copy.c_str(), at.Get(), NameOf(path).c_str()) == 0) {
      return true;
    }
    return Noted(path, [&] {
      return VInstall::VFileManager::CopyFileInto(copy.c_str(), at, NameOf(path), true);
    });
  }

  // Copies the file to the path through the descriptor of the path's folder, with its mode and
  // times.
  bool CopyInto(const std::string& copy, const std::string& path) {
    platform::FolderDescriptor at;
    return scope.OpenFolderOf(path, &at) &&
           VInstall::VFileManager::CopyFileInto(copy.c_str(), at, NameOf(path), true);
  }
  // Whether the copy is this record's own, in its side folder, which goes with the record.
  bool IsOwnCopy(const std::string& copy) const {
    return IsInsideOrAt(copy, FileRecordFolder(m_scriptPath)) &&
           copy != FileRecordIndex(m_scriptPath);
  }

  // Keeps the copy beside the file at the path, under a name that says what it is
  // ("<path><suffix>", numbered when that is taken by another file), and says so. A name that
  // anything holds is taken, a link too (dangling or not): it is never written through.
  bool KeepCopyBeside(const std::string& copy, const std::string& path, const char* suffix,
                      const std::string& what) {
    const std::string beside = KeepBeside(
        copy, path, suffix,
        [&](const std::string& name) {
          return scope.Accepts(name, false) && WritePathProblem(name) == nullptr;
        },
        [&](const std::string& name) { return Noted(name, [&] { return CopyInto(copy, name); }); });
    if (!beside.empty()) {
      std::fprintf(m_out, "%-9s %s, %s\n", "kept", beside.c_str(), what.c_str());
      return true;
    }
    std::fprintf(m_out, "%-9s keeping %s%s, %s, in %s\n", "FAILED", path.c_str(), suffix,
                 what.c_str(), copy.c_str());
    m_keepSideFolder = true;
    return false;
  }

  // The copies of the path's earlier files that are not what it holds now (the first `count`
  // of them, the oldest first) are kept beside it: the file that was there before the install,
  // and each edit of the user's that a reinstall replaced.
  void KeepCopiesBeside(const std::vector<std::string>& copies, size_t count,
                        const std::string& path) {
    for (size_t i = 0; i < count && i < copies.size(); ++i) {
      bool shown = m_files.productCopies.count(copies[i]) != 0 || SameContent(copies[i], path);
      for (size_t j = 0; j < i && !shown; ++j) shown = SameContent(copies[j], copies[i]);
      if (shown) continue;
      const auto kind = i == 0 ? VApplication::VRegistryLedger::PieceKind::kOriginal
                               : VApplication::VRegistryLedger::PieceKind::kReinstall;
      KeepCopyBeside(copies[i], path, PieceSuffix(kind), PieceText(kind, path));
    }
  }

  // A file the install wrote goes, unless the user changed it since; what lay below the write
  // comes back when the oldest entry of its path is undone (the folders later runs made for it
  // are gone by then; the folders it lay in are made again when the user removed them). A write
  // the ledger knows (noted by this record, or by an earlier version over a file that was there)
  // is undone as the ledger decides; a write it does not know from the record's own copies.
  Outcome UndoFile(const std::string& path, bool oldest) {
    if (!scope.Accepts(path, false)) return Outcome::kFailed;
    VApplication::VRegistryLedger* ledger = m_ledger.Get();
    const bool readable = ledger != nullptr && ledger->IsReadable();
    if (m_files.noted.count(path) == 0 && !(readable && ledger->KnowsFile(m_scriptPath, path))) {
      return UndoRecordedFile(path, oldest, readable ? ledger : nullptr);
    }
    if (!readable) return UnprovenFile(path);
    if (oldest) return UndoSharedFile(path, *ledger);
    // A newer entry of the path: the install's file goes at once when the oldest is to give back
    // what lay below it (another content, kept as a copy), or nothing.
    bool exists = false;
    const std::string now = ContentAt(path, &exists);
    const VApplication::VRegistryLedger::Decision decision =
        ledger->DecideFile(m_scriptPath, path, exists, now);
    const LedgerUndo undo = decision.undo;
    if (undo == LedgerUndo::kDelete || (undo == LedgerUndo::kSetBack && decision.back != now &&
                                        !CopyOf(*ledger, path, decision.back).empty())) {
      return scope.RemoveFile(path);
    }
    return undo == LedgerUndo::kLeftToNewer ? Outcome::kLeftToNewer
           : undo == LedgerUndo::kChanged   ? Outcome::kChanged
           : exists                         ? Outcome::kRestored
                                            : Outcome::kGone;
  }

  // A copy of the path's content `text` that is there and holds it; empty when none is left.
  static std::string CopyOf(const VApplication::VRegistryLedger& ledger, const std::string& path,
                            const std::string& text) {
    for (const std::string& copy : ledger.CopiesOf(path, text)) {
      if (FingerprintText(copy) == text) return copy;
    }
    return {};
  }

  // A write the ledger knows: the decision of the ledger, done.
  Outcome UndoSharedFile(const std::string& path, VApplication::VRegistryLedger& ledger) {
    bool exists = false;
    const std::string now = ContentAt(path, &exists);
    using VApplication::VRegistryLedger;
    const VRegistryLedger::Decision decision = ledger.DecideFile(m_scriptPath, path, exists, now);
    Outcome outcome = Outcome::kFailed;
    switch (decision.undo) {
      case LedgerUndo::kNotNoted:
        return UnprovenFile(path);
      case LedgerUndo::kForgotten:  // an uninstall before this one undid it
        return exists ? Outcome::kRestored : Outcome::kGone;
      case LedgerUndo::kLeftToNewer:
        // What this record keeps of what lies below its write passes to the write above it:
        // the ledger keeps it.
        outcome = Outcome::kLeftToNewer;
        break;
      case LedgerUndo::kChanged:
      case LedgerUndo::kAlreadyBack:
        if (decision.last && !KeepPiecesBeside(path, exists, now, ledger)) return Outcome::kFailed;
        outcome = decision.undo == LedgerUndo::kChanged ? Outcome::kChanged
                  : exists                              ? Outcome::kRestored
                                                        : Outcome::kGone;
        break;
      case LedgerUndo::kSetBack: {
        if (decision.back != now) {
          const std::string copy = CopyOf(ledger, path, decision.back);
          if (copy.empty()) {
            return UnprovenFile(path, "No copy of what it held before the install is left");
          }
          // The ledger needs the copy no more once the last write is undone; before, it is
          // copied back and stays for what may come back later.
          if (!PutBack(copy, path, decision.last)) return Outcome::kFailed;
        }
        if (decision.last && !KeepPiecesBeside(path, true, decision.back, ledger)) {
          return Outcome::kFailed;
        }
        outcome = Outcome::kRestored;
        break;
      }
      case LedgerUndo::kDelete: {
        const Outcome removed = scope.RemoveFile(path);
        if (removed == Outcome::kFailed) return removed;
        if (decision.last && !KeepPiecesBeside(path, false, "", ledger)) return Outcome::kFailed;
        outcome = removed;
        break;
      }
    }
    return ledger.ForgetFile(m_scriptPath, path) ? outcome : Outcome::kFailed;
  }

  // The last install's write of the path undone: the pieces of the user's content the ledger
  // holds that are not what the path holds now go beside it, each named. False when one could
  // not be kept.
  bool KeepPiecesBeside(const std::string& path, bool exists, const std::string& now,
                        const VApplication::VRegistryLedger& ledger) {
    bool kept = true;
    for (const VApplication::VRegistryLedger::Piece& piece :
         ledger.PiecesBeside(path, exists, now)) {
      const std::string copy = CopyOf(ledger, path, piece.text);
      if (copy.empty()) {
        std::fprintf(m_out, "%-9s %s: no copy of it is left\n", "lost",
                     PieceText(piece.kind, path).c_str());
        ++m_lostPieces;
        continue;
      }
      kept =
          KeepCopyBeside(copy, path, PieceSuffix(piece.kind), PieceText(piece.kind, path)) && kept;
    }
    return kept;
  }

  // Without the ledger nothing tells what other installs wrote to the path since this record's
  // write: it is left as it is, named with what it held before the install (the record's first
  // copy of it, which stays with the record), unless it holds that already.
  Outcome UnprovenFile(
      const std::string& path,
      const std::string& reason = "The ledger of shared files is damaged or gone") {
    const auto copies = m_files.copies.find(path);
    const std::string first =
        copies != m_files.copies.end() && !copies->second.empty() ? copies->second.front() : "";
    bool exists = false;
    const std::string now = ContentAt(path, &exists);
    if (first.empty() ? !exists : FingerprintText(first) == now) {
      return exists ? Outcome::kRestored : Outcome::kGone;
    }
    const auto installed = m_files.installed.find(path);
    bool own = false;
    if (installed != m_files.installed.end()) {
      for (const auto& [size, hash] : installed->second) {
        own = own || now == std::to_string(size) + ":" + std::to_string(hash);
      }
    }
    if (!m_unproven.insert(path).second) return Outcome::kUnproven;
    const std::string problem = m_ledger.Problem();
    const std::string before = first.empty() ? "nothing"
                               : m_files.productCopies.count(first) != 0
                                   ? "another product's file, kept as " + first
                                   : "the file kept as " + first;
    // The copies the ledger keeps of users' files stay where they are, and are named.
    std::error_code error;
    const std::string ledgerCopies = VApplication::VRegistryLedger::CopiesFolder();
    const bool kept =
        std::filesystem::is_directory(std::filesystem::symlink_status(ledgerCopies, error)) &&
        !std::filesystem::is_empty(ledgerCopies, error);
    std::fprintf(m_out,
                 "%-9s %s holds %s; before the install it held %s. %s%s%s%s, so what other "
                 "installs wrote to it since is not known: it is left as it is%s%s\n",
                 "left", path.c_str(),
                 !exists ? "nothing"
                 : own   ? "the file this install wrote"
                         : "another file",
                 before.c_str(), reason.c_str(), problem.empty() ? "" : " (", problem.c_str(),
                 problem.empty() ? "" : ")",
                 kept ? ". The copies the ledger keeps of users' files are in " : "",
                 kept ? ledgerCopies.c_str() : "");
    return Outcome::kUnproven;
  }

  // A write the ledger does not know: the record's own copies give the user's file back. When
  // the ledger knows writes of other installs over this record's file (an earlier version noted
  // only writes over a file that was there), the file is theirs: what this record kept becomes
  // what lies below them.
  Outcome UndoRecordedFile(const std::string& path, bool oldest,
                           VApplication::VRegistryLedger* ledger) {
    const auto installed = m_files.installed.find(path);
    bool existedBefore = false;
    std::string base;
    if (ledger != nullptr && installed != m_files.installed.end() && ledger->FileWritten(path) &&
        ledger->FileBefore(path, &existedBefore, &base)) {
      for (const auto& [size, hash] : installed->second) {
        if (base == std::to_string(size) + ":" + std::to_string(hash)) {
          return oldest ? HandOverBelow(path, *ledger) : Outcome::kLeftToNewer;
        }
      }
    }
    const auto saved = oldest ? m_files.copies.find(path) : m_files.copies.end();
    const bool keptCopy = saved != m_files.copies.end() && !saved->second.empty();
    const std::vector<std::string> none;
    const std::vector<std::string>& copies = keptCopy ? saved->second : none;
    // The user's file is in place: the copy never happened, or it was put back already.
    if (keptCopy && SameContent(path, copies.back())) {
      KeepCopiesBeside(copies, copies.size() - 1, path);
      return Outcome::kRestored;
    }
    if (ChangedSinceInstall(path)) {
      KeepCopiesBeside(copies, copies.size(), path);
      return Outcome::kChanged;
    }
    if (keptCopy) {
      if (!PutBack(copies.back(), path, true)) return Outcome::kFailed;
      KeepCopiesBeside(copies, copies.size() - 1, path);
      return Outcome::kRestored;
    }
    return scope.RemoveFile(path);
  }

  // This record's write lies below other installs' writes the ledger knows: the file is theirs,
  // and what was there before this record's write (its first copy, or nothing) is what comes back
  // once they are uninstalled. The ledger keeps the copy when the record goes.
  Outcome HandOverBelow(const std::string& path, VApplication::VRegistryLedger& ledger) {
    const auto copies = m_files.copies.find(path);
    const bool copied = copies != m_files.copies.end() && !copies->second.empty();
    const std::string copy = copied ? copies->second.front() : "";
    const std::string text = copied ? FingerprintText(copy) : "";
    if (copied && text.empty()) return Outcome::kFailed;
    return ledger.SetFileBefore(path, copied, text, copy, m_scriptPath) ? Outcome::kLeftToNewer
                                                                        : Outcome::kFailed;
  }

  // A file the install wrote is removed only as it was written: one the user changed since
  // stays. Without a recorded fingerprint (older records) it is removed as before.
  bool ChangedSinceInstall(const std::string& path) const {
    const auto found = m_files.installed.find(path);
    if (found == m_files.installed.end()) return false;
    int64_t size = 0;
    uint64_t hash = 0;
    if (!FileFingerprint(path, &size, &hash)) return false;  // gone, or no file: as before
    return found->second.count({size, hash}) == 0;
  }

  // "key,value name,text": the value the install wrote gets back what it held before. A record
  // holds an entry for each run that wrote the value: the newest met undoes it, and the older
  // ones answer what that did.
  Outcome UndoRegistryValue(const std::string& text) {
    if (!StoreWritable()) return Outcome::kFailed;
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) return Outcome::kFailed;
    const std::string key = text.substr(0, first);
    const std::string name = text.substr(first + 1, second - first - 1);
    const auto id = std::make_pair(Lower(key), Lower(name));
    const auto done = m_values.find(id);
    if (done != m_values.end()) return done->second;
    const Outcome outcome = UndoValue(key, name, text.substr(second + 1));
    if (outcome != Outcome::kFailed) m_values.emplace(id, outcome);
    return outcome;
  }

  // The registry ledger tells what the value held before (it knows the writes of other products
  // since); a record of an earlier version is followed by its own notes (the newest not yet
  // used), and a value nothing is known of goes. A value that holds another text now was
  // changed since: it stays. A value the record noted in the ledger, which the ledger does not
  // know (it is damaged or was removed), is left as it is unless it holds what it held before.
  Outcome UndoValue(const std::string& key, const std::string& name, const std::string& written) {
    CRegistryValueBefore before;
    for (size_t i = m_notes.size(); i-- > 0;) {
      if (m_notes[i].key == key && m_notes[i].name == name && m_notes[i].text == written) {
        before = m_notes[i];
        m_notes.erase(m_notes.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    VApplication::VRegistryLedger* ledger = m_ledger.Get();
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key.c_str()));
    std::string now;
    bool found = false;
    if (!registry->ReadValue(name.c_str(), &now, &found)) return Outcome::kFailed;
    const std::string store = VApplication::VRegistry::StorePath();
    const VApplication::VRegistryLedger::Decision decision =
        ledger != nullptr && ledger->IsReadable()
            ? ledger->DecideValue(m_scriptPath, key, name, found, now)
            : VApplication::VRegistryLedger::Decision();
    const LedgerUndo undo = decision.undo;
    if (undo == LedgerUndo::kNotNoted && before.ledger) return Unproven(key, name, found, now);
    if (undo != LedgerUndo::kNotNoted) {
      Outcome outcome = Outcome::kFailed;
      switch (undo) {
        case LedgerUndo::kSetBack:
          if (decision.back == now || Noted(store, [&] {
                return registry->SetString(name.c_str(), decision.back.c_str());
              })) {
            outcome = Outcome::kRestored;
          }
          break;
        case LedgerUndo::kDelete:
          if (!found) {
            outcome = Outcome::kGone;  // the user, or an uninstall ended since, removed it
          } else if (Noted(store, [&] { return registry->DeleteValue(name.c_str()); })) {
            outcome = Outcome::kDone;
          }
          break;
        case LedgerUndo::kAlreadyBack:
        case LedgerUndo::kForgotten:  // an uninstall before this one undid it
          outcome = found ? Outcome::kRestored : Outcome::kGone;
          break;
        case LedgerUndo::kLeftToNewer:
          outcome = Outcome::kLeftToNewer;
          break;
        default:
          outcome = Outcome::kChanged;
          break;
      }
      if (outcome != Outcome::kFailed && undo != LedgerUndo::kForgotten &&
          !ledger->Forget(m_scriptPath, key, name)) {
        outcome = Outcome::kFailed;
      }
      return outcome;
    }
    if (!found) return Outcome::kGone;
    if (now != written) return Outcome::kChanged;
    if (!before.existed) {
      return Noted(store, [&] { return registry->DeleteValue(name.c_str()); }) ? Outcome::kDone
                                                                               : Outcome::kFailed;
    }
    if (before.before == written) return Outcome::kRestored;  // it held the same text before
    return Noted(store, [&] { return registry->SetString(name.c_str(), before.before.c_str()); })
               ? Outcome::kRestored
               : Outcome::kFailed;
  }

  // Without the ledger nothing tells what other installs wrote into the value since this
  // record's first write: it is left as it is, named with what it held before, and the entry
  // stays in the record for a run after a repair.
  Outcome Unproven(const std::string& key, const std::string& name, bool found,
                   const std::string& now) {
    const auto first = std::find_if(
        m_files.registry.begin(), m_files.registry.end(), [&](const CRegistryValueBefore& note) {
          return Lower(note.key) == Lower(key) && Lower(note.name) == Lower(name);
        });
    if (first != m_files.registry.end() && first->existed == found &&
        (!found || first->before == now)) {
      return found ? Outcome::kRestored : Outcome::kGone;
    }
    auto quoted = [](bool there, const std::string& text) {
      return there ? "\"" + text + "\"" : std::string("nothing");
    };
    const std::string problem = m_ledger.Problem();
    std::fprintf(m_out,
                 "%-9s %s,%s holds %s; before the install it held %s. The ledger of shared values "
                 "is damaged or gone%s%s%s, so what other installs wrote into it since is not "
                 "known: it is left as it is\n",
                 "left", key.c_str(), name.c_str(), quoted(found, now).c_str(),
                 first == m_files.registry.end() ? "what this record does not tell"
                                                 : quoted(first->existed, first->before).c_str(),
                 problem.empty() ? "" : " (", problem.c_str(), problem.empty() ? "" : ")");
    return Outcome::kUnproven;
  }

  // Whether the registry store may be written: in a sandbox, not through a link out of it. The
  // refusal is told once.
  bool StoreWritable() {
    const std::string store = VApplication::VRegistry::StorePath();
    const char* problem = SandboxedWriteProblem(store);
    if (problem != nullptr && !m_storeRefused) {
      std::fprintf(m_out, "%-9s writing the registry store %s: %s\n", "refused", store.c_str(),
                   problem);
    }
    m_storeRefused = problem != nullptr;
    return problem == nullptr;
  }

  static Outcome Unregister(const std::string& path) {
    VFoundation::VOwned<CUnRegisterDLLInstruction> instruction(
        new CUnRegisterDLLInstruction(VString(path.c_str())));
    return instruction->Execute() ? Outcome::kDone : Outcome::kFailed;
  }

  std::string m_scriptPath;
  const CFileRecord& m_files;
  std::vector<CRegistryValueBefore> m_notes;
  // The paths named as left unproven.
  std::set<std::string> m_unproven;
  // What the undo of each value did (its key and name in lower case).
  std::map<std::pair<std::string, std::string>, Outcome> m_values;
  std::FILE* m_out;
  CRecordFile m_index;
  CRunLedger m_ledger;
  bool m_storeRefused = false;

 public:
  // A copy of the user's file could not be kept beside the changed file: the side folder,
  // which holds it, stays.
  bool m_keepSideFolder = false;
  // Pieces of the user's content whose copies were gone when they were to be given back.
  int m_lostPieces = 0;
};

// Removes the side folder's index and copies, then the folder, through its descriptor: a link
// in its place is not followed, nor one swapped in while it is emptied.
void RemoveSideFolder(const std::string& folder) {
  platform::FolderDescriptor side;
  if (!side.OpenOwn(folder)) return;
  const int listing = fcntl(side.Get(), F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries)) names.emplace_back(entry->d_name);
  closedir(entries);
  for (const std::string& name : names) {
    struct stat st {};
    if (name != "." && name != ".." && side.Stat(name, &st) && !S_ISDIR(st.st_mode)) {
      side.Remove(name);
    }
  }
  side.Close();
  rmdir(folder.c_str());
}

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return "removed";
    case Outcome::kGone:
      return "already gone";
    case Outcome::kKept:
      return "kept";
    case Outcome::kChanged:
      return "kept, changed since the install";
    case Outcome::kRestored:
      return "restored";
    case Outcome::kLeftToNewer:
      return "left to the install that wrote it since";
    case Outcome::kUnproven:
      return "left";
    case Outcome::kFailed:
      break;
  }
  return "FAILED";
}

// Writes the record anew with the entries of `keep`, in their order: beside it, then renamed
// over it, so that a process ended while it writes leaves the record as it was.
bool RewriteRecord(const std::string& scriptPath, const std::string& name,
                   const std::vector<UninstallEntry>& keep) {
  std::string text = CInstallLog::UninstallHead(name);
  for (const UninstallEntry& entry : keep) {
    text += std::string(CInstallLog::UninstallPrefix(entry.kind)) + entry.text + "\n";
  }
  platform::AtomicFile output;
  if (!output.Begin(scriptPath)) return false;
  std::ofstream rest(output.WritePath(), std::ios::binary | std::ios::trunc);
  rest << text;
  rest.close();
  if (!rest) {
    output.Abandon();
    return false;
  }
  return output.Commit();
}

}  // namespace

bool ReadUninstallScript(const std::string& path, std::string* applicationName,
                         std::vector<UninstallEntry>* entries, std::string* error,
                         std::set<size_t>* undone, std::set<size_t>* undoneByPosition) {
  // Read without waiting: a pipe or a device in its place is no record.
  std::vector<std::string> lines;
  bool cut = false;
  if (!ReadRecordLines(path, &lines, &cut)) {
    *error = "cannot read " + path;
    return false;
  }
  // A mark of an undone entry that was cut short says nothing.
  if (cut && StartsWith(lines.back(), kUndonePrefix)) lines.pop_back();
  // The marks: the entries they name (line, occurrence), and the positions of older marks.
  std::set<std::pair<std::string, size_t>> named;
  std::set<size_t> positions;
  bool first = true;
  for (const std::string& line : lines) {
    if (first && line != kMarker) {
      *error = path + " is not an uninstall script";
      return false;
    }
    first = false;
    if (line.empty() || line == kMarker || line == kScriptHead) continue;
    if (StartsWith(line, kNamePrefix)) {
      *applicationName = line.substr(std::strlen(kNamePrefix));
      continue;
    }
    if (StartsWith(line, kUndonePrefix)) {
      const std::string mark = line.substr(std::strlen(kUndonePrefix));
      const size_t comma = mark.find(',');
      const std::string number = mark.substr(0, comma);
      const std::string entry = comma == std::string::npos ? "" : mark.substr(comma + 1);
      bool known = comma == std::string::npos;
      for (int32_t kind = 0; kind < 5 && !known; ++kind) {
        known = StartsWith(entry, CInstallLog::UninstallPrefix(kind));
      }
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || !known) {
        *error = path;
        *error += " holds a mark of an undone entry that names no entry: ";
        *error += line;
        return false;
      }
      const size_t n = std::strtoull(number.c_str(), nullptr, 10);
      if (comma == std::string::npos) {
        positions.insert(n);
      } else {
        named.insert({entry, n});
      }
      continue;
    }
    bool known = false;
    for (int32_t kind = 0; kind < 5 && !known; ++kind) {
      const char* prefix = CInstallLog::UninstallPrefix(kind);
      if (StartsWith(line, prefix)) {
        entries->push_back({kind, line.substr(std::strlen(prefix))});
        known = true;
      }
    }
    if (!known) {
      *error = path;
      *error += " holds a line that is no uninstall entry: ";
      *error += line;
      return false;
    }
  }
  if (first) {
    *error = path + " is empty";
    return false;
  }
  // A mark that names no entry of the record (its line was removed) stands for nothing.
  const std::vector<size_t> occurrences = Occurrences(*entries);
  for (size_t i = 0; i < entries->size(); ++i) {
    const bool byName = named.count({EntryLine((*entries)[i]), occurrences[i]}) != 0;
    const bool byPosition = positions.count(i) != 0;
    if (undone != nullptr && (byName || byPosition)) undone->insert(i);
    if (undoneByPosition != nullptr && byPosition && !byName) undoneByPosition->insert(i);
  }
  return true;
}

namespace {

// The path below the root (`root` + rest) spelled with the root as the record's entries spell
// it, when they name the root another way (a link to it, or its real path); else the path.
std::string AsTheInstallNamedIt(const std::string& path, const std::vector<UninstallEntry>& entries,
                                const std::string& root) {
  if (root.empty() || !IsInsideOrAt(path, root)) return path;
  for (const UninstallEntry& entry : entries) {
    if ((entry.kind != kUninstallFile && entry.kind != kUninstallFolder) ||
        !IsNormalAbsolute(entry.text) || IsInsideOrAt(entry.text, root)) {
      continue;
    }
    const std::string spelled = SpelledFromRoot(entry.text, root);
    if (spelled == entry.text) continue;
    const std::string rest = spelled.substr(root.size());
    return entry.text.substr(0, entry.text.size() - rest.size()) + path.substr(root.size());
  }
  return path;
}

// The folders that held a record an uninstall removed before it was ended by a kill, which it
// had no time to remove: made for the product's log, left empty with nothing to name them, they
// go now. Answers how many went.
int RemoveFoldersOfAGoneRecord(const std::string& scriptPath, const std::string& confine,
                               std::FILE* out) {
  constexpr const char* kSuffix = "_uninstaller.tus";
  const std::string file = NameOf(scriptPath);
  const size_t suffix = std::strlen(kSuffix);
  struct stat st {};
  if (!IsNormalAbsolute(scriptPath) || file.size() <= suffix ||
      file.compare(file.size() - suffix, suffix, kSuffix) != 0 ||
      lstat(scriptPath.c_str(), &st) == 0 || errno != ENOENT) {
    return 0;
  }
  const std::vector<std::string> left =
      LeftLogFolders(FolderOf(scriptPath), file.substr(0, file.size() - suffix),
                     [](const std::string&) { return false; });
  if (left.empty()) return 0;
  Scope scope;
  scope.confine = confine;
  scope.roots = {left.front()};
  int removed = 0;
  for (auto folder = left.rbegin(); folder != left.rend(); ++folder) {
    if (!scope.Accepts(*folder, true) || scope.RemoveFolder(*folder) != Outcome::kDone) break;
    std::fprintf(out, "%-9s %s%s (left empty by an uninstall that was ended after it removed %s)\n",
                 "removed", CInstallLog::UninstallPrefix(kUninstallFolder), folder->c_str(),
                 scriptPath.c_str());
    ++removed;
  }
  std::fflush(out);
  return removed;
}

}  // namespace

int RunUninstall(const std::string& scriptPath, const std::string& confine, std::FILE* out,
                 int* keptCount) {
  if (keptCount != nullptr) *keptCount = 0;
  if (RemoveFoldersOfAGoneRecord(scriptPath, confine, out) > 0) return 0;
  // A record is followed only by the user who owns it: its owner may write anything into it,
  // and an uninstall run by another user (root) would remove what the owner named.
  struct stat recordStat {};
  if (stat(scriptPath.c_str(), &recordStat) == 0 && recordStat.st_uid != geteuid()) {
    std::fprintf(out, "%s may be changed by another user than the one uninstalling; not run\n",
                 scriptPath.c_str());
    return -1;
  }
  // One install or uninstall of a record at a time: held until the uninstall ends.
  CRecordLock lock;
  if (lock.Take(scriptPath, false) == CRecordLock::Result::kBusy) {
    std::fprintf(out,
                 "%s is in use by an install or another uninstall of the product; not run. Try "
                 "again when it has finished\n",
                 scriptPath.c_str());
    return -1;
  }
  std::string name;
  std::vector<UninstallEntry> entries;
  std::set<size_t> undone;
  std::set<size_t> byPosition;
  std::string error;
  if (!ReadUninstallScript(scriptPath, &name, &entries, &error, &undone, &byPosition)) {
    std::fprintf(out, "%s\n", error.c_str());
    return -1;
  }
  // A mark of an earlier version names a position, which an edit of the record may have moved
  // to another entry: the files it marks are undone again (a file given back, gone or changed
  // since stays as it is), so that no user's file is left out of its restore.
  for (const size_t i : byPosition) {
    if (entries[i].kind == kUninstallFile) undone.erase(i);
  }
  const std::vector<size_t> occurrences = Occurrences(entries);
  std::string folder = scriptPath.substr(0, scriptPath.find_last_of('/') + 1);
  const CFileRecord files = ReadFileRecord(scriptPath);
  const std::string sideFolder = FileRecordFolder(scriptPath);
  // The ledger knows the record by the path its install named it with: the root spelled as the
  // install spelled it (through a link, or by its real path) when that is not how it is named
  // now.
  const std::string recordAsNamed = AsTheInstallNamedIt(scriptPath, entries, confine);
  CUninstallRun run(recordAsNamed, files, out);
  Scope& scope = run.scope;
  scope.confine = confine;
  VString recordFolder(folder.c_str());
  if (!NormaliseInstallPath(recordFolder)) recordFolder = "";
  if (files.present) {
    scope.roots = files.roots;
    // The record's own folder: the install log's folder, which the install made.
    if (!recordFolder.IsEmpty()) scope.roots.emplace_back(recordFolder.CString());
  } else {
    // An older or tidied record: only what it says the install made, or what the caller
    // confines the uninstall to (a scratch root).
    scope.roots = RecordedFolders(entries, recordFolder.CString());
    if (!confine.empty()) scope.roots.push_back(confine);
  }
  for (const UninstallEntry& entry : entries) {
    if (entry.kind == kUninstallFolder && IsInsideOrAt(recordAsNamed, entry.text)) {
      scope.recordFolders.push_back(entry.text);
    }
  }
  // What writes that never finished (the install or an uninstall was ended by a kill) left
  // beside their files, the record's own among them.
  std::vector<std::string> targets = files.unfinished;
  targets.push_back(scriptPath);
  const std::string store = VApplication::VRegistry::StorePath();
  for (const std::string& temporary : VInstall::VFileManager::LeftoverTemporaries(targets)) {
    const std::string beside = temporary.substr(0, temporary.find_last_of('/'));
    const bool accepted = scope.Accepts(temporary, false);
    if ((accepted || IsInsideOrAt(temporary, recordFolder.CString()) ||
         (!store.empty() && beside == store.substr(0, store.find_last_of('/')) &&
          SandboxedWriteProblem(temporary) == nullptr)) &&
        scope.RemoveFile(temporary, !accepted) == Outcome::kDone) {
      std::fprintf(out, "%-9s %s (left by a write that did not finish)\n", "removed",
                   temporary.c_str());
    }
  }
  // The folders that hold the record which an install ended by a kill made before it could
  // record them: they go once the record is gone, as a reinstall would have recorded them.
  std::vector<std::string> leftFolders;
  if (!recordFolder.IsEmpty() && !name.empty()) {
    leftFolders = LeftLogFolders(recordFolder.CString(), name, [&](const std::string& at) {
      return std::any_of(entries.begin(), entries.end(), [&](const UninstallEntry& entry) {
        return entry.kind == kUninstallFolder && SpelledFromRoot(entry.text, confine) == at;
      });
    });
  }
  if (!name.empty() && name.find('/') == std::string::npos && name != "..") {
    unlink((folder + name + "_installLog.log").c_str());
  }
  // A replaced file comes back when the oldest entry of its path that is still to be undone
  // is undone, from the newest copy kept of it: a run after the first keeps a copy only of
  // what the user changed since.
  std::map<std::string, size_t> oldest;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == kUninstallFile && undone.count(i) == 0)
      oldest.emplace(entries[i].text, i);
  }
  // Each entry undone is marked in the record as it is done: the record stays until its last
  // entry is undone, and an uninstall started again after this one was ended goes on from there.
  CRecordFile marks;
  marks.Open(scriptPath, true);
  std::set<size_t> keep;     // entries the rewritten record keeps
  std::vector<size_t> last;  // the folders that hold the record: undone once it is gone
  std::vector<size_t> keptFolders;
  int keptEntries = 0;
  int failedEntries = 0;
  int unprovenEntries = 0;
  for (size_t i = entries.size(); i-- > 0;) {
    const UninstallEntry& entry = entries[i];
    if (undone.count(i) != 0) continue;
    if (entry.kind == kUninstallFolder && IsInsideOrAt(recordAsNamed, entry.text) &&
        scope.Accepts(entry.text, true)) {
      last.push_back(i);
      continue;
    }
    const auto first = oldest.find(entry.text);
    const Outcome outcome = run.Undo(
        entry, entry.kind == kUninstallFile && first != oldest.end() && first->second == i);
    std::fprintf(out, "%-9s %s%s\n", OutcomeText(outcome), CInstallLog::UninstallPrefix(entry.kind),
                 entry.text.c_str());
    // A folder that stays is tried again once the walk is done (a record whose lines were put
    // in another order names a folder before its files), and by a later uninstall of the
    // rewritten record.
    if (outcome == Outcome::kKept && entry.kind == kUninstallFolder) {
      keptFolders.push_back(i);
    } else if (outcome == Outcome::kKept || outcome == Outcome::kChanged ||
               outcome == Outcome::kUnproven) {
      ++keptEntries;
    }
    // What could not be undone, or not proven right, stays in the record (with its side
    // folder) for another attempt, after a repair.
    if (outcome == Outcome::kFailed || outcome == Outcome::kUnproven) {
      keep.insert(i);
      ++(outcome == Outcome::kFailed ? failedEntries : unprovenEntries);
    } else {
      marks.Write(std::string(kUndonePrefix) + std::to_string(occurrences[i]) + "," +
                  EntryLine(entry) + "\n");
    }
  }
  // The deepest first, as long as one more goes.
  std::sort(keptFolders.begin(), keptFolders.end(),
            [&](size_t a, size_t b) { return entries[a].text.size() > entries[b].text.size(); });
  for (const size_t i : keptFolders) {
    if (scope.RemoveFolder(entries[i].text) == Outcome::kDone) {
      std::fprintf(out, "%-9s %s%s\n", OutcomeText(Outcome::kDone),
                   CInstallLog::UninstallPrefix(entries[i].kind), entries[i].text.c_str());
    } else {
      ++keptEntries;
      keep.insert(i);
    }
  }
  marks.Close();
  // A side record with a line cut short may hold more than it says: it stays, with the record.
  if (files.cut) {
    std::fprintf(out,
                 "%-9s %s, and %s with it: its index holds a line cut short, which was not "
                 "used\n",
                 "kept", sideFolder.c_str(), scriptPath.c_str());
    std::fflush(out);
    if (keptCount != nullptr) *keptCount = keptEntries + 1;
    return failedEntries;
  }
  keptEntries += run.m_lostPieces;
  // The copies the ledger still needs come out of the side folder before it goes; while they
  // cannot, it stays, with the record.
  const bool keepSideFolder =
      run.m_keepSideFolder || (failedEntries == 0 && unprovenEntries == 0 && !run.HandOverCopies());
  if (failedEntries > 0 || unprovenEntries > 0 || keepSideFolder) {
    // What could not be undone stays recorded for another attempt, with the folders that hold
    // the record and those that stayed.
    std::vector<UninstallEntry> rest;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (keep.count(i) != 0 || std::find(last.begin(), last.end(), i) != last.end()) {
        rest.push_back(entries[i]);
      }
    }
    if (!RewriteRecord(scriptPath, name, rest)) {
      std::fprintf(out, "%-9s rewriting %s\n", "FAILED", scriptPath.c_str());
    }
    std::fflush(out);
    if (keptCount != nullptr) *keptCount = keptEntries + (keepSideFolder ? 1 : 0);
    return failedEntries;
  }
  // Every entry is undone: the side record, then the record, then the folders that held it.
  if (files.present) RemoveSideFolder(sideFolder);
  unlink(scriptPath.c_str());
  // The ledger drops what it held for the record, and goes when it holds nothing more.
  run.EndLedger();
  lock.Release();
  for (auto left = leftFolders.rbegin(); left != leftFolders.rend(); ++left) {
    if (scope.Accepts(*left, true) && scope.RemoveFolder(*left) == Outcome::kDone) {
      std::fprintf(out, "%-9s %s%s (made by an install that was ended before it recorded it)\n",
                   OutcomeText(Outcome::kDone), CInstallLog::UninstallPrefix(kUninstallFolder),
                   left->c_str());
    }
  }
  for (const size_t i : last) {
    const Outcome outcome = run.Undo(entries[i], false);
    std::fprintf(out, "%-9s %s%s\n", OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entries[i].kind), entries[i].text.c_str());
    if (outcome == Outcome::kKept) ++keptEntries;
    if (outcome == Outcome::kFailed) ++failedEntries;
  }
  std::fflush(out);
  if (keptCount != nullptr) *keptCount = keptEntries;
  return failedEntries;
}
