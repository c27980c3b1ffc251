// The preference manager: owns every preference of the application in two lists, the global
// one (shared by every user of the machine) and the per-user one, holds the categories that
// arrange them for display, and reads and writes the two preference files. It is a delegate
// of every preference it holds and rewrites the files whenever a stored preference changes.
//
// Preference file: root element named by the document name, holding one "VObjectArray"
// element named by the list name ("global_preferences" / "local_preferences") with one
// "VPreference" element per stored (not run-time-only) preference.
//
// The two files are handled each on its own: a global file that cannot be read or written
// (a shared folder the user may not write to) never costs the user's own settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/preference.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/io/file_cache.h"

namespace VApplication {

class VPreferenceManager : public IVPreferenceDelegate {
 public:
  VPreferenceManager(const char* globalPath, const char* userPath, const char* documentName,
                     const char* globalListName, const char* userListName);
  ~VPreferenceManager() override;
  VPreferenceManager(const VPreferenceManager&) = delete;
  VPreferenceManager& operator=(const VPreferenceManager&) = delete;

  // The preference of that title (user list first, then global) gains the delegate and the
  // manager; otherwise a new one goes into the user list (userLevel) or the global list.
  // The list holds the only reference.
  VPreference* AddPreference(int32_t type, const char* title, bool visible, bool userLevel,
                             const VFoundation::VValue& defaultValue,
                             const VFoundation::VValue& actualValue,
                             IVPreferenceDelegate* delegate);
  void AddCategory(VPreferenceCategory* category);
  int32_t GetCategoryCount() const { return m_categories.Count(); }
  VPreferenceCategory* GetCategoryAt(int32_t index) const { return m_categories.At(index); }

  // Creates a missing file from the registered values, then reads each file into its list.
  // True when both files were read.
  bool LoadFromDisk();
  // Writes both files (each on its own); true when both were written. A file that the last
  // load found but could not read is not written: it stays as it is and the preferences of
  // its list stay in memory (a log line says so).
  bool SaveToDisk();
  // Loads, then writes back each file that was read; true when everything succeeded.
  bool LoadAndSave();

  // Saves, unless the preference is a "Notify" button or run-time only.
  void PreferenceChanged(VPreference* preference) override;

  // Forgets what the process read from its preference files (the
  // library's shut-down: the copies kept are objects of the library's classes).
  static void ForgetFiles();

  bool WritePreferencesFile(const char* path, const char* listName,
                            VFoundation::VObjectArrayTmpl<VPreference>* list);
  bool ReadPreferencesFile(const char* path, const char* listName,
                           VFoundation::VObjectArrayTmpl<VPreference>* list);

  VFoundation::VObjectArrayTmpl<VPreference>& GetUserPreferences() { return m_userPreferences; }
  VFoundation::VObjectArrayTmpl<VPreference>& GetGlobalPreferences() { return m_globalPreferences; }
  const VFoundation::VString& GetGlobalPath() const { return m_globalPath; }
  const VFoundation::VString& GetUserPath() const { return m_userPath; }

 private:
  static VPreference* FindByTitle(VFoundation::VObjectArrayTmpl<VPreference>& list,
                                  const char* title);
  // Writes the list's file when it is missing (`exists`: the load found it); false when that
  // failed.
  bool CreateMissingFile(const VFoundation::VString& path, const VFoundation::VString& listName,
                         VFoundation::VObjectArrayTmpl<VPreference>* list, bool exists,
                         const char* failure);
  // True when the file holds exactly these bytes.
  bool Holds(const char* path, const std::string& bytes) const;
  // Writes the list's file unless it is kept; false (with a log line) for a kept file.
  bool SaveList(const VFoundation::VString& path, const VFoundation::VString& listName,
                VFoundation::VObjectArrayTmpl<VPreference>* list, bool kept);

  VFoundation::VObjectArrayTmpl<VPreference> m_userPreferences;
  VFoundation::VObjectArrayTmpl<VPreference> m_globalPreferences;
  VFoundation::VObjectArrayTmpl<VPreferenceCategory> m_categories;
  VFoundation::VString m_globalPath;
  VFoundation::VString m_userPath;
  VFoundation::VString m_globalListName;
  VFoundation::VString m_userListName;
  VFoundation::VString m_documentName;
  bool m_globalRead = false;
  bool m_userRead = false;
  // The last load found the file but could not read it: saves leave it alone.
  bool m_globalKept = false;
  bool m_userKept = false;
  // Each file as the last read found it, until it is written: a save that would write the
  // same bytes into the same file leaves it alone without reading it again.
  std::map<std::string, VFoundation::VFileSnapshot> m_readFiles;
};

}  // namespace VApplication
