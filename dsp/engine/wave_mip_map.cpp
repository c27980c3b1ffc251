#include "dsp/engine/wave_mip_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

// An equiripple low-pass for halving: pass band 0 .. 0.22 within 0.02 dB (gain about 1.002),
// stop band 0.28 .. 0.5 at least 90 dB down, the taps beyond offset 5 found by a weighted
// minimax fit with the first six fixed.
const float kMipMapKernel[kMipMapKernelHalfLength + 1] = {
    0.4900273874f,     0.3176382757f,     0.009908930771f,   -0.1041018935f,   -0.009719550593f,
    0.06037160312f,    0.009419123303f,   -0.04093542706f,   -0.008978191861f, 0.02969541398f,
    0.008449190185f,   -0.02223865467f,   -0.007840468469f,  0.01688651655f,   0.007172004587f,
    -0.01285846851f,   -0.006467110728f,  0.009732898077f,   0.005735777334f,  -0.007271300809f,
    -0.004987380888f,  0.005340076343f,   0.004257079492f,   -0.00382689609f,  -0.003560988243f,
    0.002653411929f,   0.00291262311f,    -0.001763406531f,  -0.002336365761f, 0.001083248653f,
    0.001809371744f,   -0.0005970326249f, -0.001350498615f,  0.0002703550128f, 0.0009696901811f,
    -7.195303888e-05f, -0.0006892467287f, -2.792304771e-05f, 0.0006370513584f, 0.0005309671788f,
    0.0001414541425f,
};

namespace {

constexpr int32_t kHalfReach = kMipMapKernelHalfLength / 2;
constexpr int32_t kTaps = VMipMapPlayer::kTaps;
constexpr int32_t kPhases = VMipMapPlayer::kPhases;
constexpr int32_t kTapsBefore = kTaps / 2 - 1;  // samples read before the integer position

int32_t Wrap(int32_t i, int32_t n) {
  const int32_t r = i % n;
  return r < 0 ? r + n : r;
}

// The interpolator: for each of kPhases + 1 fractions k / kPhases, the kTaps weights of the
// samples at offsets -(kTaps / 2 - 1) .. kTaps / 2 (a Kaiser-windowed sinc cut off at
// kCutoff of the level's rate, each row summing to 1). Content reaches 0.44 of the level's
// rate; images it makes below about 0.75 land, at twice the output rate, where the half-band
// removes them.
struct InterpolatorRows {
  alignas(16) float weight[kPhases + 1][kTaps];
  // The rows the reads use: row k's weights, then the difference to row k + 1 for a linear
  // step between rows times 2^-24, all halved for the half-band, whose two branches add up to
  // a gain of 2. The reads take the fraction between rows as a whole number of 2^-24 steps.
  // Scaling by powers of two is exact: a read gives half of what the weights and the
  // fraction give, to the bit.
  alignas(32) float joined[kPhases][2 * kTaps];

  InterpolatorRows() {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kCutoff = VMipMapPlayer::kCutoff;
    constexpr double kBeta = VMipMapPlayer::kBeta;
    constexpr double kHalfWidth = kTaps / 2.0;
    auto bessel0 = [](double x) {
      double sum = 1.0;
      double term = 1.0;
      for (int32_t k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    const double norm = bessel0(kBeta);
    for (int32_t k = 0; k <= kPhases; ++k) {
      double row[kTaps];
      double sum = 0.0;
      for (int32_t t = 0; t < kTaps; ++t) {
        const double tau = (t - kTapsBefore) - static_cast<double>(k) / kPhases;
        const double x = 2.0 * kCutoff * tau;
        const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double r = tau / kHalfWidth;
        const double window = r * r >= 1.0 ? 0.0 : bessel0(kBeta * std::sqrt(1.0 - r * r)) / norm;
        row[t] = sinc * window;
        sum += row[t];
      }
      for (int32_t t = 0; t < kTaps; ++t) weight[k][t] = static_cast<float>(row[t] / sum);
    }
    for (int32_t k = 0; k < kPhases; ++k) {
      for (int32_t t = 0; t < kTaps; ++t) {
        const float slope = weight[k + 1][t] - weight[k][t];
        joined[k][t] = 0.5f * weight[k][t];
        joined[k][kTaps + t] = slope * (0.5f / 16777216.0f);
      }
    }
  }
};

const InterpolatorRows& Interpolator() {
  static const InterpolatorRows kRows;
  return kRows;
}

}  // namespace

bool VPeriodicMipMap::Setup(int32_t length, int32_t levels) {
  // Built and asked here, on the loading thread, before any player renders.
  Interpolator();
  lanes::ProcessorHasAvx2();
  m_levels = 0;
  m_length = 0;
  if (length < 1 || length > (1 << 20) || (length & (length - 1)) != 0 || levels < 1) {
    return false;
  }
  int32_t count = 0;
  int32_t size = 0;
  while (count < levels && count < kMaxLevels && (length >> count) >= 1) {
    m_offset[count] = size + kGuard;
    size += (length >> count) + 2 * kGuard;
    ++count;
  }
  m_data.assign(static_cast<size_t>(size), 0.0f);
  m_scratch.assign(2 * static_cast<size_t>(length / 2 + 2 * kHalfReach + 1), 0.0f);  // 2 regions
  m_length = length;
  m_levels = count;
  return true;
}

void VPeriodicMipMap::Fill(const float* samples) noexcept {
  if (m_levels == 0) return;
  std::copy(samples, samples + m_length, MutableLevel(0));
  FillGuards(0);
  const float* h = kMipMapKernel;
  for (int32_t j = 1; j < m_levels; ++j) {
    // The previous level around the cycle split into its even and odd samples, each with
    // half the kernel's reach on either side, so every tap is one pass over contiguous data.
    const int32_t n = LevelLength(j - 1);
    const int32_t half = n / 2;
    const float* prev = Level(j - 1);
    const int32_t region = m_length / 2 + 2 * kHalfReach + 1;
    float* even = m_scratch.data() + kHalfReach;
    float* odd = m_scratch.data() + region + kHalfReach;
    const int32_t wrap = n - 1;  // levels are powers of two long
    for (int32_t m = -kHalfReach; m < half + kHalfReach; ++m) {
      even[m] = prev[(2 * m) & wrap];
      odd[m] = prev[(2 * m + 1) & wrap];
    }
    float* __restrict out = MutableLevel(j);
    const float* __restrict e = even;
    const float* __restrict o = odd;
    // out[i] = h0 s[2i] + sum over k of h[k] (s[2i - k] + s[2i + k]).
    for (int32_t i = 0; i < half; ++i) out[i] = h[0] * e[i];
    for (int32_t r = 1; r <= kHalfReach; ++r) {
      const float tap = h[2 * r];
      for (int32_t i = 0; i < half; ++i) out[i] += tap * (e[i - r] + e[i + r]);
    }
    for (int32_t r = 0; r < kHalfReach; ++r) {
      const float tap = h[2 * r + 1];
      for (int32_t i = 0; i < half; ++i) out[i] += tap * (o[i - r - 1] + o[i + r]);
    }
    FillGuards(j);
  }
}

void VPeriodicMipMap::FillGuards(int32_t level) noexcept {
  const int32_t n = LevelLength(level);
  float* x = MutableLevel(level);
  for (int32_t g = 1; g <= kGuard; ++g) {
    x[-g] = x[Wrap(-g, n)];
    x[n - 1 + g] = x[Wrap(n - 1 + g, n)];
  }
}

int32_t VMipMapPlayer::LevelForPitch(int32_t pitch, int32_t levels) noexcept {
  if (pitch <= 0 || levels <= 1) return 0;
  return std::min(pitch >> 16, levels - 1);
}

void VMipMapPlayer::Attach(const VPeriodicMipMap* map) noexcept {
  m_current = {map, 0};
  m_fading = {};
  m_fadeLeft = 0;
  m_fadeLength = 0;
  m_pitch = 0;
  m_position = 0;
  m_halfStep = static_cast<uint64_t>(1) << 31;
  m_halver.Reset();
}

void VMipMapPlayer::SetPosition(uint64_t position) noexcept {
  const VPeriodicMipMap* map = m_current.map;
  m_position = map != nullptr && map->IsReady()
                   ? position & ((static_cast<uint64_t>(map->Length()) << 32) - 1)
                   : position;
}

void VMipMapPlayer::SetPitch(int32_t pitch) noexcept {
  // Beyond 20 octaves the step passes a whole cycle per sample many times over: held there.
  pitch = std::min(pitch, 20 << 16);
  if (pitch != m_pitch) {
    m_pitch = pitch;
    m_halfStep = static_cast<uint64_t>(std::exp2(static_cast<double>(pitch) / 65536.0) * 0x1p31);
  }
  const VPeriodicMipMap* map = m_current.map;
  if (map == nullptr || !map->IsReady()) return;
  const int32_t level = LevelForPitch(pitch, map->Levels());
  if (level != m_current.level) {
    StartFade(m_current, kMinFade);
    m_current.level = level;
  }
}

void VMipMapPlayer::CrossFadeTo(const VPeriodicMipMap* map, int32_t length) noexcept {
  if (map == m_current.map) return;
  const int32_t levels = map != nullptr ? map->Levels() : 1;
  const Source next{map, LevelForPitch(m_pitch, levels)};
  if (m_current.map == nullptr) {
    m_current = next;
    return;
  }
  StartFade(m_current, std::max(length, kMinFade));
  m_current = next;
}

void VMipMapPlayer::StartFade(const Source& from, int32_t length) noexcept {
  // A fade that is still running ends here: the newer one starts from what plays now.
  m_fading = from;
  m_fadeLength = length;
  m_fadeLeft = length;
}

namespace {

using Float4 = float __attribute__((vector_size(16)));

Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Where a read at `position` (32.32, samples of level 0) of a level's samples finds its taps:
// the offset of the first sample, the interpolator's row and the fraction between rows in
// 2^-24 steps.
struct ReadPoint {
  int64_t first;
  uint32_t row;
  int32_t steps;
};

[[gnu::always_inline]] inline ReadPoint Locate(int32_t shift, uint64_t position) noexcept {
  const uint64_t p = position >> shift;
  const auto fraction = static_cast<uint32_t>(p);
  return {static_cast<int64_t>(p >> 32) - kTapsBefore, fraction >> 24,
          static_cast<int32_t>(fraction & 0xFFFFFFu)};
}

// Half the interpolated sample at `position` of a level's samples.
[[gnu::always_inline]] inline float ReadLevel(const InterpolatorRows& rows, const float* level,
                                              int32_t shift, uint64_t position) noexcept {
  const ReadPoint at = Locate(shift, position);
  const float* x = level + at.first;
  const float* row = rows.joined[at.row];
  const auto within = static_cast<float>(at.steps);
  Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t t = 0; t < kTaps; t += 4) {
    sum += (Load4(row + t) + within * Load4(row + kTaps + t)) * Load4(x + t);
  }
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace

float VMipMapPlayer::Read(const Source& source, uint64_t position) noexcept {
  const VPeriodicMipMap* map = source.map;
  if (map == nullptr || !map->IsReady()) return 0.0f;
  // A fading table may be shorter than the one the position runs on.
  const uint64_t mask = (static_cast<uint64_t>(map->Length()) << 32) - 1;
  return ReadLevel(Interpolator(), map->Level(source.level), source.level, position & mask);
}

// One output sample while a fade runs: two reads of both sources, the old one's share falling
// to 0 over the fade by two steps an output sample, into the pair that the half-band halves.
[[gnu::always_inline]] inline void VMipMapPlayer::FadePair(const float* level, int32_t shift,
                                                           uint64_t mask, float* pair) noexcept {
  const InterpolatorRows& rows = Interpolator();
  for (int32_t h = 0; h < 2; ++h) {
    const float share =
        static_cast<float>(2 * m_fadeLeft - h) / static_cast<float>(2 * m_fadeLength);
    const float x = ReadLevel(rows, level, shift, m_position);
    pair[h] = x + share * (Read(m_fading, m_position) - x);
    m_position = (m_position + m_halfStep) & mask;
  }
  --m_fadeLeft;
}

void VMipMapPlayer::Render(float* out, int32_t frames) noexcept {
  RenderWithGain(out, frames, 1.0f, 0.0f);
}

float VMipMapPlayer::RenderWithGain(float* out, int32_t frames, float gain,
                                    float gainStep) noexcept {
  const VPeriodicMipMap* map = m_current.map;
  if (map == nullptr || !map->IsReady()) {
    for (int32_t i = 0; i < frames; ++i) {
      gain += gainStep;
      out[i] = 0.0f;
    }
    return gain;
  }
#if VELMORIN_HAS_WIDE_LANES
  if (lanes::WideLanesEnabled()) return RenderAvx2(out, frames, gain, gainStep);
#endif
  const InterpolatorRows& rows = Interpolator();
  const uint64_t mask = (static_cast<uint64_t>(map->Length()) << 32) - 1;
  const uint64_t step = m_halfStep;
  const float* level = map->Level(m_current.level);
  const int32_t shift = m_current.level;
  m_position &= mask;
  // Chunks of samples at twice the rate, then halved and scaled. (On the baseline's sixteen
  // registers the reads and the half-band's chain run faster one after the other than mixed.)
  for (int32_t done = 0; done < frames; done += kChunk) {
    const int32_t n = std::min(kChunk, frames - done);
    float pairs[2 * kChunk];
    int32_t i = 0;
    for (; i < n && m_fadeLeft > 0; ++i) FadePair(level, shift, mask, pairs + 2 * i);
    uint64_t position = m_position;
    for (; i < n; ++i) {
      pairs[2 * i] = ReadLevel(rows, level, shift, position);
      position = (position + step) & mask;
      pairs[2 * i + 1] = ReadLevel(rows, level, shift, position);
      position = (position + step) & mask;
    }
    m_position = position;
    VDownsampler2Flt::Registers r = m_halver.LoadRegisters();
    for (i = 0; i < n; ++i) {
      gain += gainStep;
      out[done + i] = VDownsampler2Flt::Step(r, pairs[2 * i], pairs[2 * i + 1]) * gain;
    }
    m_halver.StoreRegisters(r);
  }
  return gain;
}

#if VELMORIN_HAS_WIDE_LANES
namespace {

// The half-band's section step with its multiply and add fused, for the wide form. It is
// defined outside the wide code so that the generic step may inline it; inlined into the wide
// form, the builtin is one FMA instruction.
struct FusedSection {
  [[gnu::always_inline]] float operator()(float c, float u, float uPrevious,
                                          float yPrevious) const noexcept {
    return __builtin_fmaf(c, u - yPrevious, uPrevious);
  }
};

}  // namespace

// The wide form's functions are compiled for AVX2 and FMA (the caller checks the processor).
// Clang takes no target pragma: it gives each function of the region the target attribute.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

// A read as the wide form takes it: the first sample, the joined row, and the fraction
// between rows in 2^-24 steps.
struct WideSpan {
  const float* x;
  const float* row;
  float within;
};

[[gnu::always_inline]] inline WideSpan LocateWide(const InterpolatorRows& rows, const float* level,
                                                  int32_t shift, uint64_t position) noexcept {
  const ReadPoint at = Locate(shift, position);
  return {level + at.first, rows.joined[at.row], static_cast<float>(at.steps)};
}

// Two reads side by side (each halved, as the rows are): the first eight taps of each in a register
// of their own, the last four of both in a third, the rows' steps fused into the weights.
[[gnu::always_inline]] inline void ReadPairAvx2(const WideSpan& a, const WideSpan& b, float* first,
                                                float* second) noexcept {
  const __m256 withinA = _mm256_set1_ps(a.within);
  const __m256 withinB = _mm256_set1_ps(b.within);
  const __m256 headA =
      _mm256_mul_ps(_mm256_fmadd_ps(withinA, _mm256_loadu_ps(a.row + kTaps), _mm256_load_ps(a.row)),
                    _mm256_loadu_ps(a.x));
  const __m256 headB =
      _mm256_mul_ps(_mm256_fmadd_ps(withinB, _mm256_loadu_ps(b.row + kTaps), _mm256_load_ps(b.row)),
                    _mm256_loadu_ps(b.x));
  const __m256 withinTail = _mm256_blend_ps(withinA, withinB, 0xF0);
  const __m256 tail = _mm256_mul_ps(
      _mm256_fmadd_ps(withinTail, _mm256_loadu2_m128(b.row + kTaps + 8, a.row + kTaps + 8),
                      _mm256_loadu2_m128(b.row + 8, a.row + 8)),
      _mm256_loadu2_m128(b.x + 8, a.x + 8));
  // Four partial sums of a in the low half, of b in the high half, then each half's total.
  __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_permute2f128_ps(headA, headB, 0x20),
                                           _mm256_permute2f128_ps(headA, headB, 0x31)),
                             tail);
  sum = _mm256_hadd_ps(sum, sum);
  sum = _mm256_hadd_ps(sum, sum);
  *first = _mm256_cvtss_f32(sum);
  *second = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
}

}  // namespace

float VMipMapPlayer::RenderAvx2(float* out, int32_t frames, float gain, float gainStep) noexcept {
  const InterpolatorRows& rows = Interpolator();
  const uint64_t mask = (static_cast<uint64_t>(m_current.map->Length()) << 32) - 1;
  const uint64_t step = m_halfStep;
  const float* level = m_current.map->Level(m_current.level);
  const int32_t shift = m_current.level;
  m_position &= mask;
  for (int32_t done = 0; done < frames; done += kChunk) {
    const int32_t n = std::min(kChunk, frames - done);
    VDownsampler2Flt::Registers r = m_halver.LoadRegisters();
    int32_t i = 0;
    for (; i < n && m_fadeLeft > 0; ++i) {
      float pair[2];
      FadePair(level, shift, mask, pair);
      gain += gainStep;
      out[done + i] = VDownsampler2Flt::Step(r, pair[0], pair[1], FusedSection{}) * gain;
    }
    uint64_t position = m_position;
    for (; i < n; ++i) {
      const WideSpan a = LocateWide(rows, level, shift, position);
      position = (position + step) & mask;
      const WideSpan b = LocateWide(rows, level, shift, position);
      position = (position + step) & mask;
      float pair[2];
      ReadPairAvx2(a, b, &pair[0], &pair[1]);
      gain += gainStep;
      out[done + i] = VDownsampler2Flt::Step(r, pair[0], pair[1], FusedSection{}) * gain;
    }
    m_position = position;
    m_halver.StoreRegisters(r);
  }
  return gain;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

}  // namespace VDSP
