// The four-stage ladder filters: the 24 output responses, the frame every member shares
// (cutoff glide, audio-rate phase and frequency modulation, the stage coefficient and the
// resonance correction, 10 Hz couplings, drive and output levels, the saturating output and
// the protection against denormal numbers) and the cores that advance one ladder by one
// sample (Moog4, Taurus, TB303, Juno106, Prodigy).
//
// The frame is one template over a core; each core says how its ladder integrates and
// saturates and which constants of the frame it changes. Every nonlinearity is a clamped,
// interpolated read of a device-curve table, so nothing transcendental runs per sample.
//
// The per-sample loops are written once over a voice access (dsp/kernels/voice_lanes.h):
// one voice alone, or up to four voices side by side in the lanes of a vector, each lane
// computing what the voice computes alone. A block is begun per voice (controls, levels,
// steps, the denormal protection, kept in the State), then the loop of its path runs.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/random.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

// ---- the response set ------------------------------------------------------------------------

constexpr int32_t kLadderModeCount = 24;

// Weights of the input tap a and the stage taps s1..s4 per response. The lowest tap of a row
// is negative where it is s1 or s3: each stage inverts.
constexpr float kLadderModeWeights[kLadderModeCount][5] = {
    {0, -1, 0, 0, 0},   // L1
    {0, 0, 1, 0, 0},    // L2
    {0, 0, 0, -1, 0},   // L3
    {0, 0, 0, 0, 1},    // L4
    {0, -1, 1, 0, 0},   // B2
    {0, 0, 1, -2, 1},   // B4
    {1, -1, 0, 0, 0},   // H1
    {1, -2, 1, 0, 0},   // H2
    {1, -3, 3, -1, 0},  // H3
    {1, -4, 6, -4, 1},  // H4
    {0, -1, 2, -1, 0},  // H2L1
    {0, -1, 3, -3, 1},  // H3L1
    {1, -2, 2, 0, 0},   // N2
    {0, -1, 2, -2, 0},  // N2L1
    {0, 0, 1, -2, 2},   // N2L2
    {1, -3, 4, -2, 0},  // H1N2
    {0, -1, 3, -4, 2},  // H1N2L1
    {1, -3, 6, -4, 0},  // A3
    {0, -1, 3, -6, 4},  // A3L1
    {0, -4, 8, -5, 0},  // N2L1Sep
    {0, 0, 4, -8, 5},   // N2L2Sep
    {1, -3, 7, -5, 0},  // H1N2Sep
    {0, -1, 3, -7, 5},  // H1N2L1Sep
    {1, -2, 4, -4, 0},  // P2
};

// Writes the five weights of `mode`; a mode outside 0..23 leaves the weights as they are.
inline void LadderModeMix(float* weights, int32_t mode) noexcept {
  if (mode < 0 || mode >= kLadderModeCount) return;
  for (int32_t i = 0; i < 5; ++i) weights[i] = kLadderModeWeights[mode][i];
}

namespace ladder {

// ---- curves and arithmetic on one voice or on lanes -------------------------------------------

struct Curves {
  // NOLINTBEGIN(readability-identifier-naming): the shared tables' names
  const float* PairCurveTableA;
  const float* PairCurveUnitTableA;
  const float* PairCurveTableB;
  const float* TripleDiodeClipTable;
  const float* DiodeClipTable;
  // NOLINTEND(readability-identifier-naming)
  // The extended copies (see WideDeviceCurveTables), given by their centre entries.
  const float* pairBWide;
  const float* tripleDiodeWide;
};

inline Curves SharedCurves() noexcept {
  const DeviceCurveTables& t = SharedDeviceCurves();
  const WideDeviceCurveTables& w = SharedWideDeviceCurves();
  return {t.PairCurveTableA,
          t.PairCurveUnitTableA,
          t.PairCurveTableB,
          t.TripleDiodeClipTable,
          t.DiodeClipTable,
          w.PairCurveTableB + kWideCurveCentre,
          w.TripleDiodeClipTable + kWideCurveCentre};
}

// Limits by a maximum and a minimum (NaN gives the lower end), for one voice or lane by lane.
using lanes::Bound;

// The two entries of a table scaled by 32 around an argument u = v + 1/2, given as v (the
// argument less half an entry), and the distance f of u from the lower entry: u limited to
// [-1022, 1022] (NaN reads the lower end) is weighted as c0 (1 - f) + c1 f, which the caller may
// fold into the products that follow. Adding 1.5 * 2^23 rounds v to the nearest whole number in
// the low bits of the sum, which is the entry below u (at a whole u either neighbour, whose
// weights then give the same value): no conversion to an integer waits on the argument, and f
// is formed beside the table reads.
template <class T>
struct Entries {
  T c0;
  T c1;
  T f;
  [[gnu::always_inline]] T Value() const noexcept { return c0 * (1.0f - f) + c1 * f; }
  // w times the value, as two products of the entries that wait for the reads alone.
  template <class W>
  [[gnu::always_inline]] T Scaled(W w) const noexcept {
    return c0 * (w * (1.0f - f)) + c1 * (w * f);
  }
};

constexpr float kRoundingShift = 12582912.0f;  // 1.5 * 2^23, whose bits are 0x4B400000
constexpr int32_t kRoundingShiftBits = 0x4B400000;

// The entries around v + 1/2 of a table given by its centre entry, for a v that the caller
// keeps within the entries the table has (ReadEntries clamps it first). The bits of the sum
// index the table from an origin kRoundingShiftBits entries below its centre (an address formed
// as an integer, so no pointer leaves the table): the read takes the bits as they come, with
// no subtraction on the way from the argument to the load.
inline Entries<float> ReadEntriesWithin(const float* centre, float v) noexcept {
  const float t = v + kRoundingShift;
  const uintptr_t origin = reinterpret_cast<uintptr_t>(centre) -
                           static_cast<uintptr_t>(kRoundingShiftBits) * sizeof(float);
  const auto* c = reinterpret_cast<const float*>(
      origin + static_cast<uintptr_t>(std::bit_cast<uint32_t>(t)) * sizeof(float));
  return {c[0], c[1], (v - (t - kRoundingShift)) + 0.5f};
}

template <lanes::Vector V>
[[gnu::always_inline]] inline Entries<V> ReadEntriesWithin(const float* centre, V v) noexcept {
  using I = lanes::IntsLike<V>;
  const V t = v + kRoundingShift;
  const I bits = __builtin_bit_cast(I, t);
  Entries<V> e;
  e.f = (v - (t - kRoundingShift)) + 0.5f;
#if defined(__SSE2__)
  if constexpr (lanes::kLanesOf<V> == 4 || lanes::kLanesOf<V> == 8) {
    // The bits of the sum index the table from an origin kRoundingShiftBits entries below its
    // centre, which spares a subtraction on the way from the argument to the read.
    const uintptr_t origin = reinterpret_cast<uintptr_t>(centre) -
                             static_cast<uintptr_t>(kRoundingShiftBits) * sizeof(float);
    if constexpr (lanes::kLanesOf<V> == 8) {
      lanes::detail::GatherTablePairs8(origin, bits, e.c0, e.c1);
    } else {
      __m128 a;
      __m128 b;
      lanes::detail::GatherTablePairs4(origin, std::bit_cast<__m128i>(bits), a, b);
      e.c0 = static_cast<V>(a);
      e.c1 = static_cast<V>(b);
    }
    return e;
  }
#endif
  lanes::GatherPairs(centre, bits - kRoundingShiftBits, e.c0, e.c1);
  return e;
}

// The entries of a device curve table (scaled by 32) around v + 1/2, v limited to
// [-1022.5, 1021.5] first (NaN reads the lower end).
template <class T>
[[gnu::always_inline]] inline Entries<T> ReadEntries(const float* table, T v) noexcept {
  return ReadEntriesWithin(table + kDeviceCurveCentre, Bound(v, -1022.5f, 1021.5f));
}

// Reads a table scaled by 32 at an argument already 32 times larger: the argument limited to
// [-1022, 1022] (NaN reads the lower end) and the two entries around it weighted by their
// distances. One voice, or lane by lane with the same operations.
template <class T>
[[gnu::always_inline]] inline T ReadScaled(const float* table, T u) noexcept {
  return ReadEntries(table, u - 0.5f).Value();
}

// A sum a + p read from an extended table (WideDeviceCurveTables) without clamping the sum on
// the way to the read: a, formed before p is known, is limited to 1024 entries beyond the
// clamp's range (NaN to the lower end), and p, a table value times a gain, never exceeds 1024
// entries. The sum then stays inside the margin, and where a was limited the sum lies beyond
// the clamp's range either way, so the read gives what the clamped read of a + p gives.
constexpr float kWithinMargin = 1024.0f;
template <class T>
[[gnu::always_inline]] inline T LimitBeforeSum(T a) noexcept {
  static_assert(1022.0f + 2.0f * kWithinMargin + 2.0f <= static_cast<float>(kWideCurveCentre));
  return Bound(a, -1022.5f - kWithinMargin, 1021.5f + kWithinMargin);
}

// A device curve (entry i at x = (i - 1024) / 32) read at x, for one voice or lane by lane.
template <class T>
[[gnu::always_inline]] inline T L(const float* table, T x) noexcept {
  return ReadScaled(table, 32.0f * x);
}

// |x| (the sign bit cleared), for one voice or lane by lane.
inline float Magnitude(float x) noexcept { return std::fabs(x); }
template <lanes::Vector V>
[[gnu::always_inline]] inline V Magnitude(V x) noexcept {
  using I = lanes::IntsLike<V>;
  return __builtin_bit_cast(V, __builtin_bit_cast(I, x) & 0x7FFFFFFF);
}

// FastPow2 of one voice, or lane by lane with the same operations.
inline float Exp2(float x) noexcept { return FastPow2(x); }
template <lanes::Vector V>
[[gnu::always_inline]] inline V Exp2(V x) noexcept {
  return lanes::FastPow2(x);
}

// max(v, 0) as (|v| + v) / 2.
inline float Positive(float v) noexcept { return (std::fabs(v) + v) * 0.5f; }

inline float Cube(float v) noexcept { return v * v * v; }

// The per-sample modulation depths: 2 pi PM^2 for the phase, 4 pi^2 FM^2 for the frequency.
struct Depths {
  float pm = 0.0f;
  float fm = 0.0f;
  bool Active() const noexcept { return std::fabs(pm) + std::fabs(fm) >= 1e-6f; }
};
inline Depths ModulationDepths(float pm, float fm) noexcept {
  pm = Positive(pm);
  fm = Positive(fm);
  return {pm * pm * 6.2831855f, fm * fm * 39.47842f};
}

// The cutoff in cycles per sample that a pitch asks for, at most 0.5.
inline float CutoffTarget(float doublePeriod, float reference, float pitch) noexcept {
  return 0.5f * Clamp(doublePeriod * reference * FastPow2(pitch), 0.0f, 1.0f);
}

// The effective cutoff of one sample, limited to a quarter of the rate (NaN gives 0).
template <class T>
[[gnu::always_inline]] inline T LimitCutoff(T ce) noexcept {
  return Bound(ce, 0.0f, 0.25f);
}

// 1 - e^(-2 pi ce) by the fast power of two.
template <class T>
[[gnu::always_inline]] inline T OnePoleCoefficient(T ce) noexcept {
  return 1.0f - Exp2(ce * -6.2831855f * 1.442695f);
}

// The integration gain of a stage from the one-pole coefficient g0.
template <class T>
[[gnu::always_inline]] inline T IntegrationGain(T g0) noexcept {
  return g0 * (0.991549f + g0 * (0.111105f + g0 * (-0.131474f + 0.393442f * g0)));
}

// The factor that lowers the resonance as the cutoff rises.
template <class T>
[[gnu::always_inline]] inline T FeedbackCorrection(T g0, float cubic) noexcept {
  return 1.00175f + g0 * (-0.0635353f + g0 * (-0.0808209f - cubic * g0));
}

// min(1 - e^(-omega T), 1), the exponential in double precision.
inline float OnePoleShare(double omega, float period) noexcept {
  const float a = static_cast<float>(1.0 - std::exp(-omega * static_cast<double>(period)));
  return a < 1.0f ? a : 1.0f;
}

// ---- voice state -----------------------------------------------------------------------------

struct State {
  float weights[5] = {0, 0, 0, 0, 1};     // the response (Mode, or Mode1 of the morphing member)
  float weightsB[5] = {1, -4, 6, -4, 1};  // Mode2 of the morphing member
  float k = 0.0f;                         // resonance amount of the block
  float inState = 0.0f;                   // input coupling
  float outState = 0.0f;                  // output coupling
  float fbState = 0.0f;                   // feedback coupling or shelf
  float c10 = 0.0f;                       // 10 Hz coupling share
  float cFb = 0.0f;                       // feedback shelf share (65 Hz)
  float u = 0.0f;                         // ladder input after the feedback
  float s[5] = {};                        // integrators s1..s4 (s[0] unused)
  float t[5] = {};                        // input tap t0 and stage outputs t1..t4
  float cutoff = 0.0f;                    // cycles per sample, gliding
  float cutoffStep = 0.0f;
  float pmPrev = 0.0f;   // the phase-modulation product of the previous sample
  float pmDepth = 0.0f;  // the block's modulation depths
  float fmDepth = 0.0f;
  float stageGain = 0.0f;  // g and ke of a block whose cutoff stays put
  float feedbackGain = 0.0f;
  float drive = 0.0f;  // drive level G and its step
  float driveStep = 0.0f;
  float level = 0.0f;  // output level H and its step
  float levelStep = 0.0f;
  float denormalOffset = 1e-8f;  // its sign flips every block
  float morph = 0.0f;            // morph glide target follower mr, its step, smoothed value m
  float morphStep = 0.0f;
  float morphSmoothed = 0.0f;
  float c1k = 0.0f;  // 1 kHz smoothing share of the morph
  // The noise of the members that protect by noise: each voice starts from its own seed,
  // taken from the clock, and a reset returns to it.
  uint32_t startSeed = rng::SeedFromClock();
  uint32_t seed = startSeed;
};

// The float fields of State that a sample loop works on, as values of one voice (T float) or
// of a group of voices (T a vector), held in registers across the loop.
template <class T>
struct Regs {
  T weights[5];
  T weightsB[5];
  T k, inState, outState, fbState, c10, cFb, u;
  T s[5];
  T t[5];
  T cutoff, cutoffStep, pmPrev, pmDepth, fmDepth, stageGain, feedbackGain;
  T drive, driveStep, level, levelStep;
  T morph, morphStep, morphSmoothed, c1k;
};

// Whether a sample loop changes a register (kChanges), or only reads what the block's part set
// (kStays): only changed registers are stored back after the loop.
inline constexpr std::true_type kChanges{};
inline constexpr std::false_type kStays{};

// Calls f(register, getter, kChanges or kStays) for each field of the voice state held in Regs.
template <class T, class F>
[[gnu::always_inline]] inline void Fields(Regs<T>& r, F f) noexcept {
  for (int32_t i = 0; i < 5; ++i) {
    f(r.weights[i], lanes::ElementAt<&State::weights>{i}, kStays);
    f(r.weightsB[i], lanes::ElementAt<&State::weightsB>{i}, kStays);
    f(r.s[i], lanes::ElementAt<&State::s>{i}, kChanges);
    f(r.t[i], lanes::ElementAt<&State::t>{i}, kChanges);
  }
  f(r.k, lanes::Member<&State::k>{}, kStays);
  f(r.inState, lanes::Member<&State::inState>{}, kChanges);
  f(r.outState, lanes::Member<&State::outState>{}, kChanges);
  f(r.fbState, lanes::Member<&State::fbState>{}, kChanges);
  f(r.c10, lanes::Member<&State::c10>{}, kStays);
  f(r.cFb, lanes::Member<&State::cFb>{}, kStays);
  f(r.u, lanes::Member<&State::u>{}, kChanges);
  f(r.cutoff, lanes::Member<&State::cutoff>{}, kChanges);
  f(r.cutoffStep, lanes::Member<&State::cutoffStep>{}, kStays);
  f(r.pmPrev, lanes::Member<&State::pmPrev>{}, kChanges);
  f(r.pmDepth, lanes::Member<&State::pmDepth>{}, kStays);
  f(r.fmDepth, lanes::Member<&State::fmDepth>{}, kStays);
  f(r.stageGain, lanes::Member<&State::stageGain>{}, kStays);
  f(r.feedbackGain, lanes::Member<&State::feedbackGain>{}, kStays);
  f(r.drive, lanes::Member<&State::drive>{}, kChanges);
  f(r.driveStep, lanes::Member<&State::driveStep>{}, kStays);
  f(r.level, lanes::Member<&State::level>{}, kChanges);
  f(r.levelStep, lanes::Member<&State::levelStep>{}, kStays);
  f(r.morph, lanes::Member<&State::morph>{}, kChanges);
  f(r.morphStep, lanes::Member<&State::morphStep>{}, kStays);
  f(r.morphSmoothed, lanes::Member<&State::morphSmoothed>{}, kChanges);
  f(r.c1k, lanes::Member<&State::c1k>{}, kStays);
}

// The registers of a voice access loaded from its voices' states, and stored back. Works for
// every register set with a Fields overload (found by argument-dependent lookup).
template <class R, class V>
[[gnu::always_inline]] inline R LoadRegisters(const V& v) noexcept {
  R r;
  Fields(r, [&v](auto& reg, auto get, auto) { reg = v.Load(get); });
  return r;
}
template <class R, class V>
[[gnu::always_inline]] inline void StoreRegisters(const V& v, R& r) noexcept {
  Fields(r, [&v](auto& reg, auto get, auto changes) {
    if constexpr (decltype(changes)::value) v.Store(get, reg);
  });
}

// Clears the ladder, the couplings, the cutoff, the levels and the morph, and restarts the
// denormal offset and the noise, so that a reset voice renders the same again; keeps the
// weights, k, the steps and the shares.
inline void Reset(State& s) noexcept {
  s.denormalOffset = 1e-8f;
  s.seed = s.startSeed;
  s.u = 0.0f;
  for (int32_t i = 0; i < 5; ++i) s.s[i] = s.t[i] = 0.0f;
  s.pmPrev = s.cutoff = 0.0f;
  s.inState = s.outState = s.fbState = 0.0f;
  s.drive = s.level = 0.0f;
  s.morph = s.morphSmoothed = 0.0f;
}

// The couplings at 10 Hz (and the feedback shelf at 65 Hz, the morph smoothing at 1 kHz).
inline void Prepare(State& s, float period) noexcept {
  s.c10 = OnePoleShare(62.831856, period);
  s.cFb = OnePoleShare(408.40704, period);
  s.c1k = OnePoleShare(6283.1855, period);
}

// 10 Hz input coupling: the input less its running mean.
template <class T>
[[gnu::always_inline]] inline T CoupleIn(Regs<T>& s, T x) noexcept {
  const T xh = x - s.inState;
  s.inState += s.c10 * xh;
  return xh;
}

// 10 Hz output coupling.
template <class T>
[[gnu::always_inline]] inline T CoupleOut(Regs<T>& s, T v) noexcept {
  const T o = v - s.outState;
  s.outState += s.c10 * o;
  return o;
}

// Adds the block's denormal protection to the integrators and the coupling states: the
// alternating offset, or (by noise) a value in [-1e-8, 0) drawn per state.
inline void ProtectAlternating(State& s) noexcept {
  s.denormalOffset = -s.denormalOffset;
  const float d = s.denormalOffset;
  for (int32_t i = 1; i < 5; ++i) s.s[i] += d;
  s.inState += d;
  s.fbState += d;
  s.outState += d;
}
inline float NoiseOffset(uint32_t& seed) noexcept {
  seed = rng::Step(seed);
  const float r = std::bit_cast<float>((seed >> 9) | 0x40000000u);
  return (r - 3.0f) * 1e-8f;
}
inline void ProtectByNoise(State& s) noexcept {
  for (int32_t i = 1; i < 5; ++i) s.s[i] += NoiseOffset(s.seed);
  s.inState += NoiseOffset(s.seed);
  s.fbState += NoiseOffset(s.seed);
  s.outState += NoiseOffset(s.seed);
}

// ---- cores -----------------------------------------------------------------------------------

// One stage's integration s + g (0.74 in + 0.26 inOld - outOld), arranged so that only the
// last product and sum wait for the new input `in` of this sample.
template <class T>
[[gnu::always_inline]] inline T Integrate(T s, T g, T in, T inOld, T outOld) noexcept {
  return (s + g * (0.26f * inOld - outOld)) + (0.74f * g) * in;
}

// Integrates a stage (s becomes its new value, see Integrate) and answers 32 (s + offset), the
// argument of the curve read that follows, from a sum of its own with the states and gains
// scaled by 32 (g32 = 32 g): powers of two scale without rounding, so it equals the scaled
// value exactly, and the read waits for one product and one sum after the stage's input.
template <class T>
[[gnu::always_inline]] inline T IntegrateScaled(T& s, T g, T g32, T in, T inOld, T outOld,
                                                float offset = 0.0f) noexcept {
  const T scaled = Integrate(32.0f * s, g32, in, inOld, outOld);
  s = Integrate(s, g, in, inOld, outOld);
  return offset == 0.0f ? scaled : scaled + 32.0f * offset;
}

enum class Levels { kGlide, kPerBlock };

// The transistor ladder: every stage saturates through the nearly matched pair.
struct Moog4Core {
  static constexpr float kResScale = 4.02f;
  static constexpr bool kCorrected = true;
  static constexpr float kCorrectionCubic = 0.28608f;
  static constexpr Levels kLevels = Levels::kGlide;
  static constexpr float kOutOffset = 0.0f;
  static constexpr bool kNoise = false;
  static constexpr bool kResonanceGain = false;

  // Each curve read takes its argument 32 times larger from a sum of its own, formed beside
  // the stage's sum with the gains and states scaled by 32 (powers of two scale without
  // rounding, so the two agree with the scaled value exactly): the read waits for one product
  // and one sum after the stage's input, not for the scaling as well.
  //
  // A tick is taken in steps (the input tap, then each stage), so that the ticks of several
  // groups of voices can advance step by step side by side (see TickGroups).
  template <class T>
  struct Carry {
    T g;
    T g32;
    T previous;  // the previous sample's output of the stage before
  };
  template <class T>
  [[gnu::always_inline]] static Carry<T> Enter(Regs<T>& s, const Curves& c, T x, T g,
                                               T ke) noexcept {
    const T xh = CoupleIn(s, x);
    const T ke32 = 32.0f * ke;
    s.u = xh - ke * s.t[4];
    const Carry<T> carry{g, 32.0f * g, s.t[0]};
    s.t[0] = ReadScaled(c.PairCurveTableA, 32.0f * xh - ke32 * s.t[4]);
    return carry;
  }
  template <class T>
  [[gnu::always_inline]] static void Stage(Regs<T>& s, const Curves& c, int32_t n,
                                           Carry<T>& carry) noexcept {
    const T old = s.t[n];
    const T scaled = IntegrateScaled(s.s[n], carry.g, carry.g32, s.t[n - 1], carry.previous, old);
    s.t[n] = ReadScaled(c.PairCurveTableA, scaled);
    carry.previous = old;
  }
  template <class T>
  [[gnu::always_inline]] static void Tick(Regs<T>& s, const Curves& c, T x, T g, T ke) noexcept {
    Carry<T> carry = Enter(s, c, x, g, ke);
    for (int32_t n = 1; n < 5; ++n) Stage(s, c, n, carry);
  }
};

// The Taurus ladder: the feedback passes the diode stack and a 10 Hz high-pass; the first
// three stages saturate through the strongly unmatched pair.
struct TaurusCore : Moog4Core {
  template <class T>
  [[gnu::always_inline]] static void Tick(Regs<T>& s, const Curves& c, T x, T g, T ke) noexcept {
    const T xh = CoupleIn(s, x);
    const T y = L(c.TripleDiodeClipTable, s.t[4]);
    const T h = y - s.fbState;
    s.fbState += s.c10 * h;
    s.u = xh - ke * h;
    const T g32 = 32.0f * g;
    T previous = s.t[0];
    s.t[0] = L(c.PairCurveTableA, s.u);
    for (int32_t n = 1; n < 5; ++n) {
      const T old = s.t[n];
      const T scaled = IntegrateScaled(s.s[n], g, g32, s.t[n - 1], previous, old);
      s.t[n] = ReadScaled(n < 4 ? c.PairCurveTableB : c.PairCurveTableA, scaled);
      previous = old;
    }
  }
};

// The diode ladder: the feedback adds through the diode stack, the stages clip through two
// unequal diodes, slightly off centre.
struct TB303Core : Moog4Core {
  static constexpr bool kCorrected = false;

  template <class T>
  [[gnu::always_inline]] static void Tick(Regs<T>& s, const Curves& c, T x, T g, T ke) noexcept {
    const T xh = CoupleIn(s, x);
    s.u = xh + L(c.TripleDiodeClipTable, ke * (xh - s.t[4]));
    const T g32 = 32.0f * g;
    T previous = s.t[0];
    s.t[0] = L(c.PairCurveTableA, s.u + 0.02f);
    for (int32_t n = 1; n < 4; ++n) {
      const T old = s.t[n];
      const T scaled = IntegrateScaled(s.s[n], g, g32, s.t[n - 1], previous, old, 0.02f);
      s.t[n] = ReadScaled(c.DiodeClipTable, scaled);
      previous = old;
    }
    const T scaled = IntegrateScaled(s.s[4], g, g32, s.t[3], previous, s.t[4], 0.02f);
    s.t[4] = L(c.TripleDiodeClipTable, ReadScaled(c.PairCurveTableA, scaled));
  }
};

// The Juno106 ladder: the feedback saturates near +-1, each stage saturates its input
// difference and reads its output from the diode stack; the output rises with the resonance.
// Drive and output levels are taken per block.
struct Juno106Core : Moog4Core {
  static constexpr bool kCorrected = false;
  static constexpr Levels kLevels = Levels::kPerBlock;
  static constexpr bool kResonanceGain = true;

  // t[0] is the input tap A, t[1..4] the stage outputs y1..y4, u the previous ladder input.
  // Each curve read's argument is a sum formed beside the chain (the states, the input and
  // half an entry, the gains scaled by 32, exactly) plus the previous read's entries weighted
  // by its distance and the gain that follows (Entries::Scaled): a read waits for one product
  // and one or two sums after the previous read, and the values that the states keep are
  // weighted beside it. The stage reads take the extended tables, so that only the part
  // formed beside the chain is limited (LimitBeforeSum): the weighted entries add at most
  // 32 x 32 x 0.74 (a stage output), 32 x 4.5 (a pair output times a gain below one) or
  // 32 x 1.01 x 0.74 (the feedback) to it.
  template <class T>
  [[gnu::always_inline]] static void Tick(Regs<T>& s, const Curves& c, T x, T g, T k) noexcept {
    const T xh = CoupleIn(s, x);
    const T g32 = 32.0f * g;
    const Entries<T> fb = ReadEntries(c.PairCurveUnitTableA, (32.0f * k) * s.t[4] - 0.5f);
    const T u = xh - fb.Value();
    s.t[0] = u * (1.0f + 0.01f * u);
    // 32 e = 32 (0.26 previous - old + 0.74 in) of stage 1, its input u = xh - fb.
    T e32 =
        LimitBeforeSum((((32.0f * 0.26f) * s.u - 32.0f * s.t[1]) - 0.5f) + (32.0f * 0.74f) * xh) -
        fb.Scaled(32.0f * 0.74f);
    for (int32_t n = 1; n < 5; ++n) {
      const T old = s.t[n];
      const Entries<T> d = ReadEntriesWithin(c.pairBWide, e32);
      const T scaled = LimitBeforeSum(32.0f * s.s[n] - 0.5f) + d.Scaled(g32);
      s.s[n] += g * d.Value();
      const Entries<T> y = ReadEntriesWithin(c.tripleDiodeWide, scaled);
      s.t[n] = y.Value();
      if (n < 4) {
        e32 = LimitBeforeSum(((32.0f * 0.26f) * old - 32.0f * s.t[n + 1]) - 0.5f) +
              y.Scaled(32.0f * 0.74f);
      }
    }
    s.u = u;
  }
};

// The Prodigy ladder: the feedback takes the last integrator through a 65 Hz shelf (full
// strength above, half below), the stages run 0.02 off centre, denormals are kept away by
// noise.
struct ProdigyCore : Moog4Core {
  static constexpr float kResScale = 4.08f;
  static constexpr float kOutOffset = 0.02f;
  static constexpr bool kNoise = true;

  template <class T>
  [[gnu::always_inline]] static void Tick(Regs<T>& s, const Curves& c, T x, T g, T ke) noexcept {
    const T xh = CoupleIn(s, x);
    const T l = s.fbState;
    s.fbState += s.cFb * (s.s[4] - s.fbState);
    const T fb = 0.5f * ke * (2.0f * s.s[4] - l);
    s.u = xh - fb;
    const T g32 = 32.0f * g;
    T previous = s.t[0];
    s.t[0] = L(c.PairCurveTableA, s.u + 0.02f);
    for (int32_t n = 1; n < 5; ++n) {
      const T old = s.t[n];
      const T scaled = IntegrateScaled(s.s[n], g, g32, s.t[n - 1], previous, old, 0.02f);
      s.t[n] = ReadScaled(n < 4 ? c.PairCurveTableB : c.PairCurveTableA, scaled);
      previous = old;
    }
  }
};

// Calls f(std::integral_constant<int32_t, j>{}) for j = 0 .. kCount - 1, in order.
template <int32_t kCount, class F>
[[gnu::always_inline]] inline void Each(F&& f) noexcept {
  [&]<int32_t... J>(std::integer_sequence<int32_t, J...>) __attribute__((always_inline)) {
    (f(std::integral_constant<int32_t, J>{}), ...);
  }
  (std::make_integer_sequence<int32_t, kCount>{});
}

// True for a core whose tick is taken in steps: Enter (up to the input tap), then Stage for
// n = 1..4 (the cores built on the transistor ladder change its tick, not its steps).
template <class Core>
inline constexpr bool kStagedTick = false;
template <>
inline constexpr bool kStagedTick<Moog4Core> = true;

// The ticks of kGroups groups of voices (channel j holds the registers ch[j].s; x, g and ke
// are its input and gains). A staged core advances the groups step by step, one step of each
// group after the other: the processor then has the independent steps of every group at hand
// at once, where a whole tick of one group ahead of the next would fill its queues with the
// first group's waiting chain. The values are those of each group's tick alone.
template <class Core, int32_t kGroups, class Ch, class T>
[[gnu::always_inline]] inline void TickGroups(Ch (&ch)[kGroups], const Curves& c,
                                              const T (&x)[kGroups], const T (&g)[kGroups],
                                              const T (&ke)[kGroups]) noexcept {
  if constexpr (kStagedTick<Core>) {
    typename Core::template Carry<T> carry[kGroups];
    Each<kGroups>([&](auto j) __attribute__((always_inline)) {
      carry[j] = Core::Enter(ch[j].s, c, x[j], g[j], ke[j]);
    });
    Each<4>([&](auto n) __attribute__((always_inline)) {
      Each<kGroups>([&](auto j) __attribute__((always_inline)) {
        Core::Stage(ch[j].s, c, n + 1, carry[j]);
      });
    });
  } else {
    Each<kGroups>([&](auto j) __attribute__((always_inline)) {
      Core::Tick(ch[j].s, c, x[j], g[j], ke[j]);
    });
  }
}

// ---- the frame -------------------------------------------------------------------------------

// The controls of one block, as read from the ports.
struct Controls {
  float drive = 1.0f;
  float mode = 3.0f;
  float pitch = 0.0f;
  float res = 0.0f;
  float outDrive = 1.0f;
  float pm = 0.0f;
  float fm = 0.0f;
  float mode2 = 9.0f;  // the morphing member only
  float morph = 0.0f;  // the morphing member only
};

// The block figures a voice's per-block part needs.
struct Block {
  int32_t frames = 0;
  float framesInv = 0.0f;
  float doublePeriod = 0.0f;  // 2T
  float reference = 440.0f;   // the frequency of pitch 0
};

// The audio ports of a member: the input, the modulation input and the output.
struct Ports {
  int32_t in = 0;
  int32_t modIn = 1;
  int32_t out = 0;
};

// The loop a block runs: plain, with the cutoff modulated per sample, or steady: plain with a
// cutoff that stays where it is (adding its step leaves it unchanged), whose coefficients are
// then the same in every sample and computed once per block.
enum Path : int32_t { kPlain = 0, kModulated = 1, kSteady = 2 };

inline int32_t SelectMode(float m) noexcept {
  // Clamped to [0, 23], then floor(2c + 0.5) >> 1: a mode switches at k + 0.75.
  const float c = Clamp(m, 0.0f, 23.0f);
  return static_cast<int32_t>(2.0f * c + 0.5f) >> 1;
}

inline float Resonance(float scale, float res) noexcept {
  return Clamp(scale * res, -32.0f, 32.0f);
}

// Advances the cutoff glide by one sample and answers the one-pole coefficient of its
// effective cutoff: the glided cutoff, or with modulation the first difference of the phase
// term added and the cutoff scaled by 1 + F ModIn.
template <bool kModulated, class T, class In>
[[gnu::always_inline]] inline T NextCoefficient(Regs<T>& s, const In& modIn, int32_t i) noexcept {
  s.cutoff += s.cutoffStep;
  T ce = s.cutoff;
  if constexpr (kModulated) {
    const T m = lanes::ReadSample(modIn, i);
    const T q = s.pmDepth * m;
    ce = ((q + s.cutoff) - s.pmPrev) + (m * s.cutoff) * s.fmDepth;
    s.pmPrev = q;
  }
  return OnePoleCoefficient(LimitCutoff(ce));
}

// The stage gain g and the effective feedback ke of one sample (the resonance corrected by the
// polynomial with `cubic` when kCorrected).
template <Path kPath, bool kCorrected, class T, class In>
[[gnu::always_inline]] inline void NextGains(Regs<T>& s, const In& modIn, int32_t i, float cubic,
                                             T& g, T& ke) noexcept {
  if constexpr (kPath == kSteady) {
    g = s.stageGain;
    ke = s.feedbackGain;
  } else {
    const T g0 = NextCoefficient<kPath == kModulated>(s, modIn, i);
    g = IntegrationGain(g0);
    ke = s.k;
    if constexpr (kCorrected) ke = s.k * FeedbackCorrection(g0, cubic);
  }
}

// The path of a block that is not modulated: steady, with its coefficients computed here,
// when the cutoff stays put.
template <bool kCorrected>
inline Path PlainPath(State& s, float cubic) noexcept {
  if (s.cutoff + s.cutoffStep != s.cutoff) return kPlain;
  const float g0 = OnePoleCoefficient(LimitCutoff(s.cutoff));
  s.stageGain = IntegrationGain(g0);
  s.feedbackGain = kCorrected ? s.k * FeedbackCorrection(g0, cubic) : s.k;
  return kSteady;
}

// A voice access opened for a sample loop: its registers R and its audio.
template <class V, class R>
struct Channel {
  using T = typename V::Value;
  R s;
  decltype(std::declval<const V&>().Input(0)) in;
  decltype(std::declval<const V&>().Input(0)) modIn;
  decltype(std::declval<const V&>().Output(0)) out;
  [[gnu::always_inline]] Channel(const V& v, Ports ports) noexcept
      : s(LoadRegisters<R>(v)),
        in(v.Input(ports.in)),
        modIn(v.Input(ports.modIn)),
        out(v.Output(ports.out)) {}
};

// A sample that steps one or several voice accesses side by side:
// StepGroups<kGroups>(channels, tables, i); other samples step one at a time, Step(channel,
// tables, i).
template <class Sample, class Ch, class Tables>
concept GroupedSample = requires(Ch (&ch)[1], const Tables& tables) {
  Sample::template StepGroups<1>(ch, tables, 0);
};

// Runs the sample over a block for one voice access, or for two in one loop: their chains of
// dependent steps are independent, so the processor overlaps them (the more so when the sample
// steps the two side by side). Sample::Registers<T> names the registers it works on.
template <class Sample, int32_t kGroups, class V, class Tables>
[[gnu::always_inline]] inline void RunGroups(const V* groups, int32_t frames, Ports ports,
                                             const Tables& tables) noexcept {
  static_assert(kGroups == 1 || kGroups == 2);
  using R = typename Sample::template Registers<typename V::Value>;
  using Ch = Channel<V, R>;
  if constexpr (GroupedSample<Sample, Ch, Tables>) {
    if constexpr (kGroups == 1) {
      Ch ch[1] = {Ch(groups[0], ports)};
      for (int32_t i = 0; i < frames; ++i) Sample::template StepGroups<1>(ch, tables, i);
      StoreRegisters(groups[0], ch[0].s);
    } else {
      Ch ch[2] = {Ch(groups[0], ports), Ch(groups[1], ports)};
      for (int32_t i = 0; i < frames; ++i) Sample::template StepGroups<2>(ch, tables, i);
      StoreRegisters(groups[1], ch[1].s);
      StoreRegisters(groups[0], ch[0].s);
    }
  } else {
    Ch a(groups[0], ports);
    if constexpr (kGroups == 1) {
      for (int32_t i = 0; i < frames; ++i) Sample::Step(a, tables, i);
    } else {
      Ch b(groups[1], ports);
      for (int32_t i = 0; i < frames; ++i) {
        Sample::Step(a, tables, i);
        Sample::Step(b, tables, i);
      }
      StoreRegisters(groups[1], b.s);
    }
    StoreRegisters(groups[0], a.s);
  }
}

// RunGroups with the sample of the block's path, Sample<kPath>.
template <template <Path> class Sample, int32_t kGroups, class V, class Tables>
[[gnu::always_inline]] inline void RunPath(Path path, const V* groups, int32_t frames, Ports ports,
                                           const Tables& tables) noexcept {
  if (path == kModulated) {
    RunGroups<Sample<kModulated>, kGroups>(groups, frames, ports, tables);
  } else if (path == kSteady) {
    RunGroups<Sample<kSteady>, kGroups>(groups, frames, ports, tables);
  } else {
    RunGroups<Sample<kPlain>, kGroups>(groups, frames, ports, tables);
  }
}

// One sample of a member with one weight set.
template <class Core, Path kPath>
struct LadderSample;
template <class Core>
struct CoreSample {
  template <Path kPath>
  using Sample = LadderSample<Core, kPath>;
};
template <class Core, Path kPath>
struct LadderSample {
  template <class T>
  using Registers = Regs<T>;
  template <int32_t kGroups, class Ch>
  [[gnu::always_inline]] static void StepGroups(Ch (&ch)[kGroups], const Curves& c,
                                                int32_t i) noexcept {
    using T = typename Ch::T;
    T x[kGroups];
    T g[kGroups];
    T ke[kGroups];
    Each<kGroups>([&](auto j) __attribute__((always_inline)) {
      auto& s = ch[j].s;
      if constexpr (Core::kLevels == Levels::kGlide) {
        s.drive += s.driveStep;
        s.level += s.levelStep;
      }
      NextGains<kPath, Core::kCorrected>(s, ch[j].modIn, i, Core::kCorrectionCubic, g[j], ke[j]);
      x[j] = s.drive * lanes::ReadSample(ch[j].in, i);
    });
    TickGroups<Core>(ch, c, x, g, ke);
    Each<kGroups>([&](auto j) __attribute__((always_inline)) {
      auto& s = ch[j].s;
      const T mix = s.weights[0] * s.t[0] + s.weights[1] * s.t[1] + s.weights[2] * s.t[2] +
                    s.weights[3] * s.t[3] + s.weights[4] * s.t[4];
      const T outScale = Core::kResonanceGain ? 1.0f + s.k : lanes::Splat<T>(1.0f);
      const T y = L(c.PairCurveTableA, outScale * s.level * mix + Core::kOutOffset);
      lanes::WriteSample(ch[j].out, i, CoupleOut(s, y));
    });
  }
};

// The per-block part of a member with one weight set (every member but the morphing one):
// answers the path of the block's loop.
template <class Core>
Path Begin(State& s, const Controls& ctl, const Block& b) noexcept {
  LadderModeMix(s.weights, SelectMode(ctl.mode));
  const Depths depths = ModulationDepths(ctl.pm, ctl.fm);
  s.pmDepth = depths.pm;
  s.fmDepth = depths.fm;
  s.k = Resonance(Core::kResScale, ctl.res);
  if constexpr (Core::kLevels == Levels::kGlide) {
    s.driveStep = (2.0f * Cube(Positive(ctl.drive)) - s.drive) * b.framesInv;
    s.levelStep = (0.5f * Cube(Positive(ctl.outDrive)) - s.level) * b.framesInv;
  } else {
    s.drive = Cube(Positive(ctl.drive));
    s.level = Cube(Positive(ctl.outDrive));
    s.driveStep = s.levelStep = 0.0f;
  }
  if constexpr (Core::kNoise) {
    ProtectByNoise(s);
  } else {
    ProtectAlternating(s);
  }
  s.cutoffStep = (CutoffTarget(b.doublePeriod, b.reference, ctl.pitch) - s.cutoff) * b.framesInv;
  return depths.Active() ? kModulated : PlainPath<Core::kCorrected>(s, Core::kCorrectionCubic);
}

// The loop of a path for one or two voice accesses (one voice, or groups of voices), inlined
// into its caller, so that a caller compiled for a wider instruction set runs all of it there.
template <class Core, int32_t kGroups = 1, class V>
[[gnu::always_inline]] inline void Run(Path path, const V* groups, int32_t frames,
                                       Ports ports) noexcept {
  RunPath<CoreSample<Core>::template Sample, kGroups>(path, groups, frames, ports, SharedCurves());
}

// The morphing member: the Moog4 ladder mixed with two weight sets from its unsaturated
// signals (the ladder input and the integrators), crossfaded by a glided and smoothed morph.
constexpr float kMorphCorrectionCubic = 0.18608f;

template <Path kPath>
struct MorphSample {
  template <class T>
  using Registers = Regs<T>;
  template <class Ch>
  [[gnu::always_inline]] static void Step(Ch& ch, const Curves& c, int32_t i) noexcept {
    using T = typename Ch::T;
    auto& s = ch.s;
    T g;
    T ke;
    NextGains<kPath, true>(s, ch.modIn, i, kMorphCorrectionCubic, g, ke);
    s.morph += s.morphStep;
    s.morphSmoothed += s.c1k * (s.morph - s.morphSmoothed);
    Moog4Core::Tick(s, c, s.drive * lanes::ReadSample(ch.in, i), g, ke);
    const T mixA = s.weights[0] * s.u + s.weights[1] * s.s[1] + s.weights[2] * s.s[2] +
                   s.weights[3] * s.s[3] + s.weights[4] * s.s[4];
    const T mixB = s.weightsB[0] * s.u + s.weightsB[1] * s.s[1] + s.weightsB[2] * s.s[2] +
                   s.weightsB[3] * s.s[3] + s.weightsB[4] * s.s[4];
    const T m = s.morphSmoothed;
    const T y = L(c.PairCurveTableA, (1.0f - m) * mixA + m * mixB);
    lanes::WriteSample(ch.out, i, CoupleOut(s, y));
  }
};

inline Path BeginMorph(State& s, const Controls& ctl, const Block& b) noexcept {
  LadderModeMix(s.weights, SelectMode(ctl.mode));
  LadderModeMix(s.weightsB, SelectMode(ctl.mode2));
  s.morphStep = (Clamp(ctl.morph, 0.0f, 1.0f) - s.morph) * b.framesInv;
  const Depths depths = ModulationDepths(ctl.pm, ctl.fm);
  s.pmDepth = depths.pm;
  s.fmDepth = depths.fm;
  s.k = Resonance(4.02f, ctl.res);
  // D^3 for the whole block: a negative drive inverts the input.
  s.drive = Cube(ctl.drive);
  ProtectAlternating(s);
  s.cutoffStep = (CutoffTarget(b.doublePeriod, b.reference, ctl.pitch) - s.cutoff) * b.framesInv;
  return depths.Active() ? kModulated : PlainPath<true>(s, kMorphCorrectionCubic);
}

template <int32_t kGroups = 1, class V>
[[gnu::always_inline]] inline void RunMorph(Path path, const V* groups, int32_t frames,
                                            Ports ports) noexcept {
  RunPath<MorphSample, kGroups>(path, groups, frames, ports, SharedCurves());
}

}  // namespace ladder
}  // namespace VDSP
