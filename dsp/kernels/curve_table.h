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

#include "dsp/core/math.h"
#include "dsp/kernels/envelope.h"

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

}  // namespace VDSP
