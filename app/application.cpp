/*
 * Keeps one record of the module's path, the application names and the owner window for the whole
 * process, and turns plain C-string dialog calls into requests for the interaction service.
 * Setting the module or its path derives the module name first and the application names from
 * that; the name getters run the same derivation when no names have been set yet. The choosers
 * translate a default path and a filter text into a request, then flatten the optional answer into
 * a string.
 */
#include "app/application.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "app/preference_manager.h"
#include "foundation/core/types.h"
#include "platform/interaction.h"

namespace VApplication {

namespace {

// Process-wide state; set at library start and read from the window thread.
struct State {
  const void* module = nullptr;
  std::string modulePath;
  std::string moduleName;
  std::string applicationName;
  std::string makerName;
  bool namesSet = false;
  uintptr_t parentWindow = 0;
};

// Built on the first call, so code running during static initialisation can already use it.
// ReleaseApplicationState assigns over this object, so references to it stay valid.
State& Shared() {
  static State state;
  return state;
}

constexpr const char* kMakerName = "Tevrand";
constexpr int kTextBytes = 1024;

// Path and name change together here. "/lib/synth.so" gives the name "synth.so", a path without a
// slash is its own name, and null empties both.
void FillModulePaths(const char* path) {
  State& state = Shared();
  state.modulePath = path ? path : "";
  const size_t slash = state.modulePath.find_last_of('/');
  state.moduleName =
      slash == std::string::npos ? state.modulePath : state.modulePath.substr(slash + 1);
}

// Tests a flag instead of looking for empty texts, so names deliberately set to empty are not
// replaced by derived ones.
void EnsureNames() {
  State& state = Shared();
  if (!state.namesSet) {
    SetApplicationNames(NameWithoutExtension(state.moduleName.c_str()).CString(), kMakerName);
  }
}

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path, or one
// that stat cannot reach, is neither a folder nor a file.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Splits a path into its folder and last component.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // A slash at index 0 is itself the folder, as cutting before it would leave nothing: "/kick.wav"
  // gives "/" and "kick.wav", while "/a/kick.wav" gives "/a". A trailing slash leaves the name
  // empty.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

void AddExtension(std::vector<std::string>* extensions, std::string pattern) {
  // rfind from position 0 can match only at the start, which makes this a prefix test. "*.wav" and
  // ".wav" both end as "wav".
  if (pattern.rfind("*.", 0) == 0) {
    pattern.erase(0, 2);
  } else if (!pattern.empty() && pattern[0] == '.') {
    pattern.erase(0, 1);
  }
  // By now "*.*" has been cut down to "*", and "." or "*." to nothing; such patterns add no
  // extension.
  if (!pattern.empty() && pattern != "*" && pattern != "*.*") {
    extensions->push_back(pattern);
  }
}

// The extensions of a filter; empty means any file. A text with '|' is the pair form
// (description|patterns|description|patterns), else the whole text is a pattern list. Patterns
// are separated by ';' and may be written "*.wav", ".wav" or "wav"; "*" and "*.*" mean any.
std::vector<std::string> FilterExtensions(const char* filter) {
  std::vector<std::string> extensions;
  if (!filter || !*filter) {
    return extensions;
  }
  std::vector<std::string> parts;
  const std::string text(filter);
  size_t start = 0;
  // The last piece is pushed before the loop ends, so a text without a bar still gives one part.
  while (true) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) {
      break;
    }
    start = bar + 1;
  }
  // In the pair form the patterns sit at the odd indices. "Sounds|*.wav;*.aif" splits into two
  // parts and only index 1 is read, giving "wav" and "aif"; a bare "wav" is one part, read from
  // index 0.
  const bool pairs = parts.size() > 1;
  for (size_t i = pairs ? 1 : 0; i < parts.size(); i += pairs ? 2 : 1) {
    const std::string& list = parts[i];
    size_t from = 0;
    while (true) {
      const size_t end = list.find(';', from);
      AddExtension(&extensions,
                   list.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (end == std::string::npos) {
        break;
      }
      from = end + 1;
    }
  }
  return extensions;
}

// A cancelled choice becomes an empty text, so callers test for emptiness.
VFoundation::VString FromOptional(const std::optional<std::string>& chosen) {
  return VFoundation::VString(chosen ? chosen->c_str() : "");
}

}  // namespace

void SetModuleHandle(const void* module) {
  Shared().module = module;
  Dl_info info{};
  if (module && dladdr(module, &info) != 0 && info.dli_fname) {
    FillModulePaths(info.dli_fname);
  } else {
    // A failed lookup clears the path and name, so those of an earlier module do not linger.
    FillModulePaths("");
  }
  // Must follow the path update, because the names come from the new module name. This also
  // replaces names set earlier by hand.
  SetApplicationNames(NameWithoutExtension(Shared().moduleName.c_str()).CString(), kMakerName);
}

const void* GetModuleHandle() { return Shared().module; }

void SetModuleFilePath(const char* path) {
  FillModulePaths(path);
  SetApplicationNames(NameWithoutExtension(Shared().moduleName.c_str()).CString(), kMakerName);
}

VFoundation::VString GetModuleFilePath() { return Shared().modulePath.c_str(); }

VFoundation::VString GetModuleName() { return Shared().moduleName.c_str(); }

void SetApplicationNames(const char* applicationName, const char* makerName) {
  State& state = Shared();
  state.applicationName = applicationName ? applicationName : "";
  state.makerName = makerName ? makerName : "";
  state.namesSet = true;
  // A known module without a path gets another lookup here. It fills only the module path and
  // name; the application names just set stay as given.
  if (state.module && state.modulePath.empty()) {
    Dl_info info{};
    if (dladdr(state.module, &info) != 0 && info.dli_fname) {
      FillModulePaths(info.dli_fname);
    }
  }
}

VFoundation::VString GetApplicationName() {
  EnsureNames();
  return Shared().applicationName.c_str();
}

VFoundation::VString GetMakerName() {
  EnsureNames();
  return Shared().makerName.c_str();
}

// Expects a bare file name, since a point in a folder name would be cut too: "/a.b/c" becomes
// "/a". "synth.tar.gz" gives "synth.tar" and ".synth" stays whole.
VFoundation::VString NameWithoutExtension(const char* fileName) {
  std::string name = fileName ? fileName : "";
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  return name.c_str();
}

void SetParentWindow(uintptr_t window) { Shared().parentWindow = window; }

uintptr_t GetParentWindow() { return Shared().parentWindow; }

VFoundation::VString OpenFileDialog(const char* title, const char* defaultPath,
                                    const char* filter) {
  platform::FileRequest request;
  request.title = title ? title : "Choose a file:";
  request.extensions = FilterExtensions(filter);
  std::string path = defaultPath ? defaultPath : "";
  std::string folder;
  std::string name;
  SplitPath(path, &folder, &name);
  // Only a file that exists is offered as the default name.
  if (IsFile(path)) {
    request.defaultName = name;
    request.initialFolder = folder;
  } else if (!IsFolder(path) && name.find('.') != std::string::npos) {
    // A missing path with a point in its last part is taken for a file that is gone:
    // "/snd/kick.wav" opens in "/snd" with no name offered.
    request.initialFolder = folder;
  } else {
    // An existing folder is used whole, and so is a missing path without a point or an empty one.
    request.initialFolder = path;
  }
  return FromOptional(platform::CurrentInteraction().ChooseOpenFile(request));
}

VFoundation::VString SaveFileDialog(const char* title, const char* defaultPath,
                                    const char* filter) {
  platform::FileRequest request;
  request.title = title ? title : "Choose a file:";
  request.extensions = FilterExtensions(filter);
  const std::string path = defaultPath ? defaultPath : "";
  // These two values stand when the path is a folder, or when neither it nor its parent exists.
  request.initialFolder = path;
  request.defaultName = "unnamed";
  std::string folder;
  std::string name;
  SplitPath(path, &folder, &name);
  // A file, or a new name in a folder that is there: start in its folder with its name.
  if (IsFile(path) || (!IsFolder(path) && IsFolder(folder))) {
    request.initialFolder = folder;
    request.defaultName = name;
  }
  return FromOptional(platform::CurrentInteraction().ChooseSaveFile(request));
}

VFoundation::VString ChooseFolderDialog(const char* /*unused1*/, const char* /*unused2*/,
                                        const char* /*unused3*/, const char* instruction,
                                        uintptr_t /*owner*/) {
  platform::FileRequest request;
  request.title = instruction ? instruction : "";
  return FromOptional(platform::CurrentInteraction().ChooseFolder(request));
}

int32_t Alert(const char* format, ...) {
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  // The buffer size bounds the formatting, and a null format gives an empty box. The finished text
  // is passed on as data, so a percent sign in it is not formatted again.
  VFoundation::VVSPrintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  platform::CurrentInteraction().Alert("Alert", text);
  return 1;
}

// A box that nobody can answer (no GUI installed) cancels: what it asks is not done.
bool ConfirmOKCancel(const char* text) {
  return platform::CurrentInteraction().AskOkCancel(
             "Confirm:", text ? text : "", platform::Answer::kCancel) == platform::Answer::kOk;
}

int32_t ConfirmYesNoCancel(const char* text) {
  switch (platform::CurrentInteraction().AskYesNoCancel("Confirm:", text ? text : "",
                                                        platform::Answer::kCancel)) {
    case platform::Answer::kYes:
      return 0;
    case platform::Answer::kNo:
      return 1;
    // Cancel and anything unexpected share this result, so only an explicit yes or no gives 0 or
    // 1.
    default:
      return 2;
  }
}

void ReleaseApplicationState() {
  // Also drops the owner window and clears the names flag. A name getter called afterwards derives
  // from an empty module name, giving an empty application name and the default maker.
  Shared() = State{};
  VPreferenceManager::ForgetFiles();
}

}  // namespace VApplication
