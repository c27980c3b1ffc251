// Small helpers the views share: the inclusive hit test of their areas (a press on an area's
// right or bottom edge is in the area), a float-to-pixel truncation that saturates instead of
// overflowing.
#pragma once

#include <cstdint>

#include "foundation/media/geometry.h"

namespace VCtrl::views {

// The point lies in the rectangle, its right and bottom edges included.
inline bool IsInRect(const VFoundation::SRect& r, const VFoundation::SPoint& p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// The value truncated toward zero; beyond +-2e9 (and for NaN) a pixel far off either side.
inline int32_t TruncToPixel(double value) {
  if (!(value > -2.0e9 && value < 2.0e9)) return value > 0 ? 2000000000 : -2000000000;
  return static_cast<int32_t>(value);
}

}  // namespace VCtrl::views
