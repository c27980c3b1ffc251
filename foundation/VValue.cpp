/*
 * Holds one value of a changing type: type_ tells which member of the union u_ is in use. Strings
 * and objects are counted references, so each change of type first passes through ReleaseHeld,
 * which still needs the old type_ to know what to let go. The getters convert whatever is held and
 * fall back to zero, false, null or a placeholder text when there is no conversion. Assign, the
 * comparison and the two stored forms all switch on the same type code.
 */
#include "foundation/VValue.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/VAIFile.h"
#include "foundation/VTypes.h"
#include "foundation/VXMLFile.h"

namespace VFoundation {

namespace {

// Indexed by type code, so the order must follow the type constants. These names are also written
// to XML, and renaming one would make stored values read back as unknown.
const char* const kTypeNames[VValue::kTypeCount] = {"unknown", "bool", "char",   "int",
                                                     "double",  "string", "object", "pvoid"};

// Truncates toward 0 into the 32-bit range; NaN gives 0.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  // Converting a double outside the integer's range is undefined in C++, so the limits are tested
  // before the cast: 3e9 gives INT32_MAX, -2.9 gives -2.
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool TextIsOneOf(const char* text, const char* a, const char* b, const char* c) {
  return VStrCaseCmp(text, a) == 0 || VStrCaseCmp(text, b) == 0 || VStrCaseCmp(text, c) == 0;
}

}  // namespace

VIMPLEMENT_CLASS(VValue, VObject)

VValue::VValue() : VObject(GetClass()) {}

VValue::VValue(int32_t value) : VObject(GetClass()) { SetInt(value); }

VValue::VValue(const VString& text) : VObject(GetClass()) { SetString(text); }

VValue::VValue(const VValue& other) : VObject(GetClass()) { *this = other; }

VValue& VValue::operator=(const VValue& other) {
  if (&other == this) return *this;
  // Assign ignores a source of unknown type, so clearing this value has to happen here. The
  // const_cast below only satisfies Assign's signature; it does not modify its source.
  if (other.type_ == kUnknown) {
    ReleaseHeld();
    type_ = kUnknown;
    return *this;
  }
  Assign(const_cast<VValue*>(&other));
  return *this;
}

VValue::~VValue() { ReleaseHeld(); }

// Drops the reference but leaves type_ as it was, so a caller that lives on must set the type
// next. Zeroing the union keeps a second call from releasing the same object twice.
void VValue::ReleaseHeld() {
  if (type_ == kString && u_.string != nullptr) u_.string->Release();
  if (type_ == kObject && u_.object != nullptr) u_.object->Release();
  if (type_ == kString || type_ == kObject) u_.raw = 0;
}

// ---------------------------------------------------------------------------------------
// Setters

void VValue::SetBool(bool value) {
  ReleaseHeld();
  // A bool covers only part of the union. Clearing it first means the raw copy in Assign carries
  // no leftovers of an earlier value; SetChar and SetInt do the same.
  u_.raw = 0;
  u_.b = value;
  type_ = kBool;
}

void VValue::SetChar(char value) {
  ReleaseHeld();
  u_.raw = 0;
  u_.c = static_cast<int8_t>(value);
  type_ = kChar;
}

void VValue::SetInt(int32_t value) {
  ReleaseHeld();
  u_.raw = 0;
  u_.i = value;
  type_ = kInt;
}

void VValue::SetDouble(double value) {
  ReleaseHeld();
  u_.d = value;
  type_ = kDouble;
}

void VValue::SetString(const VString& text) {
  // A string already held is overwritten in place, so a pointer obtained earlier from ObjectValue
  // shows the new text.
  if (VString* held = HeldString()) {
    *held = text;
    return;
  }
  // Made before the old holding goes: the text may belong to the object held now.
  VString* fresh = VString::StringWithCString(text.CString());
  ReleaseHeld();
  u_.string = fresh;
  type_ = kString;
}

void VValue::SetObject(VObject* object) {
  // Setting the same object again must not change its reference count. A null object is accepted
  // and still makes the type kObject.
  if (type_ == kObject && u_.object == object) return;
  // Retained before the old holding goes: the new object may be kept alive only by it.
  if (object != nullptr) object->Retain();
  ReleaseHeld();
  u_.object = object;
  type_ = kObject;
}

void VValue::SetPointer(void* pointer) {
  ReleaseHeld();
  u_.pointer = pointer;
  type_ = kPointer;
}

// Parses the text as the type the value already has and never changes that type. Unknown, object
// and pointer values ignore the text.
void VValue::SetFromString(const VString& text) {
  switch (type_) {
    case kBool:
      // Just these three words count as true, so "1" gives false.
      u_.b = TextIsOneOf(text.CString(), "true", "yes", "on");
      break;
    case kChar:
      u_.c = static_cast<int8_t>(text.CharacterAtIndex(0));
      break;
    case kInt:
      u_.i = text.IntValue(false);
      break;
    case kDouble:
      u_.d = VParseDecimal(text.CString());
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
  switch (type_) {
    case kBool:
      return u_.b;
    case kChar:
      // Every other character is true, including the one with code 0; the digit '0' has code 48.
      return u_.c != 'f' && u_.c != 'F' && u_.c != '0';
    case kInt:
      // Negative numbers are false, unlike in a C condition: -1 gives false.
      return u_.i > 0;
    case kDouble:
      return u_.d > 0.0;
    case kString:
      // Text is true unless it is one of these words, so "no" is true here although SetFromString
      // would store it as false in a bool.
      return !TextIsOneOf(u_.string ? u_.string->CString() : "", "false", "off", "0");
    case kObject:
      return u_.object != nullptr;
    case kPointer:
      return u_.pointer != nullptr;
    default:
      return false;
  }
}

int32_t VValue::IntValue() const {
  switch (type_) {
    case kBool:
      return u_.b ? 1 : 0;
    case kChar:
      return u_.c;
    case kInt:
      return u_.i;
    case kDouble:
      // Saturates instead of overflowing, and drops the fraction: 0.5 is 0 here but true in
      // BoolValue.
      return TruncateToInt32(u_.d);
    case kString:
      return u_.string ? u_.string->IntValue(false) : 0;
    default:
      return 0;
  }
}

double VValue::DoubleValue() const {
  switch (type_) {
    case kBool:
      return u_.b ? 1.0 : 0.0;
    case kChar:
      return u_.c;
    case kInt:
      return u_.i;
    case kDouble:
      return u_.d;
    case kString:
      return u_.string ? u_.string->DoubleValue() : 0.0;
    default:
      return 0.0;
  }
}

VString VValue::StringValue() const {
  VString text;
  switch (type_) {
    case kUnknown:
      text = "<unknown>";
      break;
    case kBool:
      text = u_.b ? "true" : "false";
      break;
    case kChar:
      // A char appears as its code, so 'A' gives "65"; NewStringValue gives "A" instead.
      text.SetInt(u_.c);
      break;
    case kInt:
      text.SetInt(u_.i);
      break;
    case kDouble:
      text.SetDouble(u_.d);
      break;
    case kString:
      if (u_.string != nullptr) text = *u_.string;
      break;
    case kObject:
      if (u_.object == nullptr) break;
      // An object that is itself a string gives its text; any other object gives its class name.
      if (u_.object->IsKindOfClass(VString::GetClass())) {
        text = *static_cast<VString*>(u_.object);
      } else {
        text = u_.object->GetClassName();
      }
      break;
    default:
      break;
  }
  return text;
}

// Differs from StringValue in form: bools are capitalised, chars appear as characters, doubles
// have six decimals (0.5 gives "0.500000"), and objects, pointers and unknown values add no text.
VString* VValue::NewStringValue() const {
  VString* text = VString::NewString();
  switch (type_) {
    case kBool:
      *text = u_.b ? "True" : "False";
      break;
    case kChar:
      *text = static_cast<char>(u_.c);
      break;
    case kInt:
      // The cast makes the argument match %li on platforms where int32_t is not long.
      text->Format("%li", static_cast<long>(u_.i));
      break;
    case kDouble: {
      char buffer[50];
      VPrintDecimal(buffer, sizeof buffer, u_.d, 'f', 6);  // "%f"
      *text = buffer;
      break;
    }
    case kString:
      if (u_.string != nullptr) *text = *u_.string;
      break;
    default:
      break;
  }
  return text;
}

// The pointer is borrowed: the value keeps its reference, so a caller that needs the object after
// this value changes must retain it.
VObject* VValue::ObjectValue() const {
  if (type_ == kString) return u_.string;
  if (type_ == kObject) return u_.object;
  return nullptr;
}

void* VValue::PointerValue() const { return type_ == kPointer ? u_.pointer : nullptr; }

// ---------------------------------------------------------------------------------------
// Copying and comparing

VValue* VValue::Assign(VValue* other) {
  // An unknown source leaves this value untouched, whereas operator= clears it.
  if (other == nullptr || other == this || other->type_ == kUnknown) return this;
  switch (other->type_) {
    case kString:
      // Text is copied into a string of this value's own, so later edits on one side do not reach
      // the other. Objects below are shared by reference instead. A source with no string object
      // is assigned as an empty text.
      SetString(other->u_.string ? *other->u_.string : VString::EmptyString());
      break;
    case kObject:
      SetObject(other->u_.object);
      break;
    default:
      ReleaseHeld();
      u_.raw = other->u_.raw;
      type_ = other->type_;
      break;
  }
  return this;
}

VObject* VValue::Copy() {
  // Creating through the class record lets a subclass with its own record copy as its own class.
  // The kind is checked before the cast, and a foreign instance is released.
  VObject* instance = GetObjectClass() ? GetObjectClass()->CreateInstance() : nullptr;
  if (instance == nullptr) return nullptr;
  if (!instance->IsKindOfClass(VValue::GetClass())) {
    instance->Release();
    return nullptr;
  }
  static_cast<VValue*>(instance)->Assign(this);
  return instance;
}

bool VValue::IsEqual(VObject* other) {
  // The classes must be identical; a subclass instance is never equal to a plain VValue.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  return ValueEquals(*static_cast<VValue*>(other));
}

bool VValue::ValueEquals(const VValue& other) const {
  // No conversion takes place: the int 1 and the double 1.0 differ.
  if (type_ != other.type_) return false;
  switch (type_) {
    case kBool:
      return u_.b == other.u_.b;
    case kChar:
      return u_.c == other.u_.c;
    case kInt:
      return u_.i == other.u_.i;
    case kDouble:
      return u_.d == other.u_.d;
    case kPointer:
      return u_.pointer == other.u_.pointer;
    case kString:
    case kObject: {
      VObject* mine = ObjectValue();
      VObject* theirs = other.ObjectValue();
      // Two empty references are equal, but an empty one never equals a held object.
      if (mine == nullptr || theirs == nullptr) return mine == theirs;
      return mine->IsEqual(theirs);
    }
    default:
      return true;
  }
}

// The match is case-sensitive, and null or an unlisted name gives kUnknown.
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
    *file << static_cast<int16_t>(type_);
    switch (type_) {
      case kBool:
        *file << u_.b;
        break;
      case kChar:
        *file << u_.c;
        break;
      case kInt:
        *file << u_.i;
        break;
      case kDouble:
        *file << u_.d;
        break;
      default:
        break;
    }
    return true;
  }
  if (!file->IsReading()) return false;
  int16_t code = 0;
  *file >> code;
  // Must run before type_ is replaced, since it decides by the old type what to release. After a
  // string code the type is kString with a null pointer, a state the getters have to allow for.
  ReleaseHeld();
  u_.raw = 0;
  // A code outside the table reads as type 0; strings, objects and pointers come back
  // holding nothing.
  type_ = (code >= 0 && code < kTypeCount) ? static_cast<int32_t>(code) : int32_t{kUnknown};
  switch (type_) {
    case kBool: {
      bool value = false;
      *file >> value;
      u_.b = value;
      break;
    }
    case kChar:
      *file >> u_.c;
      break;
    case kInt:
      *file >> u_.i;
      break;
    case kDouble:
      *file >> u_.d;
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
    // The result is replaced by that of the value's own write when there is one; a null object, a
    // pointer or an unknown value returns the result for "type".
    bool written = file->SetCStringAttribute("type", TypeName(type_));
    switch (type_) {
      case kBool:
        written = file->SetBoolAttribute("value", u_.b);
        break;
      case kChar:
        written = file->SetIntAttribute("value", u_.c);
        break;
      case kInt:
        written = file->SetIntAttribute("value", u_.i);
        break;
      case kDouble:
        written = file->SetDoubleAttribute("value", u_.d);
        break;
      case kString:
        written = file->SetCStringAttribute("value", u_.string ? u_.string->CString() : "");
        break;
      case kObject:
        // A null object writes no child, and reads back as null.
        if (u_.object != nullptr) written = file->WriteObject("value", u_.object);
        break;
      default:
        break;
    }
    return written;
  }
  if (!file->IsReading()) return false;

  const char* typeName = nullptr;
  file->GetCStringAttribute("type", &typeName);
  // If no type name was obtained, this gives kUnknown and the value held before is dropped below.
  const int32_t type = TypeFromName(typeName);
  if (type != type_) {
    // What the value held belongs to the old type: let go of it rather than read it anew.
    ReleaseHeld();
    u_.raw = 0;
    type_ = type;
  }
  switch (type_) {
    case kBool:
      file->GetBoolAttribute("value", &u_.b);
      break;
    case kChar: {
      int32_t code = u_.c;
      // Keeps the low eight bits, so 200 and -56 both store -56. Without the attribute the old
      // char stays.
      if (file->GetIntAttribute("value", &code)) u_.c = static_cast<int8_t>(code & 0xFF);
      break;
    }
    case kInt:
      file->GetIntAttribute("value", &u_.i);
      break;
    case kDouble:
      file->GetDoubleAttribute("value", &u_.d);
      break;
    case kString: {
      // An empty text is a text like any other here.
      const char* text = nullptr;
      const bool present = file->GetCStringAttribute("value", &text);
      // A new string object is needed after a change of type; otherwise the existing one is
      // rewritten in place, or keeps its text when the attribute is absent.
      if (u_.string == nullptr) {
        u_.string = VString::StringWithCString(present ? text : "");
      } else if (present) {
        *u_.string = text;
      }
      break;
    }
    case kObject: {
      VObject* object = file->ReadNewObject("value", VObject::GetClass());
      // The old object is released even when the reader returned null, so the value then holds no
      // object.
      if (u_.object != nullptr) u_.object->Release();
      u_.object = object;  // the reader's reference is the value's one
      break;
    }
    default:
      break;
  }
  // Reading answers true even when the attributes were absent, so success does not prove that a
  // value was found.
  return true;
}

}  // namespace VFoundation
