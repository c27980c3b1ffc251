// The registry store: small named text values of the application under one key per maker
// and application ("Software\<maker>\<application>"). On Linux the store is one XML file in
// the application-data folder of the folder provider, saved atomically (a temporary file
// renamed over it); key paths are '\'-separated and, like value names, compared without
// letter case. Writes that fail are dropped (SetString answers false), reads that fail give
// the default.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VApplication {

class VRegistry : public VFoundation::VObject {
  VDECLARE_CLASS(VRegistry)

  // Texts of this many bytes or more (terminator included) do not fit a read and read as the
  // default.
  static constexpr int kValueBytes = 260;

  explicit VRegistry(const char* keyPath = "");
  ~VRegistry() override;
  VRegistry(const VRegistry&) = delete;
  VRegistry& operator=(const VRegistry&) = delete;

  // Creates the global instance for the application glue's maker and application names;
  // false (nothing changed) when one exists.
  static bool CreateGlobal();
  // Not retained for the caller; null before CreateGlobal.
  static VRegistry* GetGlobal();
  static void FreeGlobal();
  // The store file: "<application data>/Tevrand/registry.xml".
  static std::string StorePath();

  const VFoundation::VString& GetKeyPath() const { return *m_keyPath; }
  // True when the value was stored. Nothing is written for a null name or text, and a
  // store file that is there but cannot be read is never replaced: the write fails with a
  // log line and the file stays as it is.
  bool SetString(const char* valueName, const char* text);
  // The stored text, or the default (also for a null value name).
  void QueryString(const char* valueName, const char* defaultText, VFoundation::VString* result);
  VFoundation::VString GetString(const char* valueName, const char* defaultText);
  // The whole stored text of a value, whatever its length: `found` tells whether the value is
  // there. False when the value name is null or a store is there that cannot be read.
  bool ReadValue(const char* valueName, std::string* text, bool* found);
  // Deletes the key "<this key>\<subKey>" with its values. False for a null or empty name, a
  // name with an empty or ".." component, a key that does not exist or has sub-keys of its
  // own, and a store that cannot be read or written.
  bool DeleteKey(const char* subKey);
  // Deletes a value of this key; the key goes too when no value is left in it, and the store
  // file when it holds no value at all (a link in its place is kept, emptied). False for a null
  // name, a value that is not there, and a store that cannot be read or written.
  bool DeleteValue(const char* valueName);
  // True when the key "<this key>\<subKey>" is in the store.
  bool KeyExists(const char* subKey);

 private:
  VFoundation::VString* m_keyPath;
};

// The values of the whole store as one read found them, for a caller that looks at many of them
// in turn (a run's end that looks at each value the ledger of shared paths holds): each is found
// as VRegistry::ReadValue finds it, key path and value name without letter case. The store is
// read again once this process wrote it since.
class VRegistryValues {
 public:
  // As VRegistry(key).ReadValue(name, text, found).
  bool Read(const std::string& key, const std::string& name, std::string* text, bool* found);

 private:
  // (With the store's lock held.)
  bool Load();

  uint64_t m_generation = ~uint64_t{0};
  bool m_readable = false;
  // By "<key>\0<name>" in lower case, the first of each in the store's order: whether it has
  // a text, and the text.
  std::unordered_map<std::string, std::pair<bool, std::string>> m_values;
};

}  // namespace VApplication
