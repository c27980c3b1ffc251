#include "dsp/modules/osc/mega.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The group of 16 lanes is built with GCC only: clang refuses the 512-bit vectors that the lane
// helpers hand between functions compiled without AVX-512.
#if defined(__x86_64__) && !defined(__clang__)
#define VELMORIN_MEGA_SIXTEEN 1
#else
#define VELMORIN_MEGA_SIXTEEN 0
#endif

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/lane_width.h"

namespace VDSP {

namespace {

// Four kinds of edge per copy and sample; a bounded number of rounds keeps a degenerate
// width from spinning.
constexpr int32_t kMaxEventsPerSample = 8;

// The samples of a chunk of the block.
constexpr int32_t kChunk = 64;

// FiniteOr in a form the compiler runs in vectors: a value is finite when its magnitude is at
// most the largest float (NaN compares false).
[[gnu::always_inline]] inline float FiniteOrInLanes(float x, float fallback) noexcept {
  return std::fabs(x) <= 3.40282347e38f ? x : fallback;
}

// What every copy reads per sample of a chunk: the phase step, the master's increment, the
// widths and the three weights.
struct ChunkSamples {
  float d[kChunk], master[kChunk], w[kChunk], v[kChunk];
  float sawWeight[kChunk], pulseWeight[kChunk], subWeight[kChunk];
};

// Whether each copy in lanes may have an edge left in this sample: its phase passed the
// turn's end, or it passed the sub's or the pulse's level heading for it within this sample,
// or its master passed the turn's end. A level that jumped away from the phase (a width
// modulated from sample to sample) gives a crossing time after the sample: no edge. The test
// lets through every copy whose edge time computes to 1 or less, with a margin for rounding
// (the exact time is computed for the copies it lets through).
template <class V>
[[gnu::always_inline]] inline lanes::IntsLike<V> HasEdge(const V& phase, const V& master,
                                                         const V& pulse, const V& sub, const V& h,
                                                         const V& a, const V& b, float v) noexcept {
  const V reach = a * 1.0001f;
  return ((phase > 1.0f || ((1.0f - 2.0f * sub) * (phase - v) > 0.0f && v + a - phase <= reach) ||
           ((1.0f - 2.0f * pulse) * (phase - h) > 0.0f && h + a - phase <= reach)) &&
          a > 0.0f) ||
         (master > 1.0f && b > 0.0f);
}

// The edges of the copies in lanes in one sample, in time order per copy (equal times go to
// the later kind): the phase's wrap, the sub's and the pulse's edges and the master's wrap,
// which restarts the copy. Each round takes the next edge of every copy that has one; each
// edge adds its band-limited step to the window. `edge` holds the copies with an edge; h is the
// pulse's level for the sub's present state.
template <class V, class Window>
[[gnu::always_inline]] inline void CopyEdges(lanes::IntsLike<V> edge, V h, V& phase, V& saw,
                                             V& master, V& pulse, V& sub, const V& a, const V& b,
                                             float w, float v, float sawWeight, float pulseWeight,
                                             float subWeight, const V& gain,
                                             Window& window) noexcept {
  using I = lanes::IntsLike<V>;
  const V zero{};
  const V one = zero + 1.0f;
  const V four = zero + 4.0f;
  const I rising = a > zero;
  const I masterRising = b > zero;
  // Divisors of lanes that never divide are 1.
  const V aSafe = rising ? a : one;
  const V bSafe = masterRising ? b : one;
  for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
    const V tA = (phase > 1.0f) & rising ? (1.0f + a - phase) / aSafe : four;
    const V tB =
        ((1.0f - 2.0f * sub) * (phase - v) > 0.0f) & rising ? (v + a - phase) / aSafe : four;
    const V tC =
        ((1.0f - 2.0f * pulse) * (phase - h) > 0.0f) & rising ? (h + a - phase) / aSafe : four;
    const V tD = (master > 1.0f) & masterRising ? (1.0f + b - master) / bSafe : four;
    V best = four;
    I which = I{} - 1;
    I earlier = tA <= best;
    best = earlier ? tA : best;
    which = earlier ? I{} : which;
    earlier = tB <= best;
    best = earlier ? tB : best;
    which = earlier ? I{} + 1 : which;
    earlier = tC <= best;
    best = earlier ? tC : best;
    which = earlier ? I{} + 2 : which;
    earlier = tD <= best;
    best = earlier ? tD : best;
    which = earlier ? I{} + 3 : which;
    edge = best <= 1.0f;
    if (!lanes::AnyLane(edge)) break;
    const V t = best > zero ? best : zero;
    const V jump = (1.0f - t) * a - saw;
    const I wrap = which == 0;
    const I subEdge = which == 1;
    const I pulseEdge = which == 2;
    const I restart = which == 3;
    const V pulseStep = pulseEdge ? 1.0f - 2.0f * pulse : -pulse;
    const V subStep = subEdge ? 1.0f - 2.0f * sub : (pulseEdge ? zero : -sub);
    phase = edge & wrap ? phase - 1.0f : phase;
    master = edge & restart ? master - 1.0f : master;
    saw = edge ? saw + jump : saw;
    pulse = edge ? pulse + pulseStep : pulse;
    sub = edge ? sub + subStep : sub;
    phase = edge & restart ? saw : phase;
    const V height = (jump * sawWeight + pulseStep * pulseWeight + subStep * subWeight) * gain;
    window.AddLanes(BlepStepResidualTable, t, height, lanes::LaneBits(edge));
    h = (1.0f - sub) * w * v + ((1.0f - v) * w + v) * sub;
    if (!lanes::AnyLane(HasEdge(phase, master, pulse, sub, h, a, b, v))) break;
  }
}

// Up to N copies from `first` on, one per lane: their phases, levels and gains. Lanes past
// the active copies have no increment and no gain, so they add nothing.
template <int32_t N>
struct CopyLanes {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  V factor{}, target{}, gain{}, phase{}, saw{}, master{}, pulse{}, sub{};

  [[gnu::always_inline]] void Load(const VOscMega::State& s, int32_t first) noexcept {
    const VUnisonGains& u = s.unison;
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
  }
  [[gnu::always_inline]] void Store(VOscMega::State& s, int32_t first) const noexcept {
    VUnisonGains& u = s.unison;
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
  // What the copies move by in the present sample and the pulse's level.
  V a{}, b{}, h{};

  // Sample i of the chunk: the copies move on; answers the copies that have an edge in it.
  [[gnu::always_inline]] I Advance(const ChunkSamples& c, int32_t i, float smoothing) noexcept {
    Move(c, i, smoothing);
    return HasEdge(phase, master, pulse, sub, h, a, b, c.v[i]);
  }
  // The copies' move in sample i and the pulse's level after it.
  [[gnu::always_inline]] void Move(const ChunkSamples& c, int32_t i, float smoothing) noexcept {
    const V zero{};
    const V half = zero + 0.5f;
    a = c.d[i] * factor;
    a = a > zero ? (a < half ? a : half) : zero;
    b = factor * c.master[i];
    b = b > zero ? (b < half ? b : half) : zero;
    phase += a;
    saw += a;
    master += b;
    gain += (target - gain) * smoothing;
    const float w = c.w[i], v = c.v[i];
    h = (1.0f - sub) * w * v + ((1.0f - v) * w + v) * sub;
  }
  // The edges of the copies in `edge` in sample i go into the window.
  template <int32_t W>
  [[gnu::always_inline]] void Edges(I edge, const ChunkSamples& c, int32_t i,
                                    VResidualWindow<W>& window) noexcept {
    CopyEdges(edge, h, phase, saw, master, pulse, sub, a, b, c.w[i], c.v[i], c.sawWeight[i],
              c.pulseWeight[i], c.subWeight[i], gain, window);
  }
  // The copies' naive levels in sample i.
  [[gnu::always_inline]] V Naive(const ChunkSamples& c, int32_t i) const noexcept {
    return (pulse * c.pulseWeight[i] + sub * c.subWeight[i] + c.sawWeight[i] * saw) * gain;
  }
};

// The copies from `first` on over samples [from, from + n) of the block: N of them side by
// side and, with M > 0, the next M in a second group of lanes in the same loop (nine copies
// go as eight and one without a second pass over the samples).
template <int32_t N, int32_t M>
[[gnu::always_inline]] inline void RenderCopies(VOscMega::State& s, const ChunkSamples& c,
                                                int32_t first, int32_t from, int32_t n,
                                                float* buffer) noexcept {
  const float smoothing = s.smoothing;
  CopyLanes<N> main;
  CopyLanes<M == 0 ? N : M> rest;  // NOLINT(bugprone-branch-clone): M == N in some groups
  main.Load(s, first);
  if constexpr (M > 0) rest.Load(s, first + N);
  VResidualWindow<N> window;
  alignas(32) float present[kChunk];
  // The naive levels of each sample, lane by lane (the second group's in the first lanes),
  // summed after the loop.
  alignas(32) lanes::Floats<N> naive[kChunk];
  for (int32_t i = 0; i < n; ++i) {
    // One test for both groups: most samples have no edge in any copy.
    const auto edgeMain = main.Advance(c, i, smoothing);
    uint32_t bits = lanes::LaneBits(edgeMain);
    auto edgeRest = decltype(rest.Advance(c, i, smoothing)){};
    if constexpr (M > 0) {
      edgeRest = rest.Advance(c, i, smoothing);
      bits |= lanes::LaneBits(edgeRest) << N;
    }
    if (bits != 0) [[unlikely]] {
      if ((bits & ((1u << N) - 1)) != 0) main.Edges(edgeMain, c, i, window);
      if constexpr (M > 0) {
        if ((bits >> N) != 0) rest.Edges(edgeRest, c, i, window);
      }
    }
    naive[i] = main.Naive(c, i);
    if constexpr (M == N) {
      naive[i] += rest.Naive(c, i);
    } else if constexpr (M > 0) {
      const lanes::Floats<M> r = rest.Naive(c, i);
      naive[i] += __builtin_shufflevector(r, lanes::Floats<M>{}, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    present[i] = window.Advance();
  }
  for (int32_t i = 0; i < n; ++i) buffer[from + i] += present[i];
  window.AddInto(buffer + from + n);
  // Four samples late, to line up with the residuals' centre.
  AddLaneSums<N>(naive, n, buffer + from + 4);
  main.Store(s, first);
  if constexpr (M > 0) rest.Store(s, first + N);
}

#if VELMORIN_MEGA_SIXTEEN
// Nine to twelve copies from `first` on in one group of 16 lanes (where the processor has
// AVX-512), with the operations of RenderCopies<8, 4> in the same order, so the same bits: each
// lane computes what it computes in its group of 8 or 4. The edge test runs on the processor's
// lane masks (the compiler splits 16-lane mask vectors into single lanes). A sample with an edge
// hands the lanes to the groups of 8 and 4, whose edges go into the window in turn; the naive
// levels of copies k and k + 8 are summed in lane k, with +0 where the group of 4 had no lane.
static_assert(kUnisonMax <= 12);

// The 16 lanes as the processor's vector type (inlined in every build: a call to a function
// compiled without AVX-512 would pass the vectors another way).
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline __m512 AsVector512(
    const lanes::Floats<16>& x) noexcept {
  return __builtin_bit_cast(__m512, x);
}

// HasEdge on 16 lanes, as a lane mask.
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline uint32_t
EdgeBits16(const CopyLanes<16>& k, float v) noexcept {
  using V = lanes::Floats<16>;
  const V zero{};
  const V reach = k.a * 1.0001f;
  const __mmask16 past =
      _mm512_cmp_ps_mask(AsVector512(k.phase), AsVector512(zero + 1.0f), _CMP_GT_OQ);
  const __mmask16 subSide = _mm512_cmp_ps_mask(AsVector512((1.0f - 2.0f * k.sub) * (k.phase - v)),
                                               AsVector512(zero), _CMP_GT_OQ);
  const __mmask16 subReach =
      _mm512_cmp_ps_mask(AsVector512(v + k.a - k.phase), AsVector512(reach), _CMP_LE_OQ);
  const __mmask16 pulseSide = _mm512_cmp_ps_mask(
      AsVector512((1.0f - 2.0f * k.pulse) * (k.phase - k.h)), AsVector512(zero), _CMP_GT_OQ);
  const __mmask16 pulseReach =
      _mm512_cmp_ps_mask(AsVector512(k.h + k.a - k.phase), AsVector512(reach), _CMP_LE_OQ);
  const __mmask16 rising = _mm512_cmp_ps_mask(AsVector512(k.a), AsVector512(zero), _CMP_GT_OQ);
  const __mmask16 masterPast =
      _mm512_cmp_ps_mask(AsVector512(k.master), AsVector512(zero + 1.0f), _CMP_GT_OQ);
  const __mmask16 masterRising =
      _mm512_cmp_ps_mask(AsVector512(k.b), AsVector512(zero), _CMP_GT_OQ);
  return static_cast<uint32_t>(((past | (subSide & subReach) | (pulseSide & pulseReach)) & rising) |
                               (masterPast & masterRising));
}

// The lanes from `at` on of 16, as N lanes, and back.
template <int32_t N, int32_t At>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline lanes::Floats<N>
LanesOf(const lanes::Floats<16>& x) noexcept {
  if constexpr (N == 8) {
    return __builtin_shufflevector(x, x, At, At + 1, At + 2, At + 3, At + 4, At + 5, At + 6,
                                   At + 7);
  } else {
    return __builtin_shufflevector(x, x, At, At + 1, At + 2, At + 3);
  }
}
template <int32_t N, int32_t At>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline void PutLanes(
    lanes::Floats<16>& x, const lanes::Floats<N>& part) noexcept {
  for (int32_t l = 0; l < N; ++l) x[At + l] = part[l];
}
template <int32_t N, int32_t At>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline CopyLanes<N>
GroupOf(const CopyLanes<16>& k) noexcept {
  CopyLanes<N> g;
  g.factor = LanesOf<N, At>(k.factor);
  g.target = LanesOf<N, At>(k.target);
  g.gain = LanesOf<N, At>(k.gain);
  g.phase = LanesOf<N, At>(k.phase);
  g.saw = LanesOf<N, At>(k.saw);
  g.master = LanesOf<N, At>(k.master);
  g.pulse = LanesOf<N, At>(k.pulse);
  g.sub = LanesOf<N, At>(k.sub);
  g.a = LanesOf<N, At>(k.a);
  g.b = LanesOf<N, At>(k.b);
  g.h = LanesOf<N, At>(k.h);
  return g;
}
// What edges change: the phases and levels.
template <int32_t N, int32_t At>
[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw"), gnu::always_inline]] inline void PutGroup(
    CopyLanes<16>& k, const CopyLanes<N>& g) noexcept {
  PutLanes<N, At>(k.phase, g.phase);
  PutLanes<N, At>(k.saw, g.saw);
  PutLanes<N, At>(k.master, g.master);
  PutLanes<N, At>(k.pulse, g.pulse);
  PutLanes<N, At>(k.sub, g.sub);
}

[[gnu::target("avx512f,avx512vl,avx512dq,avx512bw")]] void RenderCopies16(VOscMega::State& s,
                                                                          const ChunkSamples& c,
                                                                          int32_t first,
                                                                          int32_t from, int32_t n,
                                                                          float* buffer) noexcept {
  using V = lanes::Floats<16>;
  using V8 = lanes::Floats<8>;
  const float smoothing = s.smoothing;
  CopyLanes<16> copies;
  copies.Load(s, first);
  VResidualWindow<8> window;
  alignas(64) float present[kChunk];
  alignas(64) V8 naive[kChunk];
  for (int32_t i = 0; i < n; ++i) {
    copies.Move(c, i, smoothing);
    const uint32_t bits = EdgeBits16(copies, c.v[i]);
    if (bits != 0) [[unlikely]] {
      if ((bits & 0xFFu) != 0) {
        CopyLanes<8> group = GroupOf<8, 0>(copies);
        group.Edges(decltype(group)::I{}, c, i, window);
        PutGroup<8, 0>(copies, group);
      }
      if ((bits >> 8) != 0) {
        CopyLanes<4> group = GroupOf<4, 8>(copies);
        group.Edges(decltype(group)::I{}, c, i, window);
        PutGroup<4, 8>(copies, group);
      }
    }
    const V all = copies.Naive(c, i);
    const V8 low = __builtin_shufflevector(all, all, 0, 1, 2, 3, 4, 5, 6, 7);
    const V8 high = __builtin_shufflevector(all, V{}, 8, 9, 10, 11, 16, 17, 18, 19);
    naive[i] = low + high;
    present[i] = window.Advance();
  }
  for (int32_t i = 0; i < n; ++i) buffer[from + i] += present[i];
  window.AddInto(buffer + from + n);
  // Four samples late, to line up with the residuals' centre.
  AddLaneSums<8>(naive, n, buffer + from + 4);
  copies.Store(s, first);
}
#endif

// Copies from `first` on, up to 4 + 4 of them.
void RenderCopies4(VOscMega::State& s, const ChunkSamples& c, int32_t first, int32_t from,
                   int32_t n, float* buffer) noexcept {
  if (s.unison.active - first > 4) {
    RenderCopies<4, 4>(s, c, first, from, n, buffer);
  } else {
    RenderCopies<4, 0>(s, c, first, from, n, buffer);
  }
}
// Copies from `first` on, up to 8 + 4 of them.
#if defined(__x86_64__)
[[gnu::target("avx2")]]
#endif
void RenderCopies8(VOscMega::State& s, const ChunkSamples& c, int32_t first, int32_t from,
                   int32_t n, float* buffer) noexcept {
  if (s.unison.active - first > 8) {
    RenderCopies<8, 4>(s, c, first, from, n, buffer);
  } else {
    RenderCopies<8, 0>(s, c, first, from, n, buffer);
  }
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
  const float masterTarget = Clamp(base * FastPow2(block.Control(kPitch)), 0.0f, 1.0f);
  const float sawTarget = Clamp(FastPow2(block.Control(kSyncPitch)) * masterTarget, 0.0f, 1.0f);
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
  const int32_t copies = s.unison.active;
  const int32_t width = OscLaneWidth();
  [[maybe_unused]] const bool sixteen = OscSixteenLanes();
  // The ramps and the modulation's memory in registers over the block (the chunk's arrays
  // could otherwise alias them).
  float sawIncrement = s.sawIncrement, masterIncrement = s.masterIncrement;
  float pulseWidth = s.width, subWidth = s.subWidth;
  float sawWeight = s.sawWeight, pulseWeight = s.pulseWeight, subWeight = s.subWeight;
  float previousModulation = s.previousModulation;
  float previousPhaseModulation = s.previousPhaseModulation;
  for (int32_t from = 0; from < frames; from += kChunk) {
    const int32_t n = std::min(kChunk, frames - from);
    // The chunk's ramps and modulation, shared by every copy: first the ramps (running sums
    // side by side), then the modulation sample by sample with no chain between the samples
    // (the modulation acts one sample late).
    ChunkSamples c;
    float increments[kChunk], widths[kChunk], mods[kChunk];
    for (int32_t i = 0; i < n; ++i) {
      sawIncrement += sawIncStep;
      masterIncrement += masterIncStep;
      pulseWidth += widthStep;
      subWidth += subWidthStep;
      sawWeight += sawWeightStep;
      pulseWeight += pulseWeightStep;
      subWeight += subWeightStep;
      increments[i] = sawIncrement;
      widths[i] = pulseWidth;
      c.v[i] = subWidth;
      c.sawWeight[i] = sawWeight;
      c.pulseWeight[i] = pulseWeight;
      c.subWeight[i] = subWeight;
      c.master[i] = masterIncrement;
    }
    mods[0] = previousModulation;
    for (int32_t i = 1; i < n; ++i) mods[i] = FiniteOrInLanes(modIn[from + i - 1], 0.0f);
    c.d[0] = FiniteOr(
        increments[0] * (1.0f + mods[0] * fmDepth) + mods[0] * pmDepth - previousPhaseModulation,
        0.0f);
    // The phase modulation each sample takes back in the next, in a loop of its own: a
    // subtraction only where it is finite would be a branch, which keeps the loop scalar.
    float phaseMods[kChunk];
    for (int32_t i = 0; i < n; ++i) phaseMods[i] = FiniteOrInLanes(mods[i] * pmDepth, 0.0f);
    for (int32_t i = 1; i < n; ++i) {
      const float mod = mods[i];
      c.d[i] = FiniteOrInLanes(
          increments[i] * (1.0f + mod * fmDepth) + mod * pmDepth - phaseMods[i - 1], 0.0f);
    }
    for (int32_t i = 0; i < n; ++i) c.w[i] = Clamp(widths[i] + mods[i] * pwmDepth, 0.0f, 1.0f);
    previousPhaseModulation = phaseMods[n - 1];
    previousModulation = FiniteOr(modIn[from + n - 1], 0.0f);
    // The copies side by side, one per lane: eight (and four) at a time where the processor
    // has eight lanes, else four and four.
    for (int32_t first = 0; first < copies;) {
#if VELMORIN_MEGA_SIXTEEN
      if (width == 8 && copies - first > 8 && sixteen) {
        RenderCopies16(s, c, first, from, n, buffer);
        first += 16;
        continue;
      }
#endif
      if (width == 8 && copies - first > 4) {
        RenderCopies8(s, c, first, from, n, buffer);
        first += 12;
      } else {
        RenderCopies4(s, c, first, from, n, buffer);
        first += 8;
      }
    }
  }
  s.sawIncrement = sawIncrement;
  s.masterIncrement = masterIncrement;
  s.width = pulseWidth;
  s.subWidth = subWidth;
  s.sawWeight = sawWeight;
  s.pulseWeight = pulseWeight;
  s.subWeight = subWeight;
  s.previousModulation = previousModulation;
  s.previousPhaseModulation = previousPhaseModulation;
  s.output.EmitBlock(buffer, frames, s.amplitude, ampStep, out);
  s.unison.UpdateActiveCount();
}

}  // namespace VDSP
