/*
 * Keeps key/value pairs in a list and finds them by a linear, case-insensitive search. The adding
 * methods each build a pair and pass it to AddPair, which hands it to the list. Nothing checks for
 * a key that is already there, so duplicates can coexist and a lookup answers with the one at the
 * lowest index.
 */
#include "foundation/VStringMap.h"

#include <new>

#include "foundation/VCriticalSection.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------
// VStringKeyValue

VStringKeyValue::VStringKeyValue(const char* key, const char* value)
    : VObject(nullptr), key_(key) {
  value_.SetString(VString(value));
}

VStringKeyValue::VStringKeyValue(const VString& key, const VString& value)
    : VObject(nullptr), key_(key) {
  value_.SetString(value);
}

VStringKeyValue::VStringKeyValue(const char* key, VObject* value) : VObject(nullptr), key_(key) {
  value_.SetObject(value);
}

VStringKeyValue::~VStringKeyValue() = default;

// ---------------------------------------------------------------------------------------
// VStringMap

VStringMap::VStringMap() : VObject(nullptr) {}

VStringMap::~VStringMap() = default;

// Takes over the caller's reference even when adding fails, so the pair must not be used
// afterwards. Null, as from a failed allocation, answers false.
bool VStringMap::AddPair(VStringKeyValue* pair) {
  if (pair == nullptr) return false;
  const bool added = entries_.AddObject(pair);
  pair->Release();  // the map's reference is the only one
  return added;
}

bool VStringMap::AddKeyValue(const char* key, const char* value) {
  return AddPair(new (std::nothrow) VStringKeyValue(key, value));
}

bool VStringMap::AddStringKeyValue(const VString& key, const VString& value) {
  return AddPair(new (std::nothrow) VStringKeyValue(key, value));
}

bool VStringMap::AddObjectKeyValue(const VString& key, VObject* value) {
  return AddPair(new (std::nothrow) VStringKeyValue(key.CString(), value));
}

// A null out only tests whether the key exists. The lock is held until the value has been copied.
bool VStringMap::FindValueForKey(const VString& key, VValue* out) {
  VScopedLock hold(entries_.GetLock());
  for (int32_t i = 0; i < entries_.Count(); ++i) {
    VStringKeyValue* pair = entries_.At(i);
    if (pair != nullptr && VStrCaseCmp(pair->GetKey().CString(), key.CString()) == 0) {
      if (out != nullptr) out->Assign(&pair->GetValue());
      return true;
    }
  }
  return false;
}

VStringKeyValue* VStringMap::KeyValueAtIndex(int32_t index) const { return entries_.At(index); }

VObject* VStringMap::ObjectValueAtIndex(int32_t index) const {
  const VStringKeyValue* pair = entries_.At(index);
  // A text value also answers null here, although VValue::ObjectValue would return its string
  // object. The pointer returned is not retained for the caller.
  if (pair == nullptr || pair->GetValue().GetType() != VValue::kObject) return nullptr;
  return pair->GetValue().ObjectValue();
}

void VStringMap::RemoveAll() { entries_.RemoveAllObjects(); }

}  // namespace VFoundation
