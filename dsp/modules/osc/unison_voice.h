// What the unison oscillators (HyperSaw, Mega, SH-101 style) share: the opening of their
// block (the copy count and detune from "Unison" and "Spread", the amplitude target from
// "Amp") and, for the two that feed the unison output end, one voice state skeleton with
// its Prepare and Reset.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/unison_blep.h"

namespace VDSP {

// Applies a block's "Unison" value (the copy count, at least 1) and the cube of its "Spread"
// (octaves, at most maxOctaves) to the gains: the detune reaches the active copies or, with
// toCountCeiling, the copies the count reaches.
inline void ApplyUnisonInputs(VUnisonGains& unison, const VDSPBlock& block, int32_t countIn,
                              int32_t spreadIn, float maxOctaves,
                              bool toCountCeiling = false) noexcept {
  unison.SetUnison(std::fmax(FiniteOr(block.Control(countIn), 1.0f), 1.0f));
  const float spread = FiniteOr(block.Control(spreadIn), 0.0f);
  const int32_t upTo =
      toCountCeiling ? static_cast<int32_t>(std::ceil(unison.count)) : unison.active;
  unison.SetSpread(Clamp(spread * spread * spread, 0.0f, maxOctaves), upTo);
}

// K ramps written out for a block: out[k][i] is value[k] after it grew by step[k] i + 1 times,
// computed as value + (i + 1) step (no chain of sums, so the samples are written in vectors);
// value[k] ends as the last one.
template <int32_t K>
inline void FillRamps(float (&value)[K], const float (&step)[K], float* const (&out)[K],
                      int32_t frames) noexcept {
  if (frames <= 0) return;
  for (int32_t k = 0; k < K; ++k) {
    const float start = value[k], d = step[k];
    float* __restrict o = out[k];
    for (int32_t i = 0; i < frames; ++i) o[i] = start + static_cast<float>(i + 1) * d;
    value[k] = o[frames - 1];
  }
}

// The largest "Amp" the unison oscillators and the sine bank take (+18 dB).
inline constexpr float kUnisonAmpBound = 2.0f;

// The amplitude a block ramps to: the cube of "Amp", never negative.
inline float UnisonAmplitudeTarget(const VDSPBlock& block, int32_t ampIn) noexcept {
  // Held at the bound: a modulation far beyond the range would overflow the cube,
  // and the ramp from an infinite amplitude back would leave it NaN for good.
  const float amp = std::fmin(FiniteOr(block.Control(ampIn), 0.0f), kUnisonAmpBound);
  return std::fmax(amp * amp * amp, 0.0f);
}

// The voice state skeleton of the HyperSaw and the Mega: the copies' gains, the output end
// with its overlap buffer, the start seed of the copies' phases and the ramped increments and
// amplitude. A module's State derives from it and adds its copies' phases.
struct VUnisonVoiceState {
  VUnisonGains unison;
  VUnisonOutput output;
  float smoothing = 0.0f;
  uint32_t random = 0;
  // The seed the start phases are drawn from; Reset draws again.
  uint32_t startSeed = UnisonClockSeed();
  float sawIncrement = 0.1f, masterIncrement = 0.1f, amplitude = 0.5f;

  // Builds the residual tables (once) and sizes the output end for the context.
  void Prepare(const SongInfo& context) {
    smoothing = output.Prepare(context.bufferFrames, context.period);
  }
  // The skeleton as new, the generator back at the start seed: the module then draws the
  // copies' phases from `random`.
  void Reset() noexcept {
    output.Reset();
    amplitude = 0.5f;
    sawIncrement = masterIncrement = 0.1f;
    unison.Reset();
    random = startSeed;
  }
  // The opening of a block: false when the block does not fit the buffer.
  bool Fits(const VDSPBlock& block) const noexcept { return output.Fits(block.frames); }
  // The base increment of the master phase, half a turn at the reference frequency.
  static float BaseIncrement(const VDSPBlock& block) noexcept {
    return 0.5f * block.context->referenceFrequency * block.context->period;
  }
};

}  // namespace VDSP
