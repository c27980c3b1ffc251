/*
 * Keeps the pointers in one zeroed block that Add enlarges in fixed steps and RemoveAt keeps free
 * of gaps. Removal frees the elements only when the array owns them, so an owned pointer must be
 * held in one slot only. No method takes a lock.
 */
#include "foundation/core/ptr_array.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace VFoundation {

VIMPLEMENT_CLASS_GETTER(VPtrArray, "VPtrArray", VObject, nullptr, nullptr)

VObject* VPtrArray::Create() { return new (std::nothrow) VPtrArray(true); }

VPtrArray::VPtrArray(bool ownsElements, VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_elements(nullptr),
      m_count(0),
      m_capacity(0),
      m_growBy(kGrowBy),
      m_ownsElements(ownsElements) {}

VPtrArray::~VPtrArray() { RemoveAll(); }

void* VPtrArray::At(int32_t index) const {
  if (index < 0 || index >= m_count) return nullptr;
  return m_elements[index];
}

bool VPtrArray::Add(void* pointer) {
  if (m_count >= m_capacity) {
    // Tested before the addition, because signed overflow would be undefined.
    if (m_capacity > INT32_MAX - m_growBy) return false;
    const int32_t capacity = m_capacity + m_growBy;
    void** grown = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
    // The old block is still in place here, so a failed growth leaves the array unchanged.
    if (grown == nullptr) return false;
    // Before the first growth m_elements is null, which memcpy must not receive even for zero
    // bytes.
    if (m_count > 0) std::memcpy(grown, m_elements, static_cast<size_t>(m_count) * sizeof(void*));
    std::free(m_elements);
    m_elements = grown;
    m_capacity = capacity;
  }
  m_elements[m_count++] = pointer;
  return true;
}

bool VPtrArray::RemoveAt(int32_t index) {
  if (index < 0 || index >= m_count) return false;
  if (m_ownsElements) std::free(m_elements[index]);
  // With 5 elements and index 1, later is 3: slots 2 to 4 move to 1 to 3, then slot 4 is cleared.
  const int32_t later = m_count - index - 1;
  if (later > 0) {
    std::memmove(&m_elements[index], &m_elements[index + 1],
                 static_cast<size_t>(later) * sizeof(void*));
  }
  m_elements[--m_count] = nullptr;
  return true;
}

int32_t VPtrArray::IndexOf(const void* pointer) const {
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_elements[i] == pointer) return i;
  }
  return -1;
}

void VPtrArray::RemoveAll() {
  if (m_ownsElements) {
    for (int32_t i = 0; i < m_count; ++i) std::free(m_elements[i]);
  }
  std::free(m_elements);
  // Zeroed fields let a later Add start afresh and make a repeated call harmless.
  m_elements = nullptr;
  m_count = 0;
  m_capacity = 0;
}

}  // namespace VFoundation
