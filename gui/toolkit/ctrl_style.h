// CtrlStyle: the look of a kind of control (option flags, a font and, in subclasses, images,
// colours and sizes), shared by every control that names it. Every style ever constructed is
// held by one process-wide registry and found by name. Styles read and write themselves as
// skin XML and exchange their attributes as property dictionaries. Attribute keys are interned
// strings made once by the class initialiser; a key's prefix tells its kind ("im" image, "col"
// colour, "opt" option bit, "int" integer).
//
// A subclass lists its fields once, in a table of StyleField entries (key, member, kind,
// default) that its class initialiser registers with RegisterFields (the finaliser with
// UnregisterFields); the constructor passes the class up and sets its own defaults. The base
// class's SerializeAsXML, GetProperties, SetProperties and GetOptionName then handle the
// base's own attributes followed by the tables of the style's classes, the base-most first,
// each in table order ("opt" bits from 8 upwards). Images are held by owning references.
//
// A style whose attributes do not fit a table overrides those routines instead: it calls
// the parent's first and then handles its own keys in a fixed order. The tables come right
// after the base's attributes, before anything an override adds, so a style whose parent
// handles its keys by hand does so too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"

namespace VFoundation {
class VDictionary;
class VImage;
class VObjectArray;
class VXMLFile;
}  // namespace VFoundation

namespace VApplication {
class VFont;
}

namespace VCtrl {

class Ctrl;

class CtrlStyle : public VFoundation::VObject {
  VDECLARE_CLASS(CtrlStyle)
  // Replaces the rectangle test of HitTest for every control of the style.
  using HitFunction = bool (*)(Ctrl* ctrl, const VFoundation::SPoint& point);

  static constexpr uint32_t kOptHighlight = 1;
  static constexpr uint32_t kOptNoDefaultDrawing = 2;
  static constexpr uint32_t kOptNoMouseOverEvent = 4;

  // Registers the style (the registry holds one reference) unless it is there already.
  explicit CtrlStyle(VFoundation::VClass* cls = nullptr, uint32_t options = 0);
  CtrlStyle(const CtrlStyle&) = delete;
  CtrlStyle& operator=(const CtrlStyle&) = delete;
  ~CtrlStyle() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // A new dictionary (the caller owns it) of the style's attributes by key.
  virtual VFoundation::VDictionary* GetProperties();
  // Options from the dictionary's option keys (absent: cleared), the name from "name" (kept
  // when the key is absent), the font from "font" (absent, or size 14 without a face: none).
  virtual void SetProperties(VFoundation::VDictionary* properties);
  // The key of one option bit, or the shared empty string for a bit the class does not have.
  virtual const VFoundation::VString& GetOptionName(uint32_t bit);
  // Bits counted from 1: index 0 and 1 both mean bit 1.
  virtual const VFoundation::VString& GetOptionNameByIndex(int32_t index);
  virtual bool HasOption(uint32_t mask);
  virtual void SetOption(bool on, uint32_t mask);
  // Bits counted from 0.
  virtual bool HasOptionIndex(int32_t index);
  virtual void SetOptionIndex(bool on, int32_t index);

  // The name, or the shared empty string.
  const VFoundation::VString& GetName() const;
  void SetName(const char* name);
  uint32_t GetOptions() const { return m_options; }
  void SetOptions(uint32_t options) { m_options = options; }
  // None means the default font.
  VApplication::VFont* GetFont() const { return m_font; }
  // The style's font, or the shared default font when it has none.
  VApplication::VFont* GetFontOrDefault() const;
  void SetFont(VApplication::VFont* font);
  HitFunction GetHitFunction() const { return m_hitFunction; }
  void SetHitFunction(HitFunction function) { m_hitFunction = function; }

  // --- the registry ---
  static VFoundation::VObjectArray* GetRegistry();
  // The first registered style of that exact name; none for a missing or empty name.
  static CtrlStyle* FindStyle(const VFoundation::VString* name);
  static CtrlStyle* FindStyle(const char* name);
  // Removes (releases) every style; controls keep the styles they hold.
  static void ClearRegistry();
  // Releases the registry itself.
  static void FreeSharedObject();

  // --- dictionary helpers for subclasses (each needs a dictionary and a key) ---
  static void PutColour(VFoundation::VDictionary* dictionary, const VFoundation::VColour& colour,
                        const VFoundation::VString* key);
  static void GetColour(VFoundation::VDictionary* dictionary, VFoundation::VColour* colour,
                        const VFoundation::VString* key, const VFoundation::VColour& defaultColour);
  static void PutInt(VFoundation::VDictionary* dictionary, int32_t value,
                     const VFoundation::VString* key);
  static void GetInt(VFoundation::VDictionary* dictionary, int32_t* value,
                     const VFoundation::VString* key, int32_t defaultValue);
  static int32_t GetIntValue(VFoundation::VDictionary* dictionary, const VFoundation::VString* key,
                             int32_t defaultValue);
  static void PutBool(VFoundation::VDictionary* dictionary, bool value,
                      const VFoundation::VString* key);
  // Stores the image's name (an empty text without an image).
  static void PutObject(VFoundation::VDictionary* dictionary, VFoundation::VImage* image,
                        const VFoundation::VString* key);
  // Sets *image from the stored name: the held image stays when it has that name or when the
  // named file does not load; an empty name or an absent key gives none.
  static void GetObject(VFoundation::VDictionary* dictionary, VFoundation::VImage** image,
                        const VFoundation::VString* key);

  // --- XML helpers for subclasses: attributes whose text does not parse keep the value ---
  // An integer attribute (decimal).
  static void SerializeIntAttribute(VFoundation::VXMLFile* file, const VFoundation::VString* key,
                                    int32_t* value, int32_t defaultValue);
  // A colour attribute, written only when it differs from the default; a text without four
  // numbers keeps the colour.
  static void SerializeColourAttribute(VFoundation::VXMLFile* file, const VFoundation::VString* key,
                                       VFoundation::VColour* colour,
                                       const VFoundation::VColour& defaultColour);
  // An image attribute: the image's name; a file that does not load keeps the image.
  static void SerializeImageAttribute(VFoundation::VXMLFile* file, const VFoundation::VString* key,
                                      VFoundation::VImage** image);

  // Interned keys of the base class (valid while the class record lives).
  static VFoundation::VString* sm_keyName;
  static VFoundation::VString* sm_keyNoDefaultDrawing;
  static VFoundation::VString* sm_keyHighlight;
  static VFoundation::VString* sm_keyNoMouseOverEvent;
  static VFoundation::VString* sm_keyFont;

  // What GetOptionName answers for the bit of an OptionField: a null name text gives the
  // bit's key, kParentName leaves the bit to the parent class, any other text is a short
  // name of the bit's own.
  static constexpr const char* kParentName = "";

  // Interns a key (the class initialisers' helper) and releases one (the finalisers').
  static void InternKey(VFoundation::VString** key, const char* text);
  static void FreeKey(VFoundation::VString** key);

  // --- style fields ---

  // What a field holds: an option bit of the style's options, or a member of the style
  // (VColour, VObjectRef<VImage>, int32_t, double, SPoint, bool).
  enum class FieldKind : uint8_t { kOption, kColour, kImage, kInt, kDouble, kPoint, kBool };
  // How a field stands in skin XML.
  enum class FieldForm : uint8_t {
    // An attribute. An option or a colour is written when it differs from its default and an
    // absent colour reads as the default; an integer, a double or a bool ("true", "false")
    // is always written and an absent one keeps the value; an image is written when there
    // is one.
    kAttribute,
    // An attribute written only when the value differs from its default (integers, doubles).
    kAttributeUnlessDefault,
    // A child element, always written; an absent one keeps the value: a colour's or a
    // point's own element, or a value element (VValue) holding an integer or a double (a
    // double read only when finite). The one form of a point.
    kElement,
    // Not in skin XML: the field is only among the properties.
    kNone,
  };
  // One field of a style's table. Made by the field makers below and adjusted by the
  // modifiers, as in OptionField("optAnimate", kOptAnimate, true) or
  // IntField<&CtrlKnobStyle::m_switchCount>("rotarySwitchPositionCount", 2).Rank(2).
  struct StyleField {
    FieldKind kind;
    const char* text;
    // Where the value lives in a style of the table's class (null for an option).
    void* (*member)(CtrlStyle* style) = nullptr;
    FieldForm form = FieldForm::kAttribute;
    // The place among the style's properties: GetProperties lists a table's fields by rank,
    // in table order within a rank.
    uint8_t rank = 0;
    // SetProperties without the key keeps the value (otherwise: the default; for an image:
    // none; a point is always kept).
    bool keepWhenAbsent = false;
    // Only in skin XML: GetProperties does not list the field and SetProperties leaves it.
    bool notAmongProperties = false;
    // An option's bit and default, and what GetOptionName answers for the bit: a null name
    // text gives the key, kParentName leaves the bit to the parent class, any other text is
    // a short name of the bit's own.
    uint32_t bit = 0;
    bool defaultOn = false;
    const char* nameText = nullptr;
    // The defaults of a colour, an integer and a double.
    VFoundation::VConstantColour defaultColour{nullptr};
    int32_t defaultInt = 0;
    double defaultDouble = 0.0;
    bool defaultBool = false;
    // Interned by RegisterFields, released by UnregisterFields.
    VFoundation::VString* key = nullptr;
    VFoundation::VString* name = nullptr;

    constexpr StyleField InXML(FieldForm xmlForm) const {
      StyleField field = *this;
      field.form = xmlForm;
      return field;
    }
    constexpr StyleField Rank(uint8_t propertyRank) const {
      StyleField field = *this;
      field.rank = propertyRank;
      return field;
    }
    constexpr StyleField KeepWhenAbsent() const {
      StyleField field = *this;
      field.keepWhenAbsent = true;
      return field;
    }
    constexpr StyleField NotAmongProperties() const {
      StyleField field = *this;
      field.notAmongProperties = true;
      return field;
    }
  };

  static constexpr StyleField OptionField(const char* text, uint32_t bit, bool defaultOn,
                                          const char* nameText = nullptr) {
    StyleField field{FieldKind::kOption, text};
    field.bit = bit;
    field.defaultOn = defaultOn;
    field.nameText = nameText;
    return field;
  }
  template <auto Member>
  static constexpr StyleField ColourField(const char* text,
                                          VFoundation::VConstantColour defaultColour) {
    StyleField field = FieldOf<Member, VFoundation::VColour>(FieldKind::kColour, text);
    field.defaultColour = defaultColour;
    return field;
  }
  template <auto Member>
  static constexpr StyleField ImageField(const char* text) {
    return FieldOf<Member, VFoundation::VObjectRef<VFoundation::VImage>>(FieldKind::kImage, text);
  }
  // An image of an array of images.
  template <auto Member, size_t Index>
  static constexpr StyleField ImageField(const char* text) {
    static_assert(std::is_same_v<std::remove_extent_t<MemberType<Member>>,
                                 VFoundation::VObjectRef<VFoundation::VImage>>);
    static_assert(Index < std::extent_v<MemberType<Member>>);
    return StyleField{FieldKind::kImage, text, &ElementOf<Member, Index>};
  }
  template <auto Member>
  static constexpr StyleField IntField(const char* text, int32_t defaultValue) {
    StyleField field = FieldOf<Member, int32_t>(FieldKind::kInt, text);
    field.defaultInt = defaultValue;
    return field;
  }
  template <auto Member>
  static constexpr StyleField BoolField(const char* text, bool defaultValue) {
    StyleField field = FieldOf<Member, bool>(FieldKind::kBool, text);
    field.defaultBool = defaultValue;
    return field;
  }
  template <auto Member>
  static constexpr StyleField DoubleField(const char* text, double defaultValue) {
    StyleField field = FieldOf<Member, double>(FieldKind::kDouble, text);
    field.defaultDouble = defaultValue;
    return field;
  }
  template <auto Member>
  static constexpr StyleField PointField(const char* text) {
    return FieldOf<Member, VFoundation::SPoint>(FieldKind::kPoint, text).InXML(FieldForm::kElement);
  }

  // Makes the table the fields of the class's styles (interning its keys); a class has one
  // table. UnregisterFields drops the table and releases its keys.
  static void RegisterFields(VFoundation::VClass* cls, std::span<StyleField> fields);
  static void UnregisterFields(std::span<StyleField> fields);

 protected:
  HitFunction m_hitFunction;
  uint32_t m_options;
  VFoundation::VString* m_name;
  VApplication::VFont* m_font;

 private:
  template <class T>
  struct MemberTraits;
  template <class Owner, class Value>
  struct MemberTraits<Value Owner::*> {
    using OwnerType = Owner;
    using ValueType = Value;
  };
  template <auto Member>
  using MemberType = typename MemberTraits<decltype(Member)>::ValueType;
  // A field of the kind for a member that must hold a Value.
  template <auto Member, class Value>
  static constexpr StyleField FieldOf(FieldKind kind, const char* text) {
    static_assert(std::is_same_v<MemberType<Member>, Value>);
    return StyleField{kind, text, &MemberOf<Member>};
  }
  template <auto Member>
  static void* MemberOf(CtrlStyle* style) {
    using Owner = typename MemberTraits<decltype(Member)>::OwnerType;
    return &(static_cast<Owner*>(style)->*Member);
  }

  template <auto Member, size_t Index>
  static void* ElementOf(CtrlStyle* style) {
    using Owner = typename MemberTraits<decltype(Member)>::OwnerType;
    return &(static_cast<Owner*>(style)->*Member)[Index];
  }

  // Calls visit(fields) for the table of each of the style's classes, the base-most first.
  template <class Visit>
  void ForEachFieldTable(const Visit& visit);
  void SerializeField(VFoundation::VXMLFile* file, StyleField& field);
  void PutField(VFoundation::VDictionary* properties, StyleField& field);
  void TakeField(VFoundation::VDictionary* properties, StyleField& field);

  static void InitializeClass();
  static void FinalizeClass();
};

}  // namespace VCtrl
