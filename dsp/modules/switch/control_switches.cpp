#include "dsp/modules/switch/control_switches.h"

namespace VDSP {

// Control() reads a value that is not finite as 0, so a broken switch or gate counts as low.
void VControlBypass::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0,
                      block.Control(kBypass) >= 0.5f ? block.Control(kIn2) : block.Control(kIn1));
}

void VSampleAndHold::Render(State& state, const VDSPBlock& block) noexcept {
  if (block.Control(kGate) >= 0.5f) {
    if (!state.gateHigh) state.heldValue = block.Control(kIn);
    state.gateHigh = true;
  } else {
    state.gateHigh = false;
  }
  block.SetControlOut(0, state.heldValue);
}

}  // namespace VDSP
