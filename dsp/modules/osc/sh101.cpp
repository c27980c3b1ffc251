#include "dsp/modules/osc/sh101.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/lane_width.h"

namespace VDSP {

namespace {

// Per sub quadrant (the sub-oscillator's cycle spans two slave cycles, four quadrants).
constexpr int32_t kNextQuadrant[4] = {1, 2, 3, 0};
constexpr float kSubSineOffset[4] = {0.0f, 0.5f, 0.0f, 0.5f};
constexpr float kSubTriangleOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr float kSubSawOffset[4] = {0.0f, 0.5f, 0.0f, 0.5f};
constexpr float kSubSquareStepOnEntry[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
constexpr float kTriangleFalling[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kSubSawStepOnEntry[4] = {-1.0f, 0.0f, -1.0f, 0.0f};
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kMaxEventsPerSample = 8;

// Whether any of x[0 .. n) is not 0 (NaN counts): the bits below the sign, or-ed in a loop
// with no early exit, which runs in vectors.
inline bool AnyNonZero(const float* x, int32_t n) noexcept {
  uint32_t any = 0;
  for (int32_t i = 0; i < n; ++i) any |= std::bit_cast<uint32_t>(x[i]) << 1;
  return any != 0;
}

// 0.5 sin(2 pi x) (offset 0) or 0.5 cos(2 pi x) (offset a quarter turn) from the shared table,
// linearly interpolated; phases outside the table's -0.5 .. 2.5 turns are held at its ends.
inline float TableRead(float x, int32_t offset) noexcept {
  float p = x * static_cast<float>(kWaveTableEntriesPerTurn) + static_cast<float>(offset);
  const float lo = -static_cast<float>(kWaveTableZeroPhase);
  const float hi = static_cast<float>(kWaveTableSize - kWaveTableZeroPhase - 2);
  p = p >= lo ? (p <= hi ? p : hi) : lo;
  const int32_t k = FloorToInt(p);
  const float* table = SineTable + kWaveTableZeroPhase;
  return table[k] + (table[k + 1] - table[k]) * (p - static_cast<float>(k));
}
inline float Cos(float x) noexcept { return TableRead(x, kWaveTableEntriesPerTurn / 4); }
inline float Sin(float x) noexcept { return TableRead(x, 0); }

// FiniteOr in a form the compiler runs in vectors: a value is finite when its magnitude is at
// most the largest float (NaN compares false).
[[gnu::always_inline]] inline float FiniteOrInLanes(float x, float fallback) noexcept {
  return std::fabs(x) <= 3.40282347e38f ? x : fallback;
}

inline void Place(float* at, float t, float step, float ramp) noexcept {
  if (step != 0.0f) AddStep(at, t, step);
  if (ramp != 0.0f) AddRamp(at, t, ramp);
}

}  // namespace

void VOscSH101Core::Reset() noexcept {
  previousWidth = 0.0f;
  previousSync = 0.0f;
  unison.Reset();
  for (Record& r : records) {
    const float r1 = noise.NextWhiteBipolar() + 0.5f;
    const float r2 = noise.NextWhiteBipolar() + 0.5f;
    const int32_t q = r1 < 0.25f ? 0 : (r1 < 0.5f ? 1 : (r1 < 0.75f ? 2 : 3));
    r.quadrant = q;
    r.slave = 4.0f * (r1 - static_cast<float>(q) * 0.25f);
    r.master = r2;
    r.pulse = 0.0f;
    r.subSquare = (kSubSquareStepOnEntry[q] + 1.0f) * 0.5f;
  }
}

namespace {

// The events of one record in sample i, in time order: the slave's wrap (the saw falls, the
// pulse ends, the sub moves to its next quadrant), the pulse's edge and the hard sync (at
// tReset with the external sync, else at the master's wrap), which restarts everything from
// phase 0. Each adds its band-limited step and ramp residuals at `at`.
template <bool kExternalSync>
[[gnu::always_inline]] inline void RecordEvents(VOscSH101Core::Record& r, float incS, float incM,
                                                float g, float pw, float pwPrev, float tReset,
                                                const float* const* levels, int32_t i,
                                                float* at) noexcept {
  using C = VOscSH101Core;
  for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
    const float x = r.slave;
    const float s0 = x - incS;
    const float tw = x > 1.0f && incS > 0.0f ? (incS + 1.0f - x) / incS : 4.0f;
    float te = 4.0f;
    if ((pw - x) * (2.0f * r.pulse - 1.0f) > 0.0f) {
      const float denominator = s0 - x - pwPrev + pw;
      if (denominator != 0.0f) te = (s0 - pwPrev) / denominator;
    }
    float tr = tReset;
    if constexpr (!kExternalSync) {
      tr = r.master > 1.0f && incM > 0.0f ? (incM + 1.0f - r.master) / incM : 4.0f;
    }
    const int32_t q = r.quadrant;
    if (tw <= 1.0f && static_cast<double>(te) > static_cast<double>(tw) + 1e-10 && tr > tw) {
      // The slave wraps: the saw falls, the pulse ends, the sub moves to its next quadrant.
      const float t = std::fmax(tw, 0.0f);
      const int32_t q1 = kNextQuadrant[q];
      const float x1 = (1.0f - t) * incS;
      const float h = g * (levels[C::kSaw][i] * (x1 - x) + levels[C::kSqr][i] * -r.pulse +
                           levels[C::kSubSaw][i] * kSubSawStepOnEntry[q1] +
                           levels[C::kSubSqr][i] * kSubSquareStepOnEntry[q1]);
      const float ramp = g * levels[C::kSubTri][i] *
                         (2.0f * incS * (1.0f - 2.0f * kTriangleFalling[q1]) -
                          2.0f * incS * (1.0f - 2.0f * kTriangleFalling[q]));
      Place(at, t, h, ramp);
      r.slave = x1;
      r.pulse = 0.0f;
      r.subSquare += kSubSquareStepOnEntry[q1];
      r.quadrant = q1;
    } else if (te <= 1.0f && tr > te) {
      const float t = std::fmax(te, 0.0f);
      Place(at, t, g * levels[C::kSqr][i] * (1.0f - 2.0f * r.pulse), 0.0f);
      r.pulse = 1.0f - r.pulse;
    } else if (tr <= 1.0f) {
      // Hard sync: everything restarts from phase 0 at t.
      const float t = std::fmax(tr, 0.0f);
      const float x1 = (1.0f - t) * incS;
      const float xt = x - x1;
      const float f = kTriangleFalling[q];
      const float h = g * (levels[C::kSaw][i] * (x1 - x) + levels[C::kSqr][i] * -r.pulse +
                           levels[C::kSubSqr][i] * -r.subSquare +
                           levels[C::kSubSaw][i] *
                               ((0.5f * x1 + kSubSawOffset[0]) - (0.5f * x + kSubSawOffset[q])) +
                           levels[C::kSubTri][i] * (0.0f - 2.0f * (xt + f - 2.0f * xt * f)) +
                           levels[C::kSubSin][i] *
                               (-Cos(kSubSineOffset[0]) + Cos(0.5f * xt + kSubSineOffset[q])));
      const float ramp =
          g * (levels[C::kSubSin][i] * (kTwoPi * 0.5f * incS * Sin(kSubSineOffset[0]) -
                                        kTwoPi * 0.5f * incS * Sin(0.5f * xt + kSubSineOffset[q])) +
               levels[C::kSubTri][i] * (2.0f * incS * (1.0f - 2.0f * kTriangleFalling[0]) -
                                        2.0f * incS * (1.0f - 2.0f * f)));
      Place(at, t, h, ramp);
      r.slave = x1;
      r.pulse = 0.0f;
      r.subSquare = 0.0f;
      r.quadrant = 0;
      if constexpr (kExternalSync) {
        tReset = 4.0f;
      } else {
        r.master -= 1.0f;
      }
    } else {
      break;
    }
  }
}

// The time of the external sync's upward zero crossing in this sample, or 4 for none; v is
// this sample's sync input made finite.
inline float ResetTime(float syncPrev, float v) noexcept {
  return syncPrev <= 0.0f && v > 0.0f ? syncPrev / (syncPrev - v) : 4.0f;
}

// The start of sample i of one record (float) or of records in lanes: the detuned increments
// limited to [0, 1] (kLimit false: the block's increments are known to stay there), the slave
// and (with the internal sync) the master moved by them, the gain moved towards its target.
template <bool kExternalSync, class T, bool kLimit = true>
[[gnu::always_inline]] inline void AdvanceRecords(const VOscSH101Core::Block& block, int32_t i,
                                                  const T& factor, const T& target, float smoothing,
                                                  T& incS, T& incM, T& slave, T& master,
                                                  T& gain) noexcept {
  incS = block.slaveIncrement[i] * factor;
  incM = block.masterIncrement[i] * factor;
  if constexpr (kLimit) {
    incS = lanes::Clamp(incS, 0.0f, 1.0f);
    incM = lanes::Clamp(incM, 0.0f, 1.0f);
  }
  if constexpr (!kExternalSync) master += incM;
  slave += incS;
  gain += (target - gain) * smoothing;
}

// Whether every detuned increment of the block's active records stays within [0, 1]: the
// least and greatest increments (the ends of the ramps) times the least and greatest factors
// (all at least 0) do.
inline bool IncrementsInRange(const VOscSH101Core& core,
                              const VOscSH101Core::Block& block) noexcept {
  if (block.frames <= 0) return true;
  const int32_t last = block.frames - 1;
  const float ends[4] = {block.slaveIncrement[0], block.slaveIncrement[last],
                         block.masterIncrement[0], block.masterIncrement[last]};
  float lo = 1.0f, hi = 0.0f;
  for (const float x : ends) {
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
  }
  float least = 1.0f, greatest = 0.0f;
  for (int32_t k = 0; k < core.unison.active; ++k) {
    const float f = core.unison.factor[k];
    least = f < least ? f : least;
    greatest = f > greatest ? f : greatest;
  }
  bool finite = true;
  for (const float x : ends) finite = finite && std::isfinite(x);
  return finite && lo >= 0.0f && least >= 0.0f && hi * greatest <= 1.0f;
}

// Sample i of the external sync input made finite (0 with the internal sync) and the time of
// its upward zero crossing (4: none).
struct SyncSample {
  float v = 0.0f;
  float tReset = 4.0f;
};
template <bool kExternalSync>
inline SyncSample ReadSync(const VOscSH101Core::Block& block, int32_t i, float syncPrev) noexcept {
  SyncSample sync;
  if constexpr (kExternalSync) {
    sync.v = FiniteOr(block.syncIn[i], 0.0f);
    sync.tReset = ResetTime(syncPrev, sync.v);
  }
  return sync;
}

// The time of the pulse's edge in this sample for records in lanes (the crossing of the slave
// phase x and the moving width), or 4 for none, as RecordEvents computes it.
template <class V>
[[gnu::always_inline]] inline V EdgeTime(const V& x, const V& incS, const V& pulse, float pw,
                                         float pwPrev) noexcept {
  using I = lanes::IntsLike<V>;
  const V s0 = x - incS;
  const V denominator = s0 - x - pwPrev + pw;
  const I crossing = ((pw - x) * (2.0f * pulse - 1.0f) > 0.0f) & (denominator != 0.0f);
  return crossing ? (s0 - pwPrev) / (crossing ? denominator : V{} + 1.0f) : V{} + 4.0f;
}

// The slave wraps and pulse edges of the records in lanes in one sample, in time order per
// record, for a sample in which no record is synced: as RecordEvents places them, every round
// taking the next event of each record that has one. `events` holds the records that may have
// one, `active` the lanes that hold records. The residuals go into the window.
template <class V, int32_t W>
[[gnu::always_inline]] inline void LaneEvents(lanes::IntsLike<V> events, lanes::IntsLike<V> active,
                                              lanes::IntsLike<V>& quadrant, V& slave, V& pulse,
                                              V& subSquare, const V& incS, const V& g, float pw,
                                              float pwPrev, const float* const* levels, int32_t i,
                                              VResidualWindow<W>& window) noexcept {
  using I = lanes::IntsLike<V>;
  using C = VOscSH101Core;
  const V zero{};
  const V one = zero + 1.0f;
  const V four = zero + 4.0f;
  const I rising = incS > zero;
  const float sqr = levels[C::kSqr][i];
  // Where no slave is about to wrap, a pulse edge is the only event a record has in this
  // sample: a record whose pulse flipped is no longer heading for the width.
  if (!lanes::AnyLane((slave > 1.0f) & rising & active)) {
    const V te = EdgeTime(slave, incS, pulse, pw, pwPrev);
    const uint32_t edges = lanes::LaneBits((te <= 1.0f) & active);
    const V t = te > zero ? te : zero;
    window.AddLanes(BlepStepResidualTable, t, g * sqr * (1.0f - 2.0f * pulse), edges);
    // The crossing lies within the sample when the width moved past the phase this sample
    // (the sign of the denominator against the pulse's level): the pulse flips by that test,
    // so the next sample need not wait for the division; the time decides where they differ
    // (rounding at the sample's end).
    const V s0 = slave - incS;
    const V denominator = s0 - slave - pwPrev + pw;
    const V side = 2.0f * pulse - 1.0f;
    const I expected = ((pw - slave) * side > 0.0f) & (denominator * side > 0.0f) & active;
    if (lanes::LaneBits(expected) == edges) [[likely]] {
      pulse = expected ? 1.0f - pulse : pulse;
    } else {
      pulse = (te <= 1.0f) & active ? 1.0f - pulse : pulse;
    }
    return;
  }
  // Divisors of lanes that never divide are 1.
  const V incSafe = rising ? incS : one;
  const float saw = levels[C::kSaw][i], subTri = levels[C::kSubTri][i];
  const float subSaw = levels[C::kSubSaw][i], subSqr = levels[C::kSubSqr][i];
  for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
    const V x = slave;
    const V tw = (x > 1.0f) & rising ? (incS + 1.0f - x) / incSafe : four;
    const V te = EdgeTime(x, incS, pulse, pw, pwPrev);
    // The wrap comes first only when the edge is more than 1e-10 later. (The float
    // difference of two times of the sample decides this as the double sum of the records'
    // own events does, and stays in the lanes.)
    const I later = te - tw > 1e-10f;
    const I wrap = (tw <= 1.0f) & later & active;
    const I edge = ~wrap & (te <= 1.0f) & active;
    if (!lanes::AnyLane(wrap | edge)) break;
    const V t = wrap ? (tw > zero ? tw : zero) : (te > zero ? te : zero);
    // The slave's wrap: the saw falls, the pulse ends, the sub moves to its next quadrant.
    const I q1 = (quadrant + 1) & 3;
    const I even = (q1 & 1) == 0;
    const V subSquareStep = even ? zero - 1.0f : one;
    const V subSawStep = even ? zero - 1.0f : zero;
    const V fallingBefore = __builtin_convertvector(quadrant & 1, V);
    const V fallingAfter = __builtin_convertvector(q1 & 1, V);
    const V x1 = (1.0f - t) * incS;
    const V wrapStep =
        g * (saw * (x1 - x) + sqr * -pulse + subSaw * subSawStep + subSqr * subSquareStep);
    const V ramp =
        g * subTri *
        (2.0f * incS * (1.0f - 2.0f * fallingAfter) - 2.0f * incS * (1.0f - 2.0f * fallingBefore));
    // The pulse's edge.
    const V edgeStep = g * sqr * (1.0f - 2.0f * pulse);
    window.AddLanes(BlepStepResidualTable, &BlepRampResidualTable, t, wrap ? wrapStep : edgeStep,
                    wrap ? ramp : zero, lanes::LaneBits(wrap | edge));
    slave = wrap ? x1 : slave;
    pulse = wrap ? zero : (edge ? 1.0f - pulse : pulse);
    subSquare = wrap ? subSquare + subSquareStep : subSquare;
    quadrant = wrap ? q1 : quadrant;
    events = (((slave > 1.0f) & rising) | ((pw - slave) * (2.0f * pulse - 1.0f) > zero)) & active;
    if (!lanes::AnyLane(events)) break;
  }
}

// The records from `first` on, up to N of them side by side over the block; lanes past the
// active records take no part.
template <int32_t N, bool kExternalSync, bool kLimit>
[[gnu::always_inline]] inline void RenderRecordLanes(VOscSH101Core& core,
                                                     const VOscSH101Core::Block& block,
                                                     int32_t first, float* accumulator) noexcept {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  using C = VOscSH101Core;
  VUnisonGains& u = core.unison;
  const float* const* levels = block.level;
  V factor{}, target{}, gain{}, slave{}, master{}, pulse{}, subSquare{};
  I quadrant{}, active{};
  for (int32_t l = 0; l < N && first + l < u.active; ++l) {
    const int32_t k = first + l;
    const C::Record& r = core.records[k];
    factor[l] = u.factor[k];
    target[l] = u.target[k];
    gain[l] = u.gain[k];
    slave[l] = r.slave;
    master[l] = r.master;
    pulse[l] = r.pulse;
    subSquare[l] = r.subSquare;
    quadrant[l] = r.quadrant;
    active[l] = -1;
  }
  const V zero{};
  const float smoothing = core.smoothing;
  // The sub sine is read only while it is heard in this block.
  const bool subSine = AnyNonZero(levels[C::kSubSin], block.frames);
  float pwPrev = core.previousWidth;
  float syncPrev = core.previousSync;
  VResidualWindow<N> window;
  // The naive mixes of a chunk of samples, lane by lane, summed after the chunk.
  constexpr int32_t kChunk = 64;
  alignas(32) V naive[kChunk];
  alignas(32) float present[kChunk];
  for (int32_t from = 0; from < block.frames; from += kChunk) {
    const int32_t to = std::min(from + kChunk, block.frames);
    for (int32_t i = from; i < to; ++i) {
      V incS, incM;
      AdvanceRecords<kExternalSync, V, kLimit>(block, i, factor, target, smoothing, incS, incM,
                                               slave, master, gain);
      const float pw = block.width[i];
      const auto [v, tReset] = ReadSync<kExternalSync>(block, i, syncPrev);
      // A record has an event in this sample when its slave wrapped, its pulse passed the width
      // it was heading for, or it was synced.
      I synced;
      if constexpr (kExternalSync) {
        synced = tReset <= 1.0f ? active : I{};
      } else {
        synced = (master > 1.0f) & (incM > zero) & active;
      }
      const I events =
          ((((slave > 1.0f) & (incS > zero)) | ((pw - slave) * (2.0f * pulse - 1.0f) > zero)) &
           active) |
          synced;
      if (lanes::AnyLane(events)) {
        // A sample in which a record is synced goes record by record (the sync restarts the
        // sub's sine and triangle, which the lanes leave to the record's own events); the
        // others take their wraps and edges in lanes.
        if (lanes::AnyLane(synced)) [[unlikely]] {
          for (uint32_t bits = lanes::LaneBits(events); bits != 0; bits &= bits - 1) {
            const int32_t l = std::countr_zero(bits);
            C::Record r{quadrant[l], slave[l], master[l], pulse[l], subSquare[l]};
            RecordEvents<kExternalSync>(r, incS[l], incM[l], gain[l], pw, pwPrev, tReset, levels, i,
                                        accumulator + i);
            quadrant[l] = r.quadrant;
            slave[l] = r.slave;
            master[l] = r.master;
            pulse[l] = r.pulse;
            subSquare[l] = r.subSquare;
          }
        } else {
          LaneEvents(events, active, quadrant, slave, pulse, subSquare, incS, gain, pw, pwPrev,
                     levels, i, window);
        }
      }
      // The naive mix. The odd quadrants fall (the sub triangle) and are offset by half (the
      // sub saw and sine).
      const I odd = quadrant & 1;
      const V falling = __builtin_convertvector(odd, V);
      const V offset = 0.5f * falling;
      const V x = slave;
      V sum = levels[C::kSubSaw][i] * (0.5f * x + offset) +
              levels[C::kSubTri][i] * 2.0f * (x + falling - 2.0f * x * falling) +
              levels[C::kSubSqr][i] * subSquare + levels[C::kSqr][i] * pulse +
              levels[C::kSaw][i] * x;
      if (subSine) {
        // Cos (TableRead a quarter turn on) lane by lane.
        const float lo = -static_cast<float>(kWaveTableZeroPhase);
        const float hi = static_cast<float>(kWaveTableSize - kWaveTableZeroPhase - 2);
        V p = (0.5f * x + offset) * static_cast<float>(kWaveTableEntriesPerTurn) +
              static_cast<float>(kWaveTableEntriesPerTurn) / 4.0f;
        p = p >= lo ? (p <= hi ? p : hi) : lo;
        I k = __builtin_convertvector(p, I);
        k += __builtin_convertvector(k, V) > p;  // a true lane is -1: the floor below 0
        V t0, t1;
        lanes::GatherPairs(SineTable + kWaveTableZeroPhase, k, t0, t1);
        sum -= levels[C::kSubSin][i] * (t0 + (t1 - t0) * (p - __builtin_convertvector(k, V)));
      }
      naive[i - from] = gain * sum;
      present[i - from] = window.Advance();
      pwPrev = pw;
      if constexpr (kExternalSync) syncPrev = v;
    }
    for (int32_t i = from; i < to; ++i) accumulator[i] += present[i - from];
    // Four samples late, to line up with the residuals' centre.
    AddLaneSums<N>(naive, to - from, accumulator + from + 4);
  }
  window.AddInto(accumulator + block.frames);
  for (int32_t l = 0; l < N && first + l < u.active; ++l) {
    const int32_t k = first + l;
    C::Record& r = core.records[k];
    r.quadrant = quadrant[l];
    r.slave = slave[l];
    r.master = master[l];
    r.pulse = pulse[l];
    r.subSquare = subSquare[l];
    u.gain[k] = gain[l];
  }
}

template <bool kExternalSync>
void RenderRecords4(VOscSH101Core& core, const VOscSH101Core::Block& block, int32_t first,
                    float* accumulator, bool limit) noexcept {
  if (limit) {
    RenderRecordLanes<4, kExternalSync, true>(core, block, first, accumulator);
  } else {
    RenderRecordLanes<4, kExternalSync, false>(core, block, first, accumulator);
  }
}
template <bool kExternalSync>
#if defined(__x86_64__)
[[gnu::target("avx2")]]
#endif
void RenderRecords8(VOscSH101Core& core, const VOscSH101Core::Block& block, int32_t first,
                    float* accumulator, bool limit) noexcept {
  if (limit) {
    RenderRecordLanes<8, kExternalSync, true>(core, block, first, accumulator);
  } else {
    RenderRecordLanes<8, kExternalSync, false>(core, block, first, accumulator);
  }
}

}  // namespace

void VOscSH101Core::Render(const Block& block, float* accumulator, int32_t laneWidth) noexcept {
  // The noise is drawn record after record, so a block that hears it renders the records one
  // at a time (as does a lane width of 1).
  const bool noise = AnyNonZero(block.level[kNoise], block.frames);
  if (noise || laneWidth == 1) {
    if (block.syncIn != nullptr) {
      RenderRecords<true>(block, accumulator);
    } else {
      RenderRecords<false>(block, accumulator);
    }
    return;
  }
  const bool limit = !IncrementsInRange(*this, block);
  for (int32_t first = 0; first < unison.active; first += laneWidth == 8 ? 8 : 4) {
    if (block.syncIn != nullptr) {
      laneWidth == 8 ? RenderRecords8<true>(*this, block, first, accumulator, limit)
                     : RenderRecords4<true>(*this, block, first, accumulator, limit);
    } else {
      laneWidth == 8 ? RenderRecords8<false>(*this, block, first, accumulator, limit)
                     : RenderRecords4<false>(*this, block, first, accumulator, limit);
    }
  }
  // Every record saw the same widths and sync inputs.
  if (block.frames > 0) {
    previousWidth = block.width[block.frames - 1];
    if (block.syncIn != nullptr) previousSync = FiniteOr(block.syncIn[block.frames - 1], 0.0f);
  }
}

template <bool kExternalSync>
void VOscSH101Core::RenderRecords(const Block& block, float* accumulator) noexcept {
  const float blockWidth = previousWidth;
  const float blockSync = previousSync;
  const float* const* levels = block.level;
  for (int32_t k = 0; k < unison.active; ++k) {
    Record r = records[k];
    const float detune = unison.factor[k];
    const float target = unison.target[k];
    float gain = unison.gain[k];
    float pwPrev = blockWidth;
    float syncPrev = blockSync;
    for (int32_t i = 0; i < block.frames; ++i) {
      float incS, incM;
      AdvanceRecords<kExternalSync>(block, i, detune, target, smoothing, incS, incM, r.slave,
                                    r.master, gain);
      const float g = gain;
      const float pw = block.width[i];
      const auto [v, tReset] = ReadSync<kExternalSync>(block, i, syncPrev);
      RecordEvents<kExternalSync>(r, incS, incM, g, pw, pwPrev, tReset, levels, i, accumulator + i);
      // The naive mix, 4 samples late to line up with the residuals' centre.
      const int32_t q = r.quadrant;
      const float x = r.slave;
      const float y = x + kSubTriangleOffset[q];
      const float f = kTriangleFalling[q];
      float sum = levels[kSubSaw][i] * (0.5f * x + kSubSawOffset[q]) +
                  levels[kSubTri][i] * 2.0f * (y + f - 2.0f * y * f) +
                  levels[kSubSqr][i] * r.subSquare + levels[kSqr][i] * r.pulse +
                  levels[kSaw][i] * x - levels[kSubSin][i] * Cos(0.5f * x + kSubSineOffset[q]);
      // Noise is drawn only while it is heard.
      const float noiseLevel = levels[kNoise][i];
      if (noiseLevel != 0.0f) {
        const float w = noise.NextWhiteBipolar() + noise.NextWhiteBipolar() +
                        noise.NextWhiteBipolar() + noise.NextWhiteBipolar();
        sum += noiseLevel * 0.25f * w;
      }
      accumulator[i + 4] += g * sum;
      pwPrev = pw;
      if constexpr (kExternalSync) syncPrev = v;
    }
    records[k] = r;
    unison.gain[k] = gain;
    if (k == unison.active - 1) {
      previousWidth = pwPrev;
      previousSync = syncPrev;
    }
  }
}

void VOscSH101::PrepareState(State& s, const SongInfo& context) {
  const auto frames = static_cast<size_t>(context.bufferFrames > 0 ? context.bufferFrames : 0);
  s.accumulator.assign(frames + 8, 0.0f);
  s.slaveIncrements.assign(frames, 0.0f);
  s.masterIncrements.assign(frames, 0.0f);
  s.widths.assign(frames, 0.0f);
  for (auto& level : s.levels) level.assign(frames, 0.0f);
  s.coefficient = 1.0f - static_cast<float>(std::exp(-62.831856 * context.period));
  s.core.smoothing = 1.0f - static_cast<float>(std::exp(-125.66371 * context.period));
}

void VOscSH101::ResetState(State& s) noexcept {
  for (float& level : s.level) level = 0.0f;
  s.width = 0.5f;
  s.slaveIncrement = s.masterIncrement = 0.1f;
  s.amplitude = 0.5f;
  s.previousX = s.lowPass = 0.0f;
  s.denormal = 1e-8f;
  for (float& x : s.accumulator) x = 0.0f;
  s.tail = 0;
  s.core.noise = VNoiseGenerator(s.coreSeed);
  s.drift = VNoiseGenerator(s.driftSeed);
  s.core.Reset();
}

void VOscSH101::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  if (frames <= 0 || s.accumulator.size() < static_cast<size_t>(frames) + 8) return;
  const SongInfo& context = *block.context;
  const float inv = block.framesInv;
  VOscSH101Core& core = s.core;

  const float m = FastPow2(block.Control(kPitch));
  const float masterTarget =
      Clamp(0.5f * m * context.referenceFrequency * context.period, 0.0f, 0.5f);
  const float slaveTarget =
      Clamp(2.0f * FastPow2(block.Control(kSyncPitch)) * masterTarget, 0.0f, 0.5f);
  ApplyUnisonInputs(core.unison, block, kUnison, kSpread, 1.0f);

  const float drift = 2.0f * s.drift.NextWhiteBipolar() * 1e-8f;
  for (float& g : core.unison.gain) g += drift;

  const float slaveStep = (slaveTarget - s.slaveIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  float levelStep[VOscSH101Core::kLevels];
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
    levelStep[l] = (Clamp(block.Control(kSaw + l), 0.0f, 1.0f) - s.level[l]) * inv;
  }
  const float ampStep = (UnisonAmplitudeTarget(block, kAmp) - s.amplitude) * inv;
  const float widthStep = (Clamp(block.Control(kPwm), -1.0f, 2.0f) - s.width) * inv;
  const float modDepth = Clamp(block.Control(kModPWM), 0.0f, 16.0f);

  s.denormal = -s.denormal;
  s.lowPass += s.denormal;
  for (float& g : core.unison.gain) g += s.denormal;

  float* acc = s.accumulator.data();
  ShiftOverlap(acc, s.tail, frames);
  s.tail = frames;

  const float* modIn = block.In(kModIn);
  {
    // The increments, the width and the levels ramp side by side (independent sums in one
    // loop rather than one chain of sums after the other).
    constexpr int32_t kRamps = 3 + VOscSH101Core::kLevels;
    float value[kRamps] = {s.slaveIncrement, s.masterIncrement, s.width};
    float step[kRamps] = {slaveStep, masterStep, widthStep};
    float* ramp[kRamps] = {s.slaveIncrements.data(), s.masterIncrements.data(), s.widths.data()};
    for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
      value[3 + l] = s.level[l];
      step[3 + l] = levelStep[l];
      ramp[3 + l] = s.levels[l].data();
    }
    FillRamps(value, step, ramp, frames);
    s.slaveIncrement = value[0];
    s.masterIncrement = value[1];
    s.width = value[2];
    for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) s.level[l] = value[3 + l];
  }
  {
    float* widths = s.widths.data();
    for (int32_t i = 0; i < frames; ++i) {
      widths[i] = Clamp(widths[i] + FiniteOrInLanes(modIn[i], 0.0f) * modDepth, 0.0f, 1.0f);
    }
  }

  VOscSH101Core::Block b;
  b.frames = frames;
  b.slaveIncrement = s.slaveIncrements.data();
  b.masterIncrement = s.masterIncrements.data();
  b.width = s.widths.data();
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) b.level[l] = s.levels[l].data();
  b.syncIn = block.Control(kSync) >= 0.5f ? block.In(kSyncIn) : nullptr;
  core.Render(b, acc, OscLaneWidth());

  EmitTracked(acc, frames, s.amplitude, ampStep, s.coefficient, s.lowPass, s.previousX,
              block.Out(0));
  core.unison.UpdateActiveCount();
}

bool VOscSH101::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2 || GetVoiceCount() <= 0) return false;
  // The most recently started voice's inputs (the first voice before any note), as PlotControl
  // reads them: drawn from copied values while blocks run.
  const auto control = [this](int32_t i) { return PlotControl(i); };
  const float pw = control(kPwm);
  float a[VOscSH101Core::kLevels];
  for (int32_t l = 0; l < VOscSH101Core::kLevels; ++l) {
    a[l] = Clamp(control(kSaw + l), 0.0f, 1.0f) * 0.125f;
  }
  VNoiseGenerator noise;
  const int32_t half = plot->GetColumns() / 2;
  for (int32_t p = 0; p < 2; ++p) {
    for (int32_t i = 0; i < half; ++i) {
      const float u = 2.0f * static_cast<float>(i) / static_cast<float>(half);
      const float x = u >= 1.0f ? u - 1.0f : u;
      const float sub = u * 0.5f;
      const float pulse = x >= pw ? 1.0f : 0.0f;
      const float subSquare = sub >= 0.5f ? 1.0f : 0.0f;
      const float tri = subSquare == 0.0f ? sub : 1.0f - sub;
      const float w = noise.NextWhiteBipolar() + noise.NextWhiteBipolar() +
                      noise.NextWhiteBipolar() + noise.NextWhiteBipolar();
      const float y = 0.5f + a[VOscSH101Core::kSaw] * (x - 0.5f) +
                      a[VOscSH101Core::kSqr] * (pulse - 0.5f) +
                      a[VOscSH101Core::kSubSaw] * (sub - 0.5f) +
                      a[VOscSH101Core::kSubSqr] * (subSquare - 0.5f) +
                      a[VOscSH101Core::kSubTri] * (2.0f * tri - 0.5f) -
                      a[VOscSH101Core::kSubSin] * Cos(sub) + a[VOscSH101Core::kNoise] * 0.5f * w;
      (*plot)(0, p * half + i) = 0.5f * sub + 0.5f * static_cast<float>(p);
      (*plot)(1, p * half + i) = y;
    }
  }
  return true;
}

}  // namespace VDSP
