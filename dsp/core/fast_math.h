// Fast power-of-two and square-root approximations of the DSP modules.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace VDSP {

namespace detail {

// Adds n to the exponent field of e (e in about [1.4, 2.9]).
inline float ScaleByPow2(float e, int32_t n) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(e) + (static_cast<uint32_t>(n) << 23);
  return std::bit_cast<float>(bits);
}

// Inputs are limited so the exponent stays inside the normal range: huge or tiny inputs
// saturate instead of wrapping into unrelated bit patterns.
inline float ClampExp2Input(float x) noexcept {
  if (x > 126.0f) return 126.0f;
  if (x < -125.0f) return -125.0f;
  return x;
}

// floor(x - 0.5) for a finite, limited x: truncation, one lower for negative fractions.
inline int32_t FloorBelowHalf(float x) noexcept {
  const float y = x - 0.5f;
  const int32_t n = static_cast<int32_t>(y);
  return static_cast<float>(n) > y ? n - 1 : n;
}

}  // namespace detail

// 2^x by a cubic in the fraction: n = floor(x - 0.5), f = x - n in [0.5, 1.5),
// e = 1 + f (0.69606566 + f (0.22449434 + f 0.079440236)), and n added to e's exponent.
// Inputs are limited to [-125, 126]; NaN gives NaN.
inline float FastPow2(float x) noexcept {
  if (x != x) return x;
  x = detail::ClampExp2Input(x);
  const int32_t n = detail::FloorBelowHalf(x);
  const float f = x - static_cast<float>(n);
  const float e = 1.0f + f * (0.69606566f + f * (0.22449434f + f * 0.079440236f));
  return detail::ScaleByPow2(e, n);
}

// The quadratic variant of the envelopes: e = (0.33333334 f + 0.6666667) f + 1.
inline float FastExp2Quadratic(float x) noexcept {
  if (x != x) return x;
  x = detail::ClampExp2Input(x);
  const int32_t n = detail::FloorBelowHalf(x);
  const float f = x - static_cast<float>(n);
  const float e = (0.33333334f * f + 0.6666667f) * f + 1.0f;
  return detail::ScaleByPow2(e, n);
}

// About sqrt(r) for r >= 0: r times one Newton step of the inverse square root from the
// bit-pattern guess y0 = bits((0xBE6A3000 - bits(r)) >> 1), that is 1.5 a - 0.5 a a y0 with
// a = y0 r. Gives 0 for 0 and 0.99731624 for 1; callers keep r at 0 or above.
inline float FastSqrt(float r) noexcept {
  const float y0 = std::bit_cast<float>((0xBE6A3000u - std::bit_cast<uint32_t>(r)) >> 1);
  const float a = y0 * r;
  return 1.5f * a - a * a * y0 * 0.5f;
}

// About 1/sqrt(v) for v > 0: the bit-pattern guess y0 = bits((0xBE6A3000 - bits(v)) >> 1) and
// one Newton step y0 (1.5 - 0.5 v y0^2). Gives 0.99731624 for 1.
inline float FastInvSqrt(float v) noexcept {
  const float y0 = std::bit_cast<float>((0xBE6A3000u - std::bit_cast<uint32_t>(v)) >> 1);
  return y0 * 1.5f - y0 * y0 * y0 * v * 0.5f;
}

// About 1/g: the inverse square root of |g| by the bit-pattern guess
// u0 = bits((0xBE6A3000 - bits(|g|)) >> 1) and one Newton step u1 = 1.5 u0 - 0.5 u0^3 |g|,
// squared, with the sign of g. Gives 0.9946397 for 1 and 0.19999984 for 5.
inline float FastRecip(float g) noexcept {
  const float u1 = FastInvSqrt(g < 0.0f ? -g : g);
  const float r = u1 * u1;
  return g < 0.0f ? -r : r;
}

// x held in [lo, hi] as (|x - lo| + lo + hi - |x - hi|) / 2, with no branch (a NaN stays NaN).
inline float ClampBySums(float x, float lo, float hi) noexcept {
  return (std::fabs(x - lo) + lo + hi - std::fabs(x - hi)) * 0.5f;
}

}  // namespace VDSP
