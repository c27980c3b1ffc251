/*
 * Registers the test modules with the class system, gives the two mode modules the same items in
 * different orders, and holds the two Render bodies that produce output.
 */
#include "dsp/engine/graph_test_modules.h"

namespace VDSP {

VIMPLEMENT_CLASS(XVoiceSource, VDSPNode)
VIMPLEMENT_CLASS(XControlIn, VDSPNode)
VIMPLEMENT_CLASS(XGraphHost, VDSPNode)
VIMPLEMENT_CLASS(XGainSwapped, VDSPNode)
VIMPLEMENT_CLASS(XModeOld, VDSPNode)
VIMPLEMENT_CLASS(XModeNew, VDSPNode)
VIMPLEMENT_CLASS(XMidiRoot, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(XModeOld, ConvertMode, "Saw", "Square", "Sine")
VDSP_IMPLEMENT_CONVERT_MODE(XModeNew, ConvertMode, "Sine", "Saw", "Square")

void XVoiceSource::Render(State& state, const VDSPBlock& block) noexcept {
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = Sample(block.voiceIndex, state.frame + i);
  // Advanced after the loop, so a 16-frame first block leaves 16 and the next continues the ramp
  // from there.
  state.frame += block.frames;
  block.SetControlOut(0, 0.5f * static_cast<float>(block.voiceIndex));
}

void XControlIn::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(0));
}

}  // namespace VDSP
