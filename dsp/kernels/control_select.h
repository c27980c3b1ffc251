// Small conversions of control values shared by the control-rate kernels: the item an
// enumerated input selects and the fractional part of a phase.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/kernels/table_sin.h"

namespace VDSP {

// The item an enumerated input selects among n: x limited to [0, n - 1], then rounded so
// that x selects k for k - 0.25 <= x < k + 0.75 (whole numbers select themselves). NaN
// selects 0.
inline int32_t SelectItem(float x, int32_t n) noexcept {
  const float top = static_cast<float>(n - 1);
  if (!(x > 0.0f)) return 0;
  if (x > top) x = top;
  return FloorToInt(2.0f * x + 0.5f) >> 1;
}

// x - floor(x) in [0, 1); not finite gives 0.
inline float Frac(float x) noexcept { return detail::WrapTurns(x); }
inline double Frac(double x) noexcept {
  if (x >= 0.0 && x < 1.0) return x;
  if (!std::isfinite(x)) return 0.0;
  const double r = x - std::floor(x);
  return r < 1.0 ? r : 0.0;
}

}  // namespace VDSP
