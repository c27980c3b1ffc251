// VFloatVector: a growable array of 32-bit floats over an owned byte buffer, read directly
// through its values pointer and count; VFloatVectorMapXY: a pair of them for x/y breakpoint
// data, set and read directly by its owner.
#pragma once

#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/core/object.h"

namespace VFoundation {

class VFloatVector : public VObject {
  VDECLARE_CLASS(VFloatVector)

  explicit VFloatVector(uint32_t count = 0);
  ~VFloatVector() override;
  VFloatVector(const VFloatVector&) = delete;
  VFloatVector& operator=(const VFloatVector&) = delete;

  // Growing resizes the storage to exactly count floats (keeping the old ones) and zeroes
  // the new ones; shrinking only lowers the count. False, with the count 0, when the
  // storage cannot be had.
  bool SetCount(uint32_t count);
  // Copies count floats from source, resizing first when the count differs. The source
  // must hold at least count floats.
  void SetValues(const float* source, uint32_t count);

  uint32_t GetCount() const { return count; }
  float* GetValues() const { return values; }

  // Null while nothing was ever allocated; points into the storage.
  float* values;
  uint32_t count;

 private:
  VData* m_storage;
};

class VFloatVectorMapXY : public VObject {
  VDECLARE_CLASS(VFloatVectorMapXY)

  VFloatVectorMapXY();

  VFloatVector x;
  VFloatVector y;
};

}  // namespace VFoundation
