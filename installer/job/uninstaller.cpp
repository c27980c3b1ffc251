#include "installer/job/uninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "app/registry.h"
#include "foundation/core/string.h"
#include "installer/framework/file_operations.h"
#include "installer/job/file_record.h"
#include "installer/job/install_log.h"
#include "installer/job/record_file.h"
#include "installer/script/install_paths.h"
#include "installer/script/instructions.h"

using VFoundation::VString;

namespace {

constexpr const char* kMarker = "{TevrandInstallSystem}";
constexpr const char* kScriptHead = "{UninstallScript}";
constexpr const char* kNamePrefix = "APPLICATION_NAME,";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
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

// What an uninstall may act on: absolute, normal paths below the folders the install wrote
// into, inside `confine` when one is given, reached through no symbolic link; a protected
// folder only as an empty folder to remove.
struct Scope {
  std::vector<std::string> roots;
  std::string confine;

  bool Accepts(const std::string& path, bool folder) const {
    if (!IsNormalAbsolute(path) || (!folder && IsProtectedPath(VString(path.c_str())))) {
      return false;
    }
    if (!confine.empty() && (path == confine || !IsInsideOrAt(path, confine))) return false;
    bool below = false;
    for (const std::string& root : roots) below = below || IsInsideOrAt(path, root);
    // A link as the last component is removed itself, never what it points to.
    return below && WritePathProblem(path, true) == nullptr;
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

enum class Outcome { kDone, kGone, kKept, kChanged, kRestored, kFailed };

Outcome RemoveFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Outcome::kGone;
  if (S_ISDIR(st.st_mode)) return Outcome::kFailed;
  return unlink(path.c_str()) == 0 ? Outcome::kDone : Outcome::kFailed;
}

Outcome RemoveFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Outcome::kGone;
  if (!S_ISDIR(st.st_mode)) return Outcome::kFailed;
  if (rmdir(path.c_str()) == 0) return Outcome::kDone;
  // Something the install did not make is inside: the folder stays with it.
  return errno == ENOTEMPTY || errno == EEXIST ? Outcome::kKept : Outcome::kFailed;
}

// "key,value name,text": the value the install wrote gets back what it held before (from the
// side record: the newest of its notes not yet used), or goes when it was not there before or
// nothing is known of it. A value that holds another text now was changed since: it stays.
Outcome RestoreRegistryValue(const std::string& text, std::vector<CRegistryValueBefore>& notes) {
  const size_t first = text.find(',');
  const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
  if (second == std::string::npos) return Outcome::kFailed;
  const std::string key = text.substr(0, first);
  const std::string name = text.substr(first + 1, second - first - 1);
  const std::string written = text.substr(second + 1);
  CRegistryValueBefore before;
  for (size_t i = notes.size(); i-- > 0;) {
    if (notes[i].key == key && notes[i].name == name && notes[i].text == written) {
      before = notes[i];
      notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key.c_str()));
  std::string now;
  bool found = false;
  if (!registry->ReadValue(name.c_str(), &now, &found)) return Outcome::kFailed;
  if (!found) return Outcome::kGone;
  if (now != written) return Outcome::kChanged;
  if (!before.existed) {
    return registry->DeleteValue(name.c_str()) ? Outcome::kDone : Outcome::kFailed;
  }
  if (before.before == written) return Outcome::kRestored;  // it held the same text before
  return registry->SetString(name.c_str(), before.before.c_str()) ? Outcome::kRestored
                                                                  : Outcome::kFailed;
}

Outcome Unregister(const std::string& path) {
  VFoundation::VOwned<CUnRegisterDLLInstruction> instruction(
      new CUnRegisterDLLInstruction(VString(path.c_str())));
  return instruction->Execute() ? Outcome::kDone : Outcome::kFailed;
}

Outcome Undo(const UninstallEntry& entry, const Scope& scope,
             std::vector<CRegistryValueBefore>& registryNotes) {
  switch (entry.kind) {
    case kUninstallFile:
      return scope.Accepts(entry.text, false) ? RemoveFile(entry.text) : Outcome::kFailed;
    case kUninstallFolder:
      return scope.Accepts(entry.text, true) ? RemoveFolder(entry.text) : Outcome::kFailed;
    case kUninstallRegistry:
      return RestoreRegistryValue(entry.text, registryNotes);
    case kUninstallRegisterDLL:
      return scope.Accepts(entry.text, false) ? Unregister(entry.text) : Outcome::kFailed;
    default:
      return Outcome::kKept;  // shared files stay for the other programs that use them
  }
}

// A file the install wrote is removed only as it was written: one the user changed since
// stays. Without a recorded fingerprint (older records) it is removed as before.
bool ChangedSinceInstall(const CFileRecord& record, const std::string& path) {
  const auto found = record.installed.find(path);
  if (found == record.installed.end()) return false;
  int64_t size = 0;
  uint64_t hash = 0;
  if (!FileFingerprint(path, &size, &hash)) return false;  // gone, or no file: as before
  return found->second.count({size, hash}) == 0;
}

// Removes the side folder's index and copies, then the folder.
void RemoveSideFolder(const std::string& folder) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (!item.is_directory(error)) unlink(item.path().c_str());
  }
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
    case Outcome::kFailed:
      break;
  }
  return "FAILED";
}

}  // namespace

bool ReadUninstallScript(const std::string& path, std::string* applicationName,
                         std::vector<UninstallEntry>* entries, std::string* error) {
  // Read without waiting: a pipe or a device in its place is no record.
  std::vector<std::string> lines;
  if (!ReadRecordLines(path, &lines)) {
    *error = "cannot read " + path;
    return false;
  }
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
  return true;
}

int RunUninstall(const std::string& scriptPath, const std::string& confine, std::FILE* out,
                 int* keptCount) {
  if (keptCount != nullptr) *keptCount = 0;
  // A record is followed only by the user who owns it: its owner may write anything into it,
  // and an uninstall run by another user (root) would remove what the owner named.
  struct stat recordStat {};
  if (stat(scriptPath.c_str(), &recordStat) == 0 && recordStat.st_uid != geteuid()) {
    std::fprintf(out, "%s may be changed by another user than the one uninstalling; not run\n",
                 scriptPath.c_str());
    return -1;
  }
  std::string name;
  std::vector<UninstallEntry> entries;
  std::string error;
  if (!ReadUninstallScript(scriptPath, &name, &entries, &error)) {
    std::fprintf(out, "%s\n", error.c_str());
    return -1;
  }
  std::string folder = scriptPath.substr(0, scriptPath.find_last_of('/') + 1);
  const CFileRecord files = ReadFileRecord(scriptPath);
  const std::string sideFolder = FileRecordFolder(scriptPath);
  Scope scope;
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
  // What copies that never finished (the install was killed) left beside their files.
  for (const std::string& temporary :
       VInstall::VFileManager::LeftoverTemporaries(files.unfinished)) {
    if (scope.Accepts(temporary, false) && RemoveFile(temporary) == Outcome::kDone) {
      std::fprintf(out, "%-9s %s (left by a copy that did not finish)\n", "removed",
                   temporary.c_str());
    }
  }
  // The record goes first: the folder entries that hold it are undone last.
  if (!name.empty() && name.find('/') == std::string::npos && name != "..") {
    unlink((folder + name + "_installLog.log").c_str());
  }
  unlink(scriptPath.c_str());
  // A replaced file comes back when the oldest entry of its path is undone, from the newest
  // copy kept of it: a run after the first keeps a copy only of what the user changed since.
  std::map<std::string, const UninstallEntry*> oldest;
  for (const UninstallEntry& entry : entries) {
    if (entry.kind == kUninstallFile) oldest.emplace(entry.text, &entry);
  }
  std::vector<UninstallEntry> kept;
  std::vector<CRegistryValueBefore> registryNotes = files.registry;
  int keptEntries = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind == kUninstallFolder && kept.empty() && IsInsideOrAt(sideFolder, entry->text)) {
      RemoveSideFolder(sideFolder);  // every file it saved is back
    }
    const Outcome outcome = entry->kind == kUninstallFile && scope.Accepts(entry->text, false) &&
                                    ChangedSinceInstall(files, entry->text)
                                ? Outcome::kChanged
                                : Undo(*entry, scope, registryNotes);
    std::fprintf(out, "%-9s %s%s\n", OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entry->kind), entry->text.c_str());
    if (outcome == Outcome::kKept || outcome == Outcome::kChanged) ++keptEntries;
    if (outcome == Outcome::kFailed) kept.insert(kept.begin(), *entry);
    // The user's file that the install replaced comes back.
    const auto saved = files.saved.find(entry->text);
    if (entry->kind == kUninstallFile && saved != files.saved.end() &&
        oldest[entry->text] == &*entry &&
        (outcome == Outcome::kDone || outcome == Outcome::kGone)) {
      const bool restored =
          VInstall::VFileManager::CopyItemAtPath(saved->second.c_str(), entry->text.c_str());
      std::fprintf(out, "%-9s %s%s\n", restored ? "restored" : "FAILED",
                   CInstallLog::UninstallPrefix(entry->kind), entry->text.c_str());
      if (!restored) kept.insert(kept.begin(), *entry);
    }
  }
  if (kept.empty() && files.present) RemoveSideFolder(sideFolder);
  if (!kept.empty()) {
    // What could not be undone stays recorded for another attempt.
    std::ofstream rest(scriptPath, std::ios::binary | std::ios::trunc);
    rest << kMarker << "\n" << kScriptHead << "\n" << kNamePrefix << name << "\n\n\n";
    for (const UninstallEntry& entry : kept) {
      rest << CInstallLog::UninstallPrefix(entry.kind) << entry.text << "\n";
    }
  }
  std::fflush(out);
  if (keptCount != nullptr) *keptCount = keptEntries;
  return static_cast<int>(kept.size());
}
