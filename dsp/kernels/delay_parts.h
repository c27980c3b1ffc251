// Small pieces the delay modules share: a value that glides to a target within a block, the
// band-limiting one-pole pair of a feedback path, the soft clippers of the loops, and the
// coefficient forms of their glides and envelope followers.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/core/buffer_ring.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

// Values smaller than this in magnitude are written into a feedback loop as 0, so a decaying
// tail ends in silence instead of sinking into slow subnormal numbers.
inline constexpr float kTinySample = 1e-20f;

inline float FlushTiny(float x) noexcept { return std::fabs(x) < kTinySample ? 0.0f : x; }

// A value that moves linearly from where it stands towards a target over one block. Begin
// takes the block's target and the fraction of the way to cover in the block (at most 1);
// At(i) is the value at frame i (after i + 1 steps); End settles it at the block's end, on
// the target itself when the whole way was covered. The value at a frame is computed from
// the block's start, not accumulated, so it does not drift.
struct BlockGlide {
  float value = 0.0f;
  float start = 0.0f;
  float step = 0.0f;
  float end = 0.0f;

  void Begin(float target, float fraction, float framesInv) noexcept {
    start = value;
    const float f = Clamp(fraction, 0.0f, 1.0f);
    end = f >= 1.0f ? target : value + (target - value) * f;
    // The frames move towards where the block ends: once the remaining way is too small to
    // move the value at all, the glide stands still instead of sliding and jumping back.
    step = (end - value) * framesInv;
  }
  float At(int32_t i) const noexcept { return start + step * static_cast<float>(i + 1); }
  void End() noexcept { value = end; }
};

// The longest and the shortest delay a glide takes over frames first .. first + count - 1
// (count at least 1): a glide is linear, so they are at the two ends.
inline float GlideLongest(const BlockGlide& glide, int32_t first, int32_t count) noexcept {
  return std::fmax(glide.At(first), glide.At(first + count - 1));
}
inline float GlideShortest(const BlockGlide& glide, int32_t first, int32_t count) noexcept {
  return std::fmin(glide.At(first), glide.At(first + count - 1));
}

// out[i] = line.ReadBehind(newest + i, glide.At(first + i) + offset) for i = 0 .. count - 1:
// a glide that stands still reads the whole run with one set of cubic weights.
inline void ReadGlideBehind(const VBufferPow2& line, int32_t newest, const BlockGlide& glide,
                            int32_t first, float offset, float* out, int32_t count) noexcept {
  if (glide.step == 0.0f) {
    line.ReadBehindRun(newest, glide.start + offset, out, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    out[i] = line.ReadBehind(newest + i, glide.At(first + i) + offset);
  }
}
// The same on a line of any length, `newest` any index: the bits of the power-of-two line's.
inline void ReadGlideBehind(const VBufferRing& line, int32_t newest, const BlockGlide& glide,
                            int32_t first, float offset, float* out, int32_t count) noexcept {
  if (glide.step == 0.0f) {
    line.ReadBehindRun(newest, glide.start + offset, out, count);
    return;
  }
  int32_t position = line.Wrap(newest);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = line.ReadBehind(position, glide.At(first + i) + offset);
    position = line.Next(position);
  }
}

// True when a block of `frames` frames may write all its samples into a line of `span`
// samples before it reads any: no read reaches back `longest` samples far enough to meet a
// sample written later in the same block, the cubic's neighbours included.
inline bool WritesFitBeforeReads(int32_t span, float longest, int32_t frames) noexcept {
  return longest + static_cast<float>(frames) + 4.0f <= static_cast<float>(span);
}
inline bool WritesFitBeforeReads(const VBufferPow2& line, float longest, int32_t frames) noexcept {
  return WritesFitBeforeReads(line.Size(), longest, frames);
}

// The fraction of the way a delay glide covers in a block of `frames` frames at `frequency`
// Hz: min(frequency x period x 2 pi x frames, 1).
inline float GlideFraction(float frequency, float period, int32_t frames) noexcept {
  return Clamp(frequency * period * 6.2831855f * static_cast<float>(frames), 0.0f, 1.0f);
}

// The coefficient of a one-pole envelope follower at 2^(h + 1) Hz: min(P 2^(h + 1) 2 pi, 1).
inline float EnvelopeCoefficient(float h, float period) noexcept {
  return Clamp(period * FastPow2(h + 1.0f) * 6.2831855f, 0.0f, 1.0f);
}

// The soft clipper of the ping-pong and tap loops: c - 4/27 c^3 of c = clamp(x, -1.5, 1.5),
// which maps -1.5 .. 1.5 onto -1 .. 1 with zero slope at the ends.
inline float SoftClip(float x) noexcept {
  const float c = Clamp(x, -1.5f, 1.5f);
  return c - 0.14814815f * c * c * c;
}

// The compander's shaper: s (1 - s^2/4 + |s|^3/16) of s = clamp(x, -2, 2), which maps -2 .. 2
// onto -1 .. 1 with zero slope at the ends.
inline float CompandClip(float x) noexcept {
  const float s = Clamp(x, -2.0f, 2.0f);
  return ((std::fabs(s) * 0.0625f - 0.25f) * s * s + 1.0f) * s;
}

// The band-limiting pair of a feedback path: a one-pole low-pass, then a high-pass formed by
// subtracting a slower one-pole. The cut values 0 .. 1 are limited to 0.05 .. 1 and squared.
struct FeedbackFilter {
  float lowState = 0.0f;
  float highState = 0.0f;
  float highOut = 0.0f;
  float lowCutCoef = 0.0f;
  float highCutCoef = 0.0f;

  // Sets both coefficients; answers the gain 1 - lowCutCoef / 2 that the loop applies.
  float SetCuts(float lowCut, float highCut) noexcept {
    const float l = Clamp(lowCut, 0.05f, 1.0f);
    const float h = Clamp(highCut, 0.05f, 1.0f);
    lowCutCoef = l * l;
    highCutCoef = h * h;
    return 1.0f - lowCutCoef * 0.5f;
  }
  float Run(float x) noexcept {
    lowState += (x - lowState) * highCutCoef;
    highOut = lowState - highState;
    highState += lowCutCoef * highOut;
    return highOut;
  }
  // y[j] = Run(x[j]) for j = 0 .. count - 1 (x and y may be the same array), the state kept
  // in registers. Each one-pole runs as s = (1 - c) s + c x, so the chain from one sample to
  // the next is one multiply and one add; the result differs from Run's only by rounding.
  void RunBlock(const float* x, float* y, int32_t count) noexcept {
    float low = lowState;
    float high = highState;
    float out = highOut;
    const float highKeep = 1.0f - highCutCoef;
    const float lowKeep = 1.0f - lowCutCoef;
    for (int32_t j = 0; j < count; ++j) {
      low = low * highKeep + x[j] * highCutCoef;
      out = low - high;
      high = high * lowKeep + low * lowCutCoef;
      y[j] = out;
    }
    lowState = low;
    highState = high;
    highOut = out;
  }
  void Clear() noexcept { *this = FeedbackFilter{}; }
};

}  // namespace VDSP
