/*
 * Implements a dictionary as two parallel object arrays: a lookup finds the index of an equal key
 * and uses it in the value array. The arrays sit in atomic slots that start null. Lookups and
 * removals treat a null slot as empty, while storing, describing and serializing create both
 * arrays first. A change to one array needs the matching change in the other, and no common lock
 * covers the pair, so threads that modify the same dictionary must be coordinated by its users.
 * The hash table at the end only owns and frees a block of storage.
 */
#include "foundation/containers/dictionary.h"

#include <cstdlib>

#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------------
// VDictionary

VIMPLEMENT_CLASS(VDictionary, VObject)

namespace {

// Stores a new array in an empty slot; an array made by a thread that lost the race to
// another is given back.
bool MakeArray(std::atomic<VObjectArray*>& slot) {
  // The acquire load pairs with the release half of the exchange below, so a thread that sees the
  // pointer also sees the finished array.
  if (slot.load(std::memory_order_acquire) != nullptr) return true;
  VObjectArray* made = VObjectArray::NewArray();
  if (made == nullptr) return false;
  VObjectArray* expected = nullptr;
  // The exchange fails only when another thread has filled the slot, so the result is true either
  // way. The strong form matters: a weak one may fail spuriously, and the new array would be
  // released with the slot still null.
  if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    made->Release();
  }
  return true;
}

}  // namespace

VDictionary::VDictionary(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VDictionary::~VDictionary() {
  // A slot is still null if nothing ever needed its array.
  if (VObjectArray* keys = Keys()) keys->Release();
  if (VObjectArray* values = Values()) values->Release();
}

bool VDictionary::MakeArrays() const {
  // The first result is kept in a variable so that the value array is attempted even if the key
  // array could not be made.
  const bool keys = MakeArray(m_keys);
  return MakeArray(m_values) && keys;
}

// The dictionary keeps ownership of the array. Whoever edits it directly must make the matching
// change in the value array. Null means it could not be made.
VObjectArray* VDictionary::GetKeyArray() const {
  MakeArrays();
  return Keys();
}

VObjectArray* VDictionary::GetValueArray() const {
  MakeArrays();
  return Values();
}

VObject* VDictionary::Copy() {
  // An instance of this dictionary's own class when it can be made by name.
  VObject* made = GetObjectClass() != nullptr ? GetObjectClass()->CreateInstance() : nullptr;
  VDictionary* copy = nullptr;
  // The cast holds only for this class or one derived from it; any other instance is released and
  // a plain dictionary is used.
  if (made != nullptr && made->IsKindOfClass(VDictionary::GetClass())) {
    copy = static_cast<VDictionary*>(made);
  } else {
    if (made != nullptr) made->Release();
    copy = new VDictionary();
  }
  // This call is virtual, so a derived instance fills itself through its own override if it has
  // one.
  copy->SetFromDictionary(this);
  return copy;
}

void VDictionary::SetFromDictionary(VDictionary* other) {
  if (other == nullptr || other == this) return;
  VObjectArray* keys = other->Keys();
  VObjectArray* values = other->Values();
  // A missing array and an empty one count the same here.
  if ((keys == nullptr || keys->Count() == 0) && (values == nullptr || values->Count() == 0)) {
    // Nothing to copy: emptied, without making arrays that would stay empty.
    RemoveAllObjects();
    return;
  }
  MakeArrays();
  if (VObjectArray* mine = Keys()) mine->SetCopiesFromArray(keys);
  if (VObjectArray* mine = Values()) mine->SetCopiesFromArray(values);
}

bool VDictionary::SetObjectForKey(VObject* value, VObject* key) {
  if (key == nullptr || !MakeArrays()) return false;
  VObjectArray* keys = Keys();
  VObjectArray* values = Values();
  const int32_t index = keys->IndexOfEqualObject(key);
  // An equal key keeps its index, so only the value at that index is exchanged.
  if (index >= 0) return values->ReplaceObjectAtIndex(value, index);

  // A key whose class cannot copy itself is stored as itself.
  VObject* stored = key->Copy();
  if (stored == nullptr) {
    stored = key;
    // With this retain, both paths hold one reference of their own, so the release after AddObject
    // needs no condition. If the add fails, that release gives back the copy.
    stored->Retain();
  }
  const bool added = keys->AddObject(stored);
  stored->Release();
  if (!added) return false;
  if (!values->AddObject(value)) {
    keys->RemoveObjectAtIndex(keys->Count() - 1);  // keep the pairs aligned
    return false;
  }
  return true;
}

VObject* VDictionary::ObjectForKey(VObject* key) const {
  VObjectArray* keys = Keys();
  VObjectArray* values = Values();
  if (key == nullptr || keys == nullptr || values == nullptr) return nullptr;
  const int32_t index = keys->IndexOfEqualObject(key);
  // The value array can be shorter than the key array, for instance while another thread is
  // between the two adds in SetObjectForKey.
  if (index < 0 || index >= values->Count()) return nullptr;
  return values->ObjectAtIndex(index);
}

bool VDictionary::RemoveObjectForKey(VObject* key) {
  VObjectArray* keys = Keys();
  VObjectArray* values = Values();
  if (key == nullptr || keys == nullptr || values == nullptr) return false;
  const int32_t index = keys->IndexOfEqualObject(key);
  if (index < 0) return false;
  // Both arrays must lose the same index. With three entries, removing only key 1 would pair the
  // old key 2 with value 1.
  keys->RemoveObjectAtIndex(index);
  values->RemoveObjectAtIndex(index);
  return true;
}

void VDictionary::RemoveAllObjects() {
  if (VObjectArray* keys = Keys()) keys->RemoveAllObjects();
  if (VObjectArray* values = Values()) values->RemoveAllObjects();
}

// The key array alone defines the number of entries.
int32_t VDictionary::Count() const {
  VObjectArray* keys = Keys();
  return keys != nullptr ? keys->Count() : 0;
}

VObject* VDictionary::KeyAtIndex(int32_t index) const {
  VObjectArray* keys = Keys();
  return keys != nullptr ? keys->ObjectAtIndex(index) : nullptr;
}

VObject* VDictionary::ValueAtIndex(int32_t index) const {
  VObjectArray* values = Values();
  return values != nullptr ? values->ObjectAtIndex(index) : nullptr;
}

VString VDictionary::Description() {
  // Described as the arrays describe themselves, even while none has been needed.
  MakeArrays();
  VObjectArray* keys = Keys();
  VObjectArray* values = Values();
  VString text;
  text.Format("[%s]\n items: %i\n", GetClassName(), Count());
  text += "keyArray:\n";
  if (keys != nullptr) {
    text += keys->Description();
  } else {
    text += "NULL";
  }
  text += "\n";
  text += "valueArray:\n";
  if (values != nullptr) {
    text += values->Description();
  } else {
    text += "NULL";
  }
  return text;
}

bool VDictionary::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  // Both forms hold the two arrays, empty ones too.
  MakeArrays();
  VObjectArray* keys = Keys();
  VObjectArray* values = Values();
  VObject::SerializeAsXML(file);
  // The same calls serve reading and writing, so these child names are part of the file format.
  file->SerializeObject("keyArray", keys);
  const bool result = file->SerializeObject("valueArray", values);
  if (file->IsReading() && keys != nullptr && values != nullptr) {
    const int32_t keyCount = keys->Count();
    const int32_t valueCount = values->Count();
    if (keyCount != valueCount) {
      VLog::Printf(
          "VDictionary::SerializeAsXML - %i keys but %i values; unpaired entries dropped\n",
          keyCount, valueCount);
      // With 5 keys and 3 values, keep is 3 and the loop below removes keys 4 and 3. Trimming from
      // the end leaves the first three pairs in place.
      VObjectArray* longer = keyCount > valueCount ? keys : values;
      const int32_t keep = keyCount < valueCount ? keyCount : valueCount;
      while (longer->Count() > keep) longer->RemoveObjectAtIndex(longer->Count() - 1);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// VHashTable

VIMPLEMENT_CLASS(VHashTable, VObject)

VHashTable::VHashTable(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_storage(nullptr),
      m_count(0),
      m_capacity(0),
      m_growBy(kGrowBy) {}

// Storage placed here must come from the malloc family to match free, which also accepts the
// initial null.
VHashTable::~VHashTable() { std::free(m_storage); }

}  // namespace VFoundation
