#include "installer/job/uninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/registry.h"
#include "foundation/core/string.h"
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

// The path is absolute, normal, not protected and inside `confine` when one is given.
bool Acceptable(const std::string& path, const std::string& confine) {
  VString normal(path.c_str());
  if (path.empty() || path[0] != '/' || !NormaliseInstallPath(normal) || path != normal.CString() ||
      IsProtectedPath(normal)) {
    return false;
  }
  return confine.empty() ||
         (path.size() > confine.size() && path.compare(0, confine.size(), confine) == 0 &&
          (confine.back() == '/' || path[confine.size()] == '/'));
}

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

Outcome Undo(const UninstallEntry& entry, const std::string& confine) {
  switch (entry.kind) {
    case kUninstallFile:
      return Acceptable(entry.text, confine) ? RemoveFile(entry.text) : Outcome::kFailed;
    case kUninstallFolder:
      return Acceptable(entry.text, confine) ? RemoveFolder(entry.text) : Outcome::kFailed;
    case kUninstallRegistry:
      return RemoveRegistryValue(entry.text);
    case kUninstallRegisterDLL:
      return Acceptable(entry.text, confine) ? Unregister(entry.text) : Outcome::kFailed;
    default:
      return Outcome::kKept;  // shared files stay for the other programs that use them
  }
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

int RunUninstall(const std::string& scriptPath, const std::string& confine, std::FILE* out) {
  std::string name;
  std::vector<UninstallEntry> entries;
  std::string error;
  if (!ReadUninstallScript(scriptPath, &name, &entries, &error)) {
    std::fprintf(out, "%s\n", error.c_str());
    return -1;
  }
  std::string folder = scriptPath.substr(0, scriptPath.find_last_of('/') + 1);
  // The record goes first: the folder entries that hold it are undone last.
  if (!name.empty() && name.find('/') == std::string::npos && name != "..") {
    unlink((folder + name + "_installLog.log").c_str());
  }
  unlink(scriptPath.c_str());
  std::vector<UninstallEntry> kept;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const Outcome outcome = Undo(*entry, confine);
    std::fprintf(out, "%-9s %s%s\n", OutcomeText(outcome),
                 CInstallLog::UninstallPrefix(entry->kind), entry->text.c_str());
    if (outcome == Outcome::kFailed) kept.insert(kept.begin(), *entry);
  }
  if (!kept.empty()) {
    // What could not be undone stays recorded for another attempt.
    std::ofstream rest(scriptPath, std::ios::binary | std::ios::trunc);
    rest << kMarker << "\n" << kScriptHead << "\n" << kNamePrefix << name << "\n\n\n";
    for (const UninstallEntry& entry : kept) {
      rest << CInstallLog::UninstallPrefix(entry.kind) << entry.text << "\n";
    }
  }
  std::fflush(out);
  return static_cast<int>(kept.size());
}
