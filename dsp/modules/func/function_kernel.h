// The functions of one value that the control and the audio function modules share, numbered
// as the control module's mode list: sign and offset changes, clamps, wraps, a soft
// saturator, powers and roots, an exponential and a logarithm, sine, cosine and hyperbolic
// tangent, rounding and a direction detector. The root, power of two and logarithm use
// bit-level approximations instead of library calls. Each function is a template on its
// number, so the audio module runs one loop per function with no branch per sample.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"

namespace VDSP {

// floor(t) without an integer conversion: adding and taking away 2^23 (carrying t's sign)
// rounds to a whole number at most one too high. Exact below 2^23 in magnitude.
inline float FloorNoConvert(float t) noexcept {
  const float k = std::copysign(8388608.0f, t);
  float r = (t + k) - k;
  if (r - t > 0.0f) r -= 1.0f;
  return r;
}

namespace function_kernel {

inline constexpr float kTwoPi = 6.2831855f;

// A first guess of 1 / sqrt(x) from the bit pattern, one Newton step, times x: sqrt(x) up to
// about 0.27 % low; 0 gives 0.
inline float ApproxSqrt(float x) noexcept {
  const float y = std::bit_cast<float>((0xBE6A3000u - std::bit_cast<uint32_t>(x)) >> 1);
  const float p = y * x;
  return p * 1.5f - ((p * p) * y) * 0.5f;
}

// 2^a from a cubic of the fraction placed in the exponent bits. a is limited to the exponents
// a float holds, so that no input beyond the range builds a bit pattern of NaN.
inline float ApproxPow2(float a) noexcept {
  a = std::min(127.0f, std::max(-126.0f, a));  // NaN gives -126
  return VDSP::detail::PowerOfTwoOfLimited<true>(a);
}

// log2(x) for x >= 1: the exponent plus a cubic of the mantissa.
inline float ApproxLog2(float x) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t e = static_cast<int32_t>(bits >> 23) - 127;
  const double m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  const double l = ((m * 0.15468105905881002 - 1.0388359554215043) * m + 3.0337445033806807) * m +
                   (e - 2.1495896070179867);
  return static_cast<float>(l);
}

// -1 when the sign bit is set (-0 included), else +1.
inline float SignOf(float a) noexcept { return std::signbit(a) ? -1.0f : 1.0f; }

}  // namespace function_kernel

// The number of functions and the one that keeps the previous input.
inline constexpr int32_t kFunctionCount = 27;
inline constexpr int32_t kFunctionDir = 26;

// Function `kMode` of `a`; `previous` is read and written by the direction function only.
template <int32_t kMode>
inline float ApplyFunction(float a, [[maybe_unused]] float& previous) noexcept {
  using namespace function_kernel;
  static_assert(kMode >= 0 && kMode < kFunctionCount, "no function of this number");
  switch (kMode) {
    case 0:
      return a;
    case 1:
      return -a;
    case 2:
      return 1.0f - a;
    case 3:
      return (a + 1.0f) * 0.5f;
    case 4:
      return a * 2.0f - 1.0f;
    case 5:
      return std::fabs(a);
    case 6:
      return (std::fabs(a) + a) * 0.5f;
    case 7:
      return ((a + 1.0f) - std::fabs(a - 1.0f)) * 0.5f;
    case 8:
      return (std::fabs(a + 1.0f) - std::fabs(a - 1.0f)) * 0.5f;
    case 9:
      return ((std::fabs(a) + 1.0f) - std::fabs(a - 1.0f)) * 0.5f;
    case 10:
      return a - FloorNoConvert((a + 1.0f) * 0.5f) * 2.0f;
    case 11:
      return a - FloorNoConvert(a);
    case 12: {
      const float c = (std::fabs(a + 1.5f) - std::fabs(a - 1.5f)) * 0.5f;
      return c - ((c * c) * c) * 0.14814815f;
    }
    case 13:
      return a * a;
    case 14:
      return ApproxSqrt(std::fabs(a)) * SignOf(a);
    case 15:
      return (a * a) * a;
    case 16:
      return ApproxPow2(a) - 1.0f;
    case 17:
      return ApproxLog2(std::fabs(a) + 1.0f) * SignOf(a);
    case 18:
      return SignOf(a) / (std::fabs(a) + 1.0f);
    case 19:
      return a / (std::fabs(a) + 1.0f);
    case 20:
      return static_cast<float>(std::sin(static_cast<double>(a * kTwoPi)));
    case 21:
      return static_cast<float>(std::cos(static_cast<double>(a * kTwoPi)));
    case 22:
      return std::tanh(a * kTwoPi);
    case 23:
      return SignOf(a);
    // The engine's rounding, floor(2a + 0.5) >> 1 and floor(a), formed in floats (halving is
    // exact), so whole numbers beyond the 32-bit range stay themselves.
    case 24:
      return FloorNoConvert((a * 2.0f + 0.5f) * 0.5f);
    case 25:
      return FloorNoConvert(a);
    default: {  // kFunctionDir
      const float d = a - previous;
      previous = a;
      // a - a is -0 under rounding toward minus infinity: a steady input reads as falling.
      return std::signbit(d) || d == 0.0f ? -1.0f : 1.0f;
    }
  }
}

}  // namespace VDSP
