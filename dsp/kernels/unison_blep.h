// Building blocks of the unison oscillators (HyperSaw, Mega, SH-101 style): the equal-power
// unison gains, the detune factors and the placing of band-limited step and ramp residuals
// into an overlap buffer at a sub-sample time, and the output end that buffer feeds. Header-only;
// only the output end's Prepare allocates.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/random.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

inline constexpr int32_t kUnisonMax = 9;
// Spread positions of the unison copies, in copy order.
inline constexpr float kUnisonPositions[kUnisonMax] = {0.0f,  1.0f,    -0.5f, 0.5f,   -0.25f,
                                                       0.75f, -0.375f, 0.25f, -0.125f};
// A copy whose gain and target gain add up to less than this stops being rendered.
inline constexpr float kUnisonSilentGain = 1e-6f;

// About 1/sqrt(n) for n in [1, 9], from the fast square root.
inline float UnisonGain(float n) noexcept { return 1.0f / FastSqrt(n); }

// Unison count, gains and active count shared by the unison oscillators.
struct VUnisonGains {
  float target[kUnisonMax] = {};
  float gain[kUnisonMax] = {};
  float factor[kUnisonMax] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  float count = 0.0f;  // the unison value last applied (0 after a reset)
  int32_t active = 1;

  void Reset() noexcept {
    for (int32_t k = 0; k < kUnisonMax; ++k) {
      target[k] = gain[k] = 0.0f;
      factor[k] = 1.0f;
    }
    target[0] = gain[0] = 1.0f;
    count = 0.0f;
    active = 1;
  }
  // The value is limited to [1, 9]; changes below 0.0001 are ignored. Copies 0 .. c - 2 get
  // the gain g ~ 1/sqrt(n), copy c - 1 the fraction of g that n reaches into it.
  void SetUnison(float value) noexcept {
    float n = FiniteOr(value, 1.0f);
    n = n < 1.0f ? 1.0f : (n > 9.0f ? 9.0f : n);
    if (!(std::fabs(n - count) > 0.0001f)) return;
    count = n;
    const float g = UnisonGain(n);
    const int32_t c = static_cast<int32_t>(std::ceil(n));
    if (c > active) active = c;
    for (int32_t k = 0; k < kUnisonMax; ++k) {
      target[k] = k < c - 1 ? g : (k == c - 1 ? (n - static_cast<float>(c - 1)) * g : 0.0f);
    }
  }
  // Detune factors of the first `upTo` copies for a spread of s octaves.
  void SetSpread(float octaves, int32_t upTo) noexcept {
    const float s = FiniteOr(octaves, 0.0f);
    const float width = FastPow2(s < 0.0f ? 0.0f : (s > 4.0f ? 4.0f : s)) - 1.0f;
    for (int32_t k = 0; k < upTo && k < kUnisonMax; ++k) {
      factor[k] = kUnisonPositions[k] * width + 1.0f;
    }
  }
  // Drops trailing copies whose gains have died away (copy 0 always stays).
  void UpdateActiveCount() noexcept {
    while (active > 1 && gain[active - 1] + target[active - 1] < kUnisonSilentGain) --active;
  }
};

// One draw in [-1, 1): the stepped state's top 23 bits as the mantissa of a number in [2, 4),
// minus 3.
inline float DrawBipolar(uint32_t& state) noexcept {
  state = rng::Step(state);
  return std::bit_cast<float>(0x40000000u | ((state >> 8) & 0x7FFFFFu)) - 3.0f;
}

// Adds the 8-tap residual of an event at the fraction t (0..1) of sample 0 of `out`, weighted
// by `height`, interpolating between the table's 16th-of-a-sample rows.
using VBlepTable = float[kBlepResidualRows][kBlepResidualTaps];

// The table row at or below the fraction t (0..1) of a sample and the weight f towards the
// next row: t is limited to [0, 1], NaN reads as 0.
inline int32_t ResidualRow(float t, float& f) noexcept {
  float p = 16.0f * (t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
  if (!(p == p)) p = 0.0f;
  int32_t row = static_cast<int32_t>(p);
  if (row > kBlepResidualRows - 2) row = kBlepResidualRows - 2;
  f = p - static_cast<float>(row);
  return row;
}

inline void AddResidual(float* out, const VBlepTable& table, float t, float height) noexcept {
  float f;
  const int32_t row = ResidualRow(t, f);
  const float* a = table[row];
  const float* b = table[row + 1];
  for (int32_t j = 0; j < kBlepResidualTaps; ++j) out[j] += (a[j] * (1.0f - f) + b[j] * f) * height;
}

inline void AddStep(float* out, float t, float height) noexcept {
  AddResidual(out, BlepStepResidualTable, t, height);
}
inline void AddRamp(float* out, float t, float height) noexcept {
  AddResidual(out, BlepRampResidualTable, t, height);
}

// The coming samples of a render in vectors of N floats, as a window that moves along the
// block: entry 0 is the present sample, entry 7 the last one a residual placed now reaches.
// Every copy's steps in the present sample are summed here in registers; the present sample leaves
// the window once complete, so the overlap buffer is written once per sample and never read back
// while it is being written. Each tap is weighted as AddResidual weights it; only the order of the
// sums differs.
template <int32_t N>
struct VResidualWindow {
  using Part = lanes::Floats<N>;
  static constexpr int32_t kParts = kBlepResidualTaps / N;
  static_assert(kParts * N == kBlepResidualTaps && (N == 4 || N == 8));
  Part part[kParts] = {};

  // Adds the residuals of `table` at the times t of the lanes set in `bits` (lane l as bit l),
  // weighted by their heights, as AddResidual weights them, with the rows and weights found
  // in lanes.
  template <class V>
  [[gnu::always_inline]] void AddLanes(const VBlepTable& table, const V& t, const V& height,
                                       uint32_t bits) noexcept {
    AddLanes(table, nullptr, t, height, height, bits);
  }
  // The same with the residuals of a second table (ramps beside steps) at the same times.
  template <class V>
  [[gnu::always_inline]] void AddLanes(const VBlepTable& first, const VBlepTable* second,
                                       const V& t, const V& firstHeight, const V& secondHeight,
                                       uint32_t bits) noexcept {
    lanes::IntsLike<V> row;
    V f;
    RowsOf(t, row, f);
    for (; bits != 0; bits &= bits - 1) {
      const int32_t l = std::countr_zero(bits);
      AddRow(first, row[l], f[l], firstHeight[l]);
      if (second != nullptr) AddRow(*second, row[l], f[l], secondHeight[l]);
    }
  }
  // The present sample's sum; the window then moves on to the next sample.
  [[gnu::always_inline]] float Advance() noexcept {
    const float present = part[0][0];
    for (int32_t k = 0; k < kParts; ++k) {
      const Part next = k + 1 < kParts ? part[k + 1] : Part{};
      if constexpr (N == 4) {
        part[k] = __builtin_shufflevector(part[k], next, 1, 2, 3, 4);
      } else {
        part[k] = __builtin_shufflevector(part[k], next, 1, 2, 3, 4, 5, 6, 7, 8);
      }
    }
    return present;
  }
  // Adds the entries into out[0 .. 7] (out[0] the present sample).
  [[gnu::always_inline]] void AddInto(float* out) const noexcept {
    for (int32_t k = 0; k < kParts; ++k) {
      Part x;
      std::memcpy(&x, out + k * N, sizeof(Part));
      x += part[k];
      std::memcpy(out + k * N, &x, sizeof(Part));
    }
  }

 private:
  // ResidualRow lane by lane.
  template <class V>
  [[gnu::always_inline]] static void RowsOf(const V& t, lanes::IntsLike<V>& row, V& f) noexcept {
    using I = lanes::IntsLike<V>;
    const V zero{};
    V p = 16.0f * (t < 0.0f ? zero : (t > 1.0f ? zero + 1.0f : t));
    p = p == p ? p : zero;
    row = __builtin_convertvector(p, I);
    row = row > kBlepResidualRows - 2 ? I{} + (kBlepResidualRows - 2) : row;
    f = p - __builtin_convertvector(row, V);
  }
  [[gnu::always_inline]] void AddRow(const VBlepTable& table, int32_t row, float f,
                                     float height) noexcept {
    for (int32_t k = 0; k < kParts; ++k) {
      Part a, b;
      std::memcpy(&a, table[row] + k * N, sizeof(Part));
      std::memcpy(&b, table[row + 1] + k * N, sizeof(Part));
      part[k] += (a * (1.0f - f) + b * f) * height;
    }
  }
};

// out[i] += the sum of the lanes of rows[i], for i < n: N rows at a time are transposed and
// added into one vector of their N sums.
template <int32_t N>
[[gnu::always_inline]] inline void AddLaneSums(const lanes::Floats<N>* rows, int32_t n,
                                               float* out) noexcept {
  using V = lanes::Floats<N>;
  static_assert(N == 4 || N == 8);
  int32_t i = 0;
  for (; i + N <= n; i += N) {
    const V* r = rows + i;
    V sums;
    if constexpr (N == 4) {
      const V u01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5) +
                    __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
      const V u23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5) +
                    __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
      sums = __builtin_shufflevector(u01, u23, 0, 1, 4, 5) +
             __builtin_shufflevector(u01, u23, 2, 3, 6, 7);
    } else {
      V u[4];
      for (int32_t k = 0; k < 4; ++k) {
        u[k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13) +
               __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
      }
      const V v0 = __builtin_shufflevector(u[0], u[1], 0, 1, 8, 9, 4, 5, 12, 13) +
                   __builtin_shufflevector(u[0], u[1], 2, 3, 10, 11, 6, 7, 14, 15);
      const V v1 = __builtin_shufflevector(u[2], u[3], 0, 1, 8, 9, 4, 5, 12, 13) +
                   __builtin_shufflevector(u[2], u[3], 2, 3, 10, 11, 6, 7, 14, 15);
      sums = __builtin_shufflevector(v0, v1, 0, 1, 2, 3, 8, 9, 10, 11) +
             __builtin_shufflevector(v0, v1, 4, 5, 6, 7, 12, 13, 14, 15);
    }
    V x;
    std::memcpy(&x, out + i, sizeof(V));
    x += sums;
    std::memcpy(out + i, &x, sizeof(V));
  }
  for (; i < n; ++i) out[i] += lanes::LaneSum(rows[i]);
}

// The overlap buffer's carry: entries frames .. frames + 6 of the previous block move to the
// front, the rest of this block's entries are cleared.
inline void ShiftOverlap(float* buffer, int32_t previousFrames, int32_t frames) noexcept {
  for (int32_t j = 0; j < 7; ++j) buffer[j] = buffer[previousFrames + j];
  for (int32_t j = 7; j < frames + 7; ++j) buffer[j] = 0.0f;
}

// A start seed drawn from the clock, so that voices created together start apart.
inline uint32_t UnisonClockSeed() { return rng::SeedFromClock(); }

// The output end's arithmetic over a block: each buffer sample times the amplitude (grown by
// amplitudeStep before it), less the offset the tracker follows with `coefficient`, averaged
// with the previous term. The tracker's recursion o' = o + c (x - o) = (1 - c) o + c x is
// taken two samples at a time (o'' = (1 - c)^2 o + ((1 - c) c x0 + c x1)), which halves the
// chain of dependent operations each sample waits for; the results differ from the sample by
// sample form by rounding only.
inline void EmitTracked(const float* buffer, int32_t frames, float& amplitude, float amplitudeStep,
                        float coefficient, float& offset, float& previous, float* out) noexcept {
  float a = amplitude, o = offset, p = previous;
  const float c = coefficient;
  const float k = 1.0f - c;
  const float kk = k * k;
  int32_t i = 0;
  for (; i + 2 <= frames; i += 2) {
    const float a0 = a + amplitudeStep;
    a = a0 + amplitudeStep;
    const float x0 = buffer[i] * a0;
    const float x1 = buffer[i + 1] * a;
    const float cx0 = c * x0;
    const float o1 = k * o + cx0;
    const float y0 = x0 - o;
    const float y1 = x1 - o1;
    o = kk * o + (k * cx0 + c * x1);
    out[i] = (p + y0) * 0.5f;
    out[i + 1] = (y0 + y1) * 0.5f;
    p = y1;
  }
  for (; i < frames; ++i) {
    a += amplitudeStep;
    const float y = buffer[i] * a - o;
    o += c * y;
    out[i] = (p + y) * 0.5f;
    p = y;
  }
  amplitude = a;
  offset = o;
  previous = p;
}

// The output end of the HyperSaw and Mega oscillators: the overlap buffer that the naive
// signal (4 samples late) and the step residuals are summed into, a 10 Hz offset tracker that
// removes the mean, a two-tap average, and a tiny offset of flipping sign that keeps the
// tracker and the gains off denormals.
struct VUnisonOutput {
  std::vector<float> overlap;
  float offset = 0.0f, coefficient = 0.0f, previousTerm = 0.0f;
  float antiDenormal = 1e-8f;
  int32_t previousFrames = 0;

  // Sizes the buffer for blocks of up to `bufferFrames` (8 samples of carry) and sets the
  // tracker's coefficient for the sample period; returns that coefficient.
  float Prepare(int32_t bufferFrames, double period) {
    const auto frames = static_cast<size_t>(bufferFrames > 0 ? bufferFrames : 0);
    overlap.assign(frames + 8, 0.0f);
    coefficient = 1.0f - static_cast<float>(std::exp(-62.831856 * period));
    return coefficient;
  }
  void Reset() noexcept {
    offset = previousTerm = 0.0f;
    antiDenormal = 1e-8f;
    for (float& x : overlap) x = 0.0f;
    previousFrames = 0;
  }
  // Whether a block of `frames` fits the buffer.
  bool Fits(int32_t frames) const noexcept {
    return frames > 0 && overlap.size() >= static_cast<size_t>(frames) + 8;
  }
  // Starts a block: flips the anti-denormal offset and adds it to the tracker, then carries
  // the previous block's tail of residuals to the front. Returns the buffer.
  float* BeginBlock(int32_t frames) noexcept {
    antiDenormal = -antiDenormal;
    offset += antiDenormal;
    float* buffer = overlap.data();
    ShiftOverlap(buffer, previousFrames, frames);
    previousFrames = frames;
    return buffer;
  }
  // One output sample from a scaled buffer sample: the tracked mean removed, then averaged
  // with the previous term.
  float Emit(float x) noexcept {
    const float y = x - offset;
    offset += coefficient * y;
    const float out = (previousTerm + y) * 0.5f;
    previousTerm = y;
    return out;
  }
  // Emit of `frames` buffer samples, each scaled by the amplitude after it grew by
  // amplitudeStep; the tracker, the previous term and the amplitude stay in registers.
  void EmitBlock(const float* buffer, int32_t frames, float& amplitude, float amplitudeStep,
                 float* out) noexcept {
    EmitTracked(buffer, frames, amplitude, amplitudeStep, coefficient, offset, previousTerm, out);
  }
};

}  // namespace VDSP
