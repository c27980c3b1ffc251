/*
 * Works out where a product's settings are kept, then builds the preference manager that reads and
 * writes them. The folder and file names come first, since the manager is constructed from both
 * file paths. Preferences are then registered with the manager, and the pointers it returns are
 * arranged into groups and categories for display. Loading comes last, once the whole set is in
 * place. Objects created along the way are handed to their holder and released at once, so the
 * manager is the one thing the caller receives.
 */
#include "plugin/velmorin_preferences.h"

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/io/file_manager.h"
#include "platform/folders.h"

namespace VPlugin {

using VApplication::VPreference;
using VApplication::VPreferenceCategory;
using VApplication::VPreferenceGroup;
using VFoundation::VString;
using VFoundation::VValue;

namespace {

constexpr const char* kMaker = "Tevrand";

// Nothing is made in the host's working folder or under a home that does not exist.
bool EnsureFolder(const VString& folder) { return platform::MakeFolders(folder.CString()); }

VValue IntValue(int32_t value) { return VValue(value); }

VValue StringValue(const char* text) { return VValue(VString(text)); }

}  // namespace

// Both files share one name and differ only by folder: for a product "Abc" each path ends in
// Tevrand/Abc/Abc_preferences.pref. A null product counts as empty text, which leaves the file
// name as _preferences.pref.
PreferencePaths GetPreferencePaths(const char* productName) {
  PreferencePaths paths;
  const char* product = productName ? productName : "";
  VString fileName(product);
  fileName.Append("_preferences.pref");
  paths.userFolder = platform::FolderPath(platform::Folder::kApplicationData).c_str();
  paths.userFolder.AppendPathComponent(kMaker).AppendPathComponent(product);
  paths.globalFolder = platform::FolderPath(platform::Folder::kProgramFiles).c_str();
  paths.globalFolder.AppendPathComponent(kMaker).AppendPathComponent(product);
  // AppendPathComponent changes the string it is called on, so the folder is copied first and
  // stays usable for EnsureFolder.
  paths.userFile = paths.userFolder;
  paths.userFile.AppendPathComponent(fileName);
  paths.globalFile = paths.globalFolder;
  paths.globalFile.AppendPathComponent(fileName);
  return paths;
}

VApplication::VPreferenceManager* SetupPreferences(const char* productName,
                                                   VApplication::IVPreferenceDelegate* delegate) {
  // Checked before any folder is made or the manager allocated, so the throw leaves nothing
  // behind.
  if (platform::FolderPath(platform::Folder::kProfile).empty()) {
    throw VFoundation::VException(
        3, nullptr,
        "Failed to get user profile directory. This is a major error and we cannot continue");
  }
  const PreferencePaths paths = GetPreferencePaths(productName);
  if (!EnsureFolder(paths.userFolder)) {
    VFoundation::VLog::Printf("[ V.L.R. Failed to create user preference path %s ]\n",
                              paths.userFolder.CString());
  }
  if (!EnsureFolder(paths.globalFolder)) {
    VFoundation::VLog::Printf("[ V.L.R. Failed to create global preference path %s ]\n",
                              paths.globalFolder.CString());
  }
  VString documentName(productName ? productName : "");
  documentName.Append("_preferences");
  auto* manager = new VApplication::VPreferenceManager(
      paths.globalFile.CString(), paths.userFile.CString(), documentName.CString(),
      "global_preferences", "local_preferences");

  VPreference* integer =
      manager->AddPreference(VPreference::kInteger, "Some Title to display to the user", true, true,
                             IntValue(5), IntValue(5), delegate);
  // The starting value 5 lies inside this range of 3 to 20; keep it so when changing either.
  auto* range = new VPreference::VLongMinMax(3, 20);
  integer->SetUserData(range);
  // Gives up the reference held here, so the range must not be used through this pointer
  // afterwards.
  range->Release();

  VPreference* selection = manager->AddPreference(VPreference::kSelection, "My option pref", true,
                                                  true, IntValue(1), IntValue(1), delegate);
  auto* options = VFoundation::VObjectArray::NewArray();
  for (int32_t i = 0; i < 5; ++i) {
    VString option;
    // The cast matches %li, which reads a long while the counter is an int32_t; the texts run from
    // "My option 0" to "My option 4".
    option.Format("My option %li", static_cast<long>(i));
    VString* text = VString::StringWithCString(option.CString());
    options->AddObject(text);
    text->Release();
  }
  selection->SetUserData(options);
  options->Release();

  VPreference* string =
      manager->AddPreference(VPreference::kString, "My string pref", true, true,
                             StringValue("My string"), StringValue("My string"), delegate);
  VPreference* path = manager->AddPreference(VPreference::kPath, "My path pref ", true, true,
                                             StringValue(" "), StringValue(" "), delegate);
  // Set before LoadAndSave, so the mark is already there when the files are handled.
  path->SetRunTimeOnly(true);

  // Both arrays have a fixed size of two, so a null title or a null preference marks an unused
  // place. A third group or preference needs a larger array.
  struct GroupSpec {
    const char* title;
    VPreference* preferences[2];
  };
  struct CategorySpec {
    const char* title;
    GroupSpec groups[2];
  };
  // With the null places skipped, "Midi Options" gets two groups and "Setup Options" one.
  const CategorySpec categories[] = {
      {"Midi Options", {{"Midi CC's", {integer, selection}}, {"Midi Notes", {string, nullptr}}}},
      {"Setup Options", {{"Other options", {path, nullptr}}, {nullptr, {nullptr, nullptr}}}},
  };
  for (const CategorySpec& spec : categories) {
    auto* category = new VPreferenceCategory();
    category->SetTitle(spec.title);
    for (const GroupSpec& groupSpec : spec.groups) {
      if (!groupSpec.title) {
        continue;
      }
      auto* group = new VPreferenceGroup();
      group->SetTitle(groupSpec.title);
      // These pointers came from AddPreference and are not released here, unlike the group and
      // category made with new.
      for (VPreference* preference : groupSpec.preferences) {
        if (preference) {
          group->AddPreference(preference);
        }
      }
      category->AddGroup(group);
      group->Release();
    }
    manager->AddCategory(category);
    category->Release();
  }

  // Must follow every AddPreference call: a preference registered later would miss this load.
  manager->LoadAndSave();
  return manager;
}

}  // namespace VPlugin
