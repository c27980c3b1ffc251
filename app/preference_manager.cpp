#include "app/preference_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_cache.h"
#include "foundation/io/file_manager.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace VApplication {

using VFoundation::VLog;
using VFoundation::VObjectArrayTmpl;
using VFoundation::VString;
using VFoundation::VValue;
using VFoundation::VXMLFile;

namespace {

// A timed scope on the shared log.
class LogScope {
 public:
  explicit LogScope(const char* title) { VLog::BeginContext(title); }
  ~LogScope() { VLog::EndContext(); }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
};

}  // namespace

VPreferenceManager::VPreferenceManager(const char* globalPath, const char* userPath,
                                       const char* documentName, const char* globalListName,
                                       const char* userListName)
    : m_globalPath(globalPath ? globalPath : ""),
      m_userPath(userPath ? userPath : ""),
      m_globalListName(globalListName ? globalListName : ""),
      m_userListName(userListName ? userListName : ""),
      m_documentName(documentName ? documentName : "") {
  // The file reader makes these classes by name.
  VPreference::GetClass();
  VPreference::VLongMinMax::GetClass();
  VPreference::VFloatMinMax::GetClass();
  VFoundation::VObjectArray::GetClass();
  VFoundation::VValue::GetClass();
  VFoundation::VString::GetClass();
}

VPreferenceManager::~VPreferenceManager() = default;

VPreference* VPreferenceManager::FindByTitle(VObjectArrayTmpl<VPreference>& list,
                                             const char* title) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    VPreference* preference = list.At(i);
    if (preference && preference->GetTitle().IsEqualToCString(title)) {
      return preference;
    }
  }
  return nullptr;
}

VPreference* VPreferenceManager::AddPreference(int32_t type, const char* title, bool visible,
                                               bool userLevel, const VValue& defaultValue,
                                               const VValue& actualValue,
                                               IVPreferenceDelegate* delegate) {
  const char* name = title ? title : "";
  VPreference* existing = FindByTitle(m_userPreferences, name);
  if (!existing) {
    existing = FindByTitle(m_globalPreferences, name);
  }
  if (existing) {
    existing->AddDelegate(delegate);
    existing->AddDelegate(this);
    return existing;
  }
  auto* preference =
      new VPreference(type, name, visible, userLevel, defaultValue, actualValue, delegate);
  preference->AddDelegate(this);
  (userLevel ? m_userPreferences : m_globalPreferences).Add(preference);
  preference->Release();
  return preference;
}

void VPreferenceManager::AddCategory(VPreferenceCategory* category) {
  if (category) {
    m_categories.AddUnique(category);
  }
}

namespace {

// The preference documents the process has parsed: every instance of the plug-in reads the
// same two files at its start, and later ones read the first one's parsed form while the
// files are unchanged on disk.
VFoundation::VFileCache<VFoundation::IXMLSharedDocument>& Documents() {
  static VFoundation::VFileCache<VFoundation::IXMLSharedDocument> documents(4);
  return documents;
}

// A copy of its own of the user data a preference file gives a preference (a range, or a
// list of option texts), or null with *copied false for any other kind, which cannot be copied
// exactly.
VFoundation::VObject* CopyUserData(VFoundation::VObject* data, bool* copied) {
  *copied = true;
  if (data == nullptr) return nullptr;
  VFoundation::VClass* cls = data->GetObjectClass();
  if (cls == VPreference::VLongMinMax::GetClass() || cls == VPreference::VFloatMinMax::GetClass()) {
    return data->Copy();
  }
  if (cls == VFoundation::VObjectArray::GetClass()) {
    auto* options = static_cast<VFoundation::VObjectArray*>(data);
    for (int32_t i = 0; i < options->Count(); ++i) {
      VFoundation::VObject* option = options->ObjectAtIndex(i);
      if (option != nullptr && option->GetObjectClass() != VString::GetClass()) {
        *copied = false;
        return nullptr;
      }
    }
    return options->DeepCopy();
  }
  *copied = false;
  return nullptr;
}

// True for a value that holds an object or a pointer, which a copy would share.
bool SharesHeld(const VValue& value) {
  return value.GetType() == VValue::kObject || value.GetType() == VValue::kPointer;
}

// A copy of the preference (without its delegates) with values and user data of its own; null
// when they cannot be copied exactly.
VPreference* CopyPreference(const VPreference& read) {
  if (read.GetObjectClass() != VPreference::GetClass() || SharesHeld(read.GetDefaultValue()) ||
      SharesHeld(read.GetActualValue())) {
    return nullptr;
  }
  bool copied = false;
  VFoundation::VObjectRef<VFoundation::VObject> data;
  data.Attach(CopyUserData(read.GetUserData(), &copied));
  if (!copied) return nullptr;
  auto* copy = new VPreference();
  copy->CopyFrom(read);
  copy->SetUserData(data.Get());
  copy->SetRunTimeOnly(read.IsRunTimeOnly());
  return copy;
}

// Copies of the list's preferences (nulls left out) into `copies`; false when one cannot be
// copied.
bool CopyPreferences(const VObjectArrayTmpl<VPreference>& list,
                     std::vector<VFoundation::VObjectRef<VPreference>>* copies) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.At(i) == nullptr) continue;
    VFoundation::VObjectRef<VPreference> copy;
    copy.Attach(CopyPreference(*list.At(i)));
    if (!copy.Get()) return false;
    copies->push_back(std::move(copy));
  }
  return true;
}

// Copies of preferences, with the document and list of the file they belong to.
struct KeptPreferences {
  std::string documentName;
  std::string listName;
  std::vector<VFoundation::VObjectRef<VPreference>> preferences;
};

// What the process keeps of its preference files. `read`: the preferences a file gave, as the
// reader made them; a later manager reading the same file takes copies of these instead of
// making them from the document again.
struct KeptFiles {
  VFoundation::VFileCache<KeptPreferences> read{4};
};

KeptFiles& Kept() {
  // Never destroyed: the library's stop, which empties it, may run after static destructors.
  static auto* kept = new KeptFiles();
  return *kept;
}

// True when the file exists and holds exactly these bytes.
bool FileHolds(const char* path, const std::string& bytes) {
  if (!platform::IsRegularFile(path)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return held == bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  ok = std::fflush(stream) == 0 && std::ferror(stream) == 0 && ok;
  return std::fclose(stream) == 0 && ok;
}

}  // namespace

void VPreferenceManager::ForgetFiles() { Kept().read.Clear(); }

bool VPreferenceManager::WritePreferencesFile(const char* path, const char* listName,
                                              VObjectArrayTmpl<VPreference>* list) {
  VObjectArrayTmpl<VPreference> stored;
  for (int32_t i = 0; i < list->Count(); ++i) {
    VPreference* preference = list->At(i);
    if (preference && !preference->IsRunTimeOnly()) {
      stored.Add(preference);
    }
  }
  // The document is made in memory first: when the file already holds it, nothing is
  // written (no rewrite and no scratch file at every load).
  std::string bytes;
  {
    VXMLFile file;
    if (!path || !file.OpenForWriting(path, m_documentName.CString())) {
      VLog::Printf(
          "[ VPreference Manager Failed to open the preferences to write with tagName = %s ]\n",
          listName);
      return false;
    }
    if (!file.WriteObject(listName, &stored)) {
      VLog::Printf(
          "[ VPreference Manager Failed to serialise the preferences with tagName = %s ]\n",
          listName);
      file.Reset();
      return false;
    }
    if (!file.CloseToBytes(&bytes)) {
      VLog::Printf("[ VPreference Manager Failed to close the preferences with tagName = %s ]\n",
                   listName);
      return false;
    }
  }
  if (Holds(path, bytes)) {
    VLog::Printf("Preferences unchanged, not written again: %s\n", path);
    return true;
  }
  m_readFiles.erase(path);
  // Written beside the file and renamed over it, so a failed write never leaves half a file.
  platform::AtomicFile output;
  if (!output.Begin(path)) {
    VLog::Printf(
        "[ VPreference Manager Failed to open the preferences to write with tagName = %s ]\n",
        listName);
    return false;
  }
  if (!WriteWhole(output.WritePath(), bytes) || !output.Commit()) {
    VLog::Printf("[ VPreference Manager Failed to close the preferences with tagName = %s ]\n",
                 listName);
    return false;
  }
  VLog::Printf("Sucessfully wrote preferences to disk file: %s\n", path);
  return true;
}

bool VPreferenceManager::ReadPreferencesFile(const char* path, const char* listName,
                                             VObjectArrayTmpl<VPreference>* list) {
  VObjectArrayTmpl<VPreference> read;
  VFoundation::VFileSnapshot snapshot;
  // Read again only when the file changed since the process last read it.
  const bool known = path != nullptr && VFoundation::TakeKnownSnapshot(path, &snapshot);
  // The preferences the process made from this very file, copied.
  auto readBefore = known ? Kept().read.Find(path, snapshot) : nullptr;
  if (readBefore &&
      (readBefore->documentName != m_documentName.CString() || readBefore->listName != listName)) {
    readBefore.reset();
  }
  if (readBefore) {
    for (const auto& preference : readBefore->preferences) {
      VFoundation::VObjectRef<VPreference> copy;
      copy.Attach(CopyPreference(*preference.Get()));
      read.Add(copy.Get());
    }
  } else {
    VXMLFile file;
    const char* rootName = m_documentName.CString();
    // A file read into the snapshot is parsed from those bytes rather than read again.
    const auto open = [&] {
      return known ? file.OpenForReadingFromMemory(path, snapshot.bytes.data(),
                                                   static_cast<int32_t>(snapshot.bytes.size()),
                                                   rootName)
                   : file.OpenForReading(path, rootName);
    };
    if (!VFoundation::OpenCachedDocument(Documents(), &file, path, rootName,
                                         known ? &snapshot : nullptr, open)) {
      VLog::Printf(
          "[ VPreference Manager Failed to open the preferences to read with tagName = %s ]\n",
          listName);
      return false;
    }
    if (!file.ReadObject(listName, &read)) {
      VLog::Printf(
          "[ VPreference Manager Failed to serialise the preferences with tagName = %s ]\n",
          listName);
      return false;
    }
    if (!file.Close()) {
      VLog::Printf("[ VPreference Manager Failed to close the preferences with tagName = %s ]\n",
                   listName);
      return false;
    }
    if (known) {
      // Copied before the list takes them in: a preference the list adds may change later.
      auto parsed = std::make_shared<KeptPreferences>();
      parsed->documentName = rootName;
      parsed->listName = listName;
      if (CopyPreferences(read, &parsed->preferences)) {
        Kept().read.Store(path, snapshot, std::move(parsed));
      }
    }
  }
  VLog::Printf("Sucessfully read preferences from disk file: %s\n", path);
  if (known) m_readFiles[path] = std::move(snapshot);
  for (int32_t i = 0; i < read.Count(); ++i) {
    VPreference* preference = read.At(i);
    if (!preference) {
      continue;
    }
    if (VPreference* registered = FindByTitle(*list, preference->GetTitle().CString())) {
      registered->CopyFrom(*preference);
    } else {
      preference->AddDelegate(this);
      list->Add(preference);
    }
  }
  return true;
}

bool VPreferenceManager::Holds(const char* path, const std::string& bytes) const {
  // The file as this manager read it, when it is still that file: no second read.
  const auto read = m_readFiles.find(path);
  if (read != m_readFiles.end() && read->second.StillDescribes(path)) {
    const auto& held = read->second.bytes;
    return bytes.size() == held.size() && std::equal(bytes.begin(), bytes.end(), held.begin());
  }
  return FileHolds(path, bytes);
}

bool VPreferenceManager::CreateMissingFile(const VString& path, const VString& listName,
                                           VObjectArrayTmpl<VPreference>* list, bool exists,
                                           const char* failure) {
  if (exists) {
    return true;
  }
  if (!WritePreferencesFile(path.CString(), listName.CString(), list)) {
    VLog::Printf("%s", failure);
    return false;
  }
  return true;
}

bool VPreferenceManager::SaveList(const VString& path, const VString& listName,
                                  VObjectArrayTmpl<VPreference>* list, bool kept) {
  if (kept) {
    VLog::Printf(
        "[ VPreference Manager kept %s as it is: the file could not be read, so the preferences "
        "with tagName = %s stay in memory unsaved ]\n",
        path.CString(), listName.CString());
    return false;
  }
  return WritePreferencesFile(path.CString(), listName.CString(), list);
}

bool VPreferenceManager::LoadFromDisk() {
  LogScope scope("VPreferenceManager::LoadFromDisk");
  const bool globalExists = VFoundation::VFileManager::FileExistsAtPath(m_globalPath.CString());
  if (!globalExists) {
    VLog::Printf("Could not find the global path preferences, saving new copy\n");
  }
  const bool globalThere =
      CreateMissingFile(m_globalPath, m_globalListName, &m_globalPreferences, globalExists,
                        "Failed to write global preference to disk during load\n");
  const bool userExists = VFoundation::VFileManager::FileExistsAtPath(m_userPath.CString());
  if (!userExists) {
    VLog::Printf("Could not find the user path preferences\n");
  }
  const bool userThere =
      CreateMissingFile(m_userPath, m_userListName, &m_userPreferences, userExists,
                        "Failed to write local preference to disk during load\n");
  // Each file is read on its own: the user's settings do not depend on the shared file.
  m_globalRead =
      globalThere &&
      ReadPreferencesFile(m_globalPath.CString(), m_globalListName.CString(), &m_globalPreferences);
  m_userRead = userThere && ReadPreferencesFile(m_userPath.CString(), m_userListName.CString(),
                                                &m_userPreferences);
  // A file that is there but could not be read may hold what a later run can read: no save
  // replaces it until a load reads it.
  m_globalKept = globalThere && !m_globalRead;
  m_userKept = userThere && !m_userRead;
  // Each file read has said so; each one that was not is named here.
  if (!m_globalRead) {
    VLog::Printf("Failed to read preferences from disk file: %s\n", m_globalPath.CString());
  }
  if (!m_userRead) {
    VLog::Printf("Failed to read preferences from disk file: %s\n", m_userPath.CString());
  }
  return m_globalRead && m_userRead;
}

bool VPreferenceManager::SaveToDisk() {
  LogScope scope("VPreferenceManager::SaveToDisk");
  const bool globalWritten =
      SaveList(m_globalPath, m_globalListName, &m_globalPreferences, m_globalKept);
  const bool userWritten = SaveList(m_userPath, m_userListName, &m_userPreferences, m_userKept);
  // Each file written (or found already holding its list) has said so; each one that was not
  // is named here.
  if (!globalWritten) {
    VLog::Printf("Failed to write preferences to disk file: %s\n", m_globalPath.CString());
  }
  if (!userWritten) {
    VLog::Printf("Failed to write preferences to disk file: %s\n", m_userPath.CString());
  }
  return globalWritten && userWritten;
}

bool VPreferenceManager::LoadAndSave() {
  if (LoadFromDisk()) {
    return SaveToDisk();
  }
  // A file that could not be read is left as it is (it may hold what a later run can read);
  // the one that was read is written back with the current set.
  if (m_globalRead) {
    WritePreferencesFile(m_globalPath.CString(), m_globalListName.CString(), &m_globalPreferences);
  }
  if (m_userRead) {
    WritePreferencesFile(m_userPath.CString(), m_userListName.CString(), &m_userPreferences);
  }
  return false;
}

void VPreferenceManager::PreferenceChanged(VPreference* preference) {
  if (!preference || preference->GetType() == VPreference::kNotify || preference->IsRunTimeOnly()) {
    return;
  }
  SaveToDisk();
}

}  // namespace VApplication
