/*
 * Maps between item names and list indices for mode parameters, and keeps the shared converter
 * instances alive until they are released together. Names and item values sit in two parallel
 * arrays; text conversion works on the index alone, and an item's own value is reached through
 * GetItemValue. The shared list owns one reference per converter and remembers the accessor
 * variable pointing at it, so that releasing a converter also resets its accessor.
 */
#include "dsp/engine/convert_enum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace VDSP {

VIMPLEMENT_CLASS(VConvertEnum, VDSPPortConvert)

VConvertEnum::VConvertEnum(VFoundation::VClass* cls) : VDSPPortConvert(cls ? cls : GetClass()) {}

void VConvertEnum::AddItem(const char* name) {
  // The count before the insertion is the new item's index, so the third item gets the value 2.
  AddItemWithValue(name, static_cast<float>(m_names.Count()));
}

void VConvertEnum::AddItemWithValue(const char* name, float value) {
  // Names and values stay in step: room is made in both before either grows, so an item
  // that cannot be stored is left out whole.
  if (m_names.Count() >= m_names.GetAllocated() && !m_names.GrowBy(0)) return;
  if (m_values.Count() >= m_values.GetAllocated() && !m_values.GrowBy(0)) return;
  m_names.Add(VFoundation::VString(name ? name : ""));
  m_values.Add(value);
}

void VConvertEnum::AddItems(const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) AddItem(names[i]);
}

void VConvertEnum::AddItems(const VConvertEnumItem* items, int32_t count) {
  for (int32_t i = 0; i < count; ++i) AddItemWithValue(items[i].name, items[i].value);
}

const char* VConvertEnum::GetItemText(int32_t index) const {
  if (index < 0 || index >= GetItemCount()) return "";
  return m_names[index].CString();
}

float VConvertEnum::GetItemValue(int32_t index) const {
  if (index < 0 || index >= GetItemCount()) return 0.0f;
  return m_values[index];
}

// Takes the smaller count so that an index below it is valid in both arrays.
int32_t VConvertEnum::GetItemCount() const { return std::min(m_names.Count(), m_values.Count()); }

float VConvertEnum::TextToValue(const char* text, float) const {
  const std::string typed = CompactUpperText(text);
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    // Answers the position, not the item's own value: in a list of "2:1" with 2 and "4:1" with 4,
    // typing "4:1" gives 1.
    if (IsCompactUpperText(m_names[i].CString(), typed)) return static_cast<float>(i);
  }
  return EvaluateValueText(text);
}

void VConvertEnum::WriteValueText(float value, char* buffer, int32_t size, float) const {
  const int32_t count = GetItemCount();
  // An empty list has to leave before the clamp, whose upper bound would be -1 and lie below the
  // lower one.
  if (count == 0) {
    CopyConvertText(buffer, size, "");
    return;
  }
  const double clamped =
      std::clamp(static_cast<double>(FiniteValue(value)), 0.0, static_cast<double>(count - 1));
  // With three items, 1.5 shows the last one (index 2), 7 is clamped to it as well, and -1 shows
  // the first.
  CopyConvertText(buffer, size, m_names[RoundAway(clamped)].CString());
}

// --- Shared converter list ------------------------------------------------------------------

VSharedConverterList::~VSharedConverterList() {
  ReleaseAll();
  std::free(m_entries);
}

void VSharedConverterList::Append(VDSPPortConvert* converter, VDSPPortConvert** holder) {
  if (m_count == m_allocated) {
    const int32_t grown = m_allocated > 0 ? m_allocated * 2 : 32;
    // Entries are plain pointer pairs, so realloc may move them bytewise. The result goes into a
    // local first because on failure the old block is still valid and still owned.
    auto* entries = static_cast<Entry*>(std::realloc(m_entries, sizeof(Entry) * grown));
    if (entries == nullptr) {
      // Without room the converter cannot be kept for release; give it up at once.
      if (converter) converter->Release();
      if (holder) *holder = nullptr;
      return;
    }
    m_entries = entries;
    m_allocated = grown;
  }
  m_entries[m_count++] = Entry{converter, holder};
  if (holder) *holder = converter;
}

VDSPPortConvert* VSharedConverterList::At(int32_t index) const {
  if (index < 0 || index >= m_count) return nullptr;
  return m_entries[index].converter;
}

void VSharedConverterList::ReleaseAll() {
  for (int32_t i = 0; i < m_count; ++i) {
    Entry& entry = m_entries[i];
    // The accessor variable is cleared before the reference is given up, and only if it still
    // points at this converter.
    if (entry.holder && *entry.holder == entry.converter) *entry.holder = nullptr;
    if (entry.converter) entry.converter->Release();
    // Cleared entries stay counted and At answers null for them, so a second ReleaseAll passes
    // over them without releasing twice.
    entry.converter = nullptr;
    entry.holder = nullptr;
  }
}

namespace {
VSharedConverterList* g_sharedConverterList = nullptr;
}  // namespace

VSharedConverterList* GetSharedConverterList() {
  if (g_sharedConverterList == nullptr) g_sharedConverterList = new VSharedConverterList();
  return g_sharedConverterList;
}

void FreeSharedConverters() {
  VSharedConverterList* list = GetSharedConverterList();
  // The destructor calls ReleaseAll again, which then finds only cleared entries. The global
  // pointer is reset before the delete, so the next request makes a new list.
  list->ReleaseAll();
  g_sharedConverterList = nullptr;
  delete list;
}

}  // namespace VDSP
