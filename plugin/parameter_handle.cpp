/*
 * Passes slot values, texts and edits on to the store, with a fixed answer (0, "-" or an empty
 * text) for a handle without one.
 */
#include "plugin/parameter_handle.h"

#include <cmath>
#include <cstring>

namespace VPlugin {

float ParameterHandle::GetSlotValue(int32_t slot) const {
  if (m_store == nullptr || slot < 0 || slot >= IParameterStore::kSlots) return 0.0f;
  const float value = GetValue();
  const float target = m_store->GetValue(m_index, slot);
  // With the value at 0.5, a target of 0.5004 reads as 0.5, while 0.502 is returned as it is.
  return std::fabs(value - target) <= kSlotTolerance ? value : target;
}

void ParameterHandle::GetName(char* text, int32_t slot) const {
  if (m_store != nullptr) {
    m_store->GetName(m_index, slot, text);
  } else {
    std::strcpy(text, "-");
  }
}

void ParameterHandle::GetDisplay(char* text, int32_t slot) const {
  if (m_store != nullptr) {
    m_store->GetDisplay(m_index, slot, text);
  } else {
    std::strcpy(text, "-");
  }
}

void ParameterHandle::GetShownName(char* text) const {
  // HasInput is also false without a store, so GetName's "-" fallback is not reached from here.
  if (HasInput()) {
    GetName(text);
  } else {
    text[0] = '\0';
  }
}

void ParameterHandle::GetShownDisplay(char* text) const {
  if (HasInput()) {
    GetDisplay(text);
  } else {
    text[0] = '\0';
  }
}

void ParameterHandle::GetLabel(char* text) const {
  if (m_store != nullptr) {
    m_store->GetLabel(m_index, text);
  } else {
    text[0] = '\0';
  }
}

void ParameterHandle::Edit(float value) {
  if (m_store == nullptr || std::isnan(value)) return;
  // Stored before the host is told, so a host reading the parameter back during the call gets the
  // new value.
  SetValue(value);
  m_store->Automate(m_index, value);
}

}  // namespace VPlugin
