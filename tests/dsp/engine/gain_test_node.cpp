/*
 * Scales the audio input by one control and adds another, reading both once, so that they hold
 * still for the whole block.
 */
#include "dsp/engine/gain_test_node.h"

namespace VDSP {

VIMPLEMENT_CLASS(VTestGain, VDSPNode)

void VTestGain::Render(State& state, const VDSPBlock& block) noexcept {
  const float gain = block.Control(kGain);
  const float offset = block.Control(kOffset);
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = in[i] * gain + offset;
  block.SetControlOut(0, gain + offset);
  state.frames += block.frames;
}

}  // namespace VDSP
