// The numeric core of the dynamics modules: a polynomial base-2 logarithm, a square root by
// Newton steps, the compressors' static gain law and the one-pole coefficient of a time.
// Plain float arithmetic on the audio thread: no state, no allocation.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"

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
  const float gain = FastExp2(d * inverseRatio - d);  // computed either way: no branch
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

}  // namespace VDSP
