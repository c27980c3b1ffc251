#include "dsp/modules/logic/gates.h"

namespace VDSP {

VIMPLEMENT_CLASS(VControlGateAlt, VDSPNode)
VIMPLEMENT_CLASS(VControlGateQuantizer, VDSPNode)
VIMPLEMENT_CLASS(VGateCounter, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VControlGateAlt, ConvertMode, "CycleUp", "CycleDown", "CycleAlt",
                            "Rand")

VDSPNode::VDSPVoice* VControlGateAlt::CreateVoice(int32_t index) {
  auto* voice = new VDSPKernelVoice<VControlGateAlt>(this, index);
  voice->GetState().routing = &m_routing;
  return voice;
}

void VControlGateAlt::ResetVoices() {
  m_routing.position = 0;
  m_routing.slot = 0;
  ClearOutputs();
  m_routing.direction = 0;
}

void VControlGateAlt::Render(State& state, const VDSPBlock& block) noexcept {
  if (state.routing == nullptr) return;
  const GateAltInputs in{block.Control(kGate), block.Control(kReset), block.Control(kNumOut),
                         block.Control(kOffset), block.Control(kMode)};
  ProcessGateAlt(*state.routing, state.voice, in);
  for (int32_t i = 0; i < kGateAltOutputs; ++i) block.SetControlOut(i, state.routing->outputs[i]);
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
