#include "dsp/modules/mixer/ota_amplifiers.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAmpOTA, VDSPNode)
VIMPLEMENT_CLASS(VAmpOTAS, VDSPNode)

namespace {

// One block: frame i uses the gains of the block start plus i steps (so any block length gives
// the same gains), in1 x left gain and in2 x right gain go through the clipper; the gains end
// on the targets exactly. Groups of four frames have no dependence between them, so they run
// in vector lanes; the inputs are read without assuming alignment (an unconnected input is
// the shared silence buffer).
void RenderOTA(OTAGains& state, float g, float pan, const float* in1, const float* in2,
               const VDSPBlock& block) noexcept {
  const PanGains targets = BalancePan(pan, g);
  const float stepL = RampStep(targets.left, state.left, block.framesInv);
  const float stepR = RampStep(targets.right, state.right, block.framesInv);
  const float startL = state.left;
  const float startR = state.right;
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  for (int32_t i = 0; i < block.frames; ++i) {
    const float index = static_cast<float>(i);
    out1[i] = OTAClip(in1[i] * (startL + index * stepL));
    out2[i] = OTAClip(in2[i] * (startR + index * stepR));
  }
  state.left = targets.left;
  state.right = targets.right;
}

}  // namespace

void VAmpOTA::Render(State& state, const VDSPBlock& block) noexcept {
  const float g = LinearGain(LinearGain(block.Control(kAmpLin)) * CubeGain(block.Control(kAmp)));
  RenderOTA(state, g, block.Control(kPan), block.In(0), block.In(0), block);
}

void VAmpOTAS::Render(State& state, const VDSPBlock& block) noexcept {
  RenderOTA(state, CubeGain(block.Control(kAmp)), block.Control(kPan), block.In(0), block.In(1),
            block);
}

}  // namespace VDSP
