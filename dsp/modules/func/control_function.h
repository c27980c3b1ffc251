// The control function modules, evaluated once per block. C-Func1: one of the 27 functions
// of one value of dsp/modules/func/function_kernel.h. C-Func2: one of 34 operations on two
// values A and B: arithmetic with guarded division, minimum and maximum, powers, sines, 7-bit
// logic, recurrences on the module's own previous output Y (counters, glides,
// toggles at block rate), and sample-and-hold and tracking gated by A.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/func/function_kernel.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VControlFunc1 : public VDSPModule<VControlFunc1> {
  VDSP_MODULE(VControlFunc1, "Tevrand/Func/C-Func1")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr int32_t kModeCount = kFunctionCount;

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("a", 0.0f, -0.5f, 0.5f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode)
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
};

class VControlFunc2 : public VDSPModule<VControlFunc2> {
  VDSP_MODULE(VControlFunc2, "Tevrand/Func/C-Func2")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr int32_t kModeCount = 34;

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("In1", 0.0f, 0.0f, 1.0f),
      ControlIn("In2", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, In1, In2)

  struct State {
    float y = 0.0f;  // the previous block's output
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;

  // The value of operation `mode` (0 .. 33; others give 0) for A = a, B = b and the previous
  // output y. Never NaN: an undefined result (a negative A to a fractional power) gives 0.
  static float Evaluate(int32_t mode, float a, float b, float y) noexcept;
};

}  // namespace VDSP
