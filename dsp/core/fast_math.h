// Fast power-of-two and square-root approximations of the DSP modules.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// floor(x) for a finite, limited x: truncation, one lower for negative fractions.
inline int32_t FloorOfLimited(float x) noexcept {
  const int32_t n = static_cast<int32_t>(x);
  return static_cast<float>(n) > x ? n - 1 : n;
}

// The lane forms (dsp/kernels/voice_lanes.h) evaluate the fits on 8-float vectors within
// their wide entries, inlined there: GCC's note on such vectors passed by value changing the
// calling convention concerns no call that is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// The cubic fit of 2^f on [0, 1]: 1 at 0, 2 at 1, within 1.5e-4 (0.26 cent) between; on a
// float or lane by lane.
template <class T>
[[gnu::always_inline]] inline T Pow2Cubic(T f) noexcept {
  return 1.0f + f * (0.69606566f + f * (0.22449434f + f * 0.079440236f));
}

// The quadratic fit of 2^f on [0, 1]: 1 at 0, 2 at 1, within 0.34 % between; on a float or
// lane by lane.
template <class T>
[[gnu::always_inline]] inline T Pow2Quadratic(T f) noexcept {
  return (0.33333334f * f + 0.6666667f) * f + 1.0f;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// 2^x for a finite x whose result stays a normal float ([-126, 127]): n = floor(x), the
// fraction f = x - n in [0, 1) through the cubic (or the quadratic) fit, and n added to the
// exponent of its result.
template <bool kCubic>
inline float PowerOfTwoOfLimited(float x) noexcept {
  const int32_t n = FloorOfLimited(x);
  const float f = x - static_cast<float>(n);
  return ScaleByPow2(kCubic ? Pow2Cubic(f) : Pow2Quadratic(f), n);
}

}  // namespace detail

// 2^x by a cubic in the fraction: n = floor(x), f = x - n in [0, 1),
// e = 1 + f (0.69606566 + f (0.22449434 + f 0.079440236)), and n added to e's exponent.
// Within 1.5e-4 of 2^x (0.26 cent of a pitch). Inputs are limited to [-125, 126]; NaN gives
// NaN.
inline float FastPow2(float x) noexcept {
  if (x != x) return x;
  return detail::PowerOfTwoOfLimited<true>(detail::ClampExp2Input(x));
}

// The quadratic variant of the envelopes: e = (0.33333334 f + 0.6666667) f + 1, within
// 0.34 % of 2^x.
inline float FastExp2Quadratic(float x) noexcept {
  if (x != x) return x;
  return detail::PowerOfTwoOfLimited<false>(detail::ClampExp2Input(x));
}

#if defined(__SSE2__)
// FastPow2 of four lanes with the same operations, bit for bit.
inline __m128 FastPow2x4(__m128 x) noexcept {
  const __m128 limited = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-125.0f)), _mm_set1_ps(126.0f));
  __m128i n = _mm_cvttps_epi32(limited);
  n = _mm_add_epi32(n, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(n), limited)));
  const __m128 f = _mm_sub_ps(limited, _mm_cvtepi32_ps(n));
  const __m128 e = detail::Pow2Cubic(f);
  const __m128 power = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(e), _mm_slli_epi32(n, 23)));
  const __m128 isNan = _mm_cmpunord_ps(x, x);
  return _mm_or_ps(_mm_and_ps(isNan, x), _mm_andnot_ps(isNan, power));
}
#endif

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
