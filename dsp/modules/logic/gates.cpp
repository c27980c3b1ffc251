/*
 * Hands each voice's control inputs, once per block, to a gate-logic kernel together with the
 * state that carries over between blocks, then writes the kernel's results to the control outputs.
 * The router alone also works on routing shared by the whole node.
 */
#include "dsp/modules/logic/gates.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VControlGateAlt, ConvertMode, "CycleUp", "CycleDown", "CycleAlt",
                            "Rand")

void VControlGateAlt::ResetShared(Shared& routing) noexcept {
  routing.position = 0;
  routing.slot = 0;
  routing.ClearOutputs();
  routing.direction = 0;
}

// The voice's gate may move the shared routing first; the outputs are then copied from it, so each
// voice emits the routing as its own step left it.
void VControlGateAlt::Render(Shared& routing, State& state, const VDSPBlock& block) noexcept {
  const GateAltInputs in{block.Control(kGate), block.Control(kReset), block.Control(kNumOut),
                         block.Control(kOffset), block.Control(kMode)};
  ProcessGateAlt(routing, state, in);
  for (int32_t i = 0; i < kGateAltOutputs; ++i) block.SetControlOut(i, routing.outputs[i]);
}

void VControlGateQuantizer::Render(State& state, const VDSPBlock& block) noexcept {
  const SongInfo& c = *block.context;
  block.SetControlOut(
      0, ProcessGateQuantizer(state, block.Control(kGate), block.Control(kBPM),
                              block.Control(kBPMScale), c.songPosition, c.barBeats, c.barBeatsInv));
}

void VGateCounter::Render(State& state, const VDSPBlock& block) noexcept {
  const GateCounterOutputs out =
      ProcessGateCounter(state, block.Control(kReset), block.Control(kGate), block.Control(kMod));
  block.SetControlOut(0, out.pulse);
  block.SetControlOut(1, out.count);
}

}  // namespace VDSP
