// Shared by the XML fuzz targets: registers the foundation's classes that have an XML form
// (so that documents can create them by class name) and drives every reading operation of
// VXMLFile over an opened document.
#pragma once

#include <cstdint>

#include "foundation/containers/dictionary.h"
#include "foundation/core/data.h"
#include "foundation/core/object_array.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/text/value.h"

namespace fuzzxml {

using namespace VFoundation;

inline bool RegisterClasses() {
  VString::GetClass();
  VObjectArray::GetClass();
  VValue::GetClass();
  VData::GetClass();
  VDictionary::GetClass();
  VHashTable::GetClass();
  VColour::GetClass();
  VPoint::GetClass();
  VSize::GetClass();
  VRect::GetClass();
  VRange::GetClass();
  VTimeRange::GetClass();
  return true;
}

// Writes the object into a document that is never saved.
inline void WriteBack(VObject* object) {
  VXMLFile out;
  if (out.OpenForWriting("", "root")) {
    out.WriteObject("copy", object);
    out.Reset();
  }
}

// Every typed getter, the composite readers and the object readers on the element under
// the cursor, then the same for each child element.
inline void Exercise(VXMLFile& file, int32_t depth) {
  static const char* const kNames[] = {"name",   "x",    "count",  "value",  "type",
                                       "colour", "rect", "string", "version"};
  for (const char* name : kNames) {
    int64_t i64 = 0;
    bool b = false;
    double d = 0;
    float f = 0;
    uint8_t u8 = 0;
    int8_t s8 = 0;
    int32_t i = 0;
    const char* text = nullptr;
    VString s;
    SRect rect;
    file.GetInt64Attribute(name, &i64);
    file.GetBoolAttribute(name, &b);
    file.GetDoubleAttribute(name, &d);
    file.GetFloatAttribute(name, &f);
    file.GetUInt8Attribute(name, &u8);
    file.GetInt8Attribute(name, &s8);
    file.GetIntAttribute(name, &i);
    file.GetStringAttribute(name, &s);
    file.GetCStringAttribute(name, &text);
    GetRectAttribute(&file, name, &rect);
    uint32_t flags = 0;
    file.SerializeFlag(name, &flags, 4, true);
    VColour colour;
    SerializeColour(&file, name, &colour, *VColour::BlackColour());
  }
  if (file.EnterText()) {
    const char* text = nullptr;
    file.GetText(&text);
    file.EnterParent();
  }
  file.HasObject(nullptr, VObjectArray::GetClass());
  VRect rect;
  file.ReadObject(nullptr, &rect);

  VObjectRef<VObject> made;
  made.Attach(file.ReadNewObject(nullptr, nullptr));
  if (made.Get() != nullptr) WriteBack(made.Get());

  if (depth >= 64) return;
  if (!file.BeginChildren()) return;
  while (file.NextSibling(nullptr)) Exercise(file, depth + 1);
  file.EndChildren();
}

// Reads whatever the document holds: from the root element when there is one, else from
// the first element.
inline void ReadDocument(VXMLFile& file, bool rootFound) {
  if (!file.IsOpen()) return;
  if (!rootFound && !file.EnterChild(nullptr)) return;
  Exercise(file, 0);
}

}  // namespace fuzzxml
