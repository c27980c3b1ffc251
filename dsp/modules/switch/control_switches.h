// The control-rate switches: a bypass that passes one of two control values, chosen by a
// switch input (VControlBypass), and a sample-and-hold that takes its input when its gate
// rises and holds it until the next rise (VSampleAndHold). Both work once per block on the
// values their inputs have for that block, per voice, and neither clamps the values it passes.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// "Out" = "In2" while "Bypass" is 0.5 or more, else "In1".
class VControlBypass : public VDSPModule<VControlBypass> {
  VDSP_MODULE(VControlBypass, "Tevrand/Switch/C-Bypass")

  static constexpr PortSpec kPorts[] = {
      ControlInText("Bypass", "off", "off", "on", Shared<SharedConverter::kSwitch>),
      ControlIn("In1", 0.0f, -1.0f, 1.0f),
      ControlIn("In2", 0.0f, -1.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Bypass, In1, In2)

  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Takes "In" in the block in which "Gate" rises from below 0.5 to 0.5 or more (also in a
// voice's first block when the gate starts high) and holds it on "Out"; 0 before the first rise.
class VSampleAndHold : public VDSPModule<VSampleAndHold> {
  VDSP_MODULE(VSampleAndHold, "Tevrand/Switch/C-Sample&Hold")

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      ControlIn("In", 0.0f, -1.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Gate, In)

  struct State {
    float heldValue = 0.0f;
    bool gateHigh = false;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
