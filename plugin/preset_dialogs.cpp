// The file dialogs for presets and banks, on the platform's interaction service.
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/registry.h"
#include "foundation/core/log.h"
#include "platform/interaction.h"
#include "plugin/velmorin.h"

namespace VPlugin {

namespace {

namespace fs = std::filesystem;

bool EndsWithExtension(const std::string& path, const std::string& extension) {
  const std::string tail = "." + extension;
  return path.size() >= tail.size() &&
         strcasecmp(path.c_str() + path.size() - tail.size(), tail.c_str()) == 0;
}

// A preset's name as the name of a file in a folder: a name is never a path, so a separator
// in it ("../../x", "Pads/Warm") stands as a dash.
std::string FileNameOf(const std::string& name) {
  std::string file = name;
  std::replace_if(
      file.begin(), file.end(), [](char c) { return c == '/' || c == '\\'; }, '-');
  return file;
}

// Whether the file the save will write may be written: asks before replacing a file the dialog
// did not ask about (it asked about the path the user typed, not the one the extension makes).
// Yes writes it, No shows the dialog again, Cancel (and a question nobody answers) ends the
// save.
enum class Replace { kWrite, kChooseAgain, kCancel };
Replace AskReplace(const std::string& chosen, const std::string& written) {
  std::error_code error;
  if (written == chosen || !fs::exists(written, error)) return Replace::kWrite;
  const std::string text =
      "\"" + fs::path(written).filename().string() + "\" already exists.\nReplace it?";
  switch (
      platform::CurrentInteraction().AskYesNoCancel("Confirm:", text, platform::Answer::kCancel)) {
    case platform::Answer::kYes:
      return Replace::kWrite;
    case platform::Answer::kNo:
      return Replace::kChooseAgain;
    default:
      return Replace::kCancel;
  }
}

// Shows the dialog and turns its answer into a path with the extension.
bool ChooseFile(bool save, const char* title, const char* typeDescription, const char* extension,
                const char* registryValueName, std::string* name, std::string* path) {
  const char* who = save ? "SynthBase::GetSaveFilename" : "SynthBase::GetLoadFilename";
  if (save) VFoundation::VLog::Printf("SynthBase::GetSaveFilename...\n");
  VApplication::VRegistry* registry = VApplication::VRegistry::GetGlobal();
  if (registry == nullptr) {
    VFoundation::VLog::Printf("%s - reg is NULL!\n", who);
    return false;
  }
  const std::string ext = extension ? extension : "";
  platform::FileRequest request;
  request.title = title ? title : "";
  request.extensions = {ext};
  (void)typeDescription;  // the service shows the extension's own filter text

  // The initial file: beside the last choice, or in the given path's folder.
  fs::path initial;
  if (registryValueName != nullptr) {
    const std::string last = registry->GetString(registryValueName, "").CString();
    if (!last.empty() && !name->empty()) {
      initial = fs::path(last).parent_path() / (FileNameOf(*name) + "." + ext);
    }
  } else if (!path->empty() && !name->empty()) {
    const fs::path folder =
        EndsWithExtension(*path, ext) ? fs::path(*path).parent_path() : fs::path(*path);
    initial = folder / (FileNameOf(*name) + "." + ext);
  }
  if (!initial.empty()) {
    request.initialFolder = initial.parent_path().string();
    std::error_code error;
    // An open dialog starts in the folder alone when the file is not there.
    if (save || fs::exists(initial, error)) request.defaultName = initial.filename().string();
  }

  std::string result;
  for (;;) {
    platform::Interaction& service = platform::CurrentInteraction();
    const std::optional<std::string> chosen =
        save ? service.ChooseSaveFile(request) : service.ChooseOpenFile(request);
    if (!chosen || chosen->empty()) return false;
    result = *chosen;
    if (!EndsWithExtension(result, ext)) {
      fs::path fixed(result);
      fixed.replace_extension(ext);
      result = fixed.string();
    }
    if (!save) break;
    const Replace replace = AskReplace(*chosen, result);
    if (replace == Replace::kWrite) break;
    if (replace == Replace::kCancel) return false;
    // Again where the user was, with the name that would have replaced the file.
    request.initialFolder = fs::path(result).parent_path().string();
    request.defaultName = fs::path(result).filename().string();
  }
  if (registryValueName != nullptr) registry->SetString(registryValueName, result.c_str());
  *path = result;
  *name = fs::path(result).stem().string();
  return true;
}

}  // namespace

bool SynthBase::GetSaveFilename(const char* title, const char* typeDescription,
                                const char* extension, const char* registryValueName,
                                std::string* name, std::string* path) {
  return name != nullptr && path != nullptr &&
         ChooseFile(true, title, typeDescription, extension, registryValueName, name, path);
}

bool SynthBase::GetLoadFilename(const char* title, const char* typeDescription,
                                const char* extension, const char* registryValueName,
                                std::string* name, std::string* path) {
  return name != nullptr && path != nullptr &&
         ChooseFile(false, title, typeDescription, extension, registryValueName, name, path);
}

}  // namespace VPlugin
