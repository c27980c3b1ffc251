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
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/registry.h"
#include "foundation/core/string.h"
#include "installer/framework/file_operations.h"
#include "installer/job/file_record.h"
#include "installer/job/install_log.h"
#include "installer/job/path_acts.h"
#include "installer/job/path_scope.h"
#include "installer/job/record_file.h"
#include "installer/job/run_ledger.h"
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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Quoted(const CHeld& held) {
  return held.exists ? "\"" + held.text + "\"" : std::string("nothing");
}

// One uninstall of one record: what it acts on, what it knows and what it writes as it goes. What
// each file and value gets is the decision step's (installer/ledger/shared_path.h), asked with
// what the ledger holds of it, what it holds now and what the record itself tells, and carried
// out through the acts of installer/job/path_acts.h.
class CUninstallRun {
 public:
  CUninstallRun(const std::string& scriptPath, const CFileRecord& files, std::FILE* out)
      : m_scriptPath(scriptPath),
        m_files(files),
        m_notes(files.registry),
        m_out(out),
        m_ledger(scriptPath, [this, out](const std::string& line, bool failure) {
          std::fprintf(out, "%s\n", line.c_str());
          if (failure) ++m_endFailures;
        }) {
    // Each write that leaves a temporary when the process is ended (a restored file, the
    // registry store) is noted in the side index first, so that the next run removes it. An
    // index whose last line was cut short takes nothing: a line would become its end.
    if (files.present && !files.cut) m_index.Open(FileRecordIndex(scriptPath), true);
    // A wait for the ledger another run holds is said once; a stop signal ends the program.
    m_ledger.SetWait({[out](const std::string& line) {
                        std::fprintf(out, "%s\n", line.c_str());
                        std::fflush(out);
                      },
                      {}});
  }

  CPathScope scope;

  CCarried Undo(const UninstallEntry& entry, bool oldest) {
    CCarried carried;
    switch (entry.kind) {
      case kUninstallFile:
        return UndoFile(entry.text, oldest);
      case kUninstallFolder:
        carried.outcome =
            scope.Accepts(entry.text, true) ? scope.RemoveFolder(entry.text) : Outcome::kFailed;
        return carried;
      case kUninstallRegistry:
        return UndoRegistryValue(entry.text);
      case kUninstallRegisterDLL:
        carried.outcome =
            scope.Accepts(entry.text, false) ? Unregister(entry.text) : Outcome::kFailed;
        return carried;
      default:
        carried.outcome = Outcome::kKept;  // shared files stay for the other programs that use them
        return carried;
    }
  }

  // The run's end: the ledger drops what the record held (once it is gone) and lets its lock go.
  // It is opened for that when the run did not need it, so that what an install ended by a kill
  // noted in it goes with the record.
  // The failures it had (a piece of the user's that could not be put beside its file) count in
  // the uninstall's exit.
  int EndLedger() {
    m_ledger.Get();
    m_ledger.End();
    return m_endFailures;
  }
  // The folders that hold the record, which go once it is gone: noted in the ledger first, so
  // that a later run removes what an end by a kill leaves of them (the run's end removes them
  // itself where it can).
  void NoteFoldersOfTheRecord(const std::vector<std::string>& folders) {
    m_ledger.NoteFoldersOfTheRecord(folders, scope);
  }
  // Whether the run's end removed the folder.
  bool LedgerRemoved(const std::string& folder) const {
    return m_ledger.RemovedFolders().count(folder) != 0;
  }

 private:
  // A write that may leave a temporary beside the path, noted before and after.
  bool Noted(const std::string& path, const std::function<bool()>& write) {
    if (m_index.IsOpen() && !m_index.Write(TargetLine(path) + "\n")) return false;
    const bool written = write();
    if (m_index.IsOpen()) m_index.Write(DoneLine(path) + "\n");
    return written;
  }

  CPathActs Acts(CLedger* ledger) {
    return CPathActs(
        scope, ledger,
        [this](const std::string& path, const std::function<bool()>& write) {
          return Noted(path, write);
        },
        [this](const std::string& line, bool /*failure*/) {
          std::fprintf(m_out, "%s\n", line.c_str());
        },
        !m_files.cut);
  }

  // What the ledger holds of the path or value (nothing when it cannot be used), with the states
  // of the records it names and what the kept files hold now.
  CQuestion Ask(bool file, const std::string& key, const std::string& name, const CHeld& now,
                bool oldest) {
    CQuestion question;
    question.kind = oldest ? CQuestion::Kind::kUninstall : CQuestion::Kind::kNewerEntry;
    question.owner = m_scriptPath;
    question.now = now;
    CLedger* ledger = m_ledger.Get();
    question.ledgerSound = ledger != nullptr && ledger->IsReadable();
    if (question.ledgerSound) {
      question.path = ledger->Stack(file, key, name);
      question.states = ledger->StatesOf(question.path);
      for (const auto& [text, places] : question.path.kept) {
        for (const CKept& place : places) {
          const std::string held = FingerprintText(place.path);
          if (!held.empty()) question.keptNow[place.path] = held;
        }
      }
    }
    question.path.file = file;
    question.path.key = key;
    question.path.name = name;
    return question;
  }

  // A file the install wrote goes, unless the user changed it since; what lay below the write
  // comes back when the oldest entry of its path is undone (the folders later runs made for it
  // are gone by then; the folders it lay in are made again when the user removed them).
  CCarried UndoFile(const std::string& path, bool oldest) {
    CCarried carried;
    if (!scope.Accepts(path, false)) {
      carried.outcome = Outcome::kFailed;
      return carried;
    }
    CQuestion question = Ask(true, path, "", HeldAt(path), oldest);
    CRecordView& record = question.record;
    record.noted = m_files.noted.count(path) != 0;
    const auto installed = m_files.installed.find(path);
    if (installed != m_files.installed.end()) {
      for (const auto& [size, hash] : installed->second) {
        record.written.insert(std::to_string(size) + ":" + std::to_string(hash));
      }
    }
    // The record's own copies tell what was there only where the ledger does not know its write.
    const bool known = question.path.Names(m_scriptPath);
    const auto copies = m_files.copies.find(path);
    if ((!question.ledgerSound || !known) && copies != m_files.copies.end()) {
      for (const std::string& copy : copies->second) {
        record.copies.push_back(
            {copy, FingerprintText(copy), m_files.productCopies.count(copy) != 0});
      }
    }
    const CDecision decision = DecideSharedPath(question);
    CPathActs acts = Acts(m_ledger.Get());
    carried = CarryOut(question, decision, acts);
    if (carried.outcome == Outcome::kUnproven) SayUnproven(question, decision);
    return carried;
  }

  // Names what is left unproven, with what it held before the install.
  void SayUnproven(const CQuestion& question, const CDecision& decision) {
    const CSharedPath& path = question.path;
    const std::string problem = m_ledger.Problem();
    const std::string why =
        problem.empty() ? decision.reason : decision.reason + " (" + problem + ")";
    if (!path.file) {
      std::fprintf(m_out,
                   "%-9s %s,%s holds %s; before the install it held %s. %s, so what other "
                   "installs wrote into it since is not known: it is left as it is\n",
                   "left", path.key.c_str(), path.name.c_str(), Quoted(question.now).c_str(),
                   decision.before.known ? Quoted(decision.before.held).c_str()
                                         : "what this record does not tell",
                   why.c_str());
      return;
    }
    if (!m_unproven.insert(path.key).second) return;
    const CBefore& before = decision.before;
    const std::string kept = before.kept.empty() ? "" : ", kept as " + before.kept;
    const std::string held = !before.held.exists   ? "nothing"
                             : before.product      ? "another product's file" + kept
                             : before.kept.empty() ? "a file of which no copy is left"
                                                   : "the file kept as " + before.kept;
    const bool own = question.now.exists && question.record.written.count(question.now.text) != 0;
    // The copies the ledger keeps of users' files stay where they are, and are named.
    std::error_code error;
    const std::string ledgerCopies = CLedger::CopiesFolder();
    const bool copies =
        std::filesystem::is_directory(std::filesystem::symlink_status(ledgerCopies, error)) &&
        !std::filesystem::is_empty(ledgerCopies, error);
    std::fprintf(m_out,
                 "%-9s %s holds %s; before the install it held %s. %s, so what other installs "
                 "wrote to it since is not known: it is left as it is%s%s\n",
                 "left", path.key.c_str(),
                 !question.now.exists ? "nothing"
                 : own                ? "the file this install wrote"
                                      : "another file",
                 held.c_str(), why.c_str(),
                 copies ? ". The copies the ledger keeps of users' files are in " : "",
                 copies ? ledgerCopies.c_str() : "");
  }

  // "key,value name,text": the value the install wrote gets back what it held before. A record
  // holds an entry for each run that wrote the value: the newest met undoes it, and the older
  // ones answer what that did.
  CCarried UndoRegistryValue(const std::string& text) {
    CCarried carried;
    carried.outcome = Outcome::kFailed;
    if (!StoreWritable()) return carried;
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) return carried;
    const std::string key = text.substr(0, first);
    const std::string name = text.substr(first + 1, second - first - 1);
    const auto id = std::make_pair(Lower(key), Lower(name));
    const auto done = m_values.find(id);
    if (done != m_values.end()) return done->second;
    carried = UndoValue(key, name, text.substr(second + 1));
    if (carried.outcome != Outcome::kFailed) m_values.emplace(id, carried);
    return carried;
  }

  // The ledger tells what the value held before (it knows the writes of other products since);
  // a record of an earlier version is followed by its own notes (the newest not yet used), and a
  // value nothing is known of goes. A value the record noted in the ledger, which the ledger does
  // not know (it is damaged or was removed), is left as it is unless it holds what it held
  // before.
  CCarried UndoValue(const std::string& key, const std::string& name, const std::string& written) {
    CCarried carried;
    carried.outcome = Outcome::kFailed;
    std::optional<CRegistryValueBefore> note;
    for (size_t i = m_notes.size(); i-- > 0;) {
      if (m_notes[i].key == key && m_notes[i].name == name && m_notes[i].text == written) {
        note = m_notes[i];
        m_notes.erase(m_notes.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key.c_str()));
    std::string now;
    bool found = false;
    if (!registry->ReadValue(name.c_str(), &now, &found)) return carried;
    CQuestion question = Ask(false, key, name, found ? CHeld::Of(now) : CHeld::Nothing(), true);
    CRecordView& record = question.record;
    record.noted = note && note->ledger;
    record.written.insert(written);
    if (note) {
      record.beforeKnown = true;
      record.before = note->existed ? CHeld::Of(note->before) : CHeld::Nothing();
    }
    const auto firstNote = std::find_if(
        m_files.registry.begin(), m_files.registry.end(), [&](const CRegistryValueBefore& value) {
          return Lower(value.key) == Lower(key) && Lower(value.name) == Lower(name);
        });
    if (firstNote != m_files.registry.end()) {
      record.firstKnown = true;
      record.first = firstNote->existed ? CHeld::Of(firstNote->before) : CHeld::Nothing();
    }
    const CDecision decision = DecideSharedPath(question);
    CPathActs acts = Acts(m_ledger.Get());
    carried = CarryOut(question, decision, acts);
    if (carried.outcome == Outcome::kUnproven) SayUnproven(question, decision);
    return carried;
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

  // The library's code may start a program and wait for it (another product's uninstaller among
  // them): the ledger is let go meanwhile, and taken again at its next need.
  Outcome Unregister(const std::string& path) {
    m_ledger.LetGo();
    VFoundation::VOwned<CUnRegisterDLLInstruction> instruction(
        new CUnRegisterDLLInstruction(VString(path.c_str())));
    return instruction->Execute() ? Outcome::kRemoved : Outcome::kFailed;
  }

  std::string m_scriptPath;
  const CFileRecord& m_files;
  std::vector<CRegistryValueBefore> m_notes;
  // The paths named as left unproven.
  std::set<std::string> m_unproven;
  // What the undo of each value did (its key and name in lower case).
  std::map<std::pair<std::string, std::string>, CCarried> m_values;
  std::FILE* m_out;
  CRecordFile m_index;
  int m_endFailures = 0;
  CRunLedger m_ledger;
  bool m_storeRefused = false;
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
// had no time to remove: those the ledger's folder lines name (first, while the folder that held
// the record may still be there), and those made for the product's log, left empty with nothing
// to name them, go now. Answers how many went.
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
  int removed = 0;
  {
    CRunLedger ledger(scriptPath, [out](const std::string& line, bool /*failure*/) {
      std::fprintf(out, "%s\n", line.c_str());
    });
    ledger.Get();
    ledger.End();
    removed = static_cast<int>(ledger.RemovedFolders().size());
  }
  const std::vector<std::string> left =
      LeftLogFolders(FolderOf(scriptPath), file.substr(0, file.size() - suffix),
                     [](const std::string&) { return false; });
  if (left.empty()) return removed;
  CPathScope scope;
  scope.confine = confine;
  scope.roots = {left.front()};
  for (auto folder = left.rbegin(); folder != left.rend(); ++folder) {
    if (!scope.Accepts(*folder, true) || scope.RemoveFolder(*folder) != Outcome::kRemoved) break;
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
  CPathScope& scope = run.scope;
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
        scope.RemoveFile(temporary, !accepted) == Outcome::kRemoved) {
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
    const CCarried carried = run.Undo(
        entry, entry.kind == kUninstallFile && first != oldest.end() && first->second == i);
    const Outcome outcome = carried.outcome;
    std::fprintf(out, "%-9s %s%s%s\n", OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entry.kind), entry.text.c_str(),
                 carried.before.c_str());
    // Pieces of the user's content whose copies were gone count as kept.
    keptEntries += carried.lost;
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
    if (outcome == Outcome::kFailed || outcome == Outcome::kUnproven || carried.keepEntry) {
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
    if (scope.RemoveFolder(entries[i].text) == Outcome::kRemoved) {
      std::fprintf(out, "%-9s %s%s\n", OutcomeText(Outcome::kRemoved),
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
  // (The copies the ledger still needs came out of the side folder as each entry was undone;
  // one that could not failed its entry, and the side folder stays with the record.)
  if (failedEntries > 0 || unprovenEntries > 0) {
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
    if (keptCount != nullptr) *keptCount = keptEntries;
    return failedEntries;
  }
  // Every entry is undone: the side record, then the record, then the folders that held it.
  std::vector<std::string> holding;
  for (const std::string& left : leftFolders) {
    if (scope.Accepts(left, true)) holding.push_back(left);
  }
  for (const size_t i : last) holding.push_back(entries[i].text);
  run.NoteFoldersOfTheRecord(holding);
  if (files.present) RemoveSideFolder(sideFolder);
  unlink(scriptPath.c_str());
  // The ledger drops what it held for the record, and goes when it holds nothing more.
  failedEntries += run.EndLedger();
  lock.Release();
  for (auto left = leftFolders.rbegin(); left != leftFolders.rend(); ++left) {
    if (scope.Accepts(*left, true) && scope.RemoveFolder(*left) == Outcome::kRemoved) {
      std::fprintf(out, "%-9s %s%s (made by an install that was ended before it recorded it)\n",
                   OutcomeText(Outcome::kRemoved), CInstallLog::UninstallPrefix(kUninstallFolder),
                   left->c_str());
    }
  }
  for (const size_t i : last) {
    if (run.LedgerRemoved(entries[i].text)) continue;  // said by the ledger's end
    const Outcome outcome = run.Undo(entries[i], false).outcome;
    std::fprintf(out, "%-9s %s%s\n", OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entries[i].kind), entries[i].text.c_str());
    if (outcome == Outcome::kKept) ++keptEntries;
    if (outcome == Outcome::kFailed) ++failedEntries;
  }
  std::fflush(out);
  if (keptCount != nullptr) *keptCount = keptEntries;
  return failedEntries;
}
