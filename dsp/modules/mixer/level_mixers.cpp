/*
 * Mixes several audio inputs under gains worked out once per block from the level, pan and fade
 * controls. Except in the two-input mixer, which applies its gains directly, the targets go to a
 * shared glide routine that calls back with per-frame gains for successive runs of the block. Each
 * target's index fixes which input and output its gain belongs to, so the target array and the
 * callback must agree on the order.
 */
#include "dsp/modules/mixer/level_mixers.h"

namespace VDSP {

void VAudioMix2::Render(State&, const VDSPBlock& block) noexcept {
  const float g1 = CubeGain(block.Control(0));
  const float g2 = CubeGain(block.Control(1));
  // The restrict qualifiers let the loop run in vector registers, on the condition that the output
  // buffer overlaps neither input.
  const float* __restrict in1 = block.In(0);
  const float* __restrict in2 = block.In(1);
  float* __restrict out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = in1[i] * g1 + in2[i] * g2;
}

void VAudioMix4::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  float targets[kChannels];
  for (int32_t k = 0; k < kChannels; ++k) targets[k] = CubeGain(block.Control(k));
  // Audio inputs are numbered apart from the controls: In(0) is In1 although four level ports are
  // declared before it.
  const float* in[kChannels] = {block.In(0), block.In(1), block.In(2), block.In(3)};
  float* out = block.Out(0);
  GlideSmoothedGains(state, targets, shared.powers, block.framesInv, block.frames,
                     [&](const auto& gains, int32_t start, int32_t count) {
                       for (int32_t j = 0; j < count; ++j) {
                         const int32_t i = start + j;
                         out[i] = in[0][i] * gains[0][j] + in[1][i] * gains[1][j] +
                                  in[2][i] * gains[2][j] + in[3][i] * gains[3][j];
                       }
                     });
}

void VAudioMixPan4::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  // Gains in the order left 1, right 1, left 2, right 2 ...
  float targets[2 * kChannels];
  for (int32_t k = 0; k < kChannels; ++k) {
    // Adding k to the first level and pan index relies on Lev1 to Lev4 and Pan1 to Pan4 being
    // declared in unbroken runs; reordering the ports would pair the wrong controls.
    const PanGains pan = BalancePan(block.Control(kPan1 + k), CubeGain(block.Control(kLev1 + k)));
    targets[2 * k] = pan.left;
    targets[2 * k + 1] = pan.right;
  }
  const float* in[kChannels] = {block.In(0), block.In(1), block.In(2), block.In(3)};
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  GlideSmoothedGains(state, targets, shared.powers, block.framesInv, block.frames,
                     [&](const auto& gains, int32_t start, int32_t count) {
                       for (int32_t j = 0; j < count; ++j) {
                         const int32_t i = start + j;
                         float left = 0.0f;
                         float right = 0.0f;
                         // Input k finds its gains at 2k and 2k + 1, so the third input (k = 2)
                         // uses entries 4 and 5, matching the targets above.
                         for (int32_t k = 0; k < kChannels; ++k) {
                           left += in[k][i] * gains[2 * k][j];
                           right += in[k][i] * gains[2 * k + 1][j];
                         }
                         out1[i] = left;
                         out2[i] = right;
                       }
                     });
}

void VCrossfade::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const float g = LinearGain(LinearGain(block.Control(kAmpLin)) * CubeGain(block.Control(kAmp)));
  const float pan = block.Control(kPan);
  // The fade is linear in amplitude: within 0..1 the two gains add up to g, so Pan 0.25 with g = 2
  // gives 1.5 and 0.5. Each side is clamped by itself, so a Pan of 1.2 gives 0 and g rather than a
  // negative gain for In1.
  const float targets[2] = {UnitClamp(1.0f - pan) * g, UnitClamp(pan) * g};
  const float* in1 = block.In(0);
  const float* in2 = block.In(1);
  float* out = block.Out(0);
  GlideSmoothedGains(state, targets, shared.powers, block.framesInv, block.frames,
                     [&](const auto& gains, int32_t start, int32_t count) {
                       for (int32_t j = 0; j < count; ++j) {
                         const int32_t i = start + j;
                         out[i] = in1[i] * gains[0][j] + in2[i] * gains[1][j];
                       }
                     });
}

}  // namespace VDSP
