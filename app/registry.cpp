/*
 * Keeps named text values in one XML document whose root holds a flat row of key elements, each
 * with its full path and its value children. A VRegistry keeps nothing parsed: a read or write
 * loads the whole document, finds the key and then the value in it, and a change saves the
 * document again before the lock is let go. VRegistryValues instead keeps a flattened copy and
 * compares a write counter to learn when to load again. Both rest on the same lock and counter, so
 * code that changes the store must hold the lock and raise the counter.
 */
#include "app/registry.h"

#include <strings.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "app/application.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file_io_tiny_xml.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace VApplication {

VIMPLEMENT_CLASS(VRegistry, VFoundation::VObject)

namespace {

VRegistry* g_global = nullptr;
// Serialises the read-modify-write of the store file inside the process.
std::mutex g_storeLock;
// Counts this process's writes of the store (under g_storeLock): what VRegistryValues read stays
// true while it does not change.
uint64_t g_storeWrites = 0;

constexpr const char* kRootElement = "registry";
constexpr const char* kKeyElement = "key";
constexpr const char* kValueElement = "value";

// Gives the first direct child in document order whose attribute matches without letter case;
// children lacking the attribute are passed over. With duplicates the earliest wins, a rule
// VRegistryValues::Load has to follow too. The element stays the document's.
TiXmlElement* FindChild(TiXmlElement* parent, const char* element, const char* attribute,
                        const char* name) {
  for (TiXmlElement* child = parent->FirstChildElement(element); child;
       child = child->NextSiblingElement(element)) {
    const char* text = child->Attribute(attribute);
    if (text && strcasecmp(text, name) == 0) {
      return child;
    }
  }
  return nullptr;
}

// Loads a store that must be there: false when it is missing or cannot be read.
bool ReadExistingStore(TiXmlDocument* document, const std::string& path) {
  // Used where an absent store means there is nothing to delete or find, so no empty document is
  // made up as in LoadStore.
  return document->LoadFile(path.c_str()) && document->RootElement() != nullptr;
}

// The path of a key below another: "<key>\<subKey>".
std::string SubKeyPath(const char* key, const char* subKey) {
  std::string full = key;
  // "Software\A" and "B" give "Software\A\B"; a key already ending in a backslash gets no second
  // one, and an empty key gives the sub-key alone.
  if (!full.empty() && full.back() != '\\') {
    full += '\\';
  }
  return full + subKey;
}

// Loads the store; a missing file gives an empty store. False when a file is there but
// cannot be read as a store (damaged, another document, no read access): it may hold every
// other value of every application, so it must never be replaced by what one write knows.
bool LoadStore(TiXmlDocument* document, const std::string& path) {
  struct stat info;
  // Only ENOENT counts as missing. Another stat failure, such as a folder without search
  // permission, goes on to LoadFile and is reported as unreadable instead of starting an empty
  // store.
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    document->Clear();
    document->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    document->LinkEndChild(new TiXmlElement(kRootElement));
    return true;
  }
  return document->LoadFile(path.c_str()) && document->RootElement() &&
         std::string(document->RootElement()->Value()) == kRootElement;
}

}  // namespace

VRegistry::VRegistry(const char* keyPath)
    : VObject(GetClass()), m_keyPath(VFoundation::VString::StringWithCString(keyPath)) {}

VRegistry::~VRegistry() {
  if (m_keyPath) {
    m_keyPath->Release();
  }
}

bool VRegistry::CreateGlobal() {
  if (g_global) {
    return false;
  }
  VFoundation::VString key;
  // The names are taken once, here: maker "A" and application "B" give "Software\A\B" for the life
  // of the instance.
  key.Format("Software\\%s\\%s", GetMakerName().CString(), GetApplicationName().CString());
  g_global = new VRegistry(key.CString());
  return true;
}

VRegistry* VRegistry::GetGlobal() { return g_global; }

void VRegistry::FreeGlobal() {
  if (g_global) {
    // Released, not deleted, because the object is reference counted. Clearing the pointer lets
    // CreateGlobal make a new instance.
    g_global->Release();
    g_global = nullptr;
  }
}

std::string VRegistry::StorePath() {
  const std::string folder = platform::FolderPath(platform::Folder::kApplicationData);
  // Without a folder the path stays empty, which callers test as "no store"; joining anyway would
  // point at the root of the file system.
  return folder.empty() ? std::string() : folder + "/Tevrand/registry.xml";
}

bool VRegistry::SetString(const char* valueName, const char* text) {
  if (!valueName || !text) {
    return false;
  }
  const std::string path = StorePath();
  if (path.empty() || !platform::MakeFolders(path.substr(0, path.find_last_of('/')))) {
    return false;
  }
  // Held from the load to the commit, so two threads cannot load the same document and the later
  // save drop the earlier one's value.
  std::lock_guard<std::mutex> hold(g_storeLock);
  // Raised before the outcome is known: a write that fails costs VRegistryValues one needless
  // reload, while one that succeeds cannot be missed.
  ++g_storeWrites;
  TiXmlDocument document;
  if (!LoadStore(&document, path)) {
    VFoundation::VLog::Printf(
        "[ VRegistry: the store %s cannot be read; \"%s\" was not written and the store is kept "
        "as it is ]\n",
        path.c_str(), valueName);
    return false;
  }
  TiXmlElement* root = document.RootElement();
  TiXmlElement* key = FindChild(root, kKeyElement, "path", m_keyPath->CString());
  if (!key) {
    key = new TiXmlElement(kKeyElement);
    key->SetAttribute("path", m_keyPath->CString());
    root->LinkEndChild(key);
  }
  TiXmlElement* value = FindChild(key, kValueElement, "name", valueName);
  if (!value) {
    value = new TiXmlElement(kValueElement);
    value->SetAttribute("name", valueName);
    key->LinkEndChild(value);
  }
  value->SetAttribute("data", text);
  // Written beside the store and renamed over it, so a failed write never leaves half a file.
  platform::AtomicFile output;
  // The chain stops at the first failure, so Commit is not reached with a document that was not
  // saved.
  return output.Begin(path) && VFoundation::SaveXMLDocument(document, output.WritePath().c_str()) &&
         output.Commit();
}

void VRegistry::QueryString(const char* valueName, const char* defaultText,
                            VFoundation::VString* result) {
  if (!result) {
    return;
  }
  *result = defaultText ? defaultText : "";
  std::string text;
  bool found = false;
  // The default is already in the result, so a failure here just leaves it. A text of 259 bytes
  // passes (259 + 1 = 260); one of 260 bytes gives the default.
  if (ReadValue(valueName, &text, &found) && found &&
      text.size() + 1 <= static_cast<size_t>(kValueBytes)) {
    *result = text.c_str();
  }
}

bool VRegistry::ReadValue(const char* valueName, std::string* text, bool* found) {
  *found = false;
  text->clear();
  const std::string path = StorePath();
  if (!valueName || path.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> hold(g_storeLock);
  TiXmlDocument document;
  // A missing store loads as an empty document, so the answer is then true with `found` false.
  if (!LoadStore(&document, path)) {
    return false;
  }
  TiXmlElement* key = FindChild(document.RootElement(), kKeyElement, "path", m_keyPath->CString());
  TiXmlElement* value = key ? FindChild(key, kValueElement, "name", valueName) : nullptr;
  // The text belongs to the local document, so it is copied out before the return. A value element
  // without "data" counts as not found.
  const char* data = value ? value->Attribute("data") : nullptr;
  if (data) {
    *found = true;
    *text = data;
  }
  return true;
}

VFoundation::VString VRegistry::GetString(const char* valueName, const char* defaultText) {
  VFoundation::VString result;
  QueryString(valueName, defaultText, &result);
  return result;
}

bool VRegistry::DeleteKey(const char* subKey) {
  if (!subKey || !*subKey) {
    return false;
  }
  // Checks the name one component at a time: "A\B" is tested as "A", then "B". A leading, trailing
  // or doubled backslash yields an empty component and is refused.
  for (const char* part = subKey;;) {
    const char* end = std::strchr(part, '\\');
    const std::string name(part, end ? static_cast<size_t>(end - part) : std::strlen(part));
    if (name.empty() || name == "..") {
      return false;
    }
    if (!end) {
      break;
    }
    part = end + 1;
  }
  const std::string path = StorePath();
  if (path.empty()) {
    return false;
  }
  const std::string full = SubKeyPath(m_keyPath->CString(), subKey);
  std::lock_guard<std::mutex> hold(g_storeLock);
  ++g_storeWrites;
  TiXmlDocument document;
  if (!ReadExistingStore(&document, path)) {
    return false;
  }
  TiXmlElement* root = document.RootElement();
  TiXmlElement* key = FindChild(root, kKeyElement, "path", full.c_str());
  if (!key) {
    return false;
  }
  // Keys are siblings in the file, so sub-keys are known by their path alone. The closing
  // backslash matters: for "X\A", the key "X\A\B" stops the deletion and "X\AB" does not.
  const std::string below = full + '\\';
  for (TiXmlElement* other = root->FirstChildElement(kKeyElement); other;
       other = other->NextSiblingElement(kKeyElement)) {
    const char* text = other->Attribute("path");
    if (text && strncasecmp(text, below.c_str(), below.size()) == 0) {
      return false;
    }
  }
  // Frees the element together with its values; `key` must not be used after this.
  root->RemoveChild(key);
  platform::AtomicFile output;
  return output.Begin(path) && document.SaveFile(output.WritePath().c_str()) && output.Commit();
}

bool VRegistry::DeleteValue(const char* valueName) {
  const std::string path = StorePath();
  if (!valueName || path.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> hold(g_storeLock);
  ++g_storeWrites;
  TiXmlDocument document;
  if (!ReadExistingStore(&document, path)) {
    return false;
  }
  TiXmlElement* root = document.RootElement();
  TiXmlElement* key = FindChild(root, kKeyElement, "path", m_keyPath->CString());
  TiXmlElement* value = key ? FindChild(key, kValueElement, "name", valueName) : nullptr;
  if (!value) {
    return false;
  }
  key->RemoveChild(value);
  if (!key->FirstChildElement(kValueElement)) {
    root->RemoveChild(key);
  }
  // A store that holds no value at all any more goes (a link the user made in its place stays,
  // emptied).
  struct stat st {};
  // lstat looks at the path itself. With stat, a link to a regular file would pass the test and
  // unlink would remove the link.
  if (!root->FirstChildElement(kKeyElement) && lstat(path.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    return unlink(path.c_str()) == 0;
  }
  platform::AtomicFile output;
  return output.Begin(path) && VFoundation::SaveXMLDocument(document, output.WritePath().c_str()) &&
         output.Commit();
}

bool VRegistry::KeyExists(const char* subKey) {
  const std::string path = StorePath();
  if (!subKey || !*subKey || path.empty()) {
    return false;
  }
  const std::string full = SubKeyPath(m_keyPath->CString(), subKey);
  std::lock_guard<std::mutex> hold(g_storeLock);
  TiXmlDocument document;
  if (!ReadExistingStore(&document, path)) {
    return false;
  }
  // Only a key element of its own counts: with just "X\A\B" stored, "X\A" is not found.
  return FindChild(document.RootElement(), kKeyElement, "path", full.c_str()) != nullptr;
}

namespace {

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// pass unchanged.
std::string LowerCase(const char* text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

bool VRegistryValues::Load() {
  m_values.clear();
  const std::string path = VRegistry::StorePath();
  // Read holds the lock here, so no write of this process can fall between noting the counter and
  // loading the file.
  m_generation = g_storeWrites;
  TiXmlDocument document;
  m_readable = !path.empty() && LoadStore(&document, path);
  if (!m_readable) return false;
  // (Only the first key of a path is read, as VRegistry finds it.)
  std::unordered_set<std::string> keys;
  for (TiXmlElement* key = document.RootElement()->FirstChildElement(kKeyElement); key;
       key = key->NextSiblingElement(kKeyElement)) {
    const char* keyPath = key->Attribute("path");
    // The second member of insert's result is false for a path already seen, such as "software\a"
    // after "Software\A".
    if (!keyPath || !keys.insert(LowerCase(keyPath)).second) continue;
    // A C string cannot contain the zero byte, so it separates without ambiguity: key "a" with
    // name "bc" and key "ab" with name "c" stay apart.
    const std::string prefix = LowerCase(keyPath) + '\0';
    for (TiXmlElement* value = key->FirstChildElement(kValueElement); value;
         value = value->NextSiblingElement(kValueElement)) {
      const char* name = value->Attribute("name");
      const char* data = value->Attribute("data");
      // (The first of a name is the one read, a value without its text among them.)
      if (name) m_values.try_emplace(prefix + LowerCase(name), data != nullptr, data ? data : "");
    }
  }
  return true;
}

bool VRegistryValues::Read(const std::string& key, const std::string& name, std::string* text,
                           bool* found) {
  *found = false;
  text->clear();
  std::lock_guard<std::mutex> hold(g_storeLock);
  // A fresh object has m_readable false, so its first call loads. An unreadable store is tried
  // again at each call, while a missing one counts as readable and empty.
  if ((m_generation != g_storeWrites || !m_readable) && !Load()) return false;
  // Must be composed just as Load composes its map keys, or nothing would be found.
  const auto at = m_values.find(LowerCase(key.c_str()) + '\0' + LowerCase(name.c_str()));
  if (at != m_values.end() && at->second.first) {
    *found = true;
    *text = at->second.second;
  }
  return true;
}

}  // namespace VApplication
