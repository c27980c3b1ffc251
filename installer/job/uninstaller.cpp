#include "installer/job/uninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// What an uninstall may act on: absolute, normal paths below the folders the install wrote
// into, inside `confine` when one is given, reached through no symbolic link; a protected
// folder only as an empty folder to remove.
struct Scope {
  std::vector<std::string> roots;
  std::string confine;

  bool Accepts(const std::string& path, bool folder) const {
    VString normal(path.c_str());
    if (path.empty() || path[0] != '/' || !NormaliseInstallPath(normal) ||
        path != normal.CString() || (!folder && IsProtectedPath(normal))) {
      return false;
    }
    if (!confine.empty() && (path == confine || !IsInsideOrAt(path, confine))) return false;
    bool below = false;
    for (const std::string& root : roots) below = below || IsInsideOrAt(path, root);
    // A link as the last component is removed itself, never what it points to.
    return below && WritePathProblem(path, true) == nullptr;
  }
};

enum class Outcome { kDone, kGone, kKept, kFailed };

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

// "key,value name,text": the value is deleted.
Outcome RemoveRegistryValue(const std::string& text) {
  const size_t first = text.find(',');
  const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
  if (second == std::string::npos) return Outcome::kFailed;
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(text.substr(0, first).c_str()));
  const std::string name = text.substr(first + 1, second - first - 1);
  return registry->DeleteValue(name.c_str()) ? Outcome::kDone : Outcome::kGone;
}

Outcome Unregister(const std::string& path) {
  VFoundation::VOwned<CUnRegisterDLLInstruction> instruction(
      new CUnRegisterDLLInstruction(VString(path.c_str())));
  return instruction->Execute() ? Outcome::kDone : Outcome::kFailed;
}

Outcome Undo(const UninstallEntry& entry, const Scope& scope) {
  switch (entry.kind) {
    case kUninstallFile:
      return scope.Accepts(entry.text, false) ? RemoveFile(entry.text) : Outcome::kFailed;
    case kUninstallFolder:
      return scope.Accepts(entry.text, true) ? RemoveFolder(entry.text) : Outcome::kFailed;
    case kUninstallRegistry:
      return RemoveRegistryValue(entry.text);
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
    case Outcome::kFailed:
      break;
  }
  return "FAILED";
}

}  // namespace

bool ReadUninstallScript(const std::string& path, std::string* applicationName,
                         std::vector<UninstallEntry>* entries, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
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
  scope.roots = files.present ? files.roots : InstallBaseFolders();
  // The record's own folder: the install log's folder, which the install made.
  {
    VString recordFolder(folder.c_str());
    if (NormaliseInstallPath(recordFolder)) scope.roots.emplace_back(recordFolder.CString());
  }
  // The record goes first: the folder entries that hold it are undone last.
  if (!name.empty() && name.find('/') == std::string::npos && name != "..") {
    unlink((folder + name + "_installLog.log").c_str());
  }
  unlink(scriptPath.c_str());
  // A replaced file comes back when the oldest entry of its path is undone: the runs after
  // the first replaced only the product's own file.
  std::map<std::string, const UninstallEntry*> oldest;
  for (const UninstallEntry& entry : entries) {
    if (entry.kind == kUninstallFile) oldest.emplace(entry.text, &entry);
  }
  std::vector<UninstallEntry> kept;
  int keptEntries = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->kind == kUninstallFolder && kept.empty() && IsInsideOrAt(sideFolder, entry->text)) {
      RemoveSideFolder(sideFolder);  // every file it saved is back
    }
    Outcome outcome = Outcome::kKept;
    const char* text = nullptr;
    if (entry->kind == kUninstallFile && scope.Accepts(entry->text, false) &&
        ChangedSinceInstall(files, entry->text)) {
      text = "kept, changed since the install";
    } else {
      outcome = Undo(*entry, scope);
    }
    std::fprintf(out, "%-9s %s%s\n", text != nullptr ? text : OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entry->kind), entry->text.c_str());
    if (outcome == Outcome::kKept) ++keptEntries;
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
