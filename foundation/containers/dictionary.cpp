#include "foundation/containers/dictionary.h"

#include <cstdlib>

#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------------
// VDictionary

VIMPLEMENT_CLASS(VDictionary, VObject)

VDictionary::VDictionary(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_keys(VObjectArray::NewArray()),
      m_values(VObjectArray::NewArray()) {}

VDictionary::~VDictionary() {
  if (m_keys != nullptr) m_keys->Release();
  if (m_values != nullptr) m_values->Release();
}

VObject* VDictionary::Copy() {
  // An instance of this dictionary's own class when it can be made by name.
  VObject* made = GetObjectClass() != nullptr ? GetObjectClass()->CreateInstance() : nullptr;
  VDictionary* copy = nullptr;
  if (made != nullptr && made->IsKindOfClass(VDictionary::GetClass())) {
    copy = static_cast<VDictionary*>(made);
  } else {
    if (made != nullptr) made->Release();
    copy = new VDictionary();
  }
  copy->SetFromDictionary(this);
  return copy;
}

void VDictionary::SetFromDictionary(VDictionary* other) {
  if (other == nullptr || other == this) return;
  if (m_keys != nullptr) m_keys->SetCopiesFromArray(other->m_keys);
  if (m_values != nullptr) m_values->SetCopiesFromArray(other->m_values);
}

bool VDictionary::SetObjectForKey(VObject* value, VObject* key) {
  if (key == nullptr || m_keys == nullptr || m_values == nullptr) return false;
  const int32_t index = m_keys->IndexOfEqualObject(key);
  if (index >= 0) return m_values->ReplaceObjectAtIndex(value, index);

  // A key whose class cannot copy itself is stored as itself.
  VObject* stored = key->Copy();
  if (stored == nullptr) {
    stored = key;
    stored->Retain();
  }
  const bool added = m_keys->AddObject(stored);
  stored->Release();
  if (!added) return false;
  if (!m_values->AddObject(value)) {
    m_keys->RemoveObjectAtIndex(m_keys->Count() - 1);  // keep the pairs aligned
    return false;
  }
  return true;
}

VObject* VDictionary::ObjectForKey(VObject* key) const {
  if (key == nullptr || m_keys == nullptr || m_values == nullptr) return nullptr;
  const int32_t index = m_keys->IndexOfEqualObject(key);
  if (index < 0 || index >= m_values->Count()) return nullptr;
  return m_values->ObjectAtIndex(index);
}

bool VDictionary::RemoveObjectForKey(VObject* key) {
  if (key == nullptr || m_keys == nullptr || m_values == nullptr) return false;
  const int32_t index = m_keys->IndexOfEqualObject(key);
  if (index < 0) return false;
  m_keys->RemoveObjectAtIndex(index);
  m_values->RemoveObjectAtIndex(index);
  return true;
}

void VDictionary::RemoveAllObjects() {
  if (m_keys != nullptr) m_keys->RemoveAllObjects();
  if (m_values != nullptr) m_values->RemoveAllObjects();
}

int32_t VDictionary::Count() const { return m_keys != nullptr ? m_keys->Count() : 0; }

VObject* VDictionary::KeyAtIndex(int32_t index) const {
  return m_keys != nullptr ? m_keys->ObjectAtIndex(index) : nullptr;
}

VObject* VDictionary::ValueAtIndex(int32_t index) const {
  return m_values != nullptr ? m_values->ObjectAtIndex(index) : nullptr;
}

VString VDictionary::Description() {
  VString text;
  text.Format("[%s]\n items: %i\n", GetClassName(), Count());
  text += "keyArray:\n";
  if (m_keys != nullptr) {
    text += m_keys->Description();
  } else {
    text += "NULL";
  }
  text += "\n";
  text += "valueArray:\n";
  if (m_values != nullptr) {
    text += m_values->Description();
  } else {
    text += "NULL";
  }
  return text;
}

bool VDictionary::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  file->SerializeObject("keyArray", m_keys);
  const bool result = file->SerializeObject("valueArray", m_values);
  if (file->IsReading() && m_keys != nullptr && m_values != nullptr) {
    const int32_t keys = m_keys->Count();
    const int32_t values = m_values->Count();
    if (keys != values) {
      VLog::Printf(
          "VDictionary::SerializeAsXML - %i keys but %i values; unpaired entries dropped\n", keys,
          values);
      VObjectArray* longer = keys > values ? m_keys : m_values;
      const int32_t keep = keys < values ? keys : values;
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

VHashTable::~VHashTable() { std::free(m_storage); }

}  // namespace VFoundation
