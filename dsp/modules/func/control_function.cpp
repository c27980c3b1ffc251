#include "dsp/modules/func/control_function.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "dsp/core/delay_time.h"
#include "dsp/core/math.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VControlFunc1, ConvertMode, "a", "-a", "1-a", "(a+1)/2", "2*a-1", "|a|",
                            "max(0,a)", "min(1,a)", "clipf(-1,a,1)", "clipf(0,a,1)", "mod(-1,a,1)",
                            "mod(0,a,1)", "sat(a)", "a^2", "(|a|)^1/2", "a^3", "2^a-1",
                            "log(|a|+1)", "1/(|a|+1)", "a/(|a|+1)", "sinf(a)", "cosf(a)",
                            "tanhf(a)", "sign(a)", "round(a)", "floor(a)", "dir(a)")

VDSP_IMPLEMENT_CONVERT_MODE(VControlFunc2, ConvertMode, "Off", "A", "B", "A+B", "A-B", "A*B", "A/B",
                            "|A|+|B|", "|A|-|B|", "|A|*|B|", "|A|/|B|", "A+(-B)", "(-A)+B",
                            "Diff(A,B)", "A^B", "|A-B|", "Min(A,B)", "Max(A,B)", "B/(1-A)",
                            "A*(B-Y)", "(A+B)^2", "Sin(A+B)", "Cos(A+B)", "A&B", "A|B", "A*(Y+B)",
                            "(A*Y)+B", "((A*-1)*Y)+B", "(Y-A)*(Y+B)", "A*|Y+B|", "SnH B on A",
                            "SnH B on ~A", "Track B on A", "Track B on ~A")

namespace {

using FunctionPointer = float (*)(float, float&) noexcept;

template <int32_t... kModes>
constexpr std::array<FunctionPointer, sizeof...(kModes)> MakeFunctionTable(
    std::integer_sequence<int32_t, kModes...>) {
  return {&ApplyFunction<kModes>...};
}

constexpr auto kFunctions =
    MakeFunctionTable(std::make_integer_sequence<int32_t, kFunctionCount>{});

// x limited to [0, 1] without a branch.
float Clip01(float x) noexcept { return ((std::fabs(x) + 1.0f) - std::fabs(x - 1.0f)) * 0.5f; }

// num / den, or num x 1e6 when |den| is below 1e-6.
float GuardedDivide(float num, float den) noexcept {
  return std::fabs(static_cast<double>(den)) >= 1e-6 ? num / den : num * 1000000.0f;
}

// v x 127 as a 32-bit integer, towards zero, saturated at the integer range (NaN gives 0): the
// operand of the 7-bit logic.
int32_t SevenBits(float v) noexcept {
  const double x = static_cast<double>(v) * 127.0;
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

constexpr float kInv127 = 0.007874016f;

}  // namespace

float VControlFunc1::Evaluate(int32_t mode, float a, float& previous) noexcept {
  if (mode < 0 || mode >= kFunctionCount) return a;
  return kFunctions[static_cast<size_t>(mode)](a, previous);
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

float VControlFunc2::Evaluate(int32_t mode, float a, float b, float y) noexcept {
  float v = 0.0f;
  switch (mode) {
    case 1:
      v = a;
      break;
    case 2:
      v = b;
      break;
    case 3:
      v = b + a;
      break;
    case 4:
      v = a - b;
      break;
    case 5:
      v = b * a;
      break;
    case 6:
      v = GuardedDivide(a, b);
      break;
    case 7:
      v = std::fabs(a) + std::fabs(b);
      break;
    case 8:
      v = std::fabs(a) - std::fabs(b);
      break;
    case 9:
      v = std::fabs(a) * std::fabs(b);
      break;
    case 10:
      v = GuardedDivide(std::fabs(a), std::fabs(b));
      break;
    case 11:
      v = (-b) + a;
      break;
    case 12:
      v = (-a) + b;
      break;
    case 13:
    case 15:
      v = std::fabs(a - b);
      break;
    case 14:
      v = static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
      break;
    case 16:
      v = ((b + a) - std::fabs(b - a)) * 0.5f;
      break;
    case 17:
      v = ((std::fabs(b - a) + b) + a) * 0.5f;
      break;
    case 18:
      v = GuardedDivide(b, 1.0f - a);
      break;
    case 19:
      v = (b - y) * a;
      break;
    case 20:
      v = static_cast<float>(std::pow(static_cast<double>(b + a), 2.0));
      break;
    case 21:
    case 22:  // "Cos(A+B)" computes the sine as well: a machine made with it keeps its sound
      v = static_cast<float>(std::sin(static_cast<double>(b + a)));
      break;
    case 23:
      v = static_cast<float>(SevenBits(b) & SevenBits(a)) * kInv127;
      break;
    case 24:
      v = static_cast<float>(SevenBits(b) | SevenBits(a)) * kInv127;
      break;
    case 25:
      v = Clip01((y + b) * a);
      break;
    case 26:
      v = Clip01(y * a + b);
      break;
    case 27:
      v = Clip01((a * -1.0f) * y + b);
      break;
    case 28:  // "(Y-A)*(Y+B)": the first factor is A - Y + 0.25, whatever the name says
      v = Clip01(((a - y) + 0.25f) * (y + b));
      break;
    case 29:  // "A*|Y+B|": |Y| + B, whatever the name says
      v = Clip01((std::fabs(y) + b) * a);
      break;
    case 30:
      v = a > 0.5f ? b : y;
      break;
    case 31:
      v = a <= 0.5f ? b : y;
      break;
    case 32:
      v = a > 0.5f ? b : 0.0f;
      break;
    case 33:
      v = a <= 0.5f ? b : 0.0f;
      break;
    default:
      break;  // "Off" and anything outside the list
  }
  // A NaN (a negative A to a fractional power, or an overflow of inf - inf) never leaves the
  // module: it would stay in Y through every feedback mode and reach the audio it modulates.
  return v == v ? v : 0.0f;
}

void VControlFunc2::Render(State& state, const VDSPBlock& block) noexcept {
  const float m = block.Control(kMode);
  const float c = ((std::fabs(m) + 33.0f) - std::fabs(m - 33.0f)) * 0.5f;
  state.y = Evaluate(IndexRound(c), block.Control(kIn1), block.Control(kIn2), state.y);
  block.SetControlOut(0, state.y);
}

}  // namespace VDSP
