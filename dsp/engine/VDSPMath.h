// Small numeric helpers shared by every DSP module.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace VDSP {

// The engine's float-to-integer conversion: rounds toward minus infinity, maps NaN to 0 and
// saturates at the 32-bit range, so no input can make an out-of-range index.
inline int32_t FloorToInt(double x) noexcept {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::floor(x));
}

inline int32_t FloorToInt(float x) noexcept { return FloorToInt(static_cast<double>(x)); }

// The same conversion into 64 bits, for sample positions and fixed-point cursors.
inline int64_t FloorToInt64(double x) noexcept {
  if (!(x == x)) return 0;
  if (x >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::floor(x));
}

// Replaces NaN and infinities by a fallback, so a broken input never reaches a table index or
// a filter state.
inline float FiniteOr(float x, float fallback) noexcept { return std::isfinite(x) ? x : fallback; }
inline double FiniteOr(double x, double fallback) noexcept {
  return std::isfinite(x) ? x : fallback;
}

// Limits x to [lo, hi]; NaN gives lo, so a broken value lands on a safe end.
template <class T>
inline T Clamp(T x, T lo, T hi) noexcept {
  return x >= lo ? (x <= hi ? x : hi) : lo;
}

}  // namespace VDSP
