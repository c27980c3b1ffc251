// The oscillator core's saw block (VOscCore::RenderSaw) for several voices at once, one voice
// per lane of a float vector.
//
// A saw voice is a serial chain per sample, so voices side by side fill the vector units
// the chain leaves idle. The lanes perform the scalar block's operations in the same order,
// so a voice renders the same bits alone or in a group. The group loads its cores' phases,
// levels, delay lines and residual rings into lanes (the rings rotated so that every lane's
// current sample is entry 0), runs the block on vectors and stores them back. A wrap in any
// lane is handled lane by lane: its residual goes into that lane's ring entries and its sync
// value into that voice's sync output, which is otherwise 0. Samples that no lane has a
// residual for skip the ring. The output samples are collected
// per sample for all lanes and transposed into the voices' buffers every 64 samples.
//
// RenderSawLanes<N> is always inlined: a caller compiled for a wider instruction set (a
// function with a target attribute) gets that set's code for the whole block.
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

// A group of 1 to N saw voices and their block: the increment and gain before the first
// sample and their steps per sample (as VOscCore::RenderSaw takes them) and the outputs.
// Lanes from `count` on repeat lane 0 and are never stored back.
template <int32_t N>
struct SawGroup {
  VOscCore* core[N] = {};
  float increment[N] = {};
  float incrementStep[N] = {};
  float gain[N] = {};
  float gainStep[N] = {};
  float* out[N] = {};
  float* sync[N] = {};
  int32_t count = 0;

  void Add(VOscCore* c, float inc, float incStep, float g, float gStep, float* o,
           float* s) noexcept {
    core[count] = c;
    increment[count] = inc;
    incrementStep[count] = incStep;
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

// One block of `frames` samples of every voice of the group, as VOscCore::RenderSaw renders
// each of them.
template <int32_t N>
[[gnu::always_inline]] inline void RenderSawLanes(const SawGroup<N>& group,
                                                  int32_t frames) noexcept {
  using V = lanes::Floats<N>;
  using I = lanes::IntsLike<V>;
  constexpr int32_t kRing = VOscCore::kRing;
  constexpr int32_t kChunk = 64;

  V phase, level, d0, d1, d2, d3, increment, incrementStep, gain, gainStep;
  alignas(32) V ring[kRing] = {};
  // Samples from the block's start on that may hold residuals, over all lanes and per lane.
  int32_t live = 0;
  int32_t liveUntil[N];
  for (int32_t l = 0; l < N; ++l) {
    VOscCore& c = *group.core[l];
    phase[l] = c.m_phase;
    level[l] = c.m_levelA;
    d0[l] = c.m_incrementDelay[c.m_delayIndex];
    d1[l] = c.m_incrementDelay[(c.m_delayIndex + 1) & 3];
    d2[l] = c.m_incrementDelay[(c.m_delayIndex + 2) & 3];
    d3[l] = c.m_incrementDelay[(c.m_delayIndex + 3) & 3];
    // Broken ramps give increments that are not finite, which the core takes as 0.
    const bool finite = std::isfinite(group.increment[l]) && std::isfinite(group.incrementStep[l]);
    increment[l] = finite ? group.increment[l] : 0.0f;
    incrementStep[l] = finite ? group.incrementStep[l] : 0.0f;
    gain[l] = group.gain[l];
    gainStep[l] = group.gainStep[l];
    // Only the pending entries of a ring hold residuals; they move into the lane.
    liveUntil[l] = c.m_ringPending;
    live = std::max(live, c.m_ringPending);
    for (int32_t j = 0; j < c.m_ringPending; ++j) {
      float& x = c.m_ringA[(c.m_ringIndex + j) & (kRing - 1)];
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
  // A ramp that stays within +-0.5 never reaches the limits of +-1 and needs no clamping.
  bool inside = true;
  for (int32_t l = 0; l < N; ++l) {
    const float last = increment[l] + static_cast<float>(frames) * incrementStep[l];
    inside = inside && std::fabs(increment[l]) <= 0.5f && std::fabs(last) <= 0.5f;
  }
  alignas(32) V rows[kChunk];
  for (int32_t from = 0; from < frames; from += kChunk) {
    const int32_t n = std::min(kChunk, frames - from);
    for (int32_t i = 0; i < n; ++i) {
      increment += incrementStep;
      V v = increment;
      if (!inside) v = v > one ? one : (v < minusOne ? minusOne : v);
      VOscCore::AdvanceSaw(v, d0, d1, d2, d3, level, phase);
      gain += gainStep;
      const I high = phase >= one;
      const I low = phase < zero;
      const int32_t at = from + i;
      const int32_t slot = at & (kRing - 1);
      if (lanes::AnyLane(high | low)) [[unlikely]] {
        // Forwards the phase falls by a turn and the step is measured from the new phase;
        // backwards it is measured from the phase below 0, which then rises by a turn.
        const V measured = high ? phase - one : phase;
        phase = low ? phase + one : measured;
        const V anchored = phase - 0.5f - ((d0 + d1) + (d2 + d3));
        level = (high | low) ? anchored : level;
        const uint32_t rising = lanes::LaneBits(high);
        const uint32_t wrapped = lanes::LaneBits(high | low) & ((1u << group.count) - 1u);
        for (uint32_t bits = wrapped; bits != 0; bits &= bits - 1) {
          const int32_t l = std::countr_zero(bits);
          const float vl = v[l];
          const float t = vl == 0.0f ? 0.0f : VOscCore::LimitStepTime(measured[l] * (1.0f / vl));
          const float amplitude = ((rising >> l) & 1u) != 0 ? -1.0f : 1.0f;
          const int32_t samples = VOscCore::ForEachResidual(
              t, [&](int32_t k, float s) { ring[(slot + k) & (kRing - 1)][l] += amplitude * s; });
          liveUntil[l] = std::max(liveUntil[l], at + samples);
          live = std::max(live, at + samples);
          group.sync[l][at] = t - 1.0f;
        }
      }
      if (at < live) {
        const V correction = ring[slot];
        ring[slot] = zero;
        rows[i] = (level + correction) * gain;
      } else {
        rows[i] = level * gain;
      }
    }
    detail::Transpose<N>(reinterpret_cast<const float*>(rows), n, group.out, from, group.count);
  }

  for (int32_t l = 0; l < group.count; ++l) {
    VOscCore& c = *group.core[l];
    c.m_phase = phase[l];
    c.m_levelA = level[l];
    c.m_delayIndex = 0;
    c.m_incrementDelay[0] = d0[l];
    c.m_incrementDelay[1] = d1[l];
    c.m_incrementDelay[2] = d2[l];
    c.m_incrementDelay[3] = d3[l];
    // The residuals still to come, with the next sample as entry 0 (the rest of the ring
    // was cleared as it was read).
    const int32_t pending = std::max(liveUntil[l] - frames, 0);
    for (int32_t j = 0; j < pending; ++j) c.m_ringA[j] = ring[(frames + j) & (kRing - 1)][l];
    c.m_ringIndex = 0;
    c.m_ringPending = pending;
  }
}

}  // namespace osclanes

}  // namespace VDSP
