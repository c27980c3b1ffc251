#include "dsp/modules/fx/reverb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dsp/core/delay_time.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

// The largest factor "Size" scales the tunings by (Size 1 cubed, times 3).
constexpr float kLargestSize = 3.0f;

// The longest of a table of tunings.
template <size_t N>
constexpr float Longest(const float (&tunings)[2][N]) {
  float longest = 0.0f;
  for (const auto& side : tunings) {
    for (const float t : side) longest = t > longest ? t : longest;
  }
  return longest;
}

// The samples a line needs at `rate` for the longest length Render can give it: the longest
// tuning (Squeeze only pulls a tuning toward its target, Pinch only shortens) at the largest
// size, plus the 5 samples Render adds, the sample written in the same frame and a few
// samples for rounding.
int32_t LineSamples(float longestTuning, float rate) noexcept {
  return IndexRound(longestTuning * kLargestSize * rate + 5.0f) + 4;
}

}  // namespace

void VReverbS::PrepareState(State& s, const SongInfo& context) {
  // Each line is as long as the longest delay it can be asked for at this rate and no longer:
  // a delay line is written all the way round, so all of its memory is touched here rather
  // than while rendering. A frame reads a line before it writes it, so a line as long as its
  // delay reads the sample it is about to overwrite.
  constexpr float kLongestComb =
      Longest(kCombTuning) > kCombSqueezeTarget ? Longest(kCombTuning) : kCombSqueezeTarget;
  constexpr float kLongestAllpass = Longest(kAllpassTuning) > kAllpassSqueezeTarget
                                        ? Longest(kAllpassTuning)
                                        : kAllpassSqueezeTarget;
  const int32_t combSamples = LineSamples(kLongestComb, context.rate);
  const int32_t allpassSamples = LineSamples(kLongestAllpass, context.rate);
  for (Network& n : s.side) {
    n.combs.SetSizeCleared(combSamples, kCombs);
    n.allpasses.SetSizeCleared(allpassSamples, kAllpasses);
  }
  ResetScalars(s);
}

void VReverbS::ResetState(State& s) noexcept {
  for (Network& n : s.side) {
    n.combs.Clear();
    n.allpasses.Clear();
  }
  ResetScalars(s);
}

void VReverbS::ResetScalars(State& s) noexcept {
  s.lastSize = s.lastPinch = s.lastSqueeze = 0.0f;
  s.denormalOffset = 1e-8f;
  for (Network& n : s.side) {
    for (float& c : n.combState) c = 0.0f;
    n.combRow = 0;
    n.allpassRow = 0;
  }
}

namespace {

// One channel's combs and allpasses over a block. The input offset alternates in sign every
// sample (so the recirculating tails stay clear of subnormal numbers); frozen, it is left out,
// since with feedback 1 it would add up around combs of even length.
//
// The block runs in stretches between the rings' ends: within one, every row a frame writes
// or reads is the one after the previous frame's, so the loop walks plain pointers, and a
// stretch ends where the first of them reaches its ring's end.
template <bool kFrozen>
void RunNetwork(VReverbS::Network& n, float offset, float inGain, float damp, float feedback,
                float dry, float wet, const float* in, float* out, int32_t frames) noexcept {
  static_assert(VReverbS::kCombs == 8, "the combs fill two vectors of four");
  static_assert(VReverbS::kAllpasses == 4);
  using Floats4 = lanes::Floats<4>;
  constexpr float kG = 0.5f;
  VBufferRing& combs = n.combs;
  VBufferRing& allpasses = n.allpasses;
  Floats4 low;
  Floats4 high;
  std::memcpy(&low, n.combState, sizeof(low));
  std::memcpy(&high, n.combState + 4, sizeof(high));
  // The rows the block's first frame writes, and those it reads: each line's sample its
  // length before.
  int32_t row = n.combRow;
  int32_t allpassRow = n.allpassRow;
  int32_t combTap[8];
  for (int k = 0; k < 8; ++k) combTap[k] = combs.Back(row, n.combLength[k]);
  int32_t allpassTap[4];
  for (int k = 0; k < 4; ++k) allpassTap[k] = allpasses.Back(allpassRow, n.allpassLength[k]);
  const float keep = 1.0f - damp;
  float e = offset;
  for (int32_t i = 0; i < frames;) {
    int32_t run = std::min({frames - i, combs.FramesToEnd(row), allpasses.FramesToEnd(allpassRow)});
    for (const int32_t tap : combTap) run = std::min(run, combs.FramesToEnd(tap));
    for (const int32_t tap : allpassTap) run = std::min(run, allpasses.FramesToEnd(tap));
    float* const write = combs.Frame(row);
    const float* const c0 = combs.Frame(combTap[0]);
    const float* const c1 = combs.Frame(combTap[1]) + 1;
    const float* const c2 = combs.Frame(combTap[2]) + 2;
    const float* const c3 = combs.Frame(combTap[3]) + 3;
    const float* const c4 = combs.Frame(combTap[4]) + 4;
    const float* const c5 = combs.Frame(combTap[5]) + 5;
    const float* const c6 = combs.Frame(combTap[6]) + 6;
    const float* const c7 = combs.Frame(combTap[7]) + 7;
    float* const allpassWrite = allpasses.Frame(allpassRow);
    const float* const a0 = allpasses.Frame(allpassTap[0]);
    const float* const a1 = allpasses.Frame(allpassTap[1]) + 1;
    const float* const a2 = allpasses.Frame(allpassTap[2]) + 2;
    const float* const a3 = allpasses.Frame(allpassTap[3]) + 3;
    const float* const x = in + i;
    float* const y = out + i;
    for (int32_t t = 0; t < run; ++t) {
      e = -e;
      const float input = inGain * x[t] + (kFrozen ? 0.0f : e);
      const int32_t r = 8 * t;
      const Floats4 v0 = {c0[r], c1[r], c2[r], c3[r]};
      const Floats4 v1 = {c4[r], c5[r], c6[r], c7[r]};
      // The damping one-pole as keep * state + damp * v: one multiply and one add on the chain
      // from frame to frame.
      low = low * keep + v0 * damp;
      high = high * keep + v1 * damp;
      const Floats4 y0 = feedback * low + input;
      const Floats4 y1 = feedback * high + input;
      std::memcpy(write + r, &y0, sizeof(y0));
      std::memcpy(write + r + 4, &y1, sizeof(y1));
      const Floats4 pair = v0 + v1;
      float v = (pair[0] + pair[1]) + (pair[2] + pair[3]);
      const int32_t q = 4 * t;
      const float u0 = a0[q] - kG * v;
      allpassWrite[q] = kG * u0 + v;
      const float u1 = a1[q] - kG * u0;
      allpassWrite[q + 1] = kG * u1 + u0;
      const float u2 = a2[q] - kG * u1;
      allpassWrite[q + 2] = kG * u2 + u1;
      v = a3[q] - kG * u2;
      allpassWrite[q + 3] = kG * v + u2;
      y[t] = v * wet + x[t] * dry;
    }
    i += run;
    // Every position moves on by the run; those that reached their ring's end start again.
    const auto advance = [run](int32_t& position, const VBufferRing& ring) {
      position += run;
      if (position == ring.Size()) position = 0;
    };
    advance(row, combs);
    advance(allpassRow, allpasses);
    for (int32_t& tap : combTap) advance(tap, combs);
    for (int32_t& tap : allpassTap) advance(tap, allpasses);
  }
  n.combRow = row;
  n.allpassRow = allpassRow;
  std::memcpy(n.combState, &low, sizeof(low));
  std::memcpy(n.combState + 4, &high, sizeof(high));
}

}  // namespace

void VReverbS::Render(State& s, const VDSPBlock& block) noexcept {
  const float sizeIn = Clamp(block.Control(kSize), 0.0f, 1.0f);
  const float size = sizeIn * sizeIn * sizeIn * 3.0f;
  float feedback = 0.99f * Clamp(block.Control(kDecayTime), 0.0f, 1.0f);
  const float damp = Clamp(block.Control(kDamp), 0.0f, 1.0f);
  const float pinch = 0.98f * Clamp(block.Control(kPinch), 0.0f, 1.0f);
  const float squeeze = 0.98f * Clamp(block.Control(kSqueeze), 0.0f, 1.0f);
  const bool frozen = block.Control(kFreeze) >= 0.5f;
  const float mix = block.Control(kMix);
  const float dry = Clamp(2.0f - 2.0f * mix, 0.0f, 1.0f);
  const float wet = 0.125f * Clamp(2.0f * mix, 0.0f, 1.0f);
  if (size != s.lastSize || pinch != s.lastPinch || squeeze != s.lastSqueeze) {
    s.lastSize = size;
    s.lastPinch = pinch;
    s.lastSqueeze = squeeze;
    const float length = size * block.context->rate;
    const float u = 1.0f - squeeze;
    for (int side = 0; side < 2; ++side) {
      Network& n = s.side[side];
      for (int k = 0; k < kCombs; ++k) {
        n.combLength[k] = IndexRound((u * kCombTuning[side][k] + squeeze * kCombSqueezeTarget) *
                                         (1.0f - pinch) * length +
                                     5.0f);
      }
      for (int k = 0; k < kAllpasses; ++k) {
        n.allpassLength[k] = IndexRound(
            (u * kAllpassTuning[side][k] + squeeze * kAllpassSqueezeTarget) * length + 5.0f);
      }
    }
  }
  float inGain = 1.0f;
  float c = 1.0f - damp;
  if (frozen) {
    feedback = 1.0f;
    inGain = 0.0f;
    c = 1.0f;
  }
  const auto run = frozen ? RunNetwork<true> : RunNetwork<false>;
  run(s.side[0], s.denormalOffset, inGain, c, feedback, dry, wet, block.In(kIn1), block.Out(kOut1),
      block.frames);
  run(s.side[1], s.denormalOffset, inGain, c, feedback, dry, wet, block.In(kIn2), block.Out(kOut2),
      block.frames);
  if (block.frames & 1) s.denormalOffset = -s.denormalOffset;
}

}  // namespace VDSP
