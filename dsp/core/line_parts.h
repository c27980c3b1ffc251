// What the power-of-two delay line and the line of any length share, so that both give the
// same bits: the cubic read between samples (one read evaluates the nested form, a run of
// reads at one fraction takes the weights multiplied out once, both in double precision), how
// a read behind the newest sample is made, and storage from the resident-memory allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/resident_memory.h"

namespace VDSP {

// y = b + f (c - a/3 - b/2 - d/6 + f ((a + c)/2 - b + f ((b - c)/2 + (d - a)/6))) over the
// samples a..d at i - 1 .. i + 2.
inline float CubicOfFour(double a, double b, double c, double d, float f) noexcept {
  const double x = f;
  const double y =
      b + x * (c - a * 0.33333334f - b * 0.5f - d * 0.16666667f +
               x * ((a + c) * 0.5f - b + x * ((b - c) * 0.5f + (d - a) * 0.16666667f)));
  return static_cast<float>(y);
}

// The cubic's weights of the samples at i - 1 .. i + 2 for the fraction x: the nested form
// CubicOfFour evaluates, multiplied out.
struct CubicWeights {
  double a, b, c, d;
  explicit CubicWeights(float f) noexcept {
    const double x = f;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double third = 0.33333334f;
    const double sixth = 0.16666667f;
    a = -third * x + 0.5 * x2 - sixth * x3;
    b = 1.0 - 0.5 * x - x2 + 0.5 * x3;
    c = x + 0.5 * x2 - 0.5 * x3;
    d = sixth * (x3 - x);
  }
};

// How a line reads `delay` samples behind its newest sample: a whole delay (0 or less, not a
// number, or without a fraction) copies the sample `back` samples behind; any other takes the
// cubic at `fraction` over the four samples from `back` samples behind on (the four newest
// for a delay below one sample, which reads nothing ahead of the newest).
struct BehindRead {
  bool whole = true;
  int32_t back = 0;
  float fraction = 0.0f;
};
inline BehindRead PlanBehindRead(float delay) noexcept {
  BehindRead plan;
  if (!(delay > 0.0f)) return plan;
  // No ring is longer than 2^30 samples; the truncation of a positive delay is its floor.
  const float d = delay < 1073741824.0f ? delay : 1073741824.0f;
  const int32_t n = static_cast<int32_t>(d);
  const float fraction = d - static_cast<float>(n);
  if (fraction == 0.0f) {
    plan.back = n;
  } else if (n == 0) {
    plan = {false, 3, 2.0f - d};
  } else {
    plan = {false, n + 2, 1.0f - fraction};
  }
  return plan;
}

// out[t] = the weighted four samples from p + t on, for t = 0 .. run - 1.
inline void CubicRun(const CubicWeights& w, const float* p, float* out, int32_t run) noexcept {
  for (int32_t t = 0; t < run; ++t) {
    out[t] = static_cast<float>(w.a * p[t] + w.b * p[t + 1] + w.c * p[t + 2] + w.d * p[t + 3]);
  }
}

// A line's storage from the resident-memory allocator (its deleter keeps the bytes allocated;
// 0 in an empty line).
using ResidentLine = platform::ResidentArray<float>;

// `samples` zeroed samples, every page resident (so that writing round the line while
// rendering faults no page); throws when the memory cannot be had.
inline ResidentLine AllocateResidentLine(size_t samples) {
  return platform::MakeResidentArray<float>(samples);
}

}  // namespace VDSP
