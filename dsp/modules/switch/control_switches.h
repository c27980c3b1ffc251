// The control-rate switches: a bypass that passes one of two control values, chosen by a
// switch input (VControlBypass), and a sample-and-hold that takes its input when its gate
// rises and holds it until the next rise (VSampleAndHold). Both work once per block on the
// values their inputs have for that block, per voice, and neither clamps the values it passes.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"

namespace VDSP {

// "Out" = "In2" while "Bypass" is 0.5 or more, else "In1".
class VControlBypass : public VDSPModule<VControlBypass> {
  VDECLARE_CLASS(VControlBypass)

  static constexpr const char* kClassID = "Tevrand/Switch/C-Bypass";
  static constexpr PortSpec kPorts[] = {
      ControlInText("Bypass", "off", "off", "on", Shared<SharedConverter::kSwitch>),
      ControlIn("In1", 0.0f, -1.0f, 1.0f),
      ControlIn("In2", 0.0f, -1.0f, 1.0f),
      ControlOut("Out"),
  };
  static constexpr int32_t kBypass = InIndex(kPorts, "Bypass");
  static constexpr int32_t kIn1 = InIndex(kPorts, "In1");
  static constexpr int32_t kIn2 = InIndex(kPorts, "In2");

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VControlBypass() : VDSPModule(GetClass()) { Init(); }
};

// Takes "In" in the block in which "Gate" rises from below 0.5 to 0.5 or more (also in a
// voice's first block when the gate starts high) and holds it on "Out"; 0 before the first rise.
class VSampleAndHold : public VDSPModule<VSampleAndHold> {
  VDECLARE_CLASS(VSampleAndHold)

  static constexpr const char* kClassID = "Tevrand/Switch/C-Sample&Hold";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlIn("In", 0.0f, -1.0f, 1.0f),
      ControlOut("Out"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kIn = InIndex(kPorts, "In");

  struct State {
    float heldValue = 0.0f;
    bool gateHigh = false;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VSampleAndHold() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
