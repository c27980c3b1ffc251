// VValue: the foundation's variant, one value of a small set of types (boolean, character,
// integer, double, string, object, raw pointer) with conversions between them, texts and a
// binary form.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VValue : public VObject {
  VDECLARE_CLASS(VValue)

  // Type codes; the names of the text form are those of TypeName.
  enum Type : int32_t {
    kUnknown = 0,
    kBool = 1,
    kChar = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,   // a VString the value owns (one reference)
    kObject = 6,   // a VObject the value retains (one reference), may be null
    kPointer = 7,  // a raw pointer, not owned
  };
  static constexpr int32_t kTypeCount = 8;

  VValue();                              // type 0
  explicit VValue(int32_t value);        // an integer
  explicit VValue(const VString& text);  // a string holding a copy of the text
  // An exact copy: the same type and value (a string is copied, an object shared).
  VValue(const VValue& other);
  VValue& operator=(const VValue& other);
  // Releases a held string or object.
  ~VValue() override;

  // --- VObject ---
  VObject* Copy() override;  // a new value of the same class, Assign-ed from this one
  bool SerializeBinary(IAIFile* file) override;
  // Writing: the attribute "type" (TypeName), then "value" in the type's form (a char as
  // the integer of its signed code, a string as its text); an object as the child object
  // element named "value"; types 0 and 7 write only "type". Reading: the type from "type"
  // (an unknown name gives type 0), then the value. When the type stays, a missing "value"
  // leaves the value as it was; when it changes, the value starts from nothing (0, an
  // empty text, a null object or pointer).
  bool SerializeAsXML(VXMLFile* file) override;
  bool IsEqual(VObject* other) override;

  // Takes the other's type and value: plain values are copied, a string is copied into
  // this value's own string, an object is shared. Nothing when other is this value, null,
  // or of type 0 (this value then keeps what it holds).
  virtual VValue* Assign(VValue* other);

  int32_t GetType() const { return m_type; }

  // --- setters: each first lets go of a held string or object ---
  void SetBool(bool value);
  void SetChar(char value);
  void SetInt(int32_t value);
  void SetDouble(double value);
  void SetString(const VString& text);  // keeps a held string and assigns into it
  void SetObject(VObject* object);      // retains the new object; null allowed
  void SetPointer(void* pointer);       // not retained

  // Parses the text into the current type (bool: "true", "yes" or "on" in any case;
  // char: the first character; int: strtol; double: VParseDecimal, a decimal point
  // whatever the locale; string: the text). Other types, and type 0, do not change.
  void SetFromString(const VString& text);

  // --- getters ---
  bool BoolValue() const;
  int32_t IntValue() const;
  double DoubleValue() const;
  // The text of the value: "<unknown>" for type 0, "true"/"false", the decimal code of a
  // char, decimal integers, VString::SetDouble for doubles, the text of a string, the text
  // of a string object or else the object's class name; an empty text for a null object and
  // for pointers.
  VString StringValue() const;
  // A new string (one reference for the caller): "True"/"False", the character itself,
  // "%li", "%f", the string's text; an empty text otherwise.
  VString* NewStringValue() const;
  // The held VString or VObject for types 5 and 6, else null.
  VObject* ObjectValue() const;
  // The raw pointer for type 7, else null.
  void* PointerValue() const;

  // False when the types differ; then by type: bytes, integers, addresses, numbers (a NaN
  // equals nothing), IsEqual of the held objects (two empty holdings are equal); two
  // values of type 0 are equal.
  bool ValueEquals(const VValue& other) const;

  // The position of name in the type table (exact, case-sensitive), 0 when absent.
  static int32_t TypeFromName(const char* name);
  // The table's name of a type code ("unknown" for codes outside the table).
  static const char* TypeName(int32_t type);

 private:
  // Lets go of a held string or object and forgets it.
  void ReleaseHeld();
  // The held string for type 5 (may be null).
  VString* HeldString() const { return m_type == kString ? m_u.string : nullptr; }

  int32_t m_type = kUnknown;
  union {
    bool b;
    int8_t c;
    int32_t i;
    double d;
    VString* string;
    VObject* object;
    void* pointer;
    uint64_t raw;
  } m_u{};
};

}  // namespace VFoundation
