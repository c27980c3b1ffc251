/*
 * Keeps floats in a byte buffer and exposes their address and number as plain members. The
 * constructor and SetValues resize through SetCount, which refreshes both. Growing may move the
 * buffer, so a pointer taken earlier must be fetched again.
 */
#include "foundation/containers/float_vector.h"

#include <cstdint>

#include "foundation/core/types.h"

namespace VFoundation {

// ---------------------------------------------------------------------------------------------
// VFloatVector

VIMPLEMENT_CLASS(VFloatVector, VObject)

VFloatVector::VFloatVector(uint32_t n)
    : VObject(GetClass()), values(nullptr), count(0), m_storage(new VData()) {
  SetCount(n);
}

VFloatVector::~VFloatVector() {
  if (m_storage != nullptr) m_storage->Release();
  m_storage = nullptr;
  values = nullptr;
  count = 0;
}

bool VFloatVector::SetCount(uint32_t n) {
  if (n > count) {
    // The byte length is a signed 32-bit number: larger vectors cannot be held.
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(float);
    // 536870911 floats take 2147483644 bytes and fit; one more does not.
    if (bytes > static_cast<uint64_t>(INT32_MAX) ||
        !m_storage->SetLength(static_cast<int32_t>(bytes), true)) {
      count = 0;
      return false;
    }
    values = static_cast<float*>(m_storage->GetPtr());
    // count still holds the old number here: growing from 3 to 5 clears only elements 3 and 4.
    for (uint32_t i = count; i < n; ++i) values[i] = 0.0f;
  }
  count = n;
  return true;
}

void VFloatVector::SetValues(const float* source, uint32_t n) {
  if (n != count && !SetCount(n)) return;
  // A null source leaves just the resize.
  if (n > 0 && source != nullptr) VMemCopy(values, source, static_cast<size_t>(n) * sizeof(float));
}

// ---------------------------------------------------------------------------------------------
// VFloatVectorMapXY

VIMPLEMENT_CLASS(VFloatVectorMapXY, VObject)

VFloatVectorMapXY::VFloatVectorMapXY() : VObject(GetClass()), x(0), y(0) {}

}  // namespace VFoundation
