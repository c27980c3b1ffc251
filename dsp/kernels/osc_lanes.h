// The oscillator core's saw and pulse blocks (VOscCore::RenderSaw, VOscCore::RenderSquare)
// for several voices at once, one voice per lane of a float vector.
//
// A voice is a serial chain per sample, so voices side by side fill the vector units the
// chain leaves idle. The lanes perform the scalar block's operations in the same order, so a
// voice renders the same bits alone or in a group. The group loads its cores' phases, levels,
// delay lines and residual rings into lanes (the rings rotated so that every lane's current
// sample is entry 0), runs the block on vectors and stores them back. A discontinuity in any
// lane (the saw's wrap, the pulse's edges) is handled lane by lane: its residual goes into
// that lane's ring entries and its sync value into that voice's sync output, which is
// otherwise 0. Samples that no lane has a residual for skip the ring. The output samples are
// collected per sample for all lanes and transposed into the voices' buffers every 64
// samples.
//
// RenderSawLanes<N> and RenderSquareLanes<N> are always inlined: a caller compiled for a
// wider instruction set (a function with a target attribute) gets that set's code for the
// whole block.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/kernels/osc_core.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace osclanes {

// A group of 1 to N voices of one waveform and their block: the increment, the pulse width
// (the pulse only) and the gain before the first sample and their steps per sample (as
// VOscCore::RenderSaw and RenderSquare take them) and the outputs. Lanes from `count` on
// repeat lane 0 and are never stored back.
template <int32_t N>
struct WaveGroup {
  VOscCore* core[N] = {};
  float increment[N] = {};
  float incrementStep[N] = {};
  float width[N] = {};
  float widthStep[N] = {};
  float gain[N] = {};
  float gainStep[N] = {};
  float* out[N] = {};
  float* sync[N] = {};
  int32_t count = 0;

  void Add(VOscCore* c, float inc, float incStep, float g, float gStep, float* o, float* s,
           float w = 0.5f, float wStep = 0.0f) noexcept {
    core[count] = c;
    increment[count] = inc;
    incrementStep[count] = incStep;
    width[count] = w;
    widthStep[count] = wStep;
    gain[count] = g;
    gainStep[count] = gStep;
    out[count] = o;
    sync[count] = s;
    ++count;
  }
  void Seal() noexcept {
    for (int32_t l = count; l < N; ++l) {
      core[l] = core[0];
      increment[l] = increment[0];
      incrementStep[l] = incrementStep[0];
      width[l] = width[0];
      widthStep[l] = widthStep[0];
      gain[l] = gain[0];
      gainStep[l] = gainStep[0];
      out[l] = out[0];
      sync[l] = sync[0];
    }
  }
};

namespace detail {

// Samples [from, from + n) of the lanes below `count` out of rows of N floats (one row per
// sample) into each lane's buffer.
template <int32_t N>
[[gnu::always_inline]] inline void Transpose(const float* rows, int32_t n, float* const* out,
                                             int32_t from, int32_t count) noexcept {
  int32_t i = 0;
#if defined(__SSE2__)
  if constexpr (N % 4 == 0) {
    for (; i + 4 <= n; i += 4) {
      for (int32_t part = 0; 4 * part < count; ++part) {
        const float* r = rows + i * N + 4 * part;
        __m128 a = _mm_load_ps(r);
        __m128 b = _mm_load_ps(r + N);
        __m128 c = _mm_load_ps(r + 2 * N);
        __m128 d = _mm_load_ps(r + 3 * N);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        const __m128 columns[4] = {a, b, c, d};
        for (int32_t l = 0; l < 4 && 4 * part + l < count; ++l) {
          _mm_storeu_ps(out[4 * part + l] + from + i, columns[l]);
        }
      }
    }
  }
#endif
  for (; i < n; ++i) {
    for (int32_t l = 0; l < count; ++l) out[l][from + i] = rows[i * N + l];
  }
}

}  // namespace detail

enum class Wave { kSaw, kSquare, kTriangle };

// One block of `frames` samples of every voice of the group, as VOscCore::RenderSaw or
// RenderSquare renders each of them.
template <int32_t N, Wave kWave>
[[gnu::always_inline]] inline void RenderLanes(const WaveGroup<N>& group, int32_t frames) noexcept {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  constexpr int32_t kRing = VOscCore::kRing;
  constexpr int32_t kChunk = 64;
  constexpr bool kSaw = kWave == Wave::kSaw;
  constexpr bool kTriangle = kWave == Wave::kTriangle;

  // The saw: the phase, the level and the increment delay line. The pulse: the segment phase,
  // the level, its sign, the latched width and the width delay line. The triangle: the
  // segment phase, the level, its sign, the slope, the offset, the previous delayed increment
  // and the increment delay line. d0 is the oldest entry.
  V phase, level, d0, d1, d2, d3, increment, incrementStep, gain, gainStep;
  V sign{}, latched{}, width{}, widthStep{}, slope{}, offset{}, previous{};
  V out{};  // the triangle's last output before the gain
  // The triangle's lanes with pending corners (they live in the cores' pools).
  uint32_t cornered = 0;
  alignas(32) V ring[kRing] = {};
  // Samples from the block's start on that may hold residuals, over all lanes and per lane.
  int32_t live = 0;
  int32_t liveUntil[N];
  for (int32_t l = 0; l < N; ++l) {
    VOscCore& c = *group.core[l];
    const float* delay = kWave == Wave::kSquare ? c.m_widthDelay : c.m_incrementDelay;
    d0[l] = delay[c.m_delayIndex];
    d1[l] = delay[(c.m_delayIndex + 1) & 3];
    d2[l] = delay[(c.m_delayIndex + 2) & 3];
    d3[l] = delay[(c.m_delayIndex + 3) & 3];
    if constexpr (kSaw) {
      phase[l] = c.m_phase;
      level[l] = c.m_levelA;
    } else if constexpr (kTriangle) {
      phase[l] = c.m_segmentPhase;
      level[l] = c.m_levelB;
      sign[l] = c.m_levelSign;
      slope[l] = c.m_slope;
      offset[l] = c.m_triangleOffset;
      previous[l] = c.m_previousIncrement;
      out[l] = c.m_triangleOutput;
      if (l < group.count && c.HasCorners()) cornered |= 1u << l;
    } else {
      phase[l] = c.m_segmentPhase;
      level[l] = c.m_levelB;
      sign[l] = c.m_levelSign;
      latched[l] = c.m_latchedWidth;
      width[l] = group.width[l];
      widthStep[l] = group.widthStep[l];
    }
    // Broken ramps give increments that are not finite, which the core takes as 0.
    const bool finite = std::isfinite(group.increment[l]) && std::isfinite(group.incrementStep[l]);
    increment[l] = finite ? group.increment[l] : 0.0f;
    incrementStep[l] = finite ? group.incrementStep[l] : 0.0f;
    gain[l] = group.gain[l];
    gainStep[l] = group.gainStep[l];
    // Only the pending entries of a ring hold residuals; they move into the lane.
    float* levelRing = kSaw ? c.m_ringA : c.m_ringB;
    liveUntil[l] = c.m_ringPending;
    live = std::max(live, c.m_ringPending);
    for (int32_t j = 0; j < c.m_ringPending; ++j) {
      float& x = levelRing[(c.m_ringIndex + j) & (kRing - 1)];
      ring[j][l] = x;
      if (l < group.count) x = 0.0f;
    }
  }
  for (int32_t l = 0; l < group.count; ++l) {
    std::memset(group.sync[l], 0, sizeof(float) * static_cast<size_t>(frames));
  }

  const V one = V{} + 1.0f;
  const V minusOne = V{} - 1.0f;
  const V zero = V{};
  I active;
  for (int32_t l = 0; l < N; ++l) active[l] = l < group.count ? -1 : 0;
  // A ramp that stays within +-0.5 never reaches the limits of +-1 and needs no clamping.
  bool inside = true;
  for (int32_t l = 0; l < N; ++l) {
    const float last = increment[l] + static_cast<float>(frames) * incrementStep[l];
    inside = inside && std::fabs(increment[l]) <= 0.5f && std::fabs(last) <= 0.5f;
  }
  // Adds a unit step's residual at time t, times `amplitude`, to lane l's ring from sample `at` on.
  auto residual = [&](int32_t l, int32_t at, float t, float amplitude) {
    const int32_t slot = at & (kRing - 1);
    const int32_t samples = VOscCore::ForEachResidual(
        t, [&](int32_t k, float s) { ring[(slot + k) & (kRing - 1)][l] += amplitude * s; });
    liveUntil[l] = std::max(liveUntil[l], at + samples);
    live = std::max(live, at + samples);
  };
  const auto stepTime = [](float p, float v) {
    return v == 0.0f ? 0.0f : VOscCore::LimitStepTime(p * (1.0f / v));
  };
  alignas(32) V rows[kChunk];
  for (int32_t from = 0; from < frames; from += kChunk) {
    const int32_t n = std::min(kChunk, frames - from);
    for (int32_t i = 0; i < n; ++i) {
      increment += incrementStep;
      // The triangle's segment phase runs at twice the frequency.
      V v = kTriangle ? 2.0f * increment : increment;
      if (!inside) v = v > one ? one : (v < minusOne ? minusOne : v);
      gain += gainStep;
      const int32_t at = from + i;
      V delayed{};  // the pulse's delayed width
      if constexpr (kSaw) {
        VOscCore::AdvanceSaw(v, d0, d1, d2, d3, level, phase);
        const I high = phase >= one;
        const I low = phase < zero;
        if (lanes::AnyLane(high | low)) [[unlikely]] {
          // Forwards the phase falls by a turn and the step is measured from the new phase;
          // backwards it is measured from the phase below 0, which then rises by a turn.
          const V measured = high ? phase - one : phase;
          phase = low ? phase + one : measured;
          const V anchored = phase - 0.5f - ((d0 + d1) + (d2 + d3));
          level = (high | low) ? anchored : level;
          const uint32_t rising = lanes::LaneBits(high);
          for (uint32_t bits = lanes::LaneBits((high | low) & active); bits != 0;
               bits &= bits - 1) {
            const int32_t l = std::countr_zero(bits);
            const float t = stepTime(measured[l], v[l]);
            residual(l, at, t, ((rising >> l) & 1u) != 0 ? -1.0f : 1.0f);
            group.sync[l][at] = t - 1.0f;
          }
        }
      } else if constexpr (kTriangle) {
        const V delayedIncrement = d0;
        d0 = d1;
        d1 = d2;
        d2 = d3;
        d3 = v;
        level += slope * delayedIncrement;
        phase += v;
        const I wrapped = ((phase >= one) | (phase < zero)) & active;
        if (lanes::AnyLane(wrapped)) [[unlikely]] {
          for (uint32_t bits = lanes::LaneBits(wrapped); bits != 0; bits &= bits - 1) {
            const int32_t l = std::countr_zero(bits);
            float p = phase[l], s = sign[l], k = slope[l];
            const float t = group.core[l]->TriangleWrap(v[l], p, s, k, stepTime);
            phase[l] = p;
            sign[l] = s;
            slope[l] = k;
            group.sync[l][at] = t - 1.0f;
            if (group.core[l]->HasCorners()) cornered |= 1u << l;
          }
        }
        V correction = zero;
        for (uint32_t bits = cornered; bits != 0; bits &= bits - 1) {
          const int32_t l = std::countr_zero(bits);
          VOscCore& c = *group.core[l];
          float y = level[l], k = slope[l];
          correction[l] = c.EvaluateCorners(delayedIncrement[l], previous[l], y, k);
          level[l] = y;
          slope[l] = k;
          if (!c.HasCorners()) cornered &= ~(1u << l);
        }
        VOscCore::TriangleOutput(level, correction, delayedIncrement, offset, out);
        previous = delayedIncrement;
        rows[i] = out * gain;
        continue;
      } else {
        width += widthStep;
        // VOscCore::LimitWidth lane by lane.
        const V w = width >= zero ? (width > one ? one : width) : zero;
        delayed = d0;
        d0 = d1;
        d1 = d2;
        d2 = d3;
        d3 = w;
        V length;
        VOscCore::LatchSegment(w, latched, sign < zero, length);
        phase += v;
        const I edge = (phase >= length) | (phase < zero);
        if (lanes::AnyLane(edge & active)) [[unlikely]] {
          for (uint32_t bits = lanes::LaneBits(edge & active); bits != 0; bits &= bits - 1) {
            const int32_t l = std::countr_zero(bits);
            float p = phase[l], s = sign[l], latch = latched[l], y = level[l];
            const float t = VOscCore::SquareEdges(v[l], w[l], length[l], p, s, latch, stepTime,
                                                  [&](float time, bool, float step) {
                                                    y += step;
                                                    residual(l, at, time, step);
                                                  });
            phase[l] = p;
            sign[l] = s;
            latched[l] = latch;
            level[l] = y;
            group.sync[l][at] = t - 1.0f;
          }
        }
      }
      V value = level;
      if (at < live) {
        const int32_t slot = at & (kRing - 1);
        value = level + ring[slot];
        ring[slot] = zero;
      }
      if constexpr (!kSaw) VOscCore::ToPulseOutput(value, delayed);
      rows[i] = value * gain;
    }
    detail::Transpose<N>(reinterpret_cast<const float*>(rows), n, group.out, from, group.count);
  }

  for (int32_t l = 0; l < group.count; ++l) {
    VOscCore& c = *group.core[l];
    if constexpr (kWave != Wave::kSquare) {
      if constexpr (kSaw) {
        c.m_phase = phase[l];
        c.m_levelA = level[l];
      } else {
        c.m_segmentPhase = phase[l];
        c.m_levelB = level[l];
        c.m_levelSign = sign[l];
        c.m_slope = slope[l];
        c.m_triangleOffset = offset[l];
        c.m_previousIncrement = previous[l];
        c.m_triangleOutput = out[l];
      }
      c.m_incrementDelay[0] = d0[l];
      c.m_incrementDelay[1] = d1[l];
      c.m_incrementDelay[2] = d2[l];
      c.m_incrementDelay[3] = d3[l];
    } else {
      c.m_segmentPhase = phase[l];
      c.m_levelB = level[l];
      c.m_levelSign = sign[l];
      c.m_latchedWidth = latched[l];
      // The increment delay line rests; it only turns with the delay index.
      float rest[4];
      for (int32_t j = 0; j < 4; ++j)
        rest[j] = c.m_incrementDelay[(c.m_delayIndex + frames + j) & 3];
      for (int32_t j = 0; j < 4; ++j) c.m_incrementDelay[j] = rest[j];
      c.m_widthDelay[0] = d0[l];
      c.m_widthDelay[1] = d1[l];
      c.m_widthDelay[2] = d2[l];
      c.m_widthDelay[3] = d3[l];
    }
    c.m_delayIndex = 0;
    // The residuals still to come, with the next sample as entry 0 (the rest of the ring
    // was cleared as it was read).
    float* levelRing = kSaw ? c.m_ringA : c.m_ringB;
    const int32_t pending = std::max(liveUntil[l] - frames, 0);
    for (int32_t j = 0; j < pending; ++j) levelRing[j] = ring[(frames + j) & (kRing - 1)][l];
    c.m_ringIndex = 0;
    c.m_ringPending = pending;
  }
}

template <int32_t N>
[[gnu::always_inline]] inline void RenderSawLanes(const WaveGroup<N>& group,
                                                  int32_t frames) noexcept {
  RenderLanes<N, Wave::kSaw>(group, frames);
}
template <int32_t N>
[[gnu::always_inline]] inline void RenderSquareLanes(const WaveGroup<N>& group,
                                                     int32_t frames) noexcept {
  RenderLanes<N, Wave::kSquare>(group, frames);
}
template <int32_t N>
[[gnu::always_inline]] inline void RenderTriangleLanes(const WaveGroup<N>& group,
                                                       int32_t frames) noexcept {
  RenderLanes<N, Wave::kTriangle>(group, frames);
}

}  // namespace osclanes

}  // namespace VDSP
