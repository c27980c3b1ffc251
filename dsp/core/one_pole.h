// The smoothing coefficient of a one-pole filter, shared by the compressors' side-chain
// high-pass filters.
#pragma once

#include <cmath>

namespace VDSP {

// 1 - e^(-2 pi f T) for the corner frequency f and the sample period T. A product that is
// negative, zero or not a number gives 0: the filter is off.
inline float OnePoleCoefficient(float frequency, float period) noexcept {
  const float product = 6.2831855f * frequency * period;
  return product > 0.0f && std::isfinite(product)
             ? static_cast<float>(1.0 - std::exp(-static_cast<double>(product)))
             : 0.0f;
}

}  // namespace VDSP
