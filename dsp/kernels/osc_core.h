// Per-voice waveform engine of the oscillators: saw, "Prb", pulse, saw/pulse mix, triangle,
// sine, sample-and-hold white and pink noise, and hard-synced saw and square.
//
// Each tick advances the oscillator by one sample and returns it. Discontinuities (the saw's
// wrap, the pulse's edges, the triangle's corners, sync resets) are smoothed with band-limited
// steps from the shared tables over about eight samples. The step-based waveforms are delayed
// by 4 samples against the phase, so each step can begin before the discontinuity it smooths.
//
// A level step is applied to the naive level at once, and its band-limited residual (the
// table's step less the full step) is added into a short ring of coming output samples when
// the step happens: each sample then reads one ring entry instead of walking every pending
// step. The triangle's corners depend on the increments still to come, so they stay pending
// events in a fixed pool of slots and are evaluated every sample.
//
// Plain state with no allocation. The shared tables must be built (VDSP::InitSharedTables)
// before the first tick.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/core/math.h"
#include "dsp/core/random.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/table_sin.h"

namespace VDSP {

// A fixed pool of kSlots slot indices: the active list keeps the slots in use in the order
// they were taken, the free list is a stack. Storage is inside the object, so resetting never
// allocates.
template <int32_t kSlots>
class VSlotPool {
 public:
  static constexpr int32_t kMaxCapacity = kSlots;

  VSlotPool() noexcept { Reset(kMaxCapacity); }
  virtual ~VSlotPool() = default;

  // Capacities above the fixed storage are limited to it.
  void SetCapacity(int32_t capacity) noexcept {
    m_capacity = capacity < 0 ? 0 : (capacity > kMaxCapacity ? kMaxCapacity : capacity);
  }
  // Frees every slot; the first slot taken is 0, then 1, ...
  void Reset(int32_t capacity) noexcept {
    SetCapacity(capacity);
    for (int32_t i = 0; i < m_capacity; ++i) m_free[i] = m_capacity - 1 - i;
    m_freeCount = m_capacity;
    m_activeCount = 0;
  }
  // A free slot moved to the end of the active list, or -1 when none is free.
  int32_t Take() noexcept {
    if (m_freeCount <= 0) return -1;
    const int32_t slot = m_free[--m_freeCount];
    m_active[m_activeCount++] = slot;
    return slot;
  }
  // Frees the slot at position k of the active list; the others keep their order.
  void ReleaseAt(int32_t k) noexcept {
    m_free[m_freeCount++] = m_active[k];
    for (int32_t i = k; i + 1 < m_activeCount; ++i) m_active[i] = m_active[i + 1];
    --m_activeCount;
  }

  int32_t Capacity() const noexcept { return m_capacity; }
  int32_t ActiveCount() const noexcept { return m_activeCount; }
  int32_t FreeCount() const noexcept { return m_freeCount; }
  int32_t ActiveSlot(int32_t k) const noexcept { return m_active[k]; }

 private:
  int32_t m_capacity = 0;
  int32_t m_activeCount = 0;
  int32_t m_freeCount = 0;
  int32_t m_active[kMaxCapacity] = {};
  int32_t m_free[kMaxCapacity] = {};
};

// The step slots of the oscillator voices.
using VVoicePool = VSlotPool<32>;

}  // namespace VDSP

// One pending band-limited step.
struct VOscStepEvent {
  int32_t position = 0;             // step or ramp table entry, 16 per sample
  float fraction = 0.0f;            // interpolation weight towards the next entry
  float amplitudeA = 0.0f;          // added to the first naive level (saw family)
  float amplitudeB = 0.0f;          // added to the second (pulse family; triangle slope change)
  float triangleStep = 0.0f;        // the triangle's last correction before scaling
  float triangleCorrection = 0.0f;  // accumulated correction for a changing increment
};

struct VOscCore {
  enum Waveform : int32_t {
    kSaw = 0,
    kSquare = 1,
    kPrb = 2,
    kTriangle = 3,
    kSine = 4,
    kSawSquare = 7,
    kWhite = 10,
    kPink = 11,
    kSyncSaw = 12,
    kSyncSquare = 13,
  };
  static constexpr int32_t kEvents = 32;
  static constexpr int32_t kPreRunTicks = 5;
  // Coming samples held in the residual ring: a step's residual lasts at most
  // kBlepStepLastRead / 16 + 1 samples.
  static constexpr int32_t kRing = 16;
  static_assert(VDSP::kBlepStepLastRead / 16 + 1 <= kRing, "the ring covers a whole step");

  VOscStepEvent m_events[kEvents] = {};
  VDSP::VVoicePool m_pool;
  int32_t m_waveform = kSaw;
  float m_levelA = 0.0f;
  float m_levelB = 0.0f;
  float m_slope = 1.0f;
  float m_previousIncrement = 0.0f;
  float m_phase = 0.0f;
  float m_segmentPhase = 0.0f;
  float m_previousModulation = 0.0f;
  float m_latchedWidth = 0.5f;
  float m_levelSign = 1.0f;
  float m_triangleOutput = 0.0f;
  float m_triangleOffset = 0.0f;
  float m_incrementDelay[4] = {};
  float m_widthDelay[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  int32_t m_delayIndex = 0;
  // The residuals of the coming samples of the two levels; m_ringIndex is this sample's.
  float m_ringA[kRing] = {};
  float m_ringB[kRing] = {};
  int32_t m_ringIndex = 0;
  // Samples from this one on that may still hold residuals (0: the ring is all zeros).
  int32_t m_ringPending = 0;
  // 1 / m_reciprocalOf, kept so that a wrap at an unchanged increment needs no division.
  float m_reciprocalOf = 0.0f;
  float m_reciprocal = 0.0f;
  VDSP::VNoiseGenerator m_noise;  // seeded from the clock; also draws the start phase

  // Forgets pending steps, draws a random start phase and, with preRun, runs five ticks at the
  // increment so the delay lines are filled (the noises draw a new seed instead).
  void Reset(int32_t waveform, float increment, bool preRun) noexcept {
    m_waveform = waveform;
    m_pool.Reset(kEvents);
    for (int32_t i = 0; i < kRing; ++i) m_ringA[i] = m_ringB[i] = 0.0f;
    m_ringIndex = 0;
    m_ringPending = 0;
    // The generator's unit value covers [0, 0.5); doubled it is a phase anywhere in the turn.
    uint32_t seed = m_noise.GetSeed();
    const float r = 2.0f * VDSP::rng::NextUnitFloat(seed);
    m_noise.SetSeed(seed);
    m_phase = r;
    m_segmentPhase = r;
    m_previousModulation = 0.0f;
    m_levelSign = r - 0.5f < 0.0f ? -1.0f : 1.0f;
    m_slope = m_levelSign;
    m_levelA = r - 0.5f;
    m_levelB = 0.5f * m_levelSign;
    if (waveform == kSquare || waveform == kSawSquare) {
      // The pulse's high segment is the second half of the turn: start at the random phase's
      // place inside it rather than at an edge.
      if (r >= 0.5f) {
        m_segmentPhase = r - 0.5f;
        // The double saw falls by 0.5 at each edge: one edge behind the phase, it is r - 1.
        if (waveform == kSawSquare) m_levelA = r - 1.0f;
      }
    } else if (waveform == kTriangle) {
      // Start on the triangle where the segment phase is, heading for the peak (+-0.5) at the
      // segment's end in either direction, so the first periods are not offset.
      m_levelB = m_levelSign * (r - 0.5f);
    }
    m_previousIncrement = 0.0f;
    m_triangleOutput = 0.0f;
    m_triangleOffset = 0.0f;
    m_delayIndex = 0;
    for (int i = 0; i < 4; ++i) {
      m_incrementDelay[i] = 0.0f;
      m_widthDelay[i] = 0.5f;
    }
    m_latchedWidth = 0.5f;
    if (!preRun) return;
    float sync = 0.0f;
    for (int i = 0; i < kPreRunTicks; ++i) {
      switch (waveform) {
        case kSaw:
          TickSawFM(increment, 0.0f, &sync);
          break;
        case kSquare:
          TickSquareFM(increment, 0.0f, 0.5f, &sync);
          break;
        case kPrb:
          TickPrbFM(increment, 0.0f, &sync);
          break;
        case kTriangle:
          TickTriangleFM(increment, 0.0f, &sync);
          break;
        case kSawSquare:
          TickSawSqrFM(increment, 0.0f, 0.5f, 0.5f, &sync);
          break;
        case kSyncSaw:
          TickSyncSaw(increment, 0.0f, &sync, 1.0f);
          break;
        case kSyncSquare:
          TickSyncSquare(increment, 0.0f, &sync);
          break;
        default:
          break;
      }
    }
    if (waveform == kWhite || waveform == kPink) m_noise.Reseed();
  }

  // ---- saw ------------------------------------------------------------------------------

  float TickSaw(float increment, float* sync) noexcept { return SawStep(Limit(increment), sync); }

  // `frames` samples of TickSaw at once, with the increment and the gain ramped: before each
  // sample the increment grows by incrementStep and the gain by gainStep; out[i] is the saw
  // times the gain, sync[i] its sync value. The phase, level, ramps and increment delay live
  // in registers over the block; only a wrap touches the residual ring.
  void RenderSaw(int32_t frames, float increment, float incrementStep, float gain, float gainStep,
                 float* __restrict out, float* __restrict sync) noexcept {
    // Broken ramps give increments that are not finite, which TickSaw takes as 0.
    if (!std::isfinite(increment) || !std::isfinite(incrementStep)) {
      increment = 0.0f;
      incrementStep = 0.0f;
    }
    float phase = m_phase;
    float level = m_levelA;
    // The delay line oldest first.
    float d0 = m_incrementDelay[m_delayIndex];
    float d1 = m_incrementDelay[(m_delayIndex + 1) & 3];
    float d2 = m_incrementDelay[(m_delayIndex + 2) & 3];
    float d3 = m_incrementDelay[(m_delayIndex + 3) & 3];
    int32_t ring = m_ringIndex;
    int32_t pending = m_ringPending;
    const float last = increment + static_cast<float>(frames) * incrementStep;
    const bool inside = std::fabs(increment) <= 0.5f && std::fabs(last) <= 0.5f;
    int32_t i = 0;
    while (i < frames) {
      if (pending == 0) {
        // The ring is empty: plain naive saw samples until the block ends or the phase is
        // about to wrap (that sample goes through the full step below). A ramp that stays
        // within +-0.5 never reaches the limits, so it needs no clamping.
        auto run = [&](auto clamp) {
          for (; i < frames; ++i) {
            const float nextIncrement = increment + incrementStep;
            const float v = clamp(nextIncrement);
            const float nextPhase = phase + v;
            if (nextPhase >= 1.0f || nextPhase < 0.0f) break;
            increment = nextIncrement;
            gain += gainStep;
            AdvanceSaw(v, d0, d1, d2, d3, level, phase);
            out[i] = level * gain;
            sync[i] = 0.0f;
          }
        };
        if (inside) {
          run([](float x) { return x; });
        } else {
          run([](float x) { return std::min(std::max(x, -1.0f), 1.0f); });
        }
        if (i == frames) break;
      }
      increment += incrementStep;
      gain += gainStep;
      const float v = std::min(std::max(increment, -1.0f), 1.0f);
      AdvanceSaw(v, d0, d1, d2, d3, level, phase);
      float s = 1.0f;
      if (phase >= 1.0f) {
        phase -= 1.0f;
        s = StepTime(phase, v);
        pending = std::max(pending, AddRingResidual(s, -1.0f, 0.0f, ring));
      } else if (phase < 0.0f) {
        s = StepTime(phase, v);
        pending = std::max(pending, AddRingResidual(s, 1.0f, 0.0f, ring));
        phase += 1.0f;
      }
      // The same anchor as AnchorSawLevel, from the delay line in registers.
      if (s < 1.0f) level = phase - 0.5f - ((d0 + d1) + (d2 + d3));
      const float correction = m_ringA[ring];
      m_ringA[ring] = 0.0f;
      ring = (ring + 1) & (kRing - 1);
      if (pending > 0) --pending;
      out[i] = (level + correction) * gain;
      sync[i] = s - 1.0f;
      ++i;
    }
    m_phase = phase;
    m_levelA = level;
    m_ringIndex = ring;
    m_ringPending = pending;
    m_delayIndex = (m_delayIndex + frames) & 3;
    m_incrementDelay[m_delayIndex] = d0;
    m_incrementDelay[(m_delayIndex + 1) & 3] = d1;
    m_incrementDelay[(m_delayIndex + 2) & 3] = d2;
    m_incrementDelay[(m_delayIndex + 3) & 3] = d3;
  }
  float TickSawFM(float increment, float modulation, float* sync) noexcept {
    return SawStep(Modulated(increment, modulation), sync);
  }

  // ---- "Prb": a one-pole low-pass of 8 x the saw whose coefficient is the increment --------

  float TickPrb(float increment, float* sync) noexcept {
    float delayed = 0.0f;
    const float saw = SawStep(Limit(increment), sync, &delayed);
    return PrbFilter(saw, std::fabs(delayed));
  }
  float TickPrbFM(float increment, float modulation, float* sync) noexcept {
    // Never runs backwards: the modulated increment is limited to [0, 1].
    float delayed = 0.0f;
    const float v = Modulated(increment, modulation);
    const float saw = SawStep(v < 0.0f ? 0.0f : v, sync, &delayed);
    return PrbFilter(saw, delayed);
  }

  // ---- pulse ------------------------------------------------------------------------------

  float TickSquare(float increment, float width, float* sync) noexcept {
    return SquareStep(Limit(increment), width, sync);
  }
  // `frames` samples of TickSquare at once, with the increment, the width and the gain ramped
  // as RenderSaw ramps them (each grows by its step before each sample): out[i] is the pulse
  // times the gain, sync[i] its sync value.
  void RenderSquare(int32_t frames, float increment, float incrementStep, float width,
                    float widthStep, float gain, float gainStep, float* __restrict out,
                    float* __restrict sync) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
      increment += incrementStep;
      width += widthStep;
      gain += gainStep;
      float y;
      out[i] = TickSquare(increment, width, &y) * gain;
      sync[i] = y;
    }
  }
  float TickSquareFM(float increment, float modulation, float width, float* sync) noexcept {
    return SquareStep(Modulated(increment, modulation), width, sync);
  }

  float TickSawSqr(float increment, float mix, float width, float* sync) noexcept {
    return SawSquareStep(Limit(increment), mix, width, sync);
  }
  float TickSawSqrFM(float increment, float modulation, float mix, float width,
                     float* sync) noexcept {
    return SawSquareStep(Modulated(increment, modulation), mix, width, sync);
  }

  // ---- triangle (the segment phase runs at twice the frequency) ---------------------------

  float TickTriangle(float increment, float* sync) noexcept {
    return TriangleStep(Limit(2.0f * Finite(increment)), sync);
  }
  // `frames` samples of TickTriangle at once, with the increment and the gain ramped as
  // RenderSaw ramps them.
  void RenderTriangle(int32_t frames, float increment, float incrementStep, float gain,
                      float gainStep, float* __restrict out, float* __restrict sync) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
      increment += incrementStep;
      gain += gainStep;
      float y;
      out[i] = TickTriangle(increment, &y) * gain;
      sync[i] = y;
    }
  }
  float TickTriangleFM(float increment, float modulation, float* sync) noexcept {
    return TriangleStep(Modulated(2.0f * Finite(increment), modulation), sync);
  }

  // ---- sine -------------------------------------------------------------------------------

  // Wraps in both directions, so a negative increment never moves the phase below 0.
  float TickSine(float increment, float* sync) noexcept { return SineStep(Limit(increment), sync); }
  float TickSineFM(float increment, float modulation, float* sync) noexcept {
    return SineStep(Modulated(increment, modulation), sync);
  }

  // ---- sample-and-hold noise: two new values per period -----------------------------------

  float TickWhite(float increment, float* sync) noexcept {
    return NoiseStep(increment, sync, false);
  }
  float TickPink(float increment, float* sync) noexcept { return NoiseStep(increment, sync, true); }

  // ---- hard sync ------------------------------------------------------------------------

  // syncInput: the master's sync value (in [-1, 0) when it wrapped this sample, else >= 0).
  // A sync is applied only when |phase - 0.5| > threshold.
  float TickSyncSaw(float increment, float syncInput, float* sync, float threshold) noexcept {
    return SyncSawStep(Limit(increment), syncInput, sync, threshold);
  }
  float TickSyncSawFM(float increment, float modulation, float syncInput, float* sync,
                      float threshold) noexcept {
    return SyncSawStep(Modulated(increment, modulation), syncInput, sync, threshold);
  }
  float TickSyncSquare(float increment, float syncInput, float* sync) noexcept {
    return SyncSquareStep(Limit(2.0f * Finite(increment)), syncInput, sync);
  }
  float TickSyncSquareFM(float increment, float modulation, float syncInput, float* sync) noexcept {
    return SyncSquareStep(Modulated(2.0f * Finite(increment), modulation), syncInput, sync);
  }

  // ---- pieces the block renderers share -----------------------------------------------

  // One sample of the saw's naive level, for one voice (float) or voices in lanes: the
  // increment v enters the delay line d0 (oldest) .. d3, the level grows by the increment
  // that leaves it, and the phase moves by v.
  template <class T>
  [[gnu::always_inline]] static void AdvanceSaw(const T& v, T& d0, T& d1, T& d2, T& d3, T& level,
                                                T& phase) noexcept {
    level += d0;
    d0 = d1;
    d1 = d2;
    d2 = d3;
    d3 = v;
    phase += v;
  }

  // Largest sub-sample time of a step: keeps every table read inside the step table.
  static constexpr float kLatestStepTime = 15.0f / 16.0f + 0.0624f;
  // A step's time as the step tables take it: NaN and times before the discontinuity give
  // 0, times past the last table row the last row.
  static float LimitStepTime(float t) noexcept {
    if (!(t >= 0.0f)) return 0.0f;
    return t > kLatestStepTime ? kLatestStepTime : t;
  }

  // Calls add(k, s) with the unit step's residual s at t samples after its discontinuity for
  // the samples k = 0, 1, ... from the step's own sample on; answers the number of samples.
  template <class Add>
  [[gnu::always_inline]] static int32_t ForEachResidual(float t, Add add) noexcept {
    const float scaled = 16.0f * t;
    int32_t position = VDSP::FloorToInt(scaled);
    const float fraction = scaled - static_cast<float>(position);
    int32_t k = 0;
    for (; position < VDSP::kBlepStepLastRead; position += 16, ++k) {
      add(k, (1.0f - fraction) * VDSP::BlepStepTable[position] +
                 fraction * VDSP::BlepStepTable[position + 1] - 1.0f);
    }
    return k;
  }

  // A pulse width limited to [0, 1]; NaN and negative widths give 0.
  static float LimitWidth(float width) noexcept {
    if (!(width >= 0.0f)) return 0.0f;
    return width > 1.0f ? 1.0f : width;
  }

  // The length of the pulse's current segment, for one voice (float) or voices in lanes: in
  // the low segment (negative level sign) the width is latched anew every sample and is the
  // length; the high segment lasts the rest of the period.
  // `low` is a bool or a lane mask. (Vectors go by reference: an 8-float vector returned by
  // value would change the calling convention between SSE2 and AVX2 code.)
  template <class T, class Mask>
  [[gnu::always_inline]] static void LatchSegment(const T& width, T& latchedWidth, const Mask& low,
                                                  T& length) noexcept {
    latchedWidth = low ? width : latchedWidth;
    length = low ? width : 1.0f - latchedWidth;
  }
  static float SegmentLength(float width, float levelSign, float& latchedWidth) noexcept {
    float length;
    LatchSegment(width, latchedWidth, levelSign < 0.0f, length);
    return length;
  }

  // The pulse's output before the gain, in place of its level with this sample's residual:
  // less 0.5, plus the delayed width (which centres it).
  template <class T>
  [[gnu::always_inline]] static void ToPulseOutput(T& level, const T& delayedWidth) noexcept {
    level = level - 0.5f + delayedWidth;
  }
  static float PulseOutput(float level, float delayedWidth) noexcept {
    ToPulseOutput(level, delayedWidth);
    return level;
  }

  // The pulse's edges in one sample, after the segment phase moved by v into a segment of
  // `length`: each edge flips the level sign, calls step(t, forward, sign) with its time
  // (stepTime(phase, v)) and moves to the next segment. Two edges per sample at most with
  // |v| <= 1; the bounds also guard against rounding. Returns the sync time (1 unless the
  // last edge rose).
  template <class Time, class Step>
  [[gnu::always_inline]] static float SquareEdges(float v, float width, float length,
                                                  float& segmentPhase, float& levelSign,
                                                  float& latchedWidth, Time stepTime,
                                                  Step step) noexcept {
    float s = 1.0f;
    auto enter = [&](bool forward) {
      levelSign = -levelSign;
      const float t = stepTime(segmentPhase, v);
      s = t;
      step(t, forward, levelSign);
      if (!forward) segmentPhase += 1.0f - length;
      if (levelSign < 0.0f) {
        s = 1.0f;
        latchedWidth = width;
        length = width;
      } else {
        length = 1.0f - latchedWidth;
      }
    };
    for (int guard = 0; guard < 4 && segmentPhase >= length; ++guard) {
      segmentPhase -= length;
      enter(true);
    }
    for (int guard = 0; guard < 4 && segmentPhase < 0.0f; ++guard) enter(false);
    if (segmentPhase < 0.0f) segmentPhase = 0.0f;
    return s;
  }

  // The triangle's segment wrap, once the segment phase moved by v to 1 or beyond or below 0:
  // the phase back into the turn, the level sign flipped and a corner of twice the new sign
  // taken at the wrap's time (stepTime(phase, v)). Returns the sync time (1 unless the wrap
  // turned the level sign positive).
  template <class Time>
  float TriangleWrap(float v, float& segmentPhase, float& levelSign, float& slope,
                     Time stepTime) noexcept {
    float s;
    if (segmentPhase >= 1.0f) {
      segmentPhase -= 1.0f;
      s = stepTime(segmentPhase, v);
    } else {
      s = stepTime(segmentPhase, v);
      segmentPhase += 1.0f;
    }
    levelSign = -levelSign;
    AddCorner(s, 2.0f * levelSign, slope);
    return levelSign < 0.0f ? 1.0f : s;
  }

  // A triangle corner t samples after its discontinuity: a pending change of slope by
  // `amplitude`. Without a free slot (not reachable with increments in [-1, 1]) the slope
  // flips at once, unsmoothed.
  void AddCorner(float t, float amplitude, float& slope) noexcept {
    const int32_t slot = m_pool.Take();
    if (slot < 0) {
      slope = -slope;
      return;
    }
    const float scaled = 16.0f * t;
    const int32_t position = VDSP::FloorToInt(scaled);
    VOscStepEvent& e = m_events[slot];
    e.position = position;
    e.fraction = scaled - static_cast<float>(position);
    e.amplitudeA = 0.0f;
    e.amplitudeB = amplitude;
    e.triangleStep = 0.0f;
    e.triangleCorrection = 0.0f;
  }

  // Whether triangle corners are pending.
  bool HasCorners() const noexcept { return m_pool.ActiveCount() > 0; }

  // This sample's corner corrections: each pending corner adds its band-limited ramp times
  // the delayed increment, corrected for increments that changed since the corner, in the
  // order the corners were taken; a corner whose ramp has ended goes into the level and
  // flips the slope.
  float EvaluateCorners(float delayed, float previousIncrement, float& level,
                        float& slope) noexcept {
    float correction = 0.0f;
    for (int32_t k = 0; k < m_pool.ActiveCount();) {
      VOscStepEvent& e = m_events[m_pool.ActiveSlot(k)];
      e.triangleCorrection += (previousIncrement - delayed) * e.triangleStep;
      e.triangleStep =
          e.amplitudeB * ((1.0f - e.fraction) * VDSP::BandLimitedRampTable[e.position] +
                          e.fraction * VDSP::BandLimitedRampTable[e.position + 1]);
      const float contribution = e.triangleStep * delayed + e.triangleCorrection;
      if (e.position < VDSP::kBlepRampLastRead) {
        correction += contribution;
        e.position += 16;
        ++k;
      } else {
        level += contribution;
        slope = -slope;
        m_pool.ReleaseAt(k);
      }
    }
    return correction;
  }

  // The triangle's output from its level and corrections, less the offset, which then follows
  // the output's mean at a rate set by the size of the increment (with a signed rate a
  // negative increment would make it run away instead of settling); for one voice (float) or
  // voices in lanes (the size as the sign bit cleared, as std::fabs takes it).
  template <class T>
  [[gnu::always_inline]] static void TriangleOutput(const T& level, const T& correction,
                                                    const T& delayed, T& offset, T& out) noexcept {
    out = level + correction - offset;
    T size;
    ClearSign(delayed, size);
    offset += out * size * 0.1f;
  }
  static float TriangleOutput(float level, float correction, float delayed,
                              float& offset) noexcept {
    float out;
    TriangleOutput<float>(level, correction, delayed, offset, out);
    return out;
  }
  static void ClearSign(float x, float& size) noexcept { size = std::fabs(x); }
  template <class T>
  [[gnu::always_inline]] static void ClearSign(const T& x, T& size) noexcept {
    using I = decltype(x < x);
    I bits;
    std::memcpy(&bits, &x, sizeof(T));
    bits &= 0x7FFFFFFF;
    std::memcpy(&size, &bits, sizeof(T));
  }

 private:
  static float Finite(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }
  // Increments are limited to [-1, 1]; NaN and infinities count as 0.
  static float Limit(float v) noexcept {
    v = Finite(v);
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
  }
  // The increment plus the change of the phase modulation since the previous sample.
  float Modulated(float increment, float modulation) noexcept {
    modulation = std::isfinite(modulation) ? modulation : m_previousModulation;
    const float v = Finite(increment) + modulation - m_previousModulation;
    m_previousModulation = modulation;
    return Limit(v);
  }
  // Reads the increment delay line, stores this sample's increment and returns the delayed one.
  float DelayIncrement(float increment) noexcept {
    const float delayed = m_incrementDelay[m_delayIndex];
    m_incrementDelay[m_delayIndex] = increment;
    return delayed;
  }
  float DelayWidth(float width) noexcept {
    const float delayed = m_widthDelay[m_delayIndex];
    m_widthDelay[m_delayIndex] = width;
    return delayed;
  }
  void AdvanceDelay() noexcept { m_delayIndex = (m_delayIndex + 1) & 3; }

  // Sub-sample time of a discontinuity: phase past it over the increment, kept within one
  // sample (rounding, or a step behind the phase, must not index before the table's start).
  // The reciprocal of the increment is computed only when the increment changed.
  float StepTime(float phase, float increment) noexcept {
    if (increment == 0.0f) return 0.0f;
    if (increment != m_reciprocalOf) {
      m_reciprocalOf = increment;
      m_reciprocal = 1.0f / increment;
    }
    return LimitStepTime(phase * m_reciprocal);
  }

  // A step t samples after its discontinuity: a level step goes into the levels at once and
  // its residual into the ring; a triangle corner becomes a pending event. Without a free
  // slot (not reachable with increments in [-1, 1]) a corner is applied at once, unsmoothed.
  void AddStep(float t, float amplitudeA, float amplitudeB) noexcept {
    if (m_waveform == kTriangle) {
      AddCorner(t, amplitudeB, m_slope);
    } else {
      AddResidual(t, amplitudeA, amplitudeB);
    }
  }

  // The step's residual over the samples from this one on: the table's interpolated step
  // less the full step, at 16 table entries per sample, until the table's end.
  void AddResidual(float t, float amplitudeA, float amplitudeB) noexcept {
    m_levelA += amplitudeA;
    m_levelB += amplitudeB;
    m_ringPending =
        std::max(m_ringPending, AddRingResidual(t, amplitudeA, amplitudeB, m_ringIndex));
  }

  // The residuals of a step of the two levels, from ring entry `ring` on; answers the number
  // of samples they cover.
  int32_t AddRingResidual(float t, float amplitudeA, float amplitudeB, int32_t ring) noexcept {
    return ForEachResidual(t, [&](int32_t k, float s) {
      const int32_t entry = (ring + k) & (kRing - 1);
      m_ringA[entry] += amplitudeA * s;
      m_ringB[entry] += amplitudeB * s;
    });
  }

  // This sample's residuals, taken out of the ring.
  void EvaluateSteps(float& correctionA, float& correctionB) noexcept {
    correctionA = m_ringA[m_ringIndex];
    correctionB = m_ringB[m_ringIndex];
    m_ringA[m_ringIndex] = 0.0f;
    m_ringB[m_ringIndex] = 0.0f;
    m_ringIndex = (m_ringIndex + 1) & (kRing - 1);
    if (m_ringPending > 0) --m_ringPending;
  }

  // The per-sample saw step is inlined into the render loops whatever the size of the
  // functions that call it (the noise draws are inline too).
  [[gnu::always_inline]] float SawStep(float v, float* sync, float* delayedOut = nullptr) noexcept {
    float s = 1.0f;
    const float delayed = DelayIncrement(v);
    AdvanceDelay();
    m_levelA += delayed;
    m_phase += v;
    if (m_phase >= 1.0f) {
      m_phase -= 1.0f;
      const float t = StepTime(m_phase, v);
      s = t;
      AddStep(t, -1.0f, 0.0f);
    } else if (m_phase < 0.0f) {
      const float t = StepTime(m_phase, v);
      s = t;
      AddStep(t, 1.0f, 0.0f);
      m_phase += 1.0f;
    }
    if (s < 1.0f) AnchorSawLevel();
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    if (delayedOut) *delayedOut = delayed;
    return m_levelA + cA;
  }

  // The naive saw level is a running sum of increments; its rounding errors would add up to
  // a growing offset over minutes. It always equals the phase minus 0.5, less the increments
  // still in the delay line (steps are in it from the moment they happen), so each wrap sets
  // it from those.
  void AnchorSawLevel() noexcept { AnchorSawLevel(m_phase); }
  void AnchorSawLevel(float phase) noexcept {
    const float delayed =
        (m_incrementDelay[0] + m_incrementDelay[1]) + (m_incrementDelay[2] + m_incrementDelay[3]);
    m_levelA = phase - 0.5f - delayed;
  }

  // The double saw's level, set the same way on each rising edge: in the high segment it is
  // the segment phase less 0.5, offset by the latched width's distance from 0.5.
  void AnchorDoubleSawLevel() noexcept {
    AnchorSawLevel(m_segmentPhase);
    m_levelA += m_latchedWidth - 0.5f;
  }

  float PrbFilter(float saw, float coefficient) noexcept {
    float y = m_levelB;
    y += coefficient * (8.0f * saw - y);
    m_levelB = y;
    return y;
  }

  // The pulse's segment logic: the low segment lasts the width latched at its start, the high
  // one the rest of the period. Each edge makes a step of the level sign's new value in B and,
  // with sawAmplitude, a step of -sawAmplitude (forward) or +sawAmplitude (backward) in A.
  // Only rising edges report sync. Returns the sync time.
  float SquareSegments(float v, float width, float sawAmplitude) noexcept {
    const float length = SegmentLength(width, m_levelSign, m_latchedWidth);
    m_segmentPhase += v;
    return SquareEdges(
        v, width, length, m_segmentPhase, m_levelSign, m_latchedWidth,
        [this](float phase, float increment) { return StepTime(phase, increment); },
        [&](float t, bool forward, float sign) {
          AddStep(t, forward ? -sawAmplitude : sawAmplitude, sign);
        });
  }

  float SquareStep(float v, float width, float* sync) noexcept {
    width = LimitWidth(width);
    const float delayedWidth = DelayWidth(width);
    AdvanceDelay();
    const float s = SquareSegments(v, width, 0.0f);
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    return PulseOutput(m_levelB + cB, delayedWidth);
  }

  float SawSquareStep(float v, float mix, float width, float* sync) noexcept {
    width = LimitWidth(width);
    mix = LimitWidth(mix);
    const float delayed = DelayIncrement(v);
    const float d = DelayWidth(width);
    AdvanceDelay();
    m_levelA += delayed;
    const float s = SquareSegments(v, width, 0.5f);
    if (s < 1.0f && v > 0.0f) AnchorDoubleSawLevel();
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    const float square = PulseOutput(m_levelB + cB, d);
    const float doubleSaw = (m_levelA + cA + 0.5f - 0.5f * d) * (2.0f - std::fabs(2.0f * d - 1.0f));
    return mix * square + (1.0f - mix) * doubleSaw;
  }

  float TriangleStep(float v, float* sync) noexcept {
    const float delayed = DelayIncrement(v);
    AdvanceDelay();
    m_levelB += m_slope * delayed;
    m_segmentPhase += v;
    float s = 1.0f;
    if (m_segmentPhase >= 1.0f || m_segmentPhase < 0.0f) {
      s = TriangleWrap(v, m_segmentPhase, m_levelSign, m_slope,
                       [this](float phase, float increment) { return StepTime(phase, increment); });
    }
    const float correction = EvaluateCorners(delayed, m_previousIncrement, m_levelB, m_slope);
    const float out = TriangleOutput(m_levelB, correction, delayed, m_triangleOffset);
    m_previousIncrement = delayed;
    m_triangleOutput = out;
    *sync = s - 1.0f;
    return out;
  }

  float SineStep(float v, float* sync) noexcept {
    float s = 1.0f;
    m_phase += v;
    if (m_phase >= 1.0f) {
      m_phase -= 1.0f;
      s = StepTime(m_phase, v);
    } else if (m_phase < 0.0f) {
      s = StepTime(m_phase, v);
      m_phase += 1.0f;
    }
    *sync = s - 1.0f;
    return VDSP::TableSin(m_phase);
  }

  float NoiseStep(float increment, float* sync, bool pink) noexcept {
    const float v = Limit(increment);
    float s = 1.0f;
    m_phase += 2.0f * v;
    if (m_phase >= 1.0f) {
      m_phase -= std::floor(m_phase);
      m_levelA = pink ? m_noise.NextPink() : m_noise.NextWhiteBipolar();
      s = StepTime(m_phase, v);
    } else if (m_phase < 0.0f) {
      // A negative increment holds the value; the phase stays where it is.
      m_phase -= 2.0f * v;
    }
    *sync = s - 1.0f;
    return m_levelA;
  }

  float SyncSawStep(float v, float syncInput, float* sync, float threshold) noexcept {
    float s = 1.0f;
    const float delayed = DelayIncrement(v);
    AdvanceDelay();
    m_levelA += delayed;
    m_phase += v;
    float d = 1.0f;
    float tOwn = 1.0f;
    if (m_phase >= 1.0f) {
      m_phase -= 1.0f;
      tOwn = StepTime(m_phase, v);
    } else if (m_phase < 0.0f) {
      tOwn = StepTime(m_phase, v);
      m_phase += 1.0f;
      d = -1.0f;
    }
    const float ts = SyncTime(syncInput);
    const float h = std::isfinite(threshold) ? threshold : 1.0f;
    auto ownWrap = [&] {
      AddStep(tOwn, -d, 0.0f);
      s = tOwn;
    };
    // A sync step jumps from the phase at the master's wrap to the restarted phase (0 plus
    // what the rest of the sample adds, brought into the turn when running backwards): its
    // height is that phase less the unwrapped one, whichever way the phase runs.
    if (ts > tOwn) {
      if (ts < 1.0f && std::fabs(m_phase - 0.5f) > h) {
        const float p = tOwn < 1.0f ? m_phase + d : m_phase;
        const float restarted = WrapUnit(v * ts);
        AddStep(ts, restarted - p, 0.0f);
        m_phase = restarted;
        s = ts;
      } else if (tOwn < 1.0f) {
        ownWrap();
      }
    } else {
      if (tOwn < 1.0f) ownWrap();
      if (ts < 1.0f && std::fabs(m_phase - 0.5f) > h) {
        const float restarted = WrapUnit(v * ts);
        AddStep(ts, restarted - m_phase, 0.0f);
        m_phase = restarted;
        s = ts;
      }
    }
    m_phase = WrapUnit(m_phase);
    if (s < 1.0f) AnchorSawLevel();
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    return m_levelA + cA;
  }

  float SyncSquareStep(float v, float syncInput, float* sync) noexcept {
    float s = 1.0f;
    m_segmentPhase += v;
    float d = 1.0f;
    float tOwn = 1.0f;
    if (m_segmentPhase >= 1.0f) {
      d = -1.0f;
      m_segmentPhase -= 1.0f;
      tOwn = StepTime(m_segmentPhase, v);
    } else if (m_segmentPhase < 0.0f) {
      tOwn = StepTime(m_segmentPhase, v);
      m_segmentPhase += 1.0f;
    }
    const float ts = SyncTime(syncInput);
    auto ownFlip = [&] {
      m_levelSign = -m_levelSign;
      AddStep(tOwn, 0.0f, m_levelSign);
      s = m_levelSign < 0.0f ? 1.0f : tOwn;
    };
    auto forcedLow = [&] {
      if (m_levelSign > 0.0f) {
        m_levelSign = -1.0f;
        AddStep(ts, 0.0f, -1.0f);
      }
      m_segmentPhase = v * ts;
      s = ts;
    };
    if (tOwn * d > ts * d) {
      if (ts < 1.0f) {
        forcedLow();
      } else if (tOwn < 1.0f) {
        ownFlip();
      }
    } else {
      if (tOwn < 1.0f) ownFlip();
      if (ts < 1.0f) forcedLow();
    }
    m_segmentPhase = WrapUnit(m_segmentPhase);
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    return m_levelB + cB;
  }

  // The master's sync value as the time since its wrap: below 1 only when it wrapped in this
  // sample. Broken inputs count as no wrap.
  static float SyncTime(float syncInput) noexcept {
    if (!std::isfinite(syncInput) || syncInput >= 0.0f) return 1.0f;
    const float t = syncInput + 1.0f;
    return t < 0.0f ? 0.0f : t;
  }

  // A phase set from a negative increment times the sync time can fall below 0: bring it back
  // into the turn.
  static float WrapUnit(float phase) noexcept {
    if (phase < 0.0f) phase += 1.0f;
    if (phase >= 1.0f || phase < 0.0f) phase = 0.0f;
    return phase;
  }
};
