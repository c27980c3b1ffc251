/*
 * Implements a variant: m_type says which member of the union m_u is valid, so the two have to
 * change together. A string or object is held by one reference, which ReleaseHeld gives back
 * before a value of another kind moves in. The copy constructor, operator= and Copy pass through
 * Assign, which hands strings and objects on to SetString and SetObject. The getters switch on the
 * type and convert, and do not change what is held. Both stored forms put the type first, because
 * a reader must know it before it can interpret the value.
 */
#include "foundation/text/value.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

// Indexed by type code, so the order has to follow the enum Type. The same texts are written to
// XML and looked up again on reading; after renaming one, values stored under the old name would
// read as type 0.
const char* const kTypeNames[VValue::kTypeCount] = {"unknown", "bool",   "char",   "int",
                                                    "double",  "string", "object", "pvoid"};

// Truncates toward 0 into the 32-bit range; NaN gives 0.
int32_t TruncateToInt32(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // Converting a double outside the target range is undefined in C++, so the ends are clamped
  // first: 3e9 gives 2147483647.
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Serves both directions: SetFromString passes the words for true, BoolValue the words for false.
bool TextIsOneOf(const char* text, const char* a, const char* b, const char* c) {
  return VStrCaseCmp(text, a) == 0 || VStrCaseCmp(text, b) == 0 || VStrCaseCmp(text, c) == 0;
}

}  // namespace

VIMPLEMENT_CLASS(VValue, VObject)

VValue::VValue() : VObject(GetClass()) {}

// SetInt starts with ReleaseHeld, which is sound here because the member initializers have already
// made this a value of type 0 that holds nothing.
VValue::VValue(int32_t value) : VObject(GetClass()) { SetInt(value); }

VValue::VValue(const VString& text) : VObject(GetClass()) { SetString(text); }

// A copy is a new object (a reference count of its own) with the same value.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
VValue::VValue(const VValue& other) : VObject(GetClass()) { *this = other; }

VValue& VValue::operator=(const VValue& other) {
  if (&other == this) return *this;
  // Assign ignores a source of type 0, so that case is handled here. Assigning an unknown value
  // with = therefore empties this one, while calling Assign directly leaves it as it was.
  if (other.m_type == kUnknown) {
    ReleaseHeld();
    m_type = kUnknown;
    return *this;
  }
  // Assign takes a pointer to non-const, but VValue's version only reads from it.
  Assign(const_cast<VValue*>(&other));
  return *this;
}

VValue::~VValue() { ReleaseHeld(); }

// Decides by m_type, so it has to run before the type is changed. The type itself stays; a caller
// either sets a new one or leaves a string or object value that holds null, a state the getters
// allow for.
void VValue::ReleaseHeld() {
  if (m_type == kString && m_u.string != nullptr) m_u.string->Release();
  if (m_type == kObject && m_u.object != nullptr) m_u.object->Release();
  if (m_type == kString || m_type == kObject) m_u.raw = 0;
}

// ---------------------------------------------------------------------------------------
// Setters

void VValue::SetBool(bool value) {
  ReleaseHeld();
  // Clears all eight bytes, because Assign copies plain values through raw; otherwise the bytes
  // beside the bool would still carry parts of the earlier value.
  m_u.raw = 0;
  m_u.b = value;
  m_type = kBool;
}

void VValue::SetChar(char value) {
  ReleaseHeld();
  m_u.raw = 0;
  // Stored as a signed code whatever the sign of char on the platform: the byte 0xE9 becomes -23.
  m_u.c = static_cast<int8_t>(value);
  m_type = kChar;
}

void VValue::SetInt(int32_t value) {
  ReleaseHeld();
  m_u.raw = 0;
  m_u.i = value;
  m_type = kInt;
}

void VValue::SetDouble(double value) {
  ReleaseHeld();
  // A double fills the whole union, so raw needs no clearing first.
  m_u.d = value;
  m_type = kDouble;
}

void VValue::SetString(const VString& text) {
  // The held string object stays the same one, so a pointer taken earlier from ObjectValue shows
  // the new text.
  if (VString* held = HeldString()) {
    *held = text;
    return;
  }
  // Made before the old holding goes: the text may belong to the object held now.
  VString* fresh = VString::StringWithCString(text.CString());
  ReleaseHeld();
  // The reference that came with the new string becomes the value's own, hence no Retain.
  m_u.string = fresh;
  m_type = kString;
}

void VValue::SetObject(VObject* object) {
  if (m_type == kObject && m_u.object == object) return;
  // Retained before the old holding goes: the new object may be kept alive only by it.
  if (object != nullptr) object->Retain();
  ReleaseHeld();
  m_u.object = object;
  m_type = kObject;
}

void VValue::SetPointer(void* pointer) {
  ReleaseHeld();
  m_u.pointer = pointer;
  m_type = kPointer;
}

void VValue::SetFromString(const VString& text) {
  // The current type selects the parser and is kept, so a caller picks it first: after SetInt(0),
  // the text "12" gives the integer 12.
  switch (m_type) {
    case kBool:
      // Words other than these three give false, "1" included. BoolValue on a held string works
      // the other way round and takes unlisted words as true.
      m_u.b = TextIsOneOf(text.CString(), "true", "yes", "on");
      break;
    case kChar:
      m_u.c = static_cast<int8_t>(text.CharacterAtIndex(0));
      break;
    case kInt:
      m_u.i = text.IntValue(false);
      break;
    case kDouble:
      m_u.d = VParseDecimal(text.CString());
      break;
    case kString:
      SetString(text);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Getters

bool VValue::BoolValue() const {
  switch (m_type) {
    case kBool:
      return m_u.b;
    case kChar:
      // Tests for the letters of false and the digit 0, not for the code 0: 't', '1' and a char of
      // code 0 are true.
      return m_u.c != 'f' && m_u.c != 'F' && m_u.c != '0';
    case kInt:
      // Negative numbers count as false, unlike in C: -1 gives false. Doubles follow the same
      // rule.
      return m_u.i > 0;
    case kDouble:
      return m_u.d > 0.0;
    case kString:
      return !TextIsOneOf(m_u.string ? m_u.string->CString() : "", "false", "off", "0");
    case kObject:
      return m_u.object != nullptr;
    case kPointer:
      return m_u.pointer != nullptr;
    default:
      return false;
  }
}

int32_t VValue::IntValue() const {
  switch (m_type) {
    case kBool:
      return m_u.b ? 1 : 0;
    case kChar:
      return m_u.c;
    case kInt:
      return m_u.i;
    case kDouble:
      // -2.7 gives -2, and 1e10 is clamped to 2147483647.
      return TruncateToInt32(m_u.d);
    case kString:
      return m_u.string ? m_u.string->IntValue(false) : 0;
    default:
      return 0;
  }
}

double VValue::DoubleValue() const {
  switch (m_type) {
    case kBool:
      return m_u.b ? 1.0 : 0.0;
    case kChar:
      return m_u.c;
    case kInt:
      return m_u.i;
    case kDouble:
      return m_u.d;
    case kString:
      return m_u.string ? m_u.string->DoubleValue() : 0.0;
    default:
      return 0.0;
  }
}

VString VValue::StringValue() const {
  VString text;
  switch (m_type) {
    case kUnknown:
      text = "<unknown>";
      break;
    case kBool:
      text = m_u.b ? "true" : "false";
      break;
    case kChar:
      // The code, not the character: 'A' gives "65" here and "A" from NewStringValue.
      text.SetInt(m_u.c);
      break;
    case kInt:
      text.SetInt(m_u.i);
      break;
    case kDouble:
      text.SetDouble(m_u.d);
      break;
    case kString:
      if (m_u.string != nullptr) text = *m_u.string;
      break;
    case kObject:
      if (m_u.object == nullptr) break;
      if (m_u.object->IsKindOfClass(VString::GetClass())) {
        text = *static_cast<VString*>(m_u.object);
      } else {
        text = m_u.object->GetClassName();
      }
      break;
    default:
      break;
  }
  return text;
}

VString* VValue::NewStringValue() const {
  VString* text = VString::NewString();
  switch (m_type) {
    case kBool:
      *text = m_u.b ? "True" : "False";
      break;
    case kChar:
      *text = static_cast<char>(m_u.c);
      break;
    case kInt:
      // The cast matches the length that %li expects; int32_t need not be a long.
      text->Format("%li", static_cast<long>(m_u.i));
      break;
    case kDouble: {
      char buffer[50];
      VPrintDecimal(buffer, sizeof buffer, m_u.d, 'f', 6);  // "%f"
      *text = buffer;
      break;
    }
    case kString:
      if (m_u.string != nullptr) *text = *m_u.string;
      break;
    default:
      break;
  }
  return text;
}

// The pointer is lent, not retained: a setter may release the object, so a caller that keeps it
// needs a reference of its own.
VObject* VValue::ObjectValue() const {
  if (m_type == kString) return m_u.string;
  if (m_type == kObject) return m_u.object;
  return nullptr;
}

void* VValue::PointerValue() const { return m_type == kPointer ? m_u.pointer : nullptr; }

// ---------------------------------------------------------------------------------------
// Copying and comparing

VValue* VValue::Assign(VValue* other) {
  if (other == nullptr || other == this || other->m_type == kUnknown) return this;
  switch (other->m_type) {
    case kString:
      // A null string arrives as an empty text, so this value ends up with a string of its own in
      // either case.
      SetString(other->m_u.string ? *other->m_u.string : VString::EmptyString());
      break;
    case kObject:
      SetObject(other->m_u.object);
      break;
    default:
      ReleaseHeld();
      // Copies whichever plain member is in use without asking which. ReleaseHeld has to come
      // first, or a pointer still held here would be overwritten and its reference lost.
      m_u.raw = other->m_u.raw;
      m_type = other->m_type;
      break;
  }
  return this;
}

VObject* VValue::Copy() {
  // Created through the run-time class, so an object of a derived class is copied as that class.
  // The caller receives the new object's reference, or null when no instance could be made.
  VObject* instance = GetObjectClass() ? GetObjectClass()->CreateInstance() : nullptr;
  if (instance == nullptr) return nullptr;
  // Guards the cast below.
  if (!instance->IsKindOfClass(VValue::GetClass())) {
    instance->Release();
    return nullptr;
  }
  static_cast<VValue*>(instance)->Assign(this);
  return instance;
}

bool VValue::IsEqual(VObject* other) {
  // The classes have to be identical, not merely related; this also makes the cast below valid.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return ValueEquals(*static_cast<VValue*>(other));
}

bool VValue::ValueEquals(const VValue& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case kBool:
      return m_u.b == other.m_u.b;
    case kChar:
      return m_u.c == other.m_u.c;
    case kInt:
      return m_u.i == other.m_u.i;
    case kDouble:
      return m_u.d == other.m_u.d;
    case kPointer:
      return m_u.pointer == other.m_u.pointer;
    case kString:
    case kObject: {
      VObject* mine = ObjectValue();
      VObject* theirs = other.ObjectValue();
      // With a null on either side the pointers match only if both are null, and IsEqual is not
      // called.
      if (mine == nullptr || theirs == nullptr) return mine == theirs;
      return mine->IsEqual(theirs);
    }
    default:
      return true;
  }
}

int32_t VValue::TypeFromName(const char* name) {
  if (name == nullptr) return kUnknown;
  for (int32_t i = 0; i < kTypeCount; ++i) {
    if (std::strcmp(name, kTypeNames[i]) == 0) return i;
  }
  return kUnknown;
}

const char* VValue::TypeName(int32_t type) {
  return (type >= 0 && type < kTypeCount) ? kTypeNames[type] : kTypeNames[kUnknown];
}

// ---------------------------------------------------------------------------------------
// Binary form: the type code as a 16-bit integer, then the value for the plain types.

bool VValue::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << static_cast<int16_t>(m_type);
    // Strings, objects and pointers end after their type code. The reading switch has to take the
    // same widths type by type, or whatever follows in the file would be read out of step.
    switch (m_type) {
      case kBool:
        *file << m_u.b;
        break;
      case kChar:
        *file << m_u.c;
        break;
      case kInt:
        *file << m_u.i;
        break;
      case kDouble:
        *file << m_u.d;
        break;
      default:
        break;
    }
    return true;
  }
  if (!file->IsReading()) return false;
  int16_t code = 0;
  *file >> code;
  // Runs while m_type is still the old type, since that tells it what to release.
  ReleaseHeld();
  m_u.raw = 0;
  // A code outside the table reads as type 0; strings, objects and pointers come back
  // holding nothing.
  m_type = (code >= 0 && code < kTypeCount) ? static_cast<int32_t>(code) : int32_t{kUnknown};
  switch (m_type) {
    case kBool: {
      bool value = false;
      *file >> value;
      m_u.b = value;
      break;
    }
    case kChar:
      *file >> m_u.c;
      break;
    case kInt:
      *file >> m_u.i;
      break;
    case kDouble:
      *file >> m_u.d;
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// XML form: the attribute "type" with the type's name, then the value.

bool VValue::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    bool written = file->SetCStringAttribute("type", TypeName(m_type));
    switch (m_type) {
      case kBool:
        written = file->SetBoolAttribute("value", m_u.b);
        break;
      case kChar:
        written = file->SetIntAttribute("value", m_u.c);
        break;
      case kInt:
        written = file->SetIntAttribute("value", m_u.i);
        break;
      case kDouble:
        written = file->SetDoubleAttribute("value", m_u.d);
        break;
      case kString:
        written = file->SetCStringAttribute("value", m_u.string ? m_u.string->CString() : "");
        break;
      case kObject:
        // A null object writes no child, and reads back as null.
        if (m_u.object != nullptr) written = file->WriteObject("value", m_u.object);
        break;
      default:
        break;
    }
    return written;
  }
  if (!file->IsReading()) return false;

  const char* typeName = nullptr;
  file->GetCStringAttribute("type", &typeName);
  // A typeName that is still null gives type 0.
  const int32_t type = TypeFromName(typeName);
  if (type != m_type) {
    // What the value held belongs to the old type: let go of it rather than read it anew.
    ReleaseHeld();
    m_u.raw = 0;
    m_type = type;
  }
  switch (m_type) {
    case kBool:
      file->GetBoolAttribute("value", &m_u.b);
      break;
    case kChar: {
      int32_t code = 0;
      // Brings the code back to a signed byte: -23 masks to 233 and the cast makes it -23 again,
      // so 233 and -23 in a file mean the same character.
      if (file->GetIntAttribute("value", &code)) m_u.c = static_cast<int8_t>(code & 0xFF);
      break;
    }
    case kInt:
      file->GetIntAttribute("value", &m_u.i);
      break;
    case kDouble:
      file->GetDoubleAttribute("value", &m_u.d);
      break;
    case kString: {
      // An empty text is a text like any other here.
      const char* text = nullptr;
      const bool present = file->GetCStringAttribute("value", &text);
      // After a change of type the union holds null, so a string is made even when the attribute
      // is absent. A string already held is assigned in place.
      if (m_u.string == nullptr) {
        m_u.string = VString::StringWithCString(present ? text : "");
      } else if (present) {
        *m_u.string = text;
      }
      break;
    }
    case kObject: {
      VObject* object = file->ReadNewObject("value", VObject::GetClass());
      if (m_u.object != nullptr) m_u.object->Release();
      m_u.object = object;  // the reader's reference is the value's one
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace VFoundation
