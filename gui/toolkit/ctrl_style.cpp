/*
 * Keeps named, shared style objects and moves their contents to and from XML and property
 * dictionaries. A style class describes its members in a static table, registered when the class
 * is initialised; serialising, reading and applying properties and naming options all walk the
 * same tables, from the oldest ancestor to the object's own class. New styles enter a global
 * registry, where they are found by name. The tables and their key strings must be registered
 * before a style is serialised and must outlive that use.
 */
#include "gui/toolkit/ctrl_style.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/containers/dictionary.h"
#include "foundation/core/object_array.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "foundation/text/value.h"
#include "gui/toolkit/font.h"

namespace VCtrl {

using VFoundation::VDictionary;
using VFoundation::VString;

namespace {

// Created on first use by GetRegistry and set back to null by FreeSharedObject, so readers must
// allow for null.
VFoundation::VObjectArray* g_registry = nullptr;

// Stores a new value under the key and drops the caller's reference.
void PutValue(VDictionary* properties, VString* key, VFoundation::VObject* value) {
  // The dictionary's own reference keeps the value alive after the release, so the caller should
  // not use the pointer afterwards.
  properties->SetObjectForKey(value, key);
  value->Release();
}

// The object stored under the key when it is of the class T, or null.
template <class T>
T* StoredAs(VDictionary* properties, VString* key) {
  // A dictionary can hold objects of other kinds under the key. A wrong type is answered like a
  // missing key, which makes the callers apply their rule for absent values.
  VFoundation::VObject* stored = properties->ObjectForKey(key);
  return stored != nullptr && stored->IsKindOfClass(T::GetClass()) ? static_cast<T*>(stored)
                                                                   : nullptr;
}

// The field tables by class (made with the first table, freed with the last).
struct FieldTable {
  // Compared by address. The span points into the class's static array and owns nothing.
  VFoundation::VClass* cls;
  std::span<CtrlStyle::StyleField> fields;
};
std::vector<FieldTable>* g_fieldTables = nullptr;

// The deepest class chain of a style the tables follow; deeper chains are cut at the base.
constexpr int kMaxClassDepth = 16;

// A font that stands for "no font of its own": size 14 and no face.
bool IsPlaceholderFont(VApplication::VFont* font) {
  // Null is not a placeholder, so callers test for it themselves. A placeholder is left out of the
  // XML and clears the style's font when it comes in through properties.
  return font != nullptr && font->GetSize() == 14 && font->GetFace().IsEmpty();
}

// Four numbers (digit runs) make a colour text; anything less is broken.
bool IsColourText(const char* text) {
  // Counts where digit runs begin, whatever separates them: "255, 128, 0, 255" has four and
  // passes, "255,0,0" has three and fails.
  int runs = 0;
  bool inRun = false;
  for (const char* c = text; *c; ++c) {
    const bool digit = std::isdigit(static_cast<unsigned char>(*c)) != 0;
    if (digit && !inRun) ++runs;
    inRun = digit;
  }
  return runs >= 4;
}

// A whole decimal integer (surrounding blanks allowed), within 32 bits.
bool ParseInt(const char* text, int32_t* value) {
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  // The explicit bounds matter where long is wider than 32 bits, as strtol then reports no error
  // for a value such as 3000000000.
  if (end == text || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Trailing text fails the whole parse: " 12 " gives 12, while "12px" fails and leaves the output
  // as it was.
  if (*end) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

VString* CtrlStyle::sm_keyName = nullptr;
VString* CtrlStyle::sm_keyNoDefaultDrawing = nullptr;
VString* CtrlStyle::sm_keyHighlight = nullptr;
VString* CtrlStyle::sm_keyNoMouseOverEvent = nullptr;
VString* CtrlStyle::sm_keyFont = nullptr;

VIMPLEMENT_CLASS_INIT(CtrlStyle, VFoundation::VObject, &CtrlStyle::InitializeClass,
                      &CtrlStyle::FinalizeClass)

void CtrlStyle::InternKey(VString** key, const char* text) {
  // A key that exists is kept, so initialising twice neither leaks it nor changes its address.
  if (*key == nullptr) *key = new VString(text);
}

void CtrlStyle::FreeKey(VString** key) {
  if (*key != nullptr) (*key)->Release();
  *key = nullptr;
}

// Creates the keys used by the built-in options, the name and the font. They are dereferenced
// without a check elsewhere, so this has to come first.
void CtrlStyle::InitializeClass() {
  InternKey(&sm_keyName, "name");
  InternKey(&sm_keyNoDefaultDrawing, "noDefaultDrawing");
  InternKey(&sm_keyHighlight, "highlight");
  InternKey(&sm_keyNoMouseOverEvent, "noMouseOverEvent");
  InternKey(&sm_keyFont, "font");
}

// Drops the registry while the keys still exist, then the keys. FreeKey leaves null pointers
// behind, so the class can be initialised again.
void CtrlStyle::FinalizeClass() {
  FreeSharedObject();
  FreeKey(&sm_keyName);
  FreeKey(&sm_keyNoDefaultDrawing);
  FreeKey(&sm_keyHighlight);
  FreeKey(&sm_keyNoMouseOverEvent);
  FreeKey(&sm_keyFont);
}

// Each style enters the registry as it is constructed, still without a name; FindStyle passes over
// it until SetName has run.
CtrlStyle::CtrlStyle(VFoundation::VClass* cls, uint32_t options)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_hitFunction(nullptr),
      m_options(options),
      m_name(nullptr),
      m_font(nullptr) {
  VFoundation::VObjectArray* registry = GetRegistry();
  if (!registry->ContainsObject(this)) registry->AddObject(this);
}

CtrlStyle::~CtrlStyle() {
  if (m_font) m_font->Release();
  if (m_name) m_name->Release();
}

const VString& CtrlStyle::GetName() const { return m_name ? *m_name : VString::EmptyString(); }

// Copies the text into a string the style owns and reuses. Duplicate names are not refused;
// FindStyle then answers with the first in registry order.
void CtrlStyle::SetName(const char* name) {
  if (m_name == nullptr) m_name = new VString();
  *m_name = name;
}

VApplication::VFont* CtrlStyle::GetFontOrDefault() const {
  return m_font != nullptr ? m_font : VApplication::VFont::GetDefaultFont();
}

void CtrlStyle::SetFont(VApplication::VFont* font) {
  // The new font is retained before the old one is released. In the other order, setting the same
  // font again could destroy it in between.
  if (font) font->Retain();
  if (m_font) m_font->Release();
  m_font = font;
}

// One routine for both directions: the file object decides whether members are read or written, so
// the two cannot drift apart. The result tells whether it was reading, not whether anything was
// found.
bool CtrlStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  VFoundation::VObject::SerializeAsXML(file);
  // The string must exist because reading fills it in place; an unnamed style gets an empty one.
  if (m_name == nullptr) m_name = new VString();
  file->SerializeString(sm_keyName->CString(), m_name, "");
  file->SerializeFlag(sm_keyHighlight->CString(), &m_options, kOptHighlight, false);
  file->SerializeFlag(sm_keyNoDefaultDrawing->CString(), &m_options, kOptNoDefaultDrawing, false);
  file->SerializeFlag(sm_keyNoMouseOverEvent->CString(), &m_options, kOptNoMouseOverEvent, false);
  const bool reading = file->IsReading();
  if (reading) {
    // Cleared first, so that a file without a font element leaves the style with no font of its
    // own instead of the previous one.
    SetFont(nullptr);
    VFoundation::VObject* font =
        file->ReadNewObject(sm_keyFont->CString(), VApplication::VFont::GetClass());
    if (font != nullptr) {
      SetFont(static_cast<VApplication::VFont*>(font));
      // SetFont has taken its own reference, so the one that came with the new object is given up.
      font->Release();
    }
  } else if (m_font != nullptr && !IsPlaceholderFont(m_font)) {
    file->WriteObject(sm_keyFont->CString(), m_font);
  }
  ForEachFieldTable([this, file](std::span<StyleField> fields) {
    for (StyleField& field : fields) SerializeField(file, field);
  });
  return reading;
}

// Builds a new dictionary that the caller must release. Name and font are copies, so editing them
// does not touch the style. SetProperties is the way back.
VDictionary* CtrlStyle::GetProperties() {
  auto* properties = new VDictionary();
  auto* name = new VString(GetName());
  properties->SetObjectForKey(name, sm_keyName);
  name->Release();
  // Ends at the first bit without a name, so a gap in the names hides the bits above it. The other
  // exit is the shift past bit 32, which makes the value 0.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const VString& key = GetOptionName(bit);
    if (key.IsEmpty()) break;
    PutBool(properties, HasOption(bit), &key);
  }
  VApplication::VFont* font = m_font ? new VApplication::VFont(*m_font) : new VApplication::VFont();
  properties->SetObjectForKey(font, sm_keyFont);
  font->Release();
  ForEachFieldTable([this, properties](std::span<StyleField> fields) {
    // By rank, in table order within a rank.
    uint8_t lastRank = 0;
    // Fields come out by rank first and table order second. The slider's images have rank 1 and
    // its two steps rank 2, so the steps follow the images.
    for (const StyleField& field : fields) lastRank = std::max(lastRank, field.rank);
    // The counter is an int because a uint8_t could not exceed a last rank of 255, and the loop
    // would not end.
    for (int rank = 0; rank <= lastRank; ++rank) {
      for (StyleField& field : fields) {
        if (field.kind != FieldKind::kOption && !field.notAmongProperties && field.rank == rank)
          PutField(properties, field);
      }
    }
  });
  return properties;
}

// Absent entries are treated differently: options are switched off, the font is cleared, the name
// is kept, and table fields follow their own keepWhenAbsent setting. A null dictionary changes
// nothing.
void CtrlStyle::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  // Clears unnamed bits too, which the loop below cannot set again.
  m_options = 0;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const VString& key = GetOptionName(bit);
    if (key.IsEmpty()) break;
    auto* value =
        static_cast<VFoundation::VValue*>(properties->ObjectForKey(const_cast<VString*>(&key)));
    // The pointer was cast before its type was known, so this check has to precede the use of
    // BoolValue.
    if (value != nullptr && value->IsKindOfClass(VFoundation::VValue::GetClass())) {
      SetOption(value->BoolValue(), bit);
    }
  }
  VFoundation::VObject* name = properties->ObjectForKey(sm_keyName);
  if (name != nullptr && name->IsKindOfClass(VString::GetClass())) {
    SetName(static_cast<VString*>(name)->CString());
  }
  VFoundation::VObject* font = properties->ObjectForKey(sm_keyFont);
  if (font != nullptr && font->IsKindOfClass(VApplication::VFont::GetClass()) &&
      !IsPlaceholderFont(static_cast<VApplication::VFont*>(font))) {
    SetFont(static_cast<VApplication::VFont*>(font));
  } else {
    SetFont(nullptr);
  }
  ForEachFieldTable([this, properties](std::span<StyleField> fields) {
    for (StyleField& field : fields) {
      if (!field.notAmongProperties) TakeField(properties, field);
    }
  });
}

// Supplies the dictionary key for an option bit, so a derived class that renames a bit also
// changes the key under which it is stored and looked up.
const VString& CtrlStyle::GetOptionName(uint32_t bit) {
  // The most derived class that names the bit answers.
  const VString* found = nullptr;
  // Tables are visited from ancestor to descendant and later answers overwrite earlier ones.
  ForEachFieldTable([bit, &found](std::span<StyleField> fields) {
    for (const StyleField& field : fields) {
      if (field.kind != FieldKind::kOption || field.bit != bit) continue;
      // Without a separate name the XML key serves as the name. A name text that is empty was not
      // interned by RegisterFields, so field.name is null and the ancestor's answer stands.
      if (field.nameText == nullptr) {
        found = field.key;
      } else if (field.name != nullptr) {
        found = field.name;
      }
      break;
    }
  });
  if (found != nullptr) return *found;
  // Reached when no table has named the bit. An empty string marks an unnamed bit and ends the
  // option loops.
  switch (bit) {
    case kOptHighlight:
      return *sm_keyHighlight;
    case kOptNoDefaultDrawing:
      return *sm_keyNoDefaultDrawing;
    case kOptNoMouseOverEvent:
      return *sm_keyNoMouseOverEvent;
    default:
      return VString::EmptyString();
  }
}

// Counts from 1, unlike HasOptionIndex, which counts from 0: index 4 here is bit value 8, index 3
// there. Indexes below 1 give the first bit's name, and those above 32 ask for bit 0.
const VString& CtrlStyle::GetOptionNameByIndex(int32_t index) {
  if (index < 1 || index > 32) return GetOptionName(index < 1 ? 1u : 0u);
  return GetOptionName(1u << (index - 1));
}

// With several bits in the mask, one of them being set is enough.
bool CtrlStyle::HasOption(uint32_t mask) { return (m_options & mask) != 0; }

void CtrlStyle::SetOption(bool on, uint32_t mask) {
  if (on) {
    m_options |= mask;
  } else {
    m_options &= ~mask;
  }
}

bool CtrlStyle::HasOptionIndex(int32_t index) {
  // Shifting by a negative count or by 32 and more is undefined, so such indexes read as off.
  if (index < 0 || index > 31) return false;
  return HasOption(1u << index);
}

void CtrlStyle::SetOptionIndex(bool on, int32_t index) {
  // Out-of-range indexes are ignored for the same reason as in HasOptionIndex.
  if (index < 0 || index > 31) return;
  SetOption(on, 1u << index);
}

// --- style fields ---

void CtrlStyle::RegisterFields(VFoundation::VClass* cls, std::span<StyleField> fields) {
  for (StyleField& field : fields) {
    // The keys are stored in the static table itself, so styles of the class share them.
    InternKey(&field.key, field.text);
    // An empty name text is left without a string; GetOptionName reads that as "use the ancestor's
    // name".
    if (field.nameText != nullptr && *field.nameText != '\0')
      InternKey(&field.name, field.nameText);
  }
  if (g_fieldTables == nullptr) g_fieldTables = new std::vector<FieldTable>();
  // Registering a class again replaces its table. A second entry would have its fields serialised
  // twice.
  for (FieldTable& table : *g_fieldTables) {
    if (table.cls == cls) {
      table.fields = fields;
      return;
    }
  }
  g_fieldTables->push_back({cls, fields});
}

// Frees the key strings, so no style may use this table afterwards until it has been registered
// again.
void CtrlStyle::UnregisterFields(std::span<StyleField> fields) {
  for (StyleField& field : fields) {
    FreeKey(&field.key);
    FreeKey(&field.name);
  }
  if (g_fieldTables == nullptr) return;
  // Matched by the address of the first field, so the caller must pass the same static array that
  // it registered.
  std::erase_if(*g_fieldTables, [&fields](const FieldTable& table) {
    return table.fields.data() == fields.data();
  });
  // Freeing the list with its last table leaves nothing behind at shutdown, and the null lets
  // RegisterFields start over.
  if (g_fieldTables->empty()) {
    delete g_fieldTables;
    g_fieldTables = nullptr;
  }
}

// Collects tables while climbing from the object's own class to CtrlStyle, then visits them in
// reverse. For a CtrlFaderStyle the climb meets the fader's table and then the slider's, and the
// visitor sees the slider's first. CtrlStyle itself is left out, as its members are handled by
// hand.
template <class Visit>
void CtrlStyle::ForEachFieldTable(const Visit& visit) {
  if (g_fieldTables == nullptr) return;
  std::span<StyleField> chain[kMaxClassDepth];
  int depth = 0;
  const VFoundation::VClass* base = CtrlStyle::GetClass();
  for (VFoundation::VClass* cls = GetObjectClass(); cls != nullptr && cls != base;
       cls = cls->GetParent()) {
    for (const FieldTable& table : *g_fieldTables) {
      // Classes without a table take no place in the chain. Once it is full, further ancestors are
      // skipped rather than written past the array.
      if (table.cls == cls && depth < kMaxClassDepth) chain[depth++] = table.fields;
    }
  }
  while (depth > 0) visit(chain[--depth]);
}

// Reads or writes one member. field.member(this) gives an untyped address, so field.kind must
// match the member's real type or the casts below touch the wrong memory.
void CtrlStyle::SerializeField(VFoundation::VXMLFile* file, StyleField& field) {
  const char* key = field.key->CString();
  const bool reading = file->IsReading();
  const bool always = field.form != FieldForm::kAttributeUnlessDefault;
  if (field.form == FieldForm::kNone) return;
  switch (field.kind) {
    case FieldKind::kOption:
      file->SerializeFlag(key, &m_options, field.bit, field.defaultOn);
      break;
    case FieldKind::kPoint: {
      auto* point = static_cast<VFoundation::SPoint*>(field.member(this));
      // The member is a plain struct, so a VPoint object carries it through the file call and is
      // copied back. When writing, that copy changes nothing.
      VFoundation::VPoint element(*point);
      file->SerializeObject(key, &element);
      *point = element;
      break;
    }
    case FieldKind::kColour: {
      auto* colour = static_cast<VFoundation::VColour*>(field.member(this));
      if (field.form == FieldForm::kElement) {
        file->SerializeObject(key, colour);
      } else {
        SerializeColourAttribute(file, field.key, colour, field.defaultColour);
      }
      break;
    }
    case FieldKind::kImage: {
      auto* image = static_cast<VFoundation::VObjectRef<VFoundation::VImage>*>(field.member(this));
      // Hands over the pointer inside the reference holder, so the helper has to keep the
      // reference count right when it replaces the image.
      SerializeImageAttribute(file, field.key, &image->m_object);
      break;
    }
    case FieldKind::kInt: {
      auto* value = static_cast<int32_t*>(field.member(this));
      if (field.form == FieldForm::kElement) {
        VFoundation::VOwned<VFoundation::VValue> element(new VFoundation::VValue());
        // The wrapper starts with the present value, which is what gets written; when reading, the
        // member changes only if the element was read successfully.
        element->SetInt(*value);
        if (file->SerializeObject(key, element.get()) && reading) *value = element->IntValue();
      } else if (reading || always || *value != field.defaultInt) {
        // A value equal to its default is left out when writing, unless the field's form asks for
        // it regardless. Reading comes here in either case.
        SerializeIntAttribute(file, field.key, value, field.defaultInt);
      }
      break;
    }
    case FieldKind::kBool:
      file->SerializeBool(key, static_cast<bool*>(field.member(this)));
      break;
    case FieldKind::kDouble: {
      auto* value = static_cast<double*>(field.member(this));
      if (field.form == FieldForm::kElement) {
        VFoundation::VOwned<VFoundation::VValue> element(new VFoundation::VValue());
        element->SetDouble(*value);
        if (file->SerializeObject(key, element.get()) && reading &&
            std::isfinite(element->DoubleValue())) {
          *value = element->DoubleValue();
        }
      } else if (reading) {
        // Read into a local first, so a missing, NaN or infinite number leaves the member as it
        // was.
        double read = 0.0;
        if (file->SerializeDouble(key, &read) && std::isfinite(read)) *value = read;
      } else if (always || *value != field.defaultDouble) {
        file->SerializeDouble(key, value);
      }
      break;
    }
  }
}

void CtrlStyle::PutField(VDictionary* properties, StyleField& field) {
  switch (field.kind) {
    case FieldKind::kOption:
      // GetProperties has already stored the options under their display names.
      break;
    case FieldKind::kPoint:
      PutValue(properties, field.key,
               new VFoundation::VPoint(*static_cast<VFoundation::SPoint*>(field.member(this))));
      break;
    case FieldKind::kColour:
      PutColour(properties, *static_cast<VFoundation::VColour*>(field.member(this)), field.key);
      break;
    case FieldKind::kImage:
      // An image travels as its name, not as pixels; TakeField loads it again from that name.
      PutObject(
          properties,
          static_cast<VFoundation::VObjectRef<VFoundation::VImage>*>(field.member(this))->Get(),
          field.key);
      break;
    case FieldKind::kInt:
      PutInt(properties, *static_cast<int32_t*>(field.member(this)), field.key);
      break;
    case FieldKind::kBool:
      PutBool(properties, *static_cast<bool*>(field.member(this)), field.key);
      break;
    case FieldKind::kDouble: {
      auto* stored = new VFoundation::VValue();
      stored->SetDouble(*static_cast<double*>(field.member(this)));
      PutValue(properties, field.key, stored);
      break;
    }
  }
}

// Counterpart of PutField. An entry of the wrong type counts as absent for points, colours,
// numbers and flags, and keepWhenAbsent then chooses between the present value and the field's
// default. Points have no default here and simply stay.
void CtrlStyle::TakeField(VDictionary* properties, StyleField& field) {
  switch (field.kind) {
    case FieldKind::kOption:
      break;
    case FieldKind::kPoint:
      if (auto* stored = StoredAs<VFoundation::VPoint>(properties, field.key))
        *static_cast<VFoundation::SPoint*>(field.member(this)) = *stored;
      break;
    case FieldKind::kColour: {
      auto* colour = static_cast<VFoundation::VColour*>(field.member(this));
      // Keeping is done by offering the present colour as the default.
      GetColour(properties, colour, field.key,
                field.keepWhenAbsent ? *colour : field.defaultColour.Get());
      break;
    }
    case FieldKind::kImage: {
      auto* image = static_cast<VFoundation::VObjectRef<VFoundation::VImage>*>(field.member(this));
      // GetObject clears the image when the key is missing, so the call is skipped for fields that
      // keep theirs. A key that is present with an empty name still clears it.
      if (!field.keepWhenAbsent || properties->ObjectForKey(field.key) != nullptr) {
        GetObject(properties, &image->m_object, field.key);
      }
      break;
    }
    case FieldKind::kInt: {
      auto* value = static_cast<int32_t*>(field.member(this));
      *value = GetIntValue(properties, field.key, field.keepWhenAbsent ? *value : field.defaultInt);
      break;
    }
    case FieldKind::kBool: {
      auto* value = static_cast<bool*>(field.member(this));
      if (auto* stored = StoredAs<VFoundation::VValue>(properties, field.key)) {
        *value = stored->BoolValue();
      } else if (!field.keepWhenAbsent) {
        *value = field.defaultBool;
      }
      break;
    }
    case FieldKind::kDouble: {
      auto* value = static_cast<double*>(field.member(this));
      if (auto* stored = StoredAs<VFoundation::VValue>(properties, field.key)) {
        *value = stored->DoubleValue();
      } else if (!field.keepWhenAbsent) {
        *value = field.defaultDouble;
      }
      break;
    }
  }
}

// --- registry ---

VFoundation::VObjectArray* CtrlStyle::GetRegistry() {
  // Also makes a fresh array if a style is created after FreeSharedObject.
  if (g_registry == nullptr) g_registry = new VFoundation::VObjectArray();
  return g_registry;
}

// A linear search that returns the first match, or null for an empty name or before the registry
// exists. No reference is added for the caller, who must retain the style to keep it.
CtrlStyle* CtrlStyle::FindStyle(const VString* name) {
  if (name == nullptr || name->IsEmpty() || g_registry == nullptr) return nullptr;
  const int32_t count = g_registry->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* style = static_cast<CtrlStyle*>(g_registry->ObjectAtIndex(i));
    if (style != nullptr && style->m_name != nullptr && style->m_name->IsEqualToString(*name)) {
      return style;
    }
  }
  return nullptr;
}

CtrlStyle* CtrlStyle::FindStyle(const char* name) {
  if (name == nullptr || *name == 0) return nullptr;
  const VString text(name);
  return FindStyle(&text);
}

void CtrlStyle::ClearRegistry() {
  // The array object stays, so pointers from GetRegistry remain valid and new styles can be added
  // at once.
  if (g_registry != nullptr) g_registry->RemoveAllObjects();
}

void CtrlStyle::FreeSharedObject() {
  if (g_registry != nullptr) g_registry->Release();
  g_registry = nullptr;
}

// --- dictionary helpers ---

void CtrlStyle::PutColour(VDictionary* dictionary, const VFoundation::VColour& colour,
                          const VString* key) {
  if (dictionary == nullptr || key == nullptr) return;
  // A copy is stored, so later changes to the style's colour do not show in the dictionary. The
  // release leaves it to the dictionary alone.
  auto* copy = new VFoundation::VColour(colour);
  dictionary->SetObjectForKey(copy, const_cast<VString*>(key));
  copy->Release();
}

// The colour is set on each call with a non-null target: a missing dictionary, key or entry, or
// one of another type, gives the default.
void CtrlStyle::GetColour(VDictionary* dictionary, VFoundation::VColour* colour, const VString* key,
                          const VFoundation::VColour& defaultColour) {
  if (colour == nullptr) return;
  VFoundation::VObject* stored =
      dictionary && key ? dictionary->ObjectForKey(const_cast<VString*>(key)) : nullptr;
  if (stored != nullptr && stored->IsKindOfClass(VFoundation::VColour::GetClass())) {
    *colour = *static_cast<VFoundation::VColour*>(stored);
  } else {
    *colour = defaultColour;
  }
}

void CtrlStyle::PutInt(VDictionary* dictionary, int32_t value, const VString* key) {
  if (dictionary == nullptr || key == nullptr) return;
  auto* stored = new VFoundation::VValue(value);
  dictionary->SetObjectForKey(stored, const_cast<VString*>(key));
  stored->Release();
}

void CtrlStyle::PutBool(VDictionary* dictionary, bool value, const VString* key) {
  if (dictionary == nullptr || key == nullptr) return;
  auto* stored = new VFoundation::VValue();
  stored->SetBool(value);
  dictionary->SetObjectForKey(stored, const_cast<VString*>(key));
  stored->Release();
}

void CtrlStyle::GetInt(VDictionary* dictionary, int32_t* value, const VString* key,
                       int32_t defaultValue) {
  if (value != nullptr) *value = GetIntValue(dictionary, key, defaultValue);
}

// Shared by GetInt and TakeField, so both treat a missing or mistyped entry the same way.
int32_t CtrlStyle::GetIntValue(VDictionary* dictionary, const VString* key, int32_t defaultValue) {
  VFoundation::VObject* stored =
      dictionary && key ? dictionary->ObjectForKey(const_cast<VString*>(key)) : nullptr;
  if (stored != nullptr && stored->IsKindOfClass(VFoundation::VValue::GetClass())) {
    return static_cast<VFoundation::VValue*>(stored)->IntValue();
  }
  return defaultValue;
}

void CtrlStyle::PutObject(VDictionary* dictionary, VFoundation::VImage* image, const VString* key) {
  if (dictionary == nullptr || key == nullptr) return;
  // No image is stored as an empty name, which GetObject reads back as "none", so clearing an
  // image survives the round trip.
  auto* name = new VString(image ? image->GetName().CString() : "");
  dictionary->SetObjectForKey(name, const_cast<VString*>(key));
  name->Release();
}

// Replaces *image with the one named in the dictionary. The slot must hold null or a reference it
// owns, because the old image is released when it is replaced or cleared.
void CtrlStyle::GetObject(VDictionary* dictionary, VFoundation::VImage** image,
                          const VString* key) {
  if (image == nullptr) return;
  VFoundation::VObject* stored =
      dictionary && key ? dictionary->ObjectForKey(const_cast<VString*>(key)) : nullptr;
  const VString* name = stored != nullptr && stored->IsKindOfClass(VString::GetClass())
                            ? static_cast<VString*>(stored)
                            : nullptr;
  if (name == nullptr || name->IsEmpty()) {
    if (*image) (*image)->Release();
    *image = nullptr;
    return;
  }
  // The same name means the same image, which saves loading the file again.
  if (*image != nullptr && (*image)->GetName().IsEqualToString(*name)) return;
  VFoundation::VImage* loaded = VFoundation::VImage::LoadImageFromFile(name->CString());
  // If loading fails, the old image stays in place; that is why it is released only after this
  // test.
  if (loaded == nullptr) return;
  if (*image) (*image)->Release();
  *image = loaded;
}

// --- XML helpers ---

void CtrlStyle::SerializeIntAttribute(VFoundation::VXMLFile* file, const VString* key,
                                      int32_t* value, int32_t /*defaultValue*/) {
  // Writes whatever the value is. Leaving out defaults is decided by SerializeField, which is why
  // the default goes unused here.
  if (file->IsWriting()) {
    file->SetIntAttribute(key->CString(), *value);
    return;
  }
  const char* text = nullptr;
  int32_t parsed = 0;
  // A missing or malformed attribute, such as "12px", leaves the value as it was.
  if (file->GetCStringAttribute(key->CString(), &text) && text && ParseInt(text, &parsed)) {
    *value = parsed;
  }
}

// When reading, an absent attribute gives the default, but one that is present with fewer than
// four numbers keeps the present colour.
void CtrlStyle::SerializeColourAttribute(VFoundation::VXMLFile* file, const VString* key,
                                         VFoundation::VColour* colour,
                                         const VFoundation::VColour& defaultColour) {
  if (file->IsWriting()) {
    VFoundation::SerializeColour(file, key->CString(), colour, defaultColour);
    return;
  }
  const char* text = nullptr;
  if (!file->GetCStringAttribute(key->CString(), &text) || text == nullptr) {
    *colour = defaultColour;
    return;
  }
  if (IsColourText(text)) colour->SetFromCString(text);
}

void CtrlStyle::SerializeImageAttribute(VFoundation::VXMLFile* file, const VString* key,
                                        VFoundation::VImage** image) {
  if (file->IsWriting()) {
    // No attribute is written when there is no image.
    if (*image != nullptr) VFoundation::SetImageAttribute(file, key->CString(), *image);
    return;
  }
  VFoundation::GetImageAttribute(file, key->CString(), image);
}

}  // namespace VCtrl
