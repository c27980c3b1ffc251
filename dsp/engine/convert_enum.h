// The converter of named mode lists, and the process-wide list of shared mode-list instances.
//
// A control input whose converter is a VConvertEnum holds the index of an item (0, 1, 2 ...)
// and shows the item's name; typing a name (letter case and blanks ignored) selects its index.
//
// Every module with a mode list declares it as a nested class in one line, and lists the item
// names once in its .cpp:
//
//   // VEnvADSR.h, inside class VEnvADSR:
//   VDSP_DECLARE_CONVERT_MODE(ConvertMode);
//
//   // VEnvADSR.cpp, inside namespace VDSP:
//   VDSP_IMPLEMENT_CONVERT_MODE(VEnvADSR, ConvertMode, "Lin", "LinExp", "Exp")
//   // items that carry values of their own:
//   VDSP_IMPLEMENT_CONVERT_MODE_VALUES(VCompressorS, ConvertRatio, {"2:1", 2.0f}, {"4:1", 4.0f})
//
// The class's record is named "VEnvADSR::ConvertMode"; VEnvADSR::ConvertMode::GetShared()
// answers the one shared instance, made on first use and kept on the shared converter list
// until FreeSharedConverters.
#pragma once

#include <cstdint>
#include <new>

#include "dsp/engine/port_convert.h"
#include "foundation/containers/array.h"
#include "foundation/core/string.h"

namespace VDSP {

// One item of a list whose items carry values of their own.
struct VConvertEnumItem {
  const char* name;
  float value;
};

class VConvertEnum : public VDSPPortConvert {
  VDECLARE_CLASS(VConvertEnum)
  // A null class means VConvertEnum's own record. A new list has no items.
  explicit VConvertEnum(VFoundation::VClass* cls = nullptr);
  ~VConvertEnum() override = default;

  // Appends an item whose value is its index.
  void AddItem(const char* name);
  // Appends an item with a value of its own.
  void AddItemWithValue(const char* name, float value);
  // Appends count items of a constant table (values = indices).
  void AddItems(const char* const* names, int32_t count);
  void AddItems(const VConvertEnumItem* items, int32_t count);

  // The name and value of item index; "" and 0 for an index outside the list.
  const char* GetItemText(int32_t index) const;
  float GetItemValue(int32_t index) const;

  const char* GetTypeName() const override { return "Enum"; }
  const char* GetHint() const override { return "(enumerated list)"; }
  // The index of the first item whose name equals the text, blanks and letter case ignored;
  // otherwise the text's value (EvaluateValueText), so that a typed index is taken as it is.
  float TextToValue(const char* text, float aux) const override;
  int32_t GetItemCount() const override;

 protected:
  // The name of the item nearest to value (clamped into the list, halves away from zero);
  // the empty text for a list without items.
  void WriteValueText(float value, char* buffer, int32_t size, float aux) const override;

 private:
  VFoundation::VArray1<VFoundation::VString> m_names;
  VFoundation::VArray1<float> m_values;
};

// --- Shared converter list ------------------------------------------------------------------

// The process-wide ordered list of shared mode-list converters. Each entry holds one reference
// to its converter (or nothing, when making it failed) and the accessor variable that keeps
// it, which FreeSharedConverters clears so that no accessor hands out a released converter.
class VSharedConverterList {
 public:
  VSharedConverterList() = default;
  VSharedConverterList(const VSharedConverterList&) = delete;
  VSharedConverterList& operator=(const VSharedConverterList&) = delete;
  ~VSharedConverterList();

  // Appends an entry taking over the caller's reference to converter (which may be null) and
  // stores converter in *holder.
  void Append(VDSPPortConvert* converter, VDSPPortConvert** holder);
  int32_t Count() const { return m_count; }
  // The converter of entry index, null for an empty entry or an index outside the list.
  VDSPPortConvert* At(int32_t index) const;
  // Releases every held converter, first to last, clearing its entry and its holder.
  void ReleaseAll();

 private:
  struct Entry {
    VDSPPortConvert* converter;
    VDSPPortConvert** holder;
  };
  Entry* m_entries = nullptr;
  int32_t m_count = 0;
  int32_t m_allocated = 0;
};

// The shared converter list, made empty on first use (and again after FreeSharedConverters).
VSharedConverterList* GetSharedConverterList();
// Releases every converter on the shared list, clears the accessors that kept them and
// destroys the list. Later accessor calls make new converters on a new list.
void FreeSharedConverters();

// The shared instance of converter class T, made on first use and appended to the shared
// converter list; null when it could not be made. Takes no lock: the first call of each
// accessor runs while the library starts, on one thread.
template <class T>
T* GetSharedConverterInstance() {
  static VDSPPortConvert* instance = nullptr;
  if (instance == nullptr) {
    GetSharedConverterList()->Append(new (std::nothrow) T(), &instance);
  }
  return static_cast<T*>(instance);
}

}  // namespace VDSP

// Inside a module's class body: declares the nested mode-list class `Name`.
#define VDSP_DECLARE_CONVERT_MODE(Name)                  \
  class Name : public ::VDSP::VConvertEnum {             \
    VDECLARE_CLASS(Name)                                 \
    explicit Name(::VFoundation::VClass* cls = nullptr); \
    static Name* GetShared();                            \
  }

// In the module's .cpp, inside namespace VDSP: the record "Outer::Name", the constructor that
// adds the item names in order and the shared accessor.
#define VDSP_IMPLEMENT_CONVERT_MODE(Outer, Name, ...)                                             \
  VIMPLEMENT_CLASS_GETTER(Outer::Name, #Outer "::" #Name, ::VDSP::VConvertEnum, nullptr, nullptr) \
  ::VFoundation::VObject* Outer::Name::Create() { return new Outer::Name(); }                     \
  Outer::Name::Name(::VFoundation::VClass* cls) : ::VDSP::VConvertEnum(cls ? cls : GetClass()) {  \
    static const char* const kItems[] = {__VA_ARGS__};                                            \
    AddItems(kItems, static_cast<int32_t>(sizeof kItems / sizeof kItems[0]));                     \
  }                                                                                               \
  Outer::Name* Outer::Name::GetShared() {                                                         \
    return ::VDSP::GetSharedConverterInstance<Outer::Name>();                                     \
  }

// As VDSP_IMPLEMENT_CONVERT_MODE for items with values of their own: {"name", value} pairs.
#define VDSP_IMPLEMENT_CONVERT_MODE_VALUES(Outer, Name, ...)                                      \
  VIMPLEMENT_CLASS_GETTER(Outer::Name, #Outer "::" #Name, ::VDSP::VConvertEnum, nullptr, nullptr) \
  ::VFoundation::VObject* Outer::Name::Create() { return new Outer::Name(); }                     \
  Outer::Name::Name(::VFoundation::VClass* cls) : ::VDSP::VConvertEnum(cls ? cls : GetClass()) {  \
    static const ::VDSP::VConvertEnumItem kItems[] = {__VA_ARGS__};                               \
    AddItems(kItems, static_cast<int32_t>(sizeof kItems / sizeof kItems[0]));                     \
  }                                                                                               \
  Outer::Name* Outer::Name::GetShared() {                                                         \
    return ::VDSP::GetSharedConverterInstance<Outer::Name>();                                     \
  }
