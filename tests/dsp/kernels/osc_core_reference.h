// The oscillator core as it was before its steps went into a ring of coming samples: every
// pending step lives in a pool slot and is evaluated at every sample. The tests render the
// same inputs through it and through VOscCore and require the same output.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/core/random.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/osc_core.h"
#include "dsp/kernels/table_sin.h"

// One pending band-limited step.
struct VOscStepEventReference {
  int32_t position = 0;             // step or ramp table entry, 16 per sample
  float fraction = 0.0f;            // interpolation weight towards the next entry
  float amplitudeA = 0.0f;          // added to the first naive level (saw family)
  float amplitudeB = 0.0f;          // added to the second (pulse family; triangle slope change)
  float triangleStep = 0.0f;        // the triangle's last correction before scaling
  float triangleCorrection = 0.0f;  // accumulated correction for a changing increment
};

struct VOscCoreReference {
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

  VOscStepEventReference m_events[kEvents] = {};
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
  VDSP::VNoiseGenerator m_noise;  // seeded from the clock; also draws the start phase

  // Forgets pending steps, draws a random start phase and, with preRun, runs five ticks at the
  // increment so the delay lines are filled (the noises draw a new seed instead).
  void Reset(int32_t waveform, float increment, bool preRun) noexcept {
    m_waveform = waveform;
    m_pool.Reset(kEvents);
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

 private:
  // Largest sub-sample time of a step: keeps every table read inside the step table.
  static constexpr float kLatestStepTime = 15.0f / 16.0f + 0.0624f;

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
  static float StepTime(float phase, float increment) noexcept {
    const float t = increment != 0.0f ? phase / increment : 0.0f;
    if (!(t >= 0.0f)) return 0.0f;
    return t > kLatestStepTime ? kLatestStepTime : t;
  }

  // A new step event t samples after its discontinuity. Without a free slot (not reachable
  // with increments in [-1, 1]) the step is applied at once, unsmoothed.
  void AddStep(float t, float amplitudeA, float amplitudeB) noexcept {
    const int32_t slot = m_pool.Take();
    if (slot < 0) {
      if (m_waveform == kTriangle) {
        m_slope = -m_slope;  // a triangle step is a change of slope
      } else {
        m_levelA += amplitudeA;
        m_levelB += amplitudeB;
      }
      return;
    }
    const float scaled = 16.0f * t;
    const int32_t position = VDSP::FloorToInt(scaled);
    VOscStepEventReference& e = m_events[slot];
    e.position = position;
    e.fraction = scaled - static_cast<float>(position);
    e.amplitudeA = amplitudeA;
    e.amplitudeB = amplitudeB;
    e.triangleStep = 0.0f;
    e.triangleCorrection = 0.0f;
  }

  // Adds every pending step's share to the corrections; a finished step moves its amplitude
  // into the naive levels and frees its slot.
  void EvaluateSteps(float& correctionA, float& correctionB) noexcept {
    correctionA = 0.0f;
    correctionB = 0.0f;
    for (int32_t k = 0; k < m_pool.ActiveCount();) {
      VOscStepEventReference& e = m_events[m_pool.ActiveSlot(k)];
      if (e.position < VDSP::kBlepStepLastRead) {
        const float s = (1.0f - e.fraction) * VDSP::BlepStepTable[e.position] +
                        e.fraction * VDSP::BlepStepTable[e.position + 1];
        correctionA += e.amplitudeA * s;
        correctionB += e.amplitudeB * s;
        e.position += 16;
        ++k;
      } else {
        m_levelA += e.amplitudeA;
        m_levelB += e.amplitudeB;
        m_pool.ReleaseAt(k);
      }
    }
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
  // still in the delay line and the steps still pending, so each wrap sets it from those.
  void AnchorSawLevel() noexcept { AnchorSawLevel(m_phase); }
  void AnchorSawLevel(float phase) noexcept {
    float pending = 0.0f;
    for (int32_t k = 0; k < m_pool.ActiveCount(); ++k) {
      pending += m_events[m_pool.ActiveSlot(k)].amplitudeA;
    }
    const float delayed =
        (m_incrementDelay[0] + m_incrementDelay[1]) + (m_incrementDelay[2] + m_incrementDelay[3]);
    m_levelA = phase - 0.5f - delayed - pending;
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

  static float LimitWidth(float width) noexcept {
    if (!(width >= 0.0f)) return 0.0f;  // NaN and negative widths
    return width > 1.0f ? 1.0f : width;
  }

  // The pulse's segment logic: the low segment lasts the width latched at its start, the high
  // one the rest of the period. Each edge makes a step of the level sign's new value in B and,
  // with sawAmplitude, a step of -sawAmplitude (forward) or +sawAmplitude (backward) in A.
  // Only rising edges report sync. Returns the sync time.
  float SquareSegments(float v, float width, float sawAmplitude) noexcept {
    float s = 1.0f;
    float length;
    if (m_levelSign < 0.0f) {
      m_latchedWidth = width;
      length = width;
    } else {
      length = 1.0f - m_latchedWidth;
    }
    auto enter = [&](bool forward) {
      m_levelSign = -m_levelSign;
      const float t = StepTime(m_segmentPhase, v);
      s = t;
      AddStep(t, forward ? -sawAmplitude : sawAmplitude, m_levelSign);
      if (!forward) m_segmentPhase += 1.0f - length;
      if (m_levelSign < 0.0f) {
        s = 1.0f;
        m_latchedWidth = width;
        length = width;
      } else {
        length = 1.0f - m_latchedWidth;
      }
    };
    m_segmentPhase += v;
    // Two edges per sample at most with |v| <= 1; the bounds also guard against rounding.
    for (int guard = 0; guard < 4 && m_segmentPhase >= length; ++guard) {
      m_segmentPhase -= length;
      enter(true);
    }
    for (int guard = 0; guard < 4 && m_segmentPhase < 0.0f; ++guard) enter(false);
    if (m_segmentPhase < 0.0f) m_segmentPhase = 0.0f;
    return s;
  }

  float SquareStep(float v, float width, float* sync) noexcept {
    width = LimitWidth(width);
    const float delayedWidth = DelayWidth(width);
    AdvanceDelay();
    const float s = SquareSegments(v, width, 0.0f);
    float cA, cB;
    EvaluateSteps(cA, cB);
    *sync = s - 1.0f;
    return m_levelB + cB - 0.5f + delayedWidth;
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
    const float square = m_levelB + cB - 0.5f + d;
    const float doubleSaw = (m_levelA + cA + 0.5f - 0.5f * d) * (2.0f - std::fabs(2.0f * d - 1.0f));
    return mix * square + (1.0f - mix) * doubleSaw;
  }

  float TriangleStep(float v, float* sync) noexcept {
    float s = 1.0f;
    const float delayed = DelayIncrement(v);
    AdvanceDelay();
    m_levelB += m_slope * delayed;
    m_segmentPhase += v;
    bool wrapped = false;
    if (m_segmentPhase >= 1.0f) {
      m_segmentPhase -= 1.0f;
      s = StepTime(m_segmentPhase, v);
      wrapped = true;
    } else if (m_segmentPhase < 0.0f) {
      s = StepTime(m_segmentPhase, v);
      m_segmentPhase += 1.0f;
      wrapped = true;
    }
    if (wrapped) {
      m_levelSign = -m_levelSign;
      AddStep(s, 0.0f, 2.0f * m_levelSign);
      if (m_levelSign < 0.0f) s = 1.0f;
    }
    // Corner corrections: each pending corner adds its band-limited ramp times the delayed
    // increment, corrected for increments that changed since the corner.
    float correction = 0.0f;
    for (int32_t k = 0; k < m_pool.ActiveCount();) {
      VOscStepEventReference& e = m_events[m_pool.ActiveSlot(k)];
      e.triangleCorrection += (m_previousIncrement - delayed) * e.triangleStep;
      e.triangleStep =
          e.amplitudeB * ((1.0f - e.fraction) * VDSP::BandLimitedRampTable[e.position] +
                          e.fraction * VDSP::BandLimitedRampTable[e.position + 1]);
      const float contribution = e.triangleStep * delayed + e.triangleCorrection;
      if (e.position < VDSP::kBlepRampLastRead) {
        correction += contribution;
        e.position += 16;
        ++k;
      } else {
        m_levelB += contribution;
        m_slope = -m_slope;
        m_pool.ReleaseAt(k);
      }
    }
    // The offset follows the output's mean at a rate set by the size of the increment; with a
    // signed rate a negative increment would make it run away instead of settling.
    const float out = m_levelB + correction - m_triangleOffset;
    m_triangleOffset += out * std::fabs(delayed) * 0.1f;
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
