// The kernel of the four-pole transistor ladder: the stage coefficients of a cutoff and one
// sample of the four stages, whose input and feedback pass the polynomial soft clipper.
//
// Each stage is y = (P e + 0.29 P e_prev + (1 - 0.29 P) y_prev) / (1 + P): unity gain at DC
// and a zero at z = -0.29, with P a polynomial of the normalised cutoff w = 2 fc / fs.
#pragma once

#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"

namespace VDSP {

namespace mgf4 {

// The highest normalised cutoff (2 fc / fs): a sixth of the processing rate.
inline constexpr float kMaxCutoff = 0.33333334f;
// The resonance feedback per unit of "Res".
inline constexpr float kFeedbackPerRes = 4.05f;
// The zero of each stage.
inline constexpr float kZero = 0.29f;

// P(w) for w in [0, 1/3] (about 1.1492 at 1/3).
inline float CutoffPolynomial(float w) noexcept {
  return (((2.8032832f * w + 2.3865194f) * w + 1.9313366f) * w + 2.434855f) * w;
}

struct StageCoefficients {
  float gain;  // P / (1 + P)
  float pole;  // (0.29 P - 1) / (1 + P)
  float zero;  // 0.29 P / (1 + P)
};

// The coefficients of an effective cutoff w; w is held in [0, 1/3] first (NaN and negative
// values give P = 0: the stages hold their values).
[[gnu::always_inline]] inline StageCoefficients Coefficients(float w) noexcept {
  const float p = CutoffPolynomial(Clamp(w, 0.0f, kMaxCutoff));
  const float d = 1.0f / (p + 1.0f);
  return {d * p, (kZero * p - 1.0f) * d, kZero * p * d};
}

}  // namespace mgf4

// The ladder's memory: its input node, the four stage outputs and their previous inputs.
struct Ladder4Regs {
  float input = 0.0f;  // the clipped input less the clipped feedback
  float stage[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float stageInPrev[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  // One sample on input u with feedback k.
  [[gnu::always_inline]] void Step(float u, float k, const mgf4::StageCoefficients& c) noexcept {
    input = PolySoftClipSingle(u) - k * PolySoftClipSingle(stage[3]);
    float e = input;
    for (int32_t j = 0; j < 4; ++j) {
      stage[j] = (stageInPrev[j] * c.zero + c.gain * e) - c.pole * stage[j];
      stageInPrev[j] = e;
      e = stage[j];
    }
  }
};

}  // namespace VDSP
