// Keyed containers: VDictionary maps keys to values by object equality (styles and graph
// properties live in dictionaries); VHashTable is a registered class that holds its storage
// and is driven by its users.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VObjectArray;

// Entry i is the pair (key i, value i). Keys are matched with the stored key's IsEqual; a
// new key is stored as a copy of the given one, a value as itself (retained). Each single
// operation relies on its array's lock; an operation as a whole is not atomic. The two
// arrays are made when the dictionary first needs them (most dictionaries, such as the
// properties of every graph node, stay empty); each is made at most once, whichever thread
// asks first.
class VDictionary : public VObject {
  VDECLARE_CLASS(VDictionary)

  explicit VDictionary(VClass* cls = nullptr);
  ~VDictionary() override;
  VDictionary(const VDictionary&) = delete;
  VDictionary& operator=(const VDictionary&) = delete;

  // A new dictionary holding copies of the keys and of the values.
  VObject* Copy() override;
  // The base form, then the key array as the child object "keyArray" and the value array as
  // "valueArray"; the result is that of the second. Entries without a partner after
  // reading are dropped (and logged), so that keys and values stay paired.
  bool SerializeAsXML(VXMLFile* file) override;
  // "[%s]\n items: %i\n", then "keyArray:\n" with the key array's description, "\n",
  // "valueArray:\n" with the value array's.
  VString Description() override;

  // Copies of the other's keys and values replace this dictionary's (null changes nothing).
  virtual void SetFromDictionary(VDictionary* other);

  // Replaces the value of an equal key (the stored key stays), or appends a copy of the key
  // and the value. False for a null key or when nothing could be stored.
  bool SetObjectForKey(VObject* value, VObject* key);
  // The value of the first equal key, not retained; null when there is none.
  VObject* ObjectForKey(VObject* key) const;
  // Removes the entry of the first equal key; false when there is none.
  bool RemoveObjectForKey(VObject* key);
  // Removes every entry.
  void RemoveAllObjects();
  int32_t Count() const;
  // Null out of range.
  VObject* KeyAtIndex(int32_t index) const;
  VObject* ValueAtIndex(int32_t index) const;

  // The arrays, made now when the dictionary has not needed them yet.
  VObjectArray* GetKeyArray() const;
  VObjectArray* GetValueArray() const;

 private:
  // Makes the missing arrays; false when one could not be made.
  bool MakeArrays() const;
  VObjectArray* Keys() const { return m_keys.load(std::memory_order_acquire); }
  VObjectArray* Values() const { return m_values.load(std::memory_order_acquire); }

  mutable std::atomic<VObjectArray*> m_keys{nullptr};
  mutable std::atomic<VObjectArray*> m_values{nullptr};
};

// A registered class holding storage for its users; it has no operations of its own.
class VHashTable : public VObject {
  VDECLARE_CLASS(VHashTable)

  static constexpr int32_t kGrowBy = 32;

  explicit VHashTable(VClass* cls = nullptr);
  ~VHashTable() override;
  VHashTable(const VHashTable&) = delete;
  VHashTable& operator=(const VHashTable&) = delete;

  int32_t GetGrowBy() const { return m_growBy; }
  int32_t GetCount() const { return m_count; }
  int32_t GetCapacity() const { return m_capacity; }

 private:
  void* m_storage;  // owned, freed by the destructor
  int32_t m_count;
  int32_t m_capacity;
  int32_t m_growBy;
};

}  // namespace VFoundation
