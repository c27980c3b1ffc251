// Curve tables: a closed breakpoint curve sampled into a table of evenly spaced values, the
// point-by-point mix of two curves and the 4-point cubic read of a rendered table.
//
// The curve is reached through an accessor, so the same arithmetic serves the editable
// curves of the modules and plain point arrays. An accessor provides
//   int32_t Count() const;
//   VCurvePoint At(int32_t i) const;
// Point i's segment runs from the previous point's level to point i's level over point i's
// duration; the previous point of point 0 is the last point, so a rendered curve closes on
// itself as a periodic waveform needs. Nothing here allocates.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC declares its AVX builtins with the intrinsics header. The eight-lane bounds use them in
// optimised builds, where the eight-lane loops exist only inlined into the wide entries
// (compiled for AVX2); an unoptimised build also emits those loops on their own, for the
// baseline, and keeps the comparisons there (the same results).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)
#include <immintrin.h>
#define VDSP_CURVE_READ_AVX_BUILTINS 1
#else
#define VDSP_CURVE_READ_AVX_BUILTINS 0
#endif

#include "dsp/core/device_curves.h"
#include "dsp/core/math.h"
#include "dsp/kernels/envelope.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

struct VCurvePoint {
  float level = 0.0f;
  float curve = 0.0f;
  float cosness = 0.0f;
  float duration = 0.0f;
  float startTime = 0.0f;
};

// The value at fraction x of the segment from point `from`'s level to point `to`'s level,
// shaped by `to`'s curve and cosness; 0 when an index lies outside the curve.
template <class Points>
float CurveSegmentValue(const Points& points, int32_t from, int32_t to, float x) noexcept {
  const int32_t count = points.Count();
  if (from < 0 || to < 0 || from >= count || to >= count) return 0.0f;
  const VCurvePoint a = points.At(from);
  const VCurvePoint b = points.At(to);
  return EnvSegmentValue(a.level, b.level, b.curve, b.cosness, x);
}

// The last point whose start time is not later than t (0 when there is none).
template <class Points>
int32_t CurvePointAt(const Points& points, float t) noexcept {
  int32_t lo = 0;
  int32_t hi = points.Count();
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (t >= points.At(mid).startTime) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Samples the curve evenly over its total time into table[0 .. n - 1]. False (the table left
// as it was) when the curve has no points. Each segment boundary the sweep crosses costs one
// sample that holds the level reached there (the next point's level when that point has no
// duration), so a run of zero-duration points is walked one point per sample; a current
// segment of zero duration gives its value at fraction 0.5.
template <class Points>
bool CurveRenderTable(const Points& points, float* table, int32_t n) noexcept {
  const int32_t count = points.Count();
  if (count == 0) return false;
  if (n < 1) return true;
  const VCurvePoint last = points.At(count - 1);
  const long double total = static_cast<long double>(last.startTime) + last.duration;
  int32_t previous = count - 1;
  int32_t current = 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto t = static_cast<float>(static_cast<long double>(i) * total / n);
    const int32_t found = CurvePointAt(points, t);
    const VCurvePoint at = points.At(current);
    // Start times that do not rise (negative durations) never move the sweep past the end.
    if (found <= current || current + 1 >= count) {
      float fraction = 0.5f;
      if (at.duration != 0.0f) {
        fraction = (t - at.startTime) / at.duration;
        if (fraction > 1.0f) fraction = 1.0f;
      }
      table[i] = CurveSegmentValue(points, previous, current, fraction);
    } else {
      const VCurvePoint next = points.At(current + 1);
      table[i] = next.duration == 0.0f ? next.level : at.level;
      previous = current;
      ++current;
    }
  }
  return true;
}

// The point-by-point mix of a and b for point i (amount 0 gives a's, 1 gives b's). Where b has
// fewer points than a its last point stands in for the missing ones; an empty b mixes a with
// itself. The start time is left for the owner to bring up to date.
template <class PointsA, class PointsB>
VCurvePoint CurveMixPoint(const PointsA& a, const PointsB& b, int32_t i, float amount) noexcept {
  const VCurvePoint p = a.At(i);
  const int32_t bCount = b.Count();
  const VCurvePoint q = bCount == 0 ? p : b.At(i < bCount ? i : bCount - 1);
  const float keep = 1.0f - amount;
  VCurvePoint mixed;
  mixed.duration = p.duration * keep + q.duration * amount;
  mixed.curve = p.curve * keep + q.curve * amount;
  mixed.cosness = p.cosness * keep + q.cosness * amount;
  mixed.level = p.level * keep + q.level * amount;
  return mixed;
}

// Four-point third-order Lagrange interpolation at fraction t between x0 and x1, with xm
// before x0 and x2 after x1; on floats or on vectors of them (the same operations per lane).
template <class T>
inline T LagrangeCubic(T xm, T x0, T x1, T x2, T t) noexcept {
  const T c1 = x1 - xm * 0.33333334f - x0 * 0.5f - x2 * 0.16666667f;
  const T c2 = (x1 + xm) * 0.5f - x0;
  const T c3 = (x0 - x1) * 0.5f + (x2 - xm) * 0.16666667f;
  return x0 + t * (c1 + t * (c2 + t * c3));
}

// The cubic read at a fractional position of a table with elements `stride` apart. The
// caller guarantees one valid element before the position and two after it.
inline float ReadTableCubicStrided(const float* data, int64_t stride, float position) noexcept {
  const float whole = std::floor(position);
  const auto i = static_cast<int64_t>(whole);
  const float* p = data + i * stride;
  return LagrangeCubic(p[-stride], p[0], p[stride], p[2 * stride], position - whole);
}

// The morph step a position s picks among `steps`: floor((steps - 1) s + 0.25) with s limited
// to [0, 1] (2x + 0.5 floored and halved, so the rounding is the engine's floor).
inline int32_t MorphStepIndex(float s, int32_t steps) noexcept {
  return FloorToInt(2.0f * (static_cast<float>(steps - 1) * Clamp(s, 0.0f, 1.0f)) + 0.5f) >> 1;
}

// The entry pairs and the bounds of the short device-curve read below.
namespace curve_read {

#if defined(__SSE2__)
// The entries base[k] and base[k + 1] in the two lowest floats of a vector.
[[gnu::always_inline]] inline lanes::Floats<4> LoadPair(const float* base, uint32_t k) noexcept {
  typedef double Pair __attribute__((vector_size(16)));
  double both;
  std::memcpy(&both, base + k, sizeof(both));
  return __builtin_bit_cast(lanes::Floats<4>, Pair{both, 0.0});
}

// The pairs of two lanes whose entries a 64-bit word holds, i and j: a_i a_j b_i b_j.
[[gnu::always_inline]] inline lanes::Floats<4> LoadTwoPairs(const float* base,
                                                            uint64_t word) noexcept {
  return __builtin_shufflevector(LoadPair(base, static_cast<uint32_t>(word)),
                                 LoadPair(base, static_cast<uint32_t>(word >> 32)), 0, 4, 1, 5);
}

// A vector of N 64-bit words (the attribute kept on a class member's typedef).
template <int32_t N>
struct WordVector {
  typedef uint64_t Type __attribute__((vector_size(8 * N)));
};

// The pairs base[index[l]], base[index[l] + 1] of four or eight lanes as a and b.
template <lanes::Vector V>
[[gnu::always_inline]] inline void Pairs(const float* base, lanes::IntsLike<V> index, V& a,
                                         V& b) noexcept {
  constexpr int32_t kWords = lanes::kLanesOf<V> / 2;
  using Words = typename WordVector<kWords>::Type;
  const Words w = __builtin_bit_cast(Words, index);
  const lanes::Floats<4> t01 = LoadTwoPairs(base, w[0]);  // a0 a1 b0 b1
  const lanes::Floats<4> t23 = LoadTwoPairs(base, w[1]);  // a2 a3 b2 b3
  if constexpr (kWords == 2) {
    a = __builtin_shufflevector(t01, t23, 0, 1, 4, 5);
    b = __builtin_shufflevector(t01, t23, 2, 3, 6, 7);
  } else {
    const lanes::Floats<4> t45 = LoadTwoPairs(base, w[2]);
    const lanes::Floats<4> t67 = LoadTwoPairs(base, w[3]);
    using F8 = lanes::Floats<8>;
    const F8 x = __builtin_shufflevector(t01, t45, 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 y = __builtin_shufflevector(t23, t67, 0, 1, 2, 3, 4, 5, 6, 7);
    a = __builtin_shufflevector(x, y, 0, 1, 8, 9, 4, 5, 12, 13);
    b = __builtin_shufflevector(x, y, 2, 3, 10, 11, 6, 7, 14, 15);
  }
}

#endif

// y held in [lo, hi], NaN at the lower end: y > lo ? y : lo, then y < hi ? y : hi. On four
// or eight floats or two doubles a maximum (which answers its second operand for NaN) and a
// minimum, one instruction each.
[[gnu::always_inline]] inline float Bound(float y, float lo, float hi) noexcept {
  y = y > lo ? y : lo;
  return y < hi ? y : hi;
}
[[gnu::always_inline]] inline double Bound(double y, double lo, double hi) noexcept {
  y = y > lo ? y : lo;
  return y < hi ? y : hi;
}
template <lanes::Vector V, class E>
[[gnu::always_inline]] inline V Bound(V y, E lo, E hi) noexcept {
  using Element = std::remove_cvref_t<decltype(y[0])>;
  constexpr int32_t kCount = static_cast<int32_t>(sizeof(V) / sizeof(Element));
  constexpr bool kFloats = std::is_same_v<Element, float>;
#if VDSP_CURVE_READ_AVX_BUILTINS
  if constexpr (kFloats && kCount == 8) {
    return __builtin_ia32_minps256(__builtin_ia32_maxps256(y, V{} + lo), V{} + hi);
  }
#endif
#if defined(__SSE2__)
  if constexpr (kFloats && kCount == 4) {
    return static_cast<V>(
        _mm_min_ps(_mm_max_ps(static_cast<__m128>(y), _mm_set1_ps(lo)), _mm_set1_ps(hi)));
  }
  if constexpr (std::is_same_v<Element, double> && kCount == 2) {
    return static_cast<V>(
        _mm_min_pd(_mm_max_pd(static_cast<__m128d>(y), _mm_set1_pd(lo)), _mm_set1_pd(hi)));
  }
#endif
  y = y > lo ? y : V{} + static_cast<Element>(lo);
  return y < hi ? y : V{} + static_cast<Element>(hi);
}

}  // namespace curve_read

// ReadDeviceCurve (dsp/core/device_curves.h) of one voice or lane by lane, with the bits of
// lanes::ReadCurve and fewer steps between the argument and the entries, for the loops whose
// chain of dependent steps is a row of curve reads: 32 x held in [-1022, 1022] by a maximum
// and a minimum (NaN reads the lower end), the entry counted from 2048 below the centre
// (never negative, so no bias is taken away before the read), and each entry pair in one
// 8-byte load. On eight lanes the entries leave the vector register two at a time.
[[gnu::always_inline]] inline float ReadCurveShort(const float* table, float x) noexcept {
  return ReadDeviceCurve(table, x);
}
template <lanes::Vector V>
[[gnu::always_inline]] inline V ReadCurveShort(const float* table, V x) noexcept {
#if defined(__SSE2__)
  if constexpr (lanes::kLanesOf<V> == 4 || lanes::kLanesOf<V> == 8) {
    using I = lanes::IntsLike<V>;
    const V y = curve_read::Bound(32.0f * x, -1022.0f, 1022.0f);
    const I biased = __builtin_convertvector(y + 2048.0f, I);
    const V floorY = __builtin_convertvector(biased, V) - 2048.0f;
    V c0;
    V c1;
    curve_read::Pairs(table + kDeviceCurveCentre - 2048, biased, c0, c1);
    return c0 + (c1 - c0) * (y - floorY);
  } else
#endif
  {
    return lanes::ReadCurve(table, x);
  }
}

}  // namespace VDSP
