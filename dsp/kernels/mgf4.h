// The kernel of the four-pole transistor ladder: the stage coefficients of a cutoff and one
// sample of the four stages, whose input and feedback pass the polynomial soft clipper.
//
// Each stage is y = (P e + 0.29 P e_prev + (1 - 0.29 P) y_prev) / (1 + P): unity gain at DC
// and a zero at z = -0.29, with P a polynomial of the normalised cutoff w = 2 fc / fs.
#pragma once

#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/kernels/svf.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace mgf4 {

// The highest normalised cutoff (2 fc / fs): a sixth of the processing rate.
inline constexpr float kMaxCutoff = 0.33333334f;
// The resonance feedback per unit of "Res".
inline constexpr float kFeedbackPerRes = 4.05f;
// The zero of each stage.
inline constexpr float kZero = 0.29f;

// P(w) for w in [0, 1/3] (about 1.1492 at 1/3). T is float (one voice) or a vector of
// voices (dsp/kernels/voice_lanes.h).
template <class T>
[[gnu::always_inline]] inline T CutoffPolynomial(T w) noexcept {
  return (((2.8032832f * w + 2.3865194f) * w + 1.9313366f) * w + 2.434855f) * w;
}

template <class T = float>
struct StageCoefficients {
  T gain;  // P / (1 + P)
  T pole;  // (0.29 P - 1) / (1 + P)
  T zero;  // 0.29 P / (1 + P)
};

// The coefficients of an effective cutoff w; w is held in [0, 1/3] first (NaN and negative
// values give P = 0: the stages hold their values).
template <class T>
[[gnu::always_inline]] inline StageCoefficients<T> Coefficients(T w) noexcept {
  const T p = CutoffPolynomial(lanes::Clamp(w, 0.0f, kMaxCutoff));
  const T d = 1.0f / (p + 1.0f);
  return {d * p, (kZero * p - 1.0f) * d, kZero * p * d};
}

}  // namespace mgf4

// The ladder's memory: its input node, the four stage outputs and their previous inputs, of
// one voice (T float) or of voices side by side.
template <class T = float>
struct Ladder4Regs {
  T input{};  // the clipped input less the clipped feedback
  T stage[4] = {};
  T stageInPrev[4] = {};

  // One sample on input u with feedback k.
  [[gnu::always_inline]] void Step(T u, T k, const mgf4::StageCoefficients<T>& c) noexcept {
    input = svf::SoftClipSingle(u) - k * svf::SoftClipSingle(stage[3]);
    T e = input;
    for (int32_t j = 0; j < 4; ++j) {
      stage[j] = (stageInPrev[j] * c.zero + c.gain * e) - c.pole * stage[j];
      stageInPrev[j] = e;
      e = stage[j];
    }
  }
};

}  // namespace VDSP
