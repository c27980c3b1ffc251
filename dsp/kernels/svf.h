// The state-variable filter kernel: the per-voice state every state-variable filter voice
// embeds (two stages of low-, band- and high-pass signals with their coefficients), its
// coefficient designs and the per-sample stage steps.
//
// A stage step, input x, coefficient f, damping q:
//   low  += band f;  high = x - low - q band;  band += high f.
// The driven form bends band, x and high through the shared 3.3 tanh(u / 3.3) curve and
// damps the band-pass further by the shared diode-current curve. Coefficients are designed
// once per block from a pitch (octaves above the tuning reference) and glide per sample to
// their block target by ramp steps, so that they arrive on the block's last sample.
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/table_sin.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace svf {

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kFourPiSquared = 39.47842f;
inline constexpr float kLog2E = 1.442695f;
// The highest normalised frequency (cycles per sample) the two-pole designs follow.
inline constexpr float kMaxNormFreq = 0.25f;
// Below this sum of the modulation depths a block takes the unmodulated path.
inline constexpr float kModulationThreshold = 1e-6f;
// Magnitude of the noise added to the low-pass states once per block.
inline constexpr float kNoiseScale = 1e-8f;
// Coefficients and integrators after a reset. The integrators start just off zero.
inline constexpr float kStartCoefficient = 0.1f;
inline constexpr float kStartLow = 1e-7f;
// The normalised frequency whose two-pole coefficient 2 sin(pi w) is kStartCoefficient.
inline constexpr float kStartNormFreq = 0.015922133f;

// x limited to [0, 0.25] as (x + 0.25 - |x - 0.25|) / 2 after capping x at 1, so that huge
// values cannot cancel to 0. x is never NaN here (finite pitch or clamped frequency).
inline float CapNormFreq(float x) noexcept {
  x = x < 1.0f ? x : 1.0f;
  const float d = x - kMaxNormFreq;
  return (x + kMaxNormFreq - (d < 0.0f ? -d : d)) * 0.5f;
}

// 2 sin(pi w) for w in [0, 0.25], from the half-amplitude sine table.
inline float TwoPoleCoefficient(float w) noexcept { return 4.0f * TableSin(w * 0.5f); }

// The damping 2 - 2 sqrt(res) of the fast square root (res >= 0).
inline float Damping(float res) noexcept { return 2.0f - 2.0f * FastSqrt(res); }

// The cutoff pitch (octaves above the reference) as cycles per sample.
inline float PitchToNormFreq(float pitch, float reference, float period) noexcept {
  return period * FastPow2(pitch) * reference;
}

// 1 - e^(-2 pi w), the one-pole coefficient of the normalised frequency w.
inline float OnePoleCoefficient(float w) noexcept { return 1.0f - FastPow2(w * -kTwoPi * kLog2E); }

// Limits by a maximum and a minimum (NaN gives the lower end).
using lanes::Bound;

// CurveLookup (dsp/core/device_curves.h) of one voice or lane by lane, with the bits of
// lanes::ReadCurve and fewer steps between the argument and the entries, for the loops whose
// chain of dependent steps is a row of curve reads: 32 x bounded to [-1022, 1022] (NaN reads
// the lower end), the entry counted from 2048 below the centre (never negative, so no bias
// is taken away before the read), and each entry pair in one 8-byte load (the gathers of
// dsp/kernels/ladder.h).
[[gnu::always_inline]] inline float ReadCurve(const float* table, float x) noexcept {
  return lanes::ReadCurve(table, x);
}
template <lanes::Vector V>
[[gnu::always_inline]] inline V ReadCurve(const float* table, V x) noexcept {
#if defined(__SSE2__)
  if constexpr (lanes::kLanesOf<V> == 4 || lanes::kLanesOf<V> == 8) {
    using I = lanes::IntsLike<V>;
    const V y = Bound(32.0f * x, -1022.0f, 1022.0f);
    const I biased = __builtin_convertvector(y + 2048.0f, I);
    const V floorY = __builtin_convertvector(biased, V) - 2048.0f;
    const float* base = table + kDeviceCurveCentre - 2048;
    V c0;
    V c1;
    if constexpr (lanes::kLanesOf<V> == 8) {
      lanes::detail::GatherTablePairs8(base, biased, c0, c1);
    } else {
      __m128 a;
      __m128 b;
      lanes::detail::GatherTablePairs4(base, __builtin_bit_cast(__m128i, biased), a, b);
      c0 = static_cast<V>(a);
      c1 = static_cast<V>(b);
    }
    return c0 + (c1 - c0) * (y - floorY);
  } else
#endif
  {
    return lanes::ReadCurve(table, x);
  }
}

// The shared curves a stage reads.
struct Curves {
  const float* sat = nullptr;    // 3.3 tanh(u / 3.3)
  const float* diode = nullptr;  // the diode current that damps the band-pass
};
inline Curves SharedCurves() noexcept {
  const DeviceCurveTables& tables = SharedDeviceCurves();
  return {tables.SoftClipTable, tables.DiodeCurrentTable};
}

// One sample of the driven stage on its low-, band- and high-pass signals; corr is
// subtracted from the coefficient in the low-pass update (the compensated designs). The
// per-sample steps are always inlined: as calls their states would go through memory.
// T is float (one voice) or a vector of voices (dsp/kernels/voice_lanes.h).
template <class T>
[[gnu::always_inline]] inline void TickDriven(const Curves& c, T& low, T& band, T& high, T x, T f,
                                              T corr, T q) noexcept {
  low += ReadCurve(c.sat, band) * (f - corr);
  high = ReadCurve(c.sat, x) - low - q * band - ReadCurve(c.diode, band);
  band += ReadCurve(c.sat, high) * f;
}

// One sample of the linear stage.
template <class T>
[[gnu::always_inline]] inline void TickLinear(T& low, T& band, T& high, T x, T f, T q) noexcept {
  low += f * band;
  high = x - low - q * band;
  band = f * high + band;
}

// The per-sample coefficients of the modulated path for one sample of the modulation input:
// the block's ramped normalised frequency moved by the phase term's change and scaled by the
// frequency term, limited to [0, 0.25] and mapped once to F' = 2 sin(pi w); k = F'^2 / 8.
template <class T = float>
struct Modulated {
  T coefficient;  // F'
  T k;
};
template <class T>
[[gnu::always_inline]] inline Modulated<T> ModulateTwoPole(T normFreq, T mod, T kPM, T kFM,
                                                           T& pmPrev) noexcept {
  const T pm = mod * kPM;
  const T w = ((normFreq + pm) - pmPrev) + normFreq * mod * kFM;
  pmPrev = pm;
  const T coefficient = 4.0f * lanes::SineLookup(lanes::Clamp(w, 0.0f, kMaxNormFreq) * 0.5f);
  return {coefficient, coefficient * coefficient * 0.125f};
}

// The modulation depths of the "PM" and "FM" controls (each limited to [0, 1] and squared).
struct Depths {
  float kPM;
  float kFM;
  bool Active() const noexcept {
    const float sum = kFM + kPM;
    return (sum < 0.0f ? -sum : sum) >= kModulationThreshold;
  }
};
inline Depths ModulationDepths(float pm, float fm) noexcept {
  const float cPM = Clamp(pm, 0.0f, 1.0f);
  const float cFM = Clamp(fm, 0.0f, 1.0f);
  return {kTwoPi * cPM * cPM, kFourPiSquared * cFM * cFM};
}

// PolySoftClip (dsp/core/soft_clip.h) of one voice or of lanes: y (1 - y^2/4 + |y|^3/16)
// with y = x limited to [-2, 2], in double precision.
template <class T>
[[gnu::always_inline]] inline T SoftClip(T x) noexcept {
  return lanes::InDouble(x, [](auto v) {
    const auto y = Bound(v, -2.0, 2.0);
    const auto a = lanes::Abs(y);
    return y * ((a * 0.0625 - 0.25) * y * y + 1.0);
  });
}

// PolySoftClipSingle (dsp/core/soft_clip.h) of one voice or of lanes: the same curve in
// single precision.
template <class T>
[[gnu::always_inline]] inline T SoftClipSingle(T x) noexcept {
  const T y = lanes::Clamp(x, -2.0f, 2.0f);
  const T a = lanes::Abs(y);
  return ((a * 0.0625f - 0.25f) * y * y + 1.0f) * y;
}

// The loop key of a block with a plain and a modulated path: its mode times 2, plus 1 on
// the modulated path; and the loop of such a key, Modes::Mode<kModulated>(mode, v, frames)
// for a voice access v (dsp/kernels/voice_lanes.h).
inline int32_t PathKey(int32_t mode, bool modulated) noexcept {
  return mode * 2 + (modulated ? 1 : 0);
}
template <class Modes>
struct PathLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    if (key & 1) {
      Modes::template Mode<true>(key >> 1, v, frames);
    } else {
      Modes::template Mode<false>(key >> 1, v, frames);
    }
  }
};

// The cube of a drive control, never negative: the input or output gain.
inline float DriveGain(float drive) noexcept {
  const float cube = drive * drive * drive;
  return cube > 0.0f ? cube : 0.0f;
}

}  // namespace svf

// The state of one state-variable filter voice: two stages, their coefficients with ramp
// steps, correction terms and dampings, the previous stage outputs, the sample period and a
// noise source that keeps the low-pass states off denormal values.
struct VFilterSVFCommon {
  float freq1 = svf::kStartCoefficient;
  float freqStep1 = 0.0f;
  float corr1 = 0.0f;
  float freq2 = svf::kStartCoefficient;
  float freqStep2 = 0.0f;
  float corr2 = 0.0f;
  float low1 = svf::kStartLow;
  float band1 = 0.0f;
  float high1 = 0.0f;
  float damp1 = 1.0f;
  float low2 = svf::kStartLow;
  float band2 = 0.0f;
  float high2 = 0.0f;
  float damp2 = 1.0f;
  float prevOut1 = 0.0f;
  float prevOut2 = 0.0f;
  // The normalised frequency the modulated path starts from, with its ramp step.
  float normFreq = svf::kStartNormFreq;
  float normFreqStep = 0.0f;
  // The block's modulation depths (see svf::Depths).
  float pmDepth = 0.0f;
  float fmDepth = 0.0f;
  float period = 0.0f;  // seconds per sample, set when the voice is prepared
  VNoiseGenerator noise;
  uint32_t startSeed = noise.GetSeed();

  // Everything back to its start value except the period; the noise starts its sequence
  // again from the voice's seed, so a reset voice renders as it did when new.
  void Reset() noexcept {
    freq1 = freq2 = svf::kStartCoefficient;
    freqStep1 = freqStep2 = corr1 = corr2 = 0.0f;
    low1 = low2 = svf::kStartLow;
    band1 = band2 = high1 = high2 = 0.0f;
    damp1 = damp2 = 1.0f;
    prevOut1 = prevOut2 = 0.0f;
    normFreq = svf::kStartNormFreq;
    normFreqStep = 0.0f;
    noise.SetSeed(startSeed);
  }

  // The one-pole coefficient of fn cycles per step into freq1 (no ramp).
  void SetOnePole(float fn) noexcept { freq1 = svf::OnePoleCoefficient(fn); }

  // The compensated two-pole design of fn cycles per step (at most 0.25) and resonance res
  // (0 to 1) into freq1, corr1 and damp1 (no ramp).
  void SetTwoPole(float fn, float res) noexcept {
    const float f = svf::TwoPoleCoefficient(svf::CapNormFreq(fn));
    const float d = svf::Damping(res);
    const float k = f * f * 0.125f * d;
    damp1 = d - k;
    corr1 = 0.25f * k;
    freq1 = f - k;
  }

  // Ramp steps of both coefficients towards the one-pole coefficient of the pitch.
  void SetOnePoleRamp(float pitch, float reference, float stepScale) noexcept {
    const float a = svf::OnePoleCoefficient(svf::PitchToNormFreq(pitch, reference, period));
    freqStep1 = (a - freq1) * stepScale;
    freqStep2 = (a - freq2) * stepScale;
  }

  // The normalised frequency of a pitch, held at or below 0.25.
  float CappedNormFreq(float pitch, float reference) const noexcept {
    return svf::CapNormFreq(svf::PitchToNormFreq(pitch, reference, period));
  }

  // The plain two-pole design, for the modulated path: uncompensated dampings, ramps of both
  // coefficients towards 2 sin(pi w) and of the normalised frequency towards w.
  void SetTwoPoleRamp(float pitch, float res, float reference, float stepScale) noexcept {
    const float w = CappedNormFreq(pitch, reference);
    const float f = svf::TwoPoleCoefficient(w);
    const float d = svf::Damping(res);
    damp1 = d;
    damp2 = d * d * 0.25f + 1.0f;
    freqStep1 = (f - freq1) * stepScale;
    freqStep2 = (f - freq2) * stepScale;
    normFreqStep = (w - normFreq) * stepScale;
  }

  // The compensated two-pole design, for the unmodulated path: stage 2 damped by
  // d^2/4 + 1, both stages' coefficient, damping and correction lowered by k = F^2/8 of
  // their damping. The normalised frequency is set at once (this path does not read it).
  void SetTwoPoleRampComp(float pitch, float res, float reference, float stepScale) noexcept {
    const float w = CappedNormFreq(pitch, reference);
    const float f = svf::TwoPoleCoefficient(w);
    const float d = svf::Damping(res);
    const float e = d * d * 0.25f + 1.0f;
    const float k = f * f * 0.125f;
    damp1 = d - d * k;
    damp2 = e - e * k;
    corr1 = d * k * 0.25f;
    corr2 = e * k * 0.25f;
    freqStep1 = (f - d * k - freq1) * stepScale;
    freqStep2 = (f - e * k - freq2) * stepScale;
    normFreq = w;
    normFreqStep = 0.0f;
  }

  // One step of the noise: a value in [-1e-8, 0).
  float NextNoise() noexcept { return 2.0f * noise.NextWhite() * svf::kNoiseScale; }
  // Adds the noise to both low-pass states, stage 1 first.
  void AddDenormalNoise() noexcept {
    low1 += NextNoise();
    low2 += NextNoise();
  }
};

// The fields of one stage as locals for a sample loop (the compiler keeps them in registers,
// free of the output buffers' possible aliasing), loaded from and stored back to the state of
// one voice or of a group of voices (T a vector).
template <class T = float>
struct SvfStageRegs {
  T freq;
  T freqStep;
  T corr;
  T low;
  T band;
  T high;
  T damp;
  T prevOut;
};

namespace svf {

// A field of the filter state `svf` of a voice state, for the loads and stores of a voice
// access (dsp/kernels/voice_lanes.h).
template <float VFilterSVFCommon::*kField>
struct Field {
  template <class S>
  float& operator()(S& s) const noexcept {
    return s.svf.*kField;
  }
};

// The fields of stage 1 or 2 of the voices V gives access to.
template <int32_t kStage, class V>
SvfStageRegs<typename V::Value> LoadStage(const V& v) noexcept {
  using C = VFilterSVFCommon;
  if constexpr (kStage == 1) {
    return {v.Load(Field<&C::freq1>{}), v.Load(Field<&C::freqStep1>{}), v.Load(Field<&C::corr1>{}),
            v.Load(Field<&C::low1>{}),  v.Load(Field<&C::band1>{}),     v.Load(Field<&C::high1>{}),
            v.Load(Field<&C::damp1>{}), v.Load(Field<&C::prevOut1>{})};
  } else {
    return {v.Load(Field<&C::freq2>{}), v.Load(Field<&C::freqStep2>{}), v.Load(Field<&C::corr2>{}),
            v.Load(Field<&C::low2>{}),  v.Load(Field<&C::band2>{}),     v.Load(Field<&C::high2>{}),
            v.Load(Field<&C::damp2>{}), v.Load(Field<&C::prevOut2>{})};
  }
}
template <int32_t kStage, class V>
void StoreStage(const V& v, const SvfStageRegs<typename V::Value>& r) noexcept {
  using C = VFilterSVFCommon;
  if constexpr (kStage == 1) {
    v.Store(Field<&C::freq1>{}, r.freq);
    v.Store(Field<&C::corr1>{}, r.corr);
    v.Store(Field<&C::low1>{}, r.low);
    v.Store(Field<&C::band1>{}, r.band);
    v.Store(Field<&C::high1>{}, r.high);
    v.Store(Field<&C::prevOut1>{}, r.prevOut);
  } else {
    v.Store(Field<&C::freq2>{}, r.freq);
    v.Store(Field<&C::corr2>{}, r.corr);
    v.Store(Field<&C::low2>{}, r.low);
    v.Store(Field<&C::band2>{}, r.band);
    v.Store(Field<&C::high2>{}, r.high);
    v.Store(Field<&C::prevOut2>{}, r.prevOut);
  }
}

// One driven or linear step of a stage held in locals, with its own coefficient and
// damping or with the given ones.
template <class T>
[[gnu::always_inline]] inline void TickDriven(const Curves& c, SvfStageRegs<T>& s, T x, T f,
                                              T q) noexcept {
  TickDriven(c, s.low, s.band, s.high, x, f, s.corr, q);
}
template <class T>
[[gnu::always_inline]] inline void TickDriven(const Curves& c, SvfStageRegs<T>& s, T x) noexcept {
  TickDriven(c, s.low, s.band, s.high, x, s.freq, s.corr, s.damp);
}
template <class T>
[[gnu::always_inline]] inline void TickLinear(SvfStageRegs<T>& s, T x, T f, T q) noexcept {
  TickLinear(s.low, s.band, s.high, x, f, q);
}

}  // namespace svf

}  // namespace VDSP
