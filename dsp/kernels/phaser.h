// The kernel of the phasers: the block computations both phasers share (input gain, mode,
// resonance, dry and wet gains, modulation depths and the cutoff glide), the per-sample
// modulated frequency, and the two coefficient laws (a polynomial per mode for the plain
// all-pass stages, 1 - e^(-2 pi w) for the transconductance stages).
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/svf.h"

namespace VDSP {

namespace phaser {

inline constexpr int32_t kModeCount = 8;
inline constexpr int32_t kMaxStages = 8;
// The highest cutoff target (normalised, 2 f / fs): a twelfth of the rate.
inline constexpr float kMaxCutoff = 0.16666667f;
// The cutoff after a reset.
inline constexpr float kStartCutoff = 0.1f;
// The gains after a reset.
inline constexpr float kStartGain = 0.5f;
// The first stage's previous input after a reset, just off 0.
inline constexpr float kStartStageIn = 1e-7f;
// "Res" and "Drive" from connections are held within these, so the gains stay finite.
inline constexpr float kMaxRes = 1.01f;
inline constexpr float kMaxDrive = 16.0f;

// The all-pass coefficient of a mode's polynomial at the normalised frequency w:
// (((a3 w + a2) w + a1) w + a0) w - 1, limited to [-1, 1] (NaN gives -1).
struct Polynomial {
  float a3, a2, a1, a0;
};
inline constexpr Polynomial kPolynomials[kModeCount] = {
    {-0.49724257f, -0.0028277636f, 2.4676685f, -7.705447e-6f},  // P2+
    {0.09575251f, -1.3119804f, 0.001682329f, 3.1415472f},       // P2-
    {-2.5111454f, 3.0190501f, -2.4265928f, 3.14055f},           // P4+
    {-42.52696f, 39.453728f, -18.940275f, 7.5505123f},          // P4-
    {-20.616514f, 20.549196f, -10.952777f, 5.427524f},          // P6+
    {-166.76474f, 132.36517f, -47.11987f, 11.511031f},          // P6-
    {-58.97007f, 52.01872f, -22.277859f, 7.530122f},            // P8+
    {-354.18213f, 259.99634f, -80.07754f, 15.178016f},          // P8-
};
// T is float (one voice) or a vector of voices (dsp/kernels/voice_lanes.h).
template <class T>
[[gnu::always_inline]] inline T AllPassCoefficient(const Polynomial& p, T w) noexcept {
  return lanes::Clamp((((p.a3 * w + p.a2) * w + p.a1) * w + p.a0) * w - 1.0f, -1.0f, 1.0f);
}

// The transconductance stages' coefficient 1 - 2^(-2 pi log2(e) w) with w held in
// [0, 0.25] (NaN gives 0).
template <class T>
[[gnu::always_inline]] inline T OtaCoefficient(T w) noexcept {
  return 1.0f - lanes::FastPow2(lanes::Clamp(w, 0.0f, 0.25f) * -6.2831855f * 1.442695f);
}

// The soft clipper PolySoftClipSingle (dsp/core/soft_clip.h) grouped for a short chain of
// dependent steps, as the transconductance stages use it (eight of them run in series per
// sample, so the curve's latency sets their cost): y + (|y|/16 - 1/4) y^3 with y = x limited
// to [-2, 2] (NaN gives -2), the same curve as svf::SoftClipSingle to rounding. Odd: -x
// gives exactly the negated value. ScaledSoftClip gives c times it as c y + (|y|/16 - 1/4)
// (c y) y^2, which waits for c y and y^2 side by side instead of scaling at the end.
namespace detail {
template <class T>
[[gnu::always_inline]] inline T ClipRange(T x) noexcept {
  // As a maximum and a minimum (the NaN case included), single instructions on vectors.
  return svf::Bound(x, -2.0f, 2.0f);
}
// |y| / 16 - 1/4, |y| by clearing the sign bit.
template <class T>
[[gnu::always_inline]] inline T CubicShare(T y) noexcept {
  T a;
  if constexpr (lanes::kLanesOf<T> == 1) {
    a = __builtin_fabsf(y);
  } else {
    lanes::IntsLike<T> bits;
    std::memcpy(&bits, &y, sizeof(bits));
    bits &= 0x7fffffff;
    std::memcpy(&a, &bits, sizeof(a));
  }
  return a * 0.0625f - 0.25f;
}
}  // namespace detail
template <class T>
[[gnu::always_inline]] inline T SoftClipShortChain(T x) noexcept {
  const T y = detail::ClipRange(x);
  return detail::CubicShare(y) * (y * (y * y)) + y;
}
template <class T>
[[gnu::always_inline]] inline T ScaledSoftClip(T x, T c) noexcept {
  const T y = detail::ClipRange(x);
  const T cy = c * y;
  return detail::CubicShare(y) * (cy * (y * y)) + cy;
}

// The stages of a mode (2, 4, 6, 8 for modes 0-1, 2-3, 4-5, 6-7); odd modes subtract the wet
// signal and feed back +R, even ones add it and feed back -R.
constexpr int32_t StagesOf(int32_t mode) { return (mode / 2 + 1) * 2; }
constexpr bool Subtracts(int32_t mode) { return (mode & 1) != 0; }

}  // namespace phaser

// The fields both phasers keep besides their stages.
struct PhaserCommon {
  float cutoff = phaser::kStartCutoff;  // normalised frequency w = 2 f / fs, gliding
  float feedback = 0.0f;                // +-R, from the mode
  float dryGain = phaser::kStartGain;   // the clipped input's share of the output
  float wetGain = phaser::kStartGain;   // the chain's share of the output
  float feedbackSignal = 0.0f;          // the chain's end, fed back in the next sample
  float pmPrev = 0.0f;                  // the phase-modulation term of the last sample
  float driveCubed = 0.0f;
  float doublePeriod = 0.0f;  // 2 / rate, set by Prepare
  int32_t lastMode = -1;
  float denormalOffset = 1e-8f;  // added to some stages, its sign flipped every block
  // The current block's input gain, the steps of the glides and the modulation depths.
  float inGain = 0.0f;
  float cutoffStep = 0.0f;
  float dryStep = 0.0f;
  float wetStep = 0.0f;
  float pmDepth = 0.0f;
  float fmDepth = 0.0f;

  // The fields a reset clears; the block's settings, the period and the mode stay.
  void Clear() noexcept {
    cutoff = phaser::kStartCutoff;
    dryGain = wetGain = phaser::kStartGain;
    feedbackSignal = pmPrev = 0.0f;
  }
};

// What a block start decides: the mode, the input gain, the per-sample steps and the
// modulation depths.
struct PhaserBlock {
  int32_t mode;
  float inGain;
  float res;  // R, about the fourth root of "Res"
  float cutoffStep;
  float dryStep;
  float wetStep;
  svf::Depths depths;
  bool modulated;
};

struct PhaserControls {
  float drive, mode, pitch, res, mix, pm, fm;
};

// The block start of both phasers. The gain steps are taken before a mode change clears the
// voice (`clear`, which must also run PhaserCommon::Clear), so after one the gains move from
// their reset values by those steps; the cutoff glide starts after it. Sets the feedback by
// the mode's sign (the caller may override it) and adds the denormal offset through
// `offset`.
template <class ClearFn, class OffsetFn>
inline PhaserBlock BeginPhaserBlock(PhaserCommon& s, const PhaserControls& c, float reference,
                                    float framesInv, ClearFn&& clear, OffsetFn&& offset) noexcept {
  PhaserBlock b;
  const float d = Clamp(c.drive, -phaser::kMaxDrive, phaser::kMaxDrive);
  const float cube = d * d * d;
  s.driveCubed = cube > 0.0f ? cube : 0.0f;
  b.inGain = 0.2f * s.driveCubed;
  b.mode = SelectItem(c.mode, phaser::kModeCount);
  b.res = FastSqrt(FastSqrt(Clamp(c.res, 0.0f, phaser::kMaxRes)));
  const float mix = Clamp(c.mix, 0.0f, 1.0f);
  b.depths = svf::ModulationDepths(c.pm, c.fm);
  // 1/sqrt(1 + R) squared: the dry gain falls as the resonance rises.
  const float z = FastInvSqrt(b.res + 1.0f);
  const float dryTarget = z * z * (1.0f - mix) * 5.0f;
  const float wetTarget = 5.0f * mix;
  b.dryStep = (dryTarget - s.dryGain) * framesInv;
  b.wetStep = (wetTarget - s.wetGain) * framesInv;
  if (b.mode != s.lastMode) clear();
  s.lastMode = b.mode;
  const float w = Clamp((s.doublePeriod * reference) * FastPow2(c.pitch), -phaser::kMaxCutoff,
                        phaser::kMaxCutoff);
  b.cutoffStep = (w - s.cutoff) * framesInv;
  s.denormalOffset = -s.denormalOffset;
  offset(s.denormalOffset);
  s.feedback = phaser::Subtracts(b.mode) ? b.res : -b.res;
  b.modulated = b.depths.Active();
  return b;
}

// The per-sample frequency of the modulated path: the cutoff moved by the change of the
// phase term and scaled by the frequency term. Not limited here (the coefficients are).
template <class T>
[[gnu::always_inline]] inline T ModulatedFrequency(T cutoff, T mod, T kPM, T kFM,
                                                   T& pmPrev) noexcept {
  const T pm = mod * kPM;
  const T w = ((cutoff + pm) - pmPrev) + (cutoff * kFM) * mod;
  pmPrev = pm;
  return w;
}

}  // namespace VDSP
