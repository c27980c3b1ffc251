#include "dsp/modules/mixer/surround_pan.h"

#include "dsp/kernels/processing_frame.h"

namespace VDSP {

namespace {

// 2x folded about 1: 0 at the edges of 0..1, 1 in the middle.
float CentreFold(float x) noexcept {
  const float u = 2.0f * x;
  return u > 1.0f ? 1.0f - (u - 1.0f) : u;
}

}  // namespace

void VSurroundPan::Render(State& state, const VDSPBlock& block) noexcept {
  const float g = CubeGain(block.Control(kAmp));
  const float x = block.Control(kPanX);
  const float y = block.Control(kPanY);
  // Positions outside the field (from a connection) are used as they are; the gains are only
  // kept finite.
  const float targets[kOutputs] = {
      SignedGain((1.0f - x) * (1.0f - y) * g),
      SignedGain(x * (1.0f - y) * g),
      SignedGain((1.0f - x) * y * g),
      SignedGain(x * y * g),
      SignedGain(CentreFold(x) * CentreFold(y) * g),
      g,
  };
  const float* in = block.In(0);
  for (int32_t k = 0; k < kOutputs; ++k) {
    const float step = RampStep(targets[k], state.gains[k], block.framesInv);
    state.gains[k] = RampedCopy(in, block.Out(k), state.gains[k], step, block.frames);
  }
}

}  // namespace VDSP
