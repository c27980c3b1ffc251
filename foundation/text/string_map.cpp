/*
 * Keeps an ordered list of key and value pairs, where a value is a string or an object, and finds
 * a key by scanning from the front. The XML form is recursive: maps held as values are written
 * first as nested map elements, then string values as tuple elements, and reading replaces the
 * content in the same two passes. Objects that are not maps have no XML form here. Each step into
 * a child is matched by a step back, so the cursor ends where it began.
 */
#include "foundation/text/string_map.h"

#include <new>

#include "foundation/core/critical_section.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------
// VStringKeyValue

VStringKeyValue::VStringKeyValue(const char* key, const char* value)
    : VObject(nullptr), m_key(key) {
  m_value.SetString(VString(value));
}

VStringKeyValue::VStringKeyValue(const VString& key, const VString& value)
    : VObject(nullptr), m_key(key) {
  m_value.SetString(value);
}

VStringKeyValue::VStringKeyValue(const char* key, VObject* value) : VObject(nullptr), m_key(key) {
  m_value.SetObject(value);
}

VStringKeyValue::~VStringKeyValue() = default;

// ---------------------------------------------------------------------------------------
// VStringMap

VStringMap::VStringMap() : VObject(nullptr) {}

VStringMap::~VStringMap() = default;

// Takes over the caller's reference even when the list refuses the pair, so the caller must not
// use it afterwards. A failed allocation arrives here as null and gives false. Existing keys are
// not checked, so duplicates can be stored.
bool VStringMap::AddPair(VStringKeyValue* pair) {
  if (pair == nullptr) return false;
  const bool added = m_entries.AddObject(pair);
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

bool VStringMap::FindValueForKey(const VString& key, VValue* out) {
  VScopedLock hold(m_entries.GetLock());
  for (int32_t i = 0; i < m_entries.Count(); ++i) {
    VStringKeyValue* pair = m_entries.At(i);
    // The first match in list order wins, so a duplicate added later stays hidden behind it. The
    // pair is not retained, which is why the lock is still held while its value is assigned.
    if (pair != nullptr && VStrCaseCmp(pair->GetKey().CString(), key.CString()) == 0) {
      if (out != nullptr) out->Assign(&pair->GetValue());
      return true;
    }
  }
  return false;
}

VStringKeyValue* VStringMap::KeyValueAtIndex(int32_t index) const { return m_entries.At(index); }

VObject* VStringMap::ObjectValueAtIndex(int32_t index) const {
  const VStringKeyValue* pair = m_entries.At(index);
  if (pair == nullptr || pair->GetValue().GetType() != VValue::kObject) return nullptr;
  return pair->GetValue().ObjectValue();
}

void VStringMap::RemoveAll() { m_entries.RemoveAllObjects(); }

// ---------------------------------------------------------------------------------------
// XML form

namespace {

constexpr const char* kMapElement = "map";
constexpr const char* kTupleElement = "tuple";

// Brings the cursor back up to the given depth after a nested map read or wrote itself.
void ReturnToDepth(VXMLFile* file, int32_t depth) {
  // Does nothing when the cursor is already at the depth. The second condition ends the loop if
  // there is no parent to go to.
  while (file->GetDepth() > depth && file->EnterParent()) {
  }
}

}  // namespace

bool VStringMap::SerializeAsChildXML(VXMLFile* file, const char* name) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    if (!file->EnterChild(kMapElement)) return false;
    // Taken inside the map element, so going back to this depth and then up one parent leaves the
    // cursor where the caller had it.
    const int32_t depth = file->GetDepth();
    SetName(name);
    SerializeAsXML(file);
    ReturnToDepth(file, depth);
    file->EnterParent();
    return true;
  }
  if (!file->IsReading() || !file->EnterNamedChild(kMapElement, name)) return false;
  const int32_t depth = file->GetDepth();
  SerializeAsXML(file);
  ReturnToDepth(file, depth);
  file->EnterParent();
  return true;
}

bool VStringMap::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  VScopedLock hold(m_entries.GetLock());
  if (file->IsWriting()) return WriteAsXML(file);
  if (file->IsReading()) return ReadFromXML(file);
  return false;
}

bool VStringMap::WriteAsXML(VXMLFile* file) {
  const bool named = file->SetStringAttribute("name", m_name);
  if (m_writingXML) return false;  // the map holds itself: written once is enough
  m_writingXML = true;
  const int32_t depth = file->GetDepth();
  for (int32_t i = 0; i < m_entries.Count(); ++i) {
    VStringKeyValue* pair = m_entries.At(i);
    if (pair == nullptr) continue;
    auto* nested = dynamic_cast<VStringMap*>(ObjectValueAtIndex(i));
    // Stops cycles: if A holds B and B holds A, writing A sets its flag, and B then skips A before
    // an element is opened for it.
    if (nested == nullptr || nested->m_writingXML) continue;
    if (!file->EnterChild(kMapElement)) continue;
    // The key "map" is left out because reading falls back to the element's name when there is no
    // key attribute, so it still comes back as "map".
    if (!pair->GetKey().IsEqualToCString(kMapElement))
      file->SetStringAttribute("key", pair->GetKey());
    nested->SerializeAsXML(file);
    // The child element is one level below this map: with the map at depth 2, the cursor returns
    // to 3 and EnterParent brings it to 2.
    ReturnToDepth(file, depth + 1);
    file->EnterParent();
  }
  for (int32_t i = 0; i < m_entries.Count(); ++i) {
    VStringKeyValue* pair = m_entries.At(i);
    if (pair == nullptr || pair->GetValue().GetType() != VValue::kString) continue;
    if (!file->EnterChild(kTupleElement)) continue;
    file->SetStringAttribute("key", pair->GetKey());
    file->SetStringAttribute("value", pair->GetValue().StringValue());
    file->EnterParent();
  }
  // Cleared so that the map can be written again later, or a second time under another parent.
  m_writingXML = false;
  return named;
}

bool VStringMap::ReadFromXML(VXMLFile* file) {
  RemoveAll();
  file->GetStringAttribute("name", &m_name);
  const int32_t depth = file->GetDepth();
  bool first = true;
  while (file->NextChild(kMapElement, &first)) {
    const char* key = nullptr;
    const VString storedKey(file->GetCStringAttribute("key", &key) ? key : kMapElement);
    auto* nested = new (std::nothrow) VStringMap();
    if (nested == nullptr) break;
    nested->SerializeAsXML(file);
    ReturnToDepth(file, depth + 1);
    AddObjectKeyValue(storedKey, nested);
    // Gives up the reference from new; from here on the stored pair has to keep the nested map
    // alive.
    nested->Release();
  }
  // A cleared flag means the pass moved into a child, so the cursor must go back up to this map
  // before the tuple pass starts again from its first child. With no map children it never left.
  if (!first) file->EnterParent();
  first = true;
  while (file->NextChild(kTupleElement, &first)) {
    const char* key = nullptr;
    const char* value = nullptr;
    file->GetCStringAttribute("key", &key);
    file->GetCStringAttribute("value", &value);
    AddKeyValue(key, value);
  }
  if (!first) file->EnterParent();
  return true;
}

}  // namespace VFoundation
