// The kernel of the two-stage integrator filters (the transistor-pair form and its
// transconductance-amplifier form): the voice state, the per-block design of gains,
// frequencies and dampings, and the curves and steps of one sample.
//
// Each stage is a pair of integrators: integ1 the low-pass, integ2 the band-pass and the
// summing node the high-pass in the linear limit. Stage A (index 0) carries the resonance,
// stage B (index 1) is damped by 1 - c, close to 1. Gains and frequencies glide to their
// block targets; the dampings are set at once.
#pragma once

#include <cstdint>

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/table_sin.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace jupiter {

// The highest cutoff, in cycles per sample.
inline constexpr float kMaxNormFreq = 0.24f;
// The resonance at which stage A's damping reaches about -0.19; higher connected values are
// held here, so no damping can drive the integrators beyond the float range.
inline constexpr float kMaxRes = 1.2f;
// Drive controls are held at or below this value (a gain of 4096), so no cube overflows.
inline constexpr float kMaxDrive = 16.0f;
// The first integrators start just off 0 after a reset.
inline constexpr float kStartInteg = 1e-8f;
// Scale of the noise added to the first integrators once per block.
inline constexpr float kNoiseScale = 1e-7f;

// The cube of a drive control, never negative and never above kMaxDrive cubed.
inline float DriveGain(float drive) noexcept {
  const float d = Clamp(drive, 0.0f, kMaxDrive);
  return d * d * d;
}

// Everything a block sets: gain and frequency targets, and the dampings taken at once.
struct Design {
  float inTarget;
  float outTarget;
  float freqA;  // G - k c
  float freqB;  // G - c
  float dampA;  // k - k c
  float dampB;  // 1 - c
};

// The design of a block from the controls: fc = 440 Hz 2^pitch per sample, held in
// [0, 0.24]; G = 2 sin(pi fc) from the shared sine table; k = 2 - 2 sqrt(res);
// c = G^2 / 6.
inline Design Plan(float drive, float pitch, float res, float outDrive, float reference,
                   float period) noexcept {
  const float fn = (reference * period) * FastPow2(pitch);
  const float fc = Clamp(fn, 0.0f, kMaxNormFreq);
  const float g = 4.0f * TableSin(fc * 0.5f);
  const float k = 2.0f - 2.0f * FastSqrt(Clamp(res, 0.0f, kMaxRes));
  const float c = g * g * 0.16666667f;
  const float kc = k * c;
  return {DriveGain(drive), DriveGain(outDrive), g - kc, g - c, k - kc, 1.0f - c};
}

// The polynomial clipper of the two-pole circuits: slope 1 at 0, flat at +-20/3, where it
// reaches +-10/3.
// T is float (one voice) or a vector of voices (dsp/kernels/voice_lanes.h).
template <class T>
[[gnu::always_inline]] inline T PolyClip(T e) noexcept {
  const T x = lanes::Clamp(e, -6.6666665f, 6.6666665f);
  const T a = lanes::Abs(x);
  return ((a * 0.0016875f - 0.0225f) * x * x + 1.0f) * x;
}

// The previous node value blended into the current one by a quarter of the frequency.
template <class T>
[[gnu::always_inline]] inline T Blend(T& prev, T s, T freq) noexcept {
  const T out = (prev - s) * freq * 0.25f + s;
  prev = s;
  return out;
}

}  // namespace jupiter

// The per-sample glides of one block: the ramps of freq[0], freq[1] and both gains.
struct JupiterRamps {
  float freq0 = 0.0f;
  float freq1 = 0.0f;
  float in = 0.0f;
  float out = 0.0f;
};

// The state of one voice. The arrays hold stage A at index 0 and stage B at index 1.
struct JupiterState {
  float integ1[2] = {jupiter::kStartInteg, jupiter::kStartInteg};
  float integ2[2] = {0.0f, 0.0f};
  float node[2] = {0.0f, 0.0f};
  float sat[2] = {0.0f, 0.0f};  // the curve of integ2 in the last sample
  float freq[2] = {0.0f, 0.0f};
  float damp[2] = {0.0f, 0.0f};
  float prev[2] = {0.0f, 0.0f};  // node values of the last sample, for the output blend
  float stageInput = 0.0f;       // stage B's blended output of the last sample (series modes)
  float inGain = 0.0f;
  float outGain = 0.0f;
  float dcCoefficient = 0.0f;
  float dcState = 0.0f;
  int32_t lastMode = -1;
  JupiterRamps ramps;  // the current block's glides
  VNoiseGenerator noise;
  uint32_t startSeed = noise.GetSeed();

  // Clears the filter's memory and gains; dampings, the DC blocker's coefficient and the
  // noise sequence go on.
  void Clear() noexcept {
    const float keepDamp0 = damp[0];
    const float keepDamp1 = damp[1];
    const float keepDc = dcCoefficient;
    VNoiseGenerator keepNoise = noise;
    const uint32_t keepStart = startSeed;
    *this = JupiterState{};
    damp[0] = keepDamp0;
    damp[1] = keepDamp1;
    dcCoefficient = keepDc;
    noise = keepNoise;
    startSeed = keepStart;
  }

  // The block's noise: a value in [-1e-7, 0) added to each first integrator, stage A first.
  void AddBlockNoise() noexcept {
    integ1[0] += noise.NextWhite() * (2.0f * jupiter::kNoiseScale);
    integ1[1] += noise.NextWhite() * (2.0f * jupiter::kNoiseScale);
  }

  // Selects the block's mode among `modes`, clearing the voice when it changed.
  int32_t SelectMode(float mode, int32_t modes) noexcept {
    const int32_t m = SelectItem(mode, modes);
    if (m != lastMode) Clear();
    lastMode = m;
    return m;
  }
};

// Applies a design to the voice: dampings at once, ramp steps to the targets.
inline void ApplyJupiterDesign(JupiterState& s, const jupiter::Design& d,
                               float framesInv) noexcept {
  s.damp[0] = d.dampA;
  s.damp[1] = d.dampB;
  s.ramps = {(d.freqA - s.freq[0]) * framesInv, (d.freqB - s.freq[1]) * framesInv,
             (d.inTarget - s.inGain) * framesInv, (d.outTarget - s.outGain) * framesInv};
}

}  // namespace VDSP
