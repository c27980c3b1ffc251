// Small numeric helpers shared by every DSP module.
#pragma once

#include <cfloat>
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
// Replaces NaN by 0 and infinities by the largest finite float of their sign.
inline float FiniteValue(double x) noexcept {
  if (std::isnan(x)) return 0.0f;
  if (x > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (x < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(x);
}
// Nearest whole number, halves away from zero, saturated to 32 bits (NaN gives 0).
inline int32_t RoundAway(double x) noexcept {
  if (std::isnan(x)) return 0;
  return x < 0.0 ? -FloorToInt(-x + 0.5) : FloorToInt(x + 0.5);
}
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
