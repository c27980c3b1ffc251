// Fast power-of-two approximations of the DSP modules.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/engine/VDSPMath.h"

namespace VDSP {

namespace detail {

// Adds n to the exponent field of e (e in about [1.4, 3.3]). The exponent is kept inside the
// normal range, so huge or tiny inputs saturate instead of wrapping into garbage bit patterns.
inline float ScaleByPow2(float e, int32_t n) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(e) + (static_cast<uint32_t>(n) << 23);
  return std::bit_cast<float>(bits);
}

inline float ClampExp2Input(float x) noexcept {
  // Beyond these limits the result would leave the normal float range.
  if (x > 126.0f) return 126.0f;
  if (x < -125.0f) return -125.0f;
  return x;
}

}  // namespace detail

// 2^x by a cubic in the fraction: n = floor(x - 0.5), f = x - n in [0.5, 1.5),
// e = 1 + f (0.69606566 + f (0.22449434 + f 0.079440236)), and n added to e's exponent.
// Inputs are limited to [-125, 126]; NaN gives NaN.
inline float FastExp2(float x) noexcept {
  if (x != x) return x;
  x = detail::ClampExp2Input(x);
  const int32_t n = FloorToInt(x - 0.5f);
  const float f = x - static_cast<float>(n);
  const float e = 1.0f + f * (0.69606566f + f * (0.22449434f + f * 0.079440236f));
  return detail::ScaleByPow2(e, n);
}

// The quadratic variant of the envelopes: e = (0.33333334 f + 0.6666667) f + 1.
inline float FastExp2Quadratic(float x) noexcept {
  if (x != x) return x;
  x = detail::ClampExp2Input(x);
  const int32_t n = FloorToInt(x - 0.5f);
  const float f = x - static_cast<float>(n);
  const float e = (0.33333334f * f + 0.6666667f) * f + 1.0f;
  return detail::ScaleByPow2(e, n);
}

}  // namespace VDSP
