// The numeric core of the dynamics modules: a polynomial base-2 logarithm, a square root by
// Newton steps, the compressors' static gain law and the one-pole coefficient of a time.
// Plain float arithmetic on the audio thread: no state, no allocation.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VDSP {

// About log2(v) for v > 0: the exponent field plus a cubic in the mantissa m (1 <= m < 2),
// exact at powers of two and within 0.0011 between them. Zero, negative and non-finite inputs
// give finite values far below any level in use (or far above, for infinities).
inline float Log2Approx(float v) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const int32_t exponent = (static_cast<int32_t>(bits) >> 23) - 127;
  const double m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
  return static_cast<float>(
      ((0.15468105905881002 * m - 1.0388359554215043) * m + 3.0337445033806807) * m +
      (static_cast<double>(exponent) - 2.1495896070179867));
}

// About sqrt(s) for s >= 0: the bit-pattern estimate of 1/sqrt(s) refined by three Newton
// steps, times s. Within a few units in the last place; 0 gives 0.
inline float SqrtApprox(float s) noexcept {
  float y = std::bit_cast<float>((0xBE6A3000u - std::bit_cast<uint32_t>(s)) >> 1);
  for (int step = 0; step < 3; ++step) y = y * (1.5f - 0.5f * s * y * y);
  return y * s;
}

// The compressors' hard-knee gain law in the log2 domain: exactly 1 while log2(level) is below
// thresholdLog2; above it 2^(-(1 - inverseRatio) d) for the excess d, so the output rises by
// inverseRatio per unit of input. No make-up.
inline float ComputeCompressorGain(float level, float thresholdLog2, float inverseRatio) noexcept {
  const float d = Log2Approx(level) - thresholdLog2;
  const float gain = FastPow2(d * inverseRatio - d);  // computed either way: no branch
  return d < 0.0f ? 1.0f : gain;
}

// The coefficient k of a one-pole smoother s = (x - s) k + s with the time t seconds at the
// sample period: min(2 pi period / (max(t, 0) + 1e-8), 1). A time of 0 follows at once.
inline float SmoothingCoefficient(float seconds, float period) noexcept {
  const float t = (std::fabs(seconds) + seconds) * 0.5f;
  return std::fmin(6.2831855f * period / (t + 1e-8f), 1.0f);  // NaN gives 1
}

// (v + 1e-8) - 1e-8 in single precision: values far below 1e-8 become 0, values of ordinary
// size move by at most one unit in the last place. Flushes a state once per block.
inline float FlushBelowOffset(float v) noexcept {
  const float lifted = v + 1e-8f;
  return lifted - 1e-8f;
}

// The gain law of four levels at once: gain[j] = ComputeCompressorGain(level[j], ...), bit for
// bit (the same operations on SSE2 vectors: the polynomial logarithm in double precision, the
// power of two in single). A level of power is passed with logScale 0.5 (log2 of its square
// root); the scale, a power of two, changes no rounding.
inline void ComputeCompressorGain4(const float* level, float thresholdLog2, float inverseRatio,
                                   float* gain, float logScale = 1.0f) noexcept {
#if defined(__SSE2__)
  const __m128i bits = _mm_castps_si128(_mm_loadu_ps(level));
  const __m128i exponent = _mm_sub_epi32(_mm_srai_epi32(bits, 23), _mm_set1_epi32(127));
  const __m128 mantissa = _mm_castsi128_ps(
      _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
  const auto log2Half = [](__m128d m, __m128i e) {
    __m128d y = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(0.15468105905881002), m),
                           _mm_set1_pd(1.0388359554215043));
    y = _mm_add_pd(_mm_mul_pd(y, m), _mm_set1_pd(3.0337445033806807));
    return _mm_add_pd(_mm_mul_pd(y, m),
                      _mm_sub_pd(_mm_cvtepi32_pd(e), _mm_set1_pd(2.1495896070179867)));
  };
  const __m128d low = log2Half(_mm_cvtps_pd(mantissa), exponent);
  const __m128d high =
      log2Half(_mm_cvtps_pd(_mm_movehl_ps(mantissa, mantissa)), _mm_shuffle_epi32(exponent, 0xEE));
  const __m128 log2 = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
  const __m128 d = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(logScale), log2), _mm_set1_ps(thresholdLog2));
  const __m128 power = FastPow2x4(_mm_sub_ps(_mm_mul_ps(d, _mm_set1_ps(inverseRatio)), d));
  const __m128 below = _mm_cmplt_ps(d, _mm_setzero_ps());
  _mm_storeu_ps(gain, _mm_or_ps(_mm_and_ps(below, _mm_set1_ps(1.0f)), _mm_andnot_ps(below, power)));
#else
  for (int j = 0; j < 4; ++j)
    gain[j] = ComputeCompressorGain(level[j], thresholdLog2, inverseRatio);
#endif
}

// A detector stage with an instant attack and a one-pole release of coefficient k:
// s = max(p, s), then s = (p - s) k + s, written as max(p, s) c + p k with c = 1 - k. Two
// such steps compose into max(M, c^2 s + R) with M and R from the two inputs alone, so Step2
// advances the state by two samples at the cost of one multiply, add and maximum on the
// recursion: the chain a loop waits on halves. Within rounding of two Steps.
struct PeakReleaseStage {
  float c;
  float k;
  float c2;

  explicit PeakReleaseStage(float coefficient) noexcept
      : c(1.0f - coefficient), k(coefficient), c2((1.0f - coefficient) * (1.0f - coefficient)) {}

  float Step(float s, float p) const noexcept { return StepHeld(s, p, p * k); }
  // The state after p0 then p1; `middle` receives the state after p0.
  float Step2(float s, float p0, float p1, float& middle) const noexcept {
    return Step2Held(s, p0, p0 * k, p1, p1 * k, middle);
  }
  // The general step max(top, s) c + bias (a later stage holds one input and falls towards
  // another), and two of them.
  float StepHeld(float s, float top, float bias) const noexcept {
    const float held = top > s ? top : s;
    return held * c + bias;
  }
  float Step2Held(float s, float top0, float bias0, float top1, float bias1,
                  float& middle) const noexcept {
    const float high0 = top0 * c + bias0;
    const float high1 = top1 * c + bias1;
    const float reach = high0 * c + bias1;
    const float floor = high1 > reach ? high1 : reach;
    const float lin0 = s * c + bias0;
    middle = high0 > lin0 ? high0 : lin0;
    const float lin = s * c2 + (bias0 * c + bias1);
    return floor > lin ? floor : lin;
  }
};

// A one-pole smoother s = (x - s) k + s, written as s c + x k with c = 1 - k, and two steps at
// once: s c^2 + (x0 k c + x1 k), whose recursion waits on one multiply and add per two samples.
struct OnePoleStage {
  float c;
  float k;
  float c2;

  explicit OnePoleStage(float coefficient) noexcept
      : c(1.0f - coefficient), k(coefficient), c2((1.0f - coefficient) * (1.0f - coefficient)) {}

  float Step(float s, float x) const noexcept { return s * c + x * k; }
  // The state after x0 then x1; `middle` receives the state after x0.
  float Step2(float s, float x0, float x1, float& middle) const noexcept {
    const float b0 = x0 * k;
    middle = s * c + b0;
    return s * c2 + (b0 * c + x1 * k);
  }
};

}  // namespace VDSP
