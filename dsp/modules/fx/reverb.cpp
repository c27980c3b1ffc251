#include "dsp/modules/fx/reverb.h"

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
  // than while rendering. The allpasses are indexed with the combs' write index, which is
  // wrapped by the comb line's size: an allpass line is never longer than a comb line (both
  // are powers of two and the allpass tunings are the shorter), so that wrap is seamless.
  constexpr float kLongestComb =
      Longest(kCombTuning) > kCombSqueezeTarget ? Longest(kCombTuning) : kCombSqueezeTarget;
  constexpr float kLongestAllpass = Longest(kAllpassTuning) > kAllpassSqueezeTarget
                                        ? Longest(kAllpassTuning)
                                        : kAllpassSqueezeTarget;
  static_assert(kLongestAllpass < kLongestComb);
  const int32_t combSamples = LineSamples(kLongestComb, context.rate);
  const int32_t allpassSamples = LineSamples(kLongestAllpass, context.rate);
  for (Network& n : s.side) {
    n.combs.SetSizeCleared(kCombs * combSamples);
    for (VBufferPow2& line : n.allpass) line.SetSizeCleared(allpassSamples);
  }
  ResetScalars(s);
}

void VReverbS::ResetState(State& s) noexcept {
  for (Network& n : s.side) {
    n.combs.Clear();
    for (VBufferPow2& line : n.allpass) line.Clear();
  }
  ResetScalars(s);
}

void VReverbS::ResetScalars(State& s) noexcept {
  s.lastSize = s.lastPinch = s.lastSqueeze = 0.0f;
  s.writeIndex = 0;
  s.denormalOffset = 1e-8f;
  for (Network& n : s.side) {
    for (float& c : n.combState) c = 0.0f;
  }
}

namespace {

// One channel's combs and allpasses over a block. The input offset alternates in sign every
// sample (so the recirculating tails stay clear of subnormal numbers); frozen, it is left out,
// since with feedback 1 it would add up around combs of even length.
void RunNetwork(VReverbS::Network& n, uint32_t w0, float offset, bool frozen, float inGain,
                float damp, float feedback, float dry, float wet, const float* in, float* out,
                int32_t frames) noexcept {
  static_assert(VReverbS::kCombs == 8, "the combs fill two vectors of four");
  using Floats4 = lanes::Floats<4>;
  constexpr int kAllpasses = VReverbS::kAllpasses;
  constexpr float kG = 0.5f;
  const uint32_t mask = static_cast<uint32_t>(n.CombLineSize() - 1);
  float* rows = n.combs.Data();
  Floats4 low;
  Floats4 high;
  std::memcpy(&low, n.combState, sizeof(low));
  std::memcpy(&high, n.combState + 4, sizeof(high));
  uint32_t length[8];
  for (int k = 0; k < 8; ++k) length[k] = static_cast<uint32_t>(n.combLength[k]);
  // Comb k's sample its length before row w.
  const auto tap = [&](uint32_t w, int k) { return rows[((w - length[k]) & mask) * 8 + k]; };
  const float keep = 1.0f - damp;
  uint32_t w = w0;
  float e = offset;
  for (int32_t i = 0; i < frames; ++i) {
    e = -e;
    w = (w + 1) & mask;
    const float x = inGain * in[i] + (frozen ? 0.0f : e);
    const Floats4 v0 = {tap(w, 0), tap(w, 1), tap(w, 2), tap(w, 3)};
    const Floats4 v1 = {tap(w, 4), tap(w, 5), tap(w, 6), tap(w, 7)};
    // The damping one-pole as keep * state + damp * v: one multiply and one add on the chain
    // from frame to frame.
    low = low * keep + v0 * damp;
    high = high * keep + v1 * damp;
    const Floats4 y0 = feedback * low + x;
    const Floats4 y1 = feedback * high + x;
    std::memcpy(rows + w * 8, &y0, sizeof(y0));
    std::memcpy(rows + w * 8 + 4, &y1, sizeof(y1));
    const Floats4 pair = v0 + v1;
    float y = (pair[0] + pair[1]) + (pair[2] + pair[3]);
    for (int k = 0; k < kAllpasses; ++k) {
      float* line = n.allpass[k].Data();
      const uint32_t m = static_cast<uint32_t>(n.allpass[k].Mask());
      const float a = line[(w - static_cast<uint32_t>(n.allpassLength[k])) & m] - kG * y;
      line[w & m] = kG * a + y;
      y = a;
    }
    out[i] = y * wet + in[i] * dry;
  }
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
  RunNetwork(s.side[0], s.writeIndex, s.denormalOffset, frozen, inGain, c, feedback, dry, wet,
             block.In(kIn1), block.Out(kOut1), block.frames);
  RunNetwork(s.side[1], s.writeIndex, s.denormalOffset, frozen, inGain, c, feedback, dry, wet,
             block.In(kIn2), block.Out(kOut2), block.frames);
  const uint32_t mask = static_cast<uint32_t>(s.side[0].CombLineSize() - 1);
  s.writeIndex = (s.writeIndex + static_cast<uint32_t>(block.frames)) & mask;
  if (block.frames & 1) s.denormalOffset = -s.denormalOffset;
}

}  // namespace VDSP
