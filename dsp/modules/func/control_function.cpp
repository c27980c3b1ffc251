#include "dsp/modules/func/control_function.h"

#include <bit>
#include <cmath>

#include "dsp/core/delay_time.h"
#include "dsp/core/math.h"

namespace VDSP {

VIMPLEMENT_CLASS(VControlFunc1, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(VControlFunc1, ConvertMode, "a", "-a", "1-a", "(a+1)/2", "2*a-1", "|a|",
                            "max(0,a)", "min(1,a)", "clipf(-1,a,1)", "clipf(0,a,1)", "mod(-1,a,1)",
                            "mod(0,a,1)", "sat(a)", "a^2", "(|a|)^1/2", "a^3", "2^a-1",
                            "log(|a|+1)", "1/(|a|+1)", "a/(|a|+1)", "sinf(a)", "cosf(a)",
                            "tanhf(a)", "sign(a)", "round(a)", "floor(a)", "dir(a)")

namespace {

constexpr float kTwoPi = 6.2831855f;

// A first guess of 1 / sqrt(x) from the bit pattern, one Newton step, times x: sqrt(x) up to
// about 0.27 % low; 0 gives 0.
float ApproxSqrt(float x) noexcept {
  const float y = std::bit_cast<float>((0xBE6A3000u - std::bit_cast<uint32_t>(x)) >> 1);
  const float p = y * x;
  return p * 1.5f - ((p * p) * y) * 0.5f;
}

// 2^a from a cubic of the fraction placed in the exponent bits. a is limited to the exponents
// a float holds, so that no input beyond the range builds a bit pattern of NaN.
float ApproxPow2(float a) noexcept {
  a = Clamp(a, -126.0f, 127.0f);
  const int32_t n = FloorToInt(a - 0.5f);
  const float f = a - static_cast<float>(n);
  const float p = ((f * 0.079440236f + 0.22449434f) * f + 0.69606566f) * f + 1.0f;
  return std::bit_cast<float>(std::bit_cast<uint32_t>(p) + (static_cast<uint32_t>(n) << 23));
}

// log2(x) for x >= 1: the exponent plus a cubic of the mantissa.
float ApproxLog2(float x) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t e = static_cast<int32_t>(bits >> 23) - 127;
  const double m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  const double l = ((m * 0.15468105905881002 - 1.0388359554215043) * m + 3.0337445033806807) * m +
                   (e - 2.1495896070179867);
  return static_cast<float>(l);
}

}  // namespace

float VControlFunc1::Evaluate(int32_t mode, float a, float& previous) noexcept {
  const float s = std::signbit(a) ? -1.0f : 1.0f;
  switch (mode) {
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
      return ApproxSqrt(std::fabs(a)) * s;
    case 15:
      return (a * a) * a;
    case 16:
      return ApproxPow2(a) - 1.0f;
    case 17:
      return ApproxLog2(std::fabs(a) + 1.0f) * s;
    case 18:
      return s / (std::fabs(a) + 1.0f);
    case 19:
      return a / (std::fabs(a) + 1.0f);
    case 20:
      return static_cast<float>(std::sin(static_cast<double>(a * kTwoPi)));
    case 21:
      return static_cast<float>(std::cos(static_cast<double>(a * kTwoPi)));
    case 22:
      return std::tanh(a * kTwoPi);
    case 23:
      return s;
    case 24:
      return static_cast<float>(IndexRound(a));
    case 25:
      return static_cast<float>(FloorToInt(a));
    case kDir: {
      const float d = a - previous;
      previous = a;
      // a - a is -0 under rounding toward minus infinity: a steady input reads as falling.
      return std::signbit(d) || d == 0.0f ? -1.0f : 1.0f;
    }
    default:
      return a;
  }
}

void VControlFunc1::Render(State& state, const VDSPBlock& block) noexcept {
  const float m = block.Control(kMode);
  if (!state.hasMode || m != state.modeValue) {
    state.hasMode = true;
    state.modeValue = m;
    const int32_t k = IndexRound(Clamp(m, 0.0f, static_cast<float>(kModeCount - 1)));
    if (k != state.mode) {
      state.previous = 0.0f;
      state.mode = k;
    }
  }
  block.SetControlOut(0, Evaluate(state.mode, block.Control(kA), state.previous));
}

}  // namespace VDSP
