// C-Func1: one of 27 functions of one control value, evaluated once per block: sign and
// offset changes, clamps, wraps, a soft saturator, powers and roots, an exponential and a
// logarithm, sine, cosine and hyperbolic tangent, rounding and a direction detector. The
// root, power of two and logarithm use bit-level approximations instead of library calls.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"

namespace VDSP {

// floor(t) without an integer conversion: adding and taking away 2^23 (carrying t's sign)
// rounds to a whole number at most one too high. Exact below 2^23 in magnitude.
inline float FloorNoConvert(float t) noexcept {
  const float k = std::copysign(8388608.0f, t);
  float r = (t + k) - k;
  if (r - t > 0.0f) r -= 1.0f;
  return r;
}

class VControlFunc1 : public VDSPModule<VControlFunc1> {
  VDECLARE_CLASS(VControlFunc1)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr int32_t kModeCount = 27;
  enum Mode : int32_t { kDir = 26 };

  static constexpr const char* kClassID = "Tevrand/Func/C-Func1";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("a", 0.0f, -0.5f, 0.5f, Shared<SharedConverter::kFloat>),
      ControlOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kA = InIndex(kPorts, "a");

  struct State {
    bool hasMode = false;    // a new voice has seen no "Mode" value yet
    float modeValue = 0.0f;  // the "Mode" value the mode index was derived from
    int32_t mode = 0;
    float previous = 0.0f;  // the last "a" of the direction mode
  };
  // Clears the previous input only; the mode stays.
  static void ResetState(State& state) noexcept { state.previous = 0.0f; }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  // The value of mode `mode` for `a`; `previous` is read and written by the direction mode.
  static float Evaluate(int32_t mode, float a, float& previous) noexcept;

  VControlFunc1() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
