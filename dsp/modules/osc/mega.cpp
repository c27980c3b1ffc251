#include "dsp/modules/osc/mega.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/lane_width.h"

namespace VDSP {

VIMPLEMENT_CLASS(VOscMega, VDSPNode)

namespace {

// Four kinds of edge per copy and sample; a bounded loop keeps a degenerate width from
// spinning.
constexpr int32_t kMaxEventsPerSample = 8;

// The time (fraction of the sample) at which a phase that moved by `inc` this sample crossed
// `level`, or 4 for none.
inline float CrossingTime(float level, float inc, float phase) noexcept {
  return inc > 0.0f ? (level + inc - phase) / inc : 4.0f;
}

// The samples of a chunk of the block.
constexpr int32_t kChunk = 64;

// What every copy reads per sample of a chunk: the phase step, the master's increment, the
// widths and the three weights.
struct ChunkSamples {
  float d[kChunk], master[kChunk], w[kChunk], v[kChunk];
  float sawWeight[kChunk], pulseWeight[kChunk], subWeight[kChunk];
};

// One copy's phases and levels.
struct CopyState {
  float phase, saw, master, pulse, sub;
};

// The edges of one copy in one sample, in time order (equal times go to the later kind): the
// phase's wrap, the sub's and the pulse's edges and the master's wrap, which restarts the
// copy. Each adds its band-limited step at `at`.
inline void CopyEdges(CopyState& c, float a, float b, float w, float v, float sawWeight,
                      float pulseWeight, float subWeight, float gain, float* at) noexcept {
  for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
    const float h = (1.0f - c.sub) * w * v + ((1.0f - v) * w + v) * c.sub;
    float best = 4.0f;
    int32_t which = -1;
    const float tA = c.phase > 1.0f ? CrossingTime(1.0f, a, c.phase) : 4.0f;
    const float tB =
        (1.0f - 2.0f * c.sub) * (c.phase - v) > 0.0f ? CrossingTime(v, a, c.phase) : 4.0f;
    const float tC =
        (1.0f - 2.0f * c.pulse) * (c.phase - h) > 0.0f ? CrossingTime(h, a, c.phase) : 4.0f;
    const float tD = c.master > 1.0f ? CrossingTime(1.0f, b, c.master) : 4.0f;
    if (tA <= best) best = tA, which = 0;
    if (tB <= best) best = tB, which = 1;
    if (tC <= best) best = tC, which = 2;
    if (tD <= best) best = tD, which = 3;
    if (!(best <= 1.0f)) break;
    const float t = std::fmax(best, 0.0f);
    const float jump = (1.0f - t) * a - c.saw;
    float pulseStep = 0.0f, subStep = 0.0f;
    switch (which) {
      case 0:
        pulseStep = -c.pulse;
        subStep = -c.sub;
        c.phase -= 1.0f;
        break;
      case 1:
        pulseStep = -c.pulse;
        subStep = 1.0f - 2.0f * c.sub;
        break;
      case 2:
        pulseStep = 1.0f - 2.0f * c.pulse;
        break;
      default:
        pulseStep = -c.pulse;
        subStep = -c.sub;
        c.master -= 1.0f;
        break;
    }
    c.saw += jump;
    c.pulse += pulseStep;
    c.sub += subStep;
    if (which == 3) c.phase = c.saw;
    AddStep(at, t, (jump * sawWeight + pulseStep * pulseWeight + subStep * subWeight) * gain);
  }
}

// The copies from `first` on, up to N of them side by side over samples [from, from + n)
// of the block; lanes past the active copies have no increment and no gain, so they add
// nothing.
template <int32_t N>
[[gnu::always_inline]] inline void RenderCopies(VOscMega::State& s, const ChunkSamples& c,
                                                int32_t first, int32_t from, int32_t n,
                                                float* buffer) noexcept {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  VUnisonGains& u = s.unison;
  const float smoothing = s.smoothing;
  V factor{}, target{}, gain{}, phase{}, saw{}, master{}, pulse{}, sub{};
  for (int32_t l = 0; l < N && first + l < u.active; ++l) {
    const int32_t k = first + l;
    factor[l] = u.factor[k];
    target[l] = u.target[k];
    gain[l] = u.gain[k];
    phase[l] = s.phase[k];
    saw[l] = s.saw[k];
    master[l] = s.masterPhase[k];
    pulse[l] = s.pulse[k];
    sub[l] = s.sub[k];
  }
  const V zero{};
  const V half = zero + 0.5f;
  for (int32_t i = 0; i < n; ++i) {
    V a = c.d[i] * factor;
    a = a > zero ? (a < half ? a : half) : zero;
    V b = factor * c.master[i];
    b = b > zero ? (b < half ? b : half) : zero;
    phase += a;
    saw += a;
    master += b;
    gain += (target - gain) * smoothing;
    const float w = c.w[i], v = c.v[i];
    const V h = (1.0f - sub) * w * v + ((1.0f - v) * w + v) * sub;
    // A copy has an edge in this sample when its phase passed a level it was heading for
    // or its master wrapped; only those copies look for the edges' times.
    const I edge = ((phase > 1.0f || (1.0f - 2.0f * sub) * (phase - v) > 0.0f ||
                     (1.0f - 2.0f * pulse) * (phase - h) > 0.0f) &&
                    a > 0.0f) ||
                   (master > 1.0f && b > 0.0f);
    const float sw = c.sawWeight[i], pw = c.pulseWeight[i], uw = c.subWeight[i];
    if (lanes::AnyLane(edge)) [[unlikely]] {
      for (int32_t l = 0; l < N; ++l) {
        if (edge[l] == 0) continue;
        CopyState copy{phase[l], saw[l], master[l], pulse[l], sub[l]};
        CopyEdges(copy, a[l], b[l], w, v, sw, pw, uw, gain[l], buffer + from + i);
        phase[l] = copy.phase;
        saw[l] = copy.saw;
        master[l] = copy.master;
        pulse[l] = copy.pulse;
        sub[l] = copy.sub;
      }
    }
    const V naive = (pulse * pw + sub * uw + sw * saw) * gain;
    buffer[from + i + 4] += lanes::LaneSum(naive);
  }
  for (int32_t l = 0; l < N && first + l < u.active; ++l) {
    const int32_t k = first + l;
    u.gain[k] = gain[l];
    s.phase[k] = phase[l];
    s.saw[k] = saw[l];
    s.masterPhase[k] = master[l];
    s.pulse[k] = pulse[l];
    s.sub[k] = sub[l];
  }
}

void RenderCopies4(VOscMega::State& s, const ChunkSamples& c, int32_t first, int32_t from,
                   int32_t n, float* buffer) noexcept {
  RenderCopies<4>(s, c, first, from, n, buffer);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]]
#endif
void RenderCopies8(VOscMega::State& s, const ChunkSamples& c, int32_t first, int32_t from,
                   int32_t n, float* buffer) noexcept {
  RenderCopies<8>(s, c, first, from, n, buffer);
}

}  // namespace

void VOscMega::PrepareState(State& state, const SongInfo& context) {
  state.VUnisonVoiceState::Prepare(context);
}

void VOscMega::ResetState(State& state) noexcept {
  state.VUnisonVoiceState::Reset();
  state.pulseWeight = state.sawWeight = state.subWeight = 0.0f;
  state.width = state.subWidth = 0.5f;
  state.previousModulation = 0.0f;
  state.previousPhaseModulation = 0.0f;
  for (int32_t k = 0; k < kUnisonMax; ++k) {
    const float p = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.masterPhase[k] = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.phase[k] = p;
    if (p < 0.5f) {
      state.saw[k] = p;
      state.sub[k] = 0.0f;
      state.pulse[k] = p - 0.25f > 0.0f ? 0.0f : 1.0f;
    } else {
      state.saw[k] = p - 0.5f;
      state.sub[k] = 1.0f;
      state.pulse[k] = p - 0.5f - 0.25f > 0.0f ? 0.0f : 1.0f;
    }
  }
}

void VOscMega::Render(State& s, const VDSPBlock& block) noexcept {
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  const float base = VUnisonVoiceState::BaseIncrement(block);
  // Limited to the range the per-copy limit of half a turn can reach anyway.
  const float masterTarget = Clamp(base * FastExp2(block.Control(kPitch)), 0.0f, 1.0f);
  const float sawTarget = Clamp(FastExp2(block.Control(kSyncPitch)) * masterTarget, 0.0f, 1.0f);
  ApplyUnisonInputs(s.unison, block, kUnison, kSpread, 4.0f, true);
  const float x = Clamp(block.Control(kSawSqr), 0.0f, 1.0f);
  const float y = Clamp(block.Control(kOscSub), 0.0f, 1.0f);
  const float pwmDepth = Clamp(block.Control(kModPwm), 0.0f, 16.0f);
  const float pm = Clamp(block.Control(kModPM), 0.0f, 16.0f);
  const float fm = Clamp(block.Control(kModFM), 0.0f, 16.0f);
  const float pmDepth = 6.2831855f * pm * pm;
  const float fmDepth = 39.47842f * fm * fm;

  const float sawIncStep = (sawTarget - s.sawIncrement) * inv;
  const float masterIncStep = (masterTarget - s.masterIncrement) * inv;
  const float widthStep = (Clamp(block.Control(kPwm), -1.0f, 2.0f) - s.width) * inv;
  const float subWidthStep = (Clamp(block.Control(kSubPwm), 0.0f, 1.0f) - s.subWidth) * inv;
  const float sawWeightStep = (4.0f * (1.0f - x) * (1.0f - y) - s.sawWeight) * inv;
  const float pulseWeightStep = ((1.0f - y) * x - s.pulseWeight) * inv;
  const float subWeightStep = (y - s.subWeight) * inv;
  const float ampStep = (UnisonAmplitudeTarget(block, kAmp) - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

  const float* modIn = block.In(0);
  float* out = block.Out(0);
  VUnisonGains& u = s.unison;
  const int32_t width = OscLaneWidth();
  for (int32_t from = 0; from < frames; from += kChunk) {
    const int32_t n = std::min(kChunk, frames - from);
    // The chunk's ramps and modulation, shared by every copy.
    ChunkSamples c;
    for (int32_t i = 0; i < n; ++i) {
      s.sawIncrement += sawIncStep;
      s.masterIncrement += masterIncStep;
      s.width += widthStep;
      s.subWidth += subWidthStep;
      s.sawWeight += sawWeightStep;
      s.pulseWeight += pulseWeightStep;
      s.subWeight += subWeightStep;
      const float mod = s.previousModulation;
      const float increment = s.sawIncrement * (1.0f + mod * fmDepth);
      const float phaseMod = mod * pmDepth;
      c.w[i] = Clamp(s.width + mod * pwmDepth, 0.0f, 1.0f);
      c.v[i] = s.subWidth;
      c.sawWeight[i] = s.sawWeight;
      c.pulseWeight[i] = s.pulseWeight;
      c.subWeight[i] = s.subWeight;
      c.master[i] = s.masterIncrement;
      c.d[i] = FiniteOr(increment + phaseMod - s.previousPhaseModulation, 0.0f);
      s.previousPhaseModulation = FiniteOr(phaseMod, 0.0f);
      s.previousModulation = FiniteOr(modIn[from + i], 0.0f);
    }
    // The copies side by side, one per lane.
    for (int32_t first = 0; first < u.active; first += width == 8 ? 8 : 4) {
      if (width == 8) {
        RenderCopies8(s, c, first, from, n, buffer);
      } else {
        RenderCopies4(s, c, first, from, n, buffer);
      }
    }
  }
  s.output.EmitBlock(buffer, frames, s.amplitude, ampStep, out);
  s.unison.DropSilent();
}

}  // namespace VDSP
