// Four reads of one delay line at four moving delays, computed side by side in the lanes of
// one float vector: the modulated taps of the chorus and the flanger.
//
// Each lane reads the 4-point cubic (third-order Lagrange) `delay` samples before the newest
// written sample, for delays of at least 1 (the callers clamp them): the cubic through the
// samples i - 1 .. i + 2 at f, with i = newest - whole - 1 and f = 1 - fraction, which is
// exact at whole delays (f = 1 lands on sample i + 1). Where none of the four groups of
// samples wraps around the end of the ring, each lane's four samples are one unaligned
// vector load and the loads are transposed; otherwise every sample is read through the mask.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/kernels/curve_table.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace taps {

using Floats4 = lanes::Floats<4>;
using Ints4 = lanes::VectorTypes<4>::Ints;

// The four samples first[l] .. first[l] + 3 of each lane l, as the vectors of the samples at
// offsets 0, 1, 2 and 3.
[[gnu::always_inline]] inline void LoadRows4(const float* line, int32_t mask, Ints4 first,
                                             Floats4& a, Floats4& b, Floats4& c,
                                             Floats4& d) noexcept {
  if (!lanes::AnyLane(first > mask - 3)) {
    Floats4 r[4];
    for (int32_t l = 0; l < 4; ++l) std::memcpy(&r[l], line + first[l], sizeof(Floats4));
    const Floats4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);  // a0 a1 b0 b1
    const Floats4 t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);  // a2 a3 b2 b3
    const Floats4 t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);  // c0 c1 d0 d1
    const Floats4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);  // c2 c3 d2 d3
    a = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    c = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    return;
  }
  for (int32_t l = 0; l < 4; ++l) {
    const int32_t i = first[l];
    a[l] = line[i & mask];
    b[l] = line[(i + 1) & mask];
    c[l] = line[(i + 2) & mask];
    d[l] = line[(i + 3) & mask];
  }
}

// The four lanes' cubic reads `delay` (at least 1, at most the ring's size minus 3) samples
// before `newest`, in a ring of `mask` + 1 samples.
[[gnu::always_inline]] inline Floats4 ReadBehind4(const float* line, int32_t mask, int32_t newest,
                                                  Floats4 delay) noexcept {
  const Ints4 whole = __builtin_convertvector(delay, Ints4);  // delay >= 1: truncation is floor
  const Floats4 f = 1.0f - (delay - __builtin_convertvector(whole, Floats4));
  const Ints4 first = (newest - whole - 2) & mask;  // i - 1
  Floats4 a, b, c, d;
  LoadRows4(line, mask, first, a, b, c, d);
  return LagrangeCubic(a, b, c, d, f);
}

// The four weights of the cubic of ReadBehind4 at f lane by lane, times `sign` (1 or -1, which
// keeps them exact), so that sign times the read is wa a + wb b + wc c + wd d of its samples
// a .. d: weights that depend on the fraction alone can be worked out ahead of a feedback
// loop, which then passes the newest sample through one multiply and two adds.
[[gnu::always_inline]] inline void LagrangeWeights(Floats4 f, float sign, Floats4& wa, Floats4& wb,
                                                   Floats4& wc, Floats4& wd) noexcept {
  const Floats4 xm1 = f - 1.0f;
  const Floats4 xm2 = f - 2.0f;
  const Floats4 xp1 = f + 1.0f;
  const Floats4 fm1 = f * xm1;
  wa = fm1 * xm2 * (sign * -0.16666667f);
  wb = xp1 * xm1 * xm2 * (sign * 0.5f);
  wc = xp1 * f * xm2 * (sign * -0.5f);
  wd = xp1 * fm1 * (sign * 0.16666667f);
}

}  // namespace taps

}  // namespace VDSP
