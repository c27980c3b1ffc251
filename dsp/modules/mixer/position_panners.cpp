/*
 * Shares one gain over a row of channels by position and applies it as linear ramps.
 * PositionTargets gives each channel a target, PositionSteps turns the targets into per-frame
 * steps from the stored gains, and the render functions apply them. The gains reached are stored
 * as the start of the next block.
 */
#include "dsp/modules/mixer/position_panners.h"

#include <algorithm>

#include "dsp/kernels/processing_frame.h"

namespace VDSP {

float RampedCopy(const float* in, float* out, float start, float step, int32_t frames) noexcept {
  if (step == 0.0f) {  // a steady gain, most often 0 on the channels away from the position
    if (start == 0.0f) {
      std::fill(out, out + std::max(frames, 0), 0.0f);
    } else {
      for (int32_t i = 0; i < frames; ++i) out[i] = in[i] * start;
    }
    // Returning the start itself keeps a steady gain exact from block to block.
    return start;
  }
  for (int32_t i = 0; i < frames; ++i) out[i] = in[i] * RampAt(start, step, i);
  return RampAt(start, step, frames - 1);
}

void PositionTargets(float pan, float g, int32_t n, float* targets) noexcept {
  const float x = Clamp(pan, 0.0f, static_cast<float>(n - 1));
  const int32_t i = FloorToInt(x);
  const float f = x - static_cast<float>(i);
  for (int32_t k = 0; k < n; ++k) targets[k] = 0.0f;
  targets[i] = (1.0f - f) * g;
  // With four channels, a pan of 2.25 and g of 1 give 0.75 to channel 2 and 0.25 to channel 3. At
  // pan 3 f is 0, and without the test the write would go past the last channel.
  if (f > 0.0f) targets[i + 1] = f * g;  // the ceiling differs from the floor
}

namespace {

// The per-frame steps towards the position law's targets.
template <int32_t N>
void PositionSteps(const ChannelGains<N>& state, const VDSPBlock& block, float (&steps)[N]) {
  float targets[N];
  // Amp must be input 0 and Pan input 1 in a module that takes its steps from here.
  PositionTargets(block.Control(1), CubeGain(block.Control(0)), N, targets);
  for (int32_t k = 0; k < N; ++k) steps[k] = RampStep(targets[k], state.gains[k], block.framesInv);
}

}  // namespace

template <int32_t N>
void RenderMultiPan(ChannelGains<N>& state, const VDSPBlock& block) noexcept {
  float steps[N];
  PositionSteps(state, block, steps);
  for (int32_t k = 0; k < N; ++k) {
    state.gains[k] = RampedCopy(block.In(0), block.Out(k), state.gains[k], steps[k], block.frames);
  }
}
template void RenderMultiPan<4>(ChannelGains<4>& state, const VDSPBlock& block) noexcept;
template void RenderMultiPan<8>(ChannelGains<8>& state, const VDSPBlock& block) noexcept;

void VCrossfade4::Render(State& state, const VDSPBlock& block) noexcept {
  float steps[4];
  PositionSteps(state, block, steps);
  const float* in[4] = {block.In(0), block.In(1), block.In(2), block.In(3)};
  const float* a = state.gains;
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    out[i] = in[0][i] * RampAt(a[0], steps[0], i) + in[1][i] * RampAt(a[1], steps[1], i) +
             in[2][i] * RampAt(a[2], steps[2], i) + in[3][i] * RampAt(a[3], steps[3], i);
  }
  // Stored only after the loop, because `a` points at these same gains and each frame needs their
  // start values.
  for (int32_t k = 0; k < 4; ++k) state.gains[k] = RampAt(a[k], steps[k], block.frames - 1);
}

}  // namespace VDSP
