// VStringMap: a named list of key and value pairs (VStringKeyValue). Keys are found without
// regard to letter case; the first matching pair wins. The instrument keeps its modulation
// sources in such maps.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/text/value.h"

namespace VFoundation {

// One pair: a key text and a value. Counts under VObject's own class record.
class VStringKeyValue : public VObject {
 public:
  // Both give a string value; a null text counts as empty.
  VStringKeyValue(const char* key, const char* value);
  VStringKeyValue(const VString& key, const VString& value);
  // An object value: the object is retained (null allowed).
  VStringKeyValue(const char* key, VObject* value);
  // Releases a held string or object.
  ~VStringKeyValue() override;

  VString& GetKey() { return m_key; }
  const VString& GetKey() const { return m_key; }
  VValue& GetValue() { return m_value; }
  const VValue& GetValue() const { return m_value; }

 private:
  VString m_key;
  VValue m_value;
};

// A named, ordered list of pairs. Counts under VObject's own class record.
class VStringMap : public VObject {
 public:
  VStringMap();
  ~VStringMap() override;

  const VString& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name; }

  // Appends a pair with a string value. False when the pair could not be stored.
  bool AddKeyValue(const char* key, const char* value);
  bool AddStringKeyValue(const VString& key, const VString& value);
  // Appends a pair whose value holds the object (retained).
  bool AddObjectKeyValue(const VString& key, VObject* value);

  // The first pair whose key equals key without regard to case: its value is assigned to
  // out (when out is given) and the answer is true; false when there is none.
  bool FindValueForKey(const VString& key, VValue* out);

  int32_t Count() const { return m_entries.Count(); }
  // The pair at index, or null; no lock, not retained.
  VStringKeyValue* KeyValueAtIndex(int32_t index) const;
  // The object held by the pair at index when its value is an object value, else null.
  VObject* ObjectValueAtIndex(int32_t index) const;
  // Removes every pair.
  void RemoveAll();

  // The map as an element "map": reading moves to the child "map" whose attribute "name" is
  // the given name and reads the map from it; writing adds a child "map", names the map
  // after the given name and writes it. The cursor returns to where it was. The result is
  // whether the element was found or added.
  bool SerializeAsChildXML(VXMLFile* file, const char* name);
  // Writing: the attribute "name"; each pair that holds a VStringMap as a child element
  // "map" (with the attribute "key" when its key is not "map"); each pair with a string
  // value as a child element "tuple" with the attributes "key" and "value". Pairs of other
  // value types are not written. Reading: the map is emptied and takes the name, then the
  // child maps (under their "key", else the key "map") and then the tuples, each in
  // document order.
  bool SerializeAsXML(VXMLFile* file) override;

  // The pairs, in order.
  VObjectArrayTmpl<VStringKeyValue>& GetEntries() { return m_entries; }

 private:
  bool AddPair(VStringKeyValue* pair);
  bool WriteAsXML(VXMLFile* file);
  bool ReadFromXML(VXMLFile* file);

  // Set while the map writes itself, so that a map that holds itself (directly or through
  // other maps) is written only once.
  bool m_writingXML = false;

  VString m_name;
  VObjectArrayTmpl<VStringKeyValue> m_entries;
};

}  // namespace VFoundation
