/*
 * Turns level and pan controls into target gains once per block, then multiplies the audio by
 * gains that glide from their previous values to those targets. The smoothed modules keep the
 * glide in each voice's state and share one node-wide coefficient, which must be prepared before
 * rendering. The unsmoothed one computes its own linear ramp and stores where it ended.
 */
#include "dsp/modules/mixer/amplifiers.h"

#include "dsp/core/one_pole.h"

namespace VDSP {

void PrepareGainSmoothing(GainSmoothing& shared, const SongInfo& context) {
  shared.powers.Set(GainSmoothingCoefficient(context.period));
}

// Uses the exponential form, which gives slightly slower smoothing than the capped linear one: at
// 48 kHz about 0.123 instead of 0.131.
void VAmpS::PrepareShared(Shared& shared, const SongInfo& context) {
  shared.powers.Set(OnePoleCoefficient(1000.0f, context.period));
}

void VAmpM::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const float targets[1] = {CubeGain(block.Control(kAmp))};
  const float* in = block.In(0);
  float* out = block.Out(0);
  // The callback gets the gains in runs: j counts from 0 within a run, while the audio is indexed
  // from the run's start in the block.
  GlideSmoothedGains(state, targets, shared.powers, block.framesInv, block.frames,
                     [&](const auto& gains, int32_t start, int32_t count) {
                       for (int32_t j = 0; j < count; ++j) {
                         out[start + j] = in[start + j] * gains[0][j];
                       }
                     });
}

namespace {

// One block of a smoothed panner: in1 x left gain onto out1, in2 x right gain onto out2.
void RenderPanned(const GainSmoothing& shared, PannedGains& state, float amp, float pan,
                  const float* in1, const float* in2, const VDSPBlock& block) noexcept {
  const PanGains pans = BalancePan(pan, CubeGain(amp));
  const float targets[2] = {pans.left, pans.right};
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  GlideSmoothedGains(state, targets, shared.powers, block.framesInv, block.frames,
                     [&](const auto& gains, int32_t start, int32_t count) {
                       for (int32_t j = 0; j < count; ++j) {
                         out1[start + j] = in1[start + j] * gains[0][j];
                         out2[start + j] = in2[start + j] * gains[1][j];
                       }
                     });
}

}  // namespace

void VAmp::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  // The single input is passed for both sides, so the pan spreads one signal over two outputs.
  RenderPanned(shared, state, block.Control(kAmp), block.Control(kPan), block.In(0), block.In(0),
               block);
}

void VAmpS::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  RenderPanned(shared, state, block.Control(kAmp), block.Control(kPan), block.In(0), block.In(1),
               block);
}

void VAmp2::Render(State& state, const VDSPBlock& block) noexcept {
  // The linear factor scales the cubed one: AmpLin 0.5 with Amp 2 gives 0.5 x 8 = 4.
  const float g = LinearGain(LinearGain(block.Control(kAmpLin)) * CubeGain(block.Control(kAmp)));
  const PanGains targets = BalancePan(block.Control(kPan), g);
  // Both steps start from the gains the last block ended on, so the state must stay untouched
  // until the loop is done. A move from 0 to 1 over 4 frames plays 0.25, 0.5, 0.75, 1.
  const float stepL = RampStep(targets.left, state.left, block.framesInv);
  const float stepR = RampStep(targets.right, state.right, block.framesInv);
  const float* in = block.In(0);
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  for (int32_t i = 0; i < block.frames; ++i) {
    out1[i] = in[i] * RampAt(state.left, stepL, i);
    out2[i] = in[i] * RampAt(state.right, stepR, i);
  }
  // The ramps keep their accumulated end values.
  state.left = RampAt(state.left, stepL, block.frames - 1);
  state.right = RampAt(state.right, stepR, block.frames - 1);
}

}  // namespace VDSP
