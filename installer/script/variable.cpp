/*
 * Finds the folders behind the built-in variables anew on every call, from the platform's folder
 * provider, the environment, a stored setting, the running program's path or fixed text. Where a
 * folder is missing, some functions substitute a default and others end in Fail, which throws. The
 * profile folder matters most, since several of the others are built below it or require it.
 */
#include "installer/script/variable.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/application.h"
#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/io/file_manager.h"
#include "platform/folders.h"

VIMPLEMENT_CLASS(CInstallerVariable, VFoundation::VObject)

CInstallerVariable::CInstallerVariable(const char* name, const char* value)
    : VObject(GetClass()), m_name(name), m_value(value) {}

namespace {

using VFoundation::VString;

[[noreturn]] void Fail(const char* message) { throw VFoundation::VException(0, nullptr, message); }

VString Joined(const VString& folder, const char* rest) {
  VString path(folder);
  path.AppendPathComponent(rest);
  return path;
}

VString ProviderFolder(platform::Folder folder) {
  return VString(platform::FolderPath(folder).c_str());
}

// A folder of the provider; when the provider has none, the fallback below the profile,
// which must exist.
VString FolderOrFallback(platform::Folder folder, const char* fallback, const char* message) {
  // An empty path is the provider's way of saying it has no such folder. A path it does give is
  // returned without checking that the directory exists; only the fallback is checked.
  VString path = ProviderFolder(folder);
  if (!path.IsEmpty()) return path;
  VString joined = Joined(GetUserProfileFolder(), fallback);
  if (!VFoundation::VFileManager::IsDirectoryAtPath(joined.CString())) Fail(message);
  return joined;
}

}  // namespace

VString GetWindowsFolder() { return VString("/"); }

VString GetUserProfileFolder() {
  VString profile = ProviderFolder(platform::Folder::kProfile);
  if (profile.IsEmpty()) {
    Fail("Failed to get user profile directory. This is a major error and we cannot continue");
  }
  return profile;
}

// A missing profile throws here although its path is not used, while a missing temp folder just
// becomes "/tmp".
VString GetTempFolder() {
  GetUserProfileFolder();  // always needed
  VString temp = ProviderFolder(platform::Folder::kTemp);
  return temp.IsEmpty() ? VString("/tmp") : temp;
}

VString GetSystemFolder() {
  VString system("/usr/lib");
  if (!VFoundation::VFileManager::IsDirectoryAtPath(system.CString())) {
    Fail("Failed to get the System 32 directory in either SHGetFolderPath or Windows\\Sys32");
  }
  return system;
}

VString GetDesktopFolder() {
  return FolderOrFallback(platform::Folder::kDesktop, "Desktop",
                          "Failed to get the User desktop folder");
}

VString GetDocumentsFolder() {
  // The desktop's own documents folder, unless every folder is kept inside a sandbox.
  const char* sandbox = std::getenv("TEVRAND_ROOT");
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  // An empty sandbox variable counts as unset. The documents variable is taken only when it is an
  // absolute path; otherwise the folder below the profile is used, and neither is checked for
  // existence.
  if ((sandbox == nullptr || *sandbox == '\0') && documents != nullptr && *documents == '/') {
    VString path(documents);
    // Strips final separators but keeps a lone root: "/home/u/Docs//" becomes "/home/u/Docs", and
    // "/" stays "/".
    while (path.Length() > 1 && path.CString()[path.Length() - 1] == '/') {
      path = path.Left(path.Length() - 1);
    }
    return path;
  }
  VString path = Joined(GetUserProfileFolder(), "Documents");
  return path;
}

VString GetProgramFilesFolder() {
  VString path = ProviderFolder(platform::Folder::kProgramFiles);
  if (path.IsEmpty()) Fail("Failed to get the Program files folder");
  return path;
}

VString GetRTASFolder() {
  VString base = ProviderFolder(platform::Folder::kProgramFiles);
  if (base.IsEmpty()) Fail("Failed to get the Program files common folder");
  return Joined(base, "Common Files/Digidesign/DAE/Plug-Ins");
}

VString GetVSTFolder() {
  // Prepared before the lookup because it is passed along as the default for a setting that is not
  // stored.
  VString fallback = Joined(ProviderFolder(platform::Folder::kProfile), ".vst");
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Vst"));
  VString path;
  registry->QueryString("VstPluginsPath", fallback.CString(), &path);
  return path;
}

VString GetProgramFolder() {
  VString module = VApplication::GetModuleFilePath();
  if (module.IsEmpty()) {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives -1 and leaves the path empty.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) module = VString(buffer, static_cast<uint32_t>(n));
  }
  return module.DirectoryPath();
}

VString GetStartMenuFolder() {
  VString path = ProviderFolder(platform::Folder::kStartMenu);
  if (path.IsEmpty()) Fail("Failed to find the Start menu programs folder");
  return path;
}
