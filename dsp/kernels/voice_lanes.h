// Voices side by side: the per-sample recursion of several voices run as one on float
// vectors, one voice per lane.
//
// A filter voice is a serial chain per sample (each sample waits for the previous one), so
// one voice at a time leaves the processor idle between the steps of the chain. A group of
// up to kLaneWidth voices that run the same loop (same mode, same path) is gathered into
// lanes, the block runs once on vectors and the states are scattered back.
//
// A loop is written once over a voice access type V:
//   - ScalarVoice<S>: one voice, V::Value is float;
//   - LaneVoices<S, N>: N voices, V::Value is a vector of N floats.
// V loads and stores state fields through a getter (a function from S& to float&), opens
// its audio inputs and outputs by port index, and the loop reads and writes samples with
// ReadSample and WriteSample. The arithmetic helpers (Splat, Select, Min, Max, Abs, Clamp,
// ReadCurve, SineLookup) take float or vectors alike and give the same bits in a lane as
// the scalar form gives for that voice: the vector form performs the same operations in
// the same order, so a voice renders the same alone or in a group.
//
// A partly filled group repeats its first voice in the unused lanes: they compute the same
// values as lane 0, so their stores of output samples write the same values again, and
// their states are never stored back.
//
// Wide groups: on a processor with AVX2 a module may run groups of kWideLaneWidth voices
// (one 8-float register). Its wide entry is compiled for AVX2 alone (VELMORIN_WIDE_LANES on
// a function that calls the loop, which inlines the whole loop into it), so the rest of the
// build keeps the SSE2 baseline, and the engine calls it only when WideLanesEnabled()
// answers true at run time. The wide form runs the same operations as the narrow one, so a
// voice renders the same in a group of 8, of 4 or alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC declares its AVX builtins with the intrinsics header. The eight-lane bounds use them in
// optimised builds, where eight-lane loops exist only inlined into the wide entries (compiled
// for AVX2); an unoptimised build also emits those loops on their own, for the baseline, and
// keeps the comparisons there (the same results).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)
#include <immintrin.h>
#define VELMORIN_LANES_AVX_BUILTINS 1
#else
#define VELMORIN_LANES_AVX_BUILTINS 0
#endif

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

namespace lanes {

// Voices per group: one SSE2 register of floats. (Generic vectors wider than the target's
// registers are split by the compiler, but element-wise, which is slower than one group of
// four on the SSE2 baseline.)
inline constexpr int32_t kLaneWidth = 4;

// Voices per wide group: one AVX2 register of floats.
inline constexpr int32_t kWideLaneWidth = 8;

// The attributes of a function that runs wide groups: compiled for AVX2, with every call in
// it inlined (the loop templates it calls take 8-float vectors, which the SSE2 baseline would
// split in halves). Empty where no wide form exists.
#if defined(__x86_64__) || defined(__i386__)
// GCC notes that 8-float vectors passed by value change the calling convention between SSE2
// and AVX code. These helpers are inline, instantiated and inlined within the wide entry of
// each module with the same flags, so no such call crosses the two: the note is silenced
// for every file that includes this one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define VELMORIN_WIDE_LANES __attribute__((target("avx2"), flatten))
#define VELMORIN_HAS_WIDE_LANES 1
#else
#define VELMORIN_WIDE_LANES
#define VELMORIN_HAS_WIDE_LANES 0
#endif

// Whether the processor has AVX2, asked once (the answer every run-time choice of a wide
// loop takes).
inline bool ProcessorHasAvx2() noexcept {
#if VELMORIN_HAS_WIDE_LANES
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return kHas;
#else
  return false;
#endif
}

namespace detail {
// Whether wide groups run: the processor's answer, which a test or benchmark may turn off
// (and on again where the processor has AVX2).
inline std::atomic<bool>& WideLanesSwitch() noexcept {
  static std::atomic<bool> on{true};
  return on;
}
}  // namespace detail

// True when modules with a wide form run their voices in groups of kWideLaneWidth.
inline bool WideLanesEnabled() noexcept {
  return ProcessorHasAvx2() && detail::WideLanesSwitch().load(std::memory_order_relaxed);
}
// Allows or forbids wide groups (for comparing the two forms); allowing has no effect on a
// processor without AVX2.
inline void AllowWideLanes(bool allow) noexcept {
  detail::WideLanesSwitch().store(allow, std::memory_order_relaxed);
}

namespace detail {
// Whether a run of few voices takes a narrower form than the widest (see NarrowLanesEnabled).
inline std::atomic<bool>& NarrowLanesSwitch() noexcept {
  static std::atomic<bool> on{true};
  return on;
}
}  // namespace detail

// True when a run of voices of one loop takes the narrowest form that holds it: one voice on
// plain floats, up to kLaneWidth voices in a group of kLaneWidth. Every form gives a voice the
// same bits, so this only saves the work of unused lanes; a test or benchmark may turn it off
// to run every run at the widest width.
inline bool NarrowLanesEnabled() noexcept {
  return detail::NarrowLanesSwitch().load(std::memory_order_relaxed);
}
inline void AllowNarrowLanes(bool allow) noexcept {
  detail::NarrowLanesSwitch().store(allow, std::memory_order_relaxed);
}

// The vector types of N lanes. (Vector attributes are kept on a class member's typedef; an
// alias template would drop them.)
template <int32_t N>
struct VectorTypes {
  typedef float Floats __attribute__((vector_size(4 * N)));
  typedef int32_t Ints __attribute__((vector_size(4 * N)));
  typedef uint32_t UInts __attribute__((vector_size(4 * N)));
  typedef double Doubles __attribute__((vector_size(8 * N)));
};
template <int32_t N>
using Floats = typename VectorTypes<N>::Floats;

// A vector type of the lanes (any element type and width).
template <class V>
concept Vector = requires(V v) {
  v[0];
}
&&!std::is_pointer_v<V> && !std::is_arithmetic_v<V>;

// The lane count of a value type: 1 for float.
template <class T>
inline constexpr int32_t kLanesOf = 1;
template <Vector V>
inline constexpr int32_t kLanesOf<V> = static_cast<int32_t>(sizeof(V) / sizeof(float));

// The integer and double vectors with as many lanes as the float vector V.
template <class V>
using IntsLike = typename VectorTypes<kLanesOf<V>>::Ints;
template <class V>
using DoublesLike = typename VectorTypes<kLanesOf<V>>::Doubles;

// --- arithmetic on float or lanes ----------------------------------------------------------

template <class T>
[[gnu::always_inline]] inline T Splat(float v) noexcept {
  if constexpr (kLanesOf<T> == 1) {
    return v;
  } else {
    return T{} + v;
  }
}

// a where the condition holds, b elsewhere (the condition is a bool or a lane mask).
[[gnu::always_inline]] inline float Select(bool condition, float a, float b) noexcept {
  return condition ? a : b;
}
template <Vector V>
[[gnu::always_inline]] inline V Select(IntsLike<V> mask, V a, V b) noexcept {
  return mask ? a : b;
}

// Clamp(x, lo, hi) of dsp/core/math.h lane by lane: NaN gives lo.
[[gnu::always_inline]] inline float Clamp(float x, float lo, float hi) noexcept {
  return VDSP::Clamp(x, lo, hi);
}
[[gnu::always_inline]] inline double Clamp(double x, double lo, double hi) noexcept {
  return VDSP::Clamp(x, lo, hi);
}
template <Vector V>
[[gnu::always_inline]] inline V Clamp(V x, double lo, double hi) noexcept {
  using E = std::remove_cvref_t<decltype(x[0])>;
  const V vlo = V{} + static_cast<E>(lo);
  const V vhi = V{} + static_cast<E>(hi);
  return x >= vlo ? (x <= vhi ? x : vhi) : vlo;
}

// y held in [lo, hi], NaN at the lower end: y > lo ? y : lo, then y < hi ? y : hi. On four
// or eight floats or two doubles a maximum (which answers its second operand for NaN) and a
// minimum, one instruction each; a -0 against a bound of 0 gives the bound, on every path.
[[gnu::always_inline]] inline float Bound(float y, float lo, float hi) noexcept {
  y = y > lo ? y : lo;
  return y < hi ? y : hi;
}
[[gnu::always_inline]] inline double Bound(double y, double lo, double hi) noexcept {
  y = y > lo ? y : lo;
  return y < hi ? y : hi;
}
template <Vector V, class E>
[[gnu::always_inline]] inline V Bound(V y, E lo, E hi) noexcept {
  using Element = std::remove_cvref_t<decltype(y[0])>;
  constexpr int32_t kCount = static_cast<int32_t>(sizeof(V) / sizeof(Element));
  constexpr bool kFloats = std::is_same_v<Element, float>;
#if VELMORIN_LANES_AVX_BUILTINS
  if constexpr (kFloats && kCount == 8) {
    return __builtin_ia32_minps256(__builtin_ia32_maxps256(y, V{} + lo), V{} + hi);
  }
#endif
#if defined(__SSE2__)
  if constexpr (kFloats && kCount == 4) {
    return static_cast<V>(
        _mm_min_ps(_mm_max_ps(static_cast<__m128>(y), _mm_set1_ps(lo)), _mm_set1_ps(hi)));
  }
  if constexpr (std::is_same_v<Element, double> && kCount == 2) {
    return static_cast<V>(
        _mm_min_pd(_mm_max_pd(static_cast<__m128d>(y), _mm_set1_pd(lo)), _mm_set1_pd(hi)));
  }
#endif
  y = y > lo ? y : V{} + static_cast<Element>(lo);
  return y < hi ? y : V{} + static_cast<Element>(hi);
}

// |x| as x < 0 ? -x : x.
[[gnu::always_inline]] inline float Abs(float x) noexcept { return x < 0.0f ? -x : x; }
[[gnu::always_inline]] inline double Abs(double x) noexcept { return x < 0.0 ? -x : x; }
template <Vector V>
[[gnu::always_inline]] inline V Abs(V x) noexcept {
  return x < V{} ? -x : x;
}

// --- gathered table reads ------------------------------------------------------------------

#if defined(__SSE2__)
namespace detail {

// A vector as its 4-element parts and back (registers on SSE2 hold 4 floats). A vector of
// two parts (the wide groups) is split and joined by shuffles, which stay in registers:
// halves stored to memory and read back as one vector would wait for the stores on every
// sample.
template <class V, class Part>
[[gnu::always_inline]] inline void Split(const V& v, Part* parts) noexcept {
  static_assert(sizeof(V) % sizeof(Part) == 0);
  if constexpr (sizeof(V) == 2 * sizeof(Part) && kLanesOf<V> == 8) {
    parts[0] = __builtin_bit_cast(Part, __builtin_shufflevector(v, v, 0, 1, 2, 3));
    parts[1] = __builtin_bit_cast(Part, __builtin_shufflevector(v, v, 4, 5, 6, 7));
  } else {
    std::memcpy(parts, &v, sizeof(V));
  }
}
template <class V, class Part>
[[gnu::always_inline]] inline V Join(const Part* parts) noexcept {
  if constexpr (sizeof(V) == 2 * sizeof(Part) && kLanesOf<V> == 8) {
    using E = std::remove_cvref_t<decltype(V{}[0])>;
    typedef E Half __attribute__((vector_size(sizeof(V) / 2)));
    return __builtin_shufflevector(__builtin_bit_cast(Half, parts[0]),
                                   __builtin_bit_cast(Half, parts[1]), 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
    V v;
    std::memcpy(&v, parts, sizeof(V));
    return v;
  }
}

// Entries index[l] and index[l] + 1 of four lanes, lane l reading the table base(l): one
// 8-byte load per lane, transposed.
template <class Base>
[[gnu::always_inline]] inline void GatherPairs4(Base base, __m128i index, __m128& a,
                                                __m128& b) noexcept {
  const auto pair = [](const float* p) {
    double bits;  // two floats, read as one unaligned 8-byte load
    std::memcpy(&bits, p, sizeof(bits));
    return _mm_castpd_ps(_mm_set_sd(bits));
  };
  const __m128 p0 = pair(base(0) + _mm_cvtsi128_si32(index));
  const __m128 p1 = pair(base(1) + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0x55)));
  const __m128 p2 = pair(base(2) + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xAA)));
  const __m128 p3 = pair(base(3) + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xFF)));
  const __m128 t01 = _mm_unpacklo_ps(p0, p1);  // a0 a1 b0 b1
  const __m128 t23 = _mm_unpacklo_ps(p2, p3);  // a2 a3 b2 b3
  a = _mm_movelh_ps(t01, t23);
  b = _mm_movehl_ps(t23, t01);
}

// The address of a table's entry k, the table given by the integer address of its entry 0
// (an origin that may lie outside the table, when the indices that are read carry a constant
// bias: the address is formed as an integer, so no pointer leaves the table).
[[gnu::always_inline]] inline const float* EntryAddress(uintptr_t origin, uint32_t k) noexcept {
  return reinterpret_cast<const float*>(origin + static_cast<uintptr_t>(k) * sizeof(float));
}

// Entries k and k + 1 of the table at origin for the four lanes' indices k: the indices are
// read back from memory as unsigned words, which takes fewer instructions than moving each
// lane to a register, and each pair comes in one 8-byte load.
[[gnu::always_inline]] inline void GatherTablePairs4(uintptr_t origin, __m128i index, __m128& a,
                                                     __m128& b) noexcept {
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  const auto pair = [origin](uint32_t k) {
    double both;
    std::memcpy(&both, EntryAddress(origin, k), sizeof(both));
    return _mm_castpd_ps(_mm_set_sd(both));
  };
  const __m128 t01 = _mm_unpacklo_ps(pair(i[0]), pair(i[1]));  // a0 a1 b0 b1
  const __m128 t23 = _mm_unpacklo_ps(pair(i[2]), pair(i[3]));  // a2 a3 b2 b3
  a = _mm_movelh_ps(t01, t23);
  b = _mm_movehl_ps(t23, t01);
}

// Entries base[index[l]] and base[index[l] + 1] of four lanes.
[[gnu::always_inline]] inline void GatherTablePairs4(const float* base, __m128i index, __m128& a,
                                                     __m128& b) noexcept {
  GatherTablePairs4(reinterpret_cast<uintptr_t>(base), index, a, b);
}

// Entries k and k + 1 of the table at origin in the two lowest floats of a vector.
[[gnu::always_inline]] inline Floats<4> LoadPair(uintptr_t origin, uint32_t k) noexcept {
  typedef double Pair __attribute__((vector_size(16)));
  double both;
  std::memcpy(&both, EntryAddress(origin, k), sizeof(both));
  return __builtin_bit_cast(Floats<4>, Pair{both, 0.0});
}

// The pairs of the two lanes whose indices a 64-bit word holds, i and j: a_i a_j b_i b_j.
[[gnu::always_inline]] inline Floats<4> LoadTwoPairs(uintptr_t origin, uint64_t word) noexcept {
  return __builtin_shufflevector(LoadPair(origin, static_cast<uint32_t>(word)),
                                 LoadPair(origin, static_cast<uint32_t>(word >> 32)), 0, 4, 1, 5);
}

// Entries k and k + 1 of the table at origin for the eight lanes' indices k. The indices leave the
// vector register two at a time (as 64-bit words), each pair comes in one 8-byte load, and the
// pairs are transposed by shuffles within the 128-bit halves: fewer steps between the index and the
// entries than a gather instruction takes.
[[gnu::always_inline]] inline void GatherTablePairs8(uintptr_t origin, IntsLike<Floats<8>> index,
                                                     Floats<8>& a, Floats<8>& b) noexcept {
  using F8 = Floats<8>;
  using F4 = Floats<4>;
  typedef uint64_t Words __attribute__((vector_size(32)));
  const Words w = __builtin_bit_cast(Words, index);
  const F4 t01 = LoadTwoPairs(origin, w[0]);
  const F4 t23 = LoadTwoPairs(origin, w[1]);
  const F4 t45 = LoadTwoPairs(origin, w[2]);
  const F4 t67 = LoadTwoPairs(origin, w[3]);
  const F8 x =
      __builtin_shufflevector(t01, t45, 0, 1, 2, 3, 4, 5, 6, 7);  // a0 a1 b0 b1 | a4 a5 b4 b5
  const F8 y =
      __builtin_shufflevector(t23, t67, 0, 1, 2, 3, 4, 5, 6, 7);  // a2 a3 b2 b3 | a6 a7 b6 b7
  a = __builtin_shufflevector(x, y, 0, 1, 8, 9, 4, 5, 12, 13);
  b = __builtin_shufflevector(x, y, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Entries base[index[l]] and base[index[l] + 1] of eight lanes.
[[gnu::always_inline]] inline void GatherTablePairs8(const float* base, IntsLike<Floats<8>> index,
                                                     Floats<8>& a, Floats<8>& b) noexcept {
  GatherTablePairs8(reinterpret_cast<uintptr_t>(base), index, a, b);
}

// One float from each of four addresses.
[[gnu::always_inline]] inline __m128 Gather4(const float* p0, const float* p1, const float* p2,
                                             const float* p3) noexcept {
  const __m128 t01 = _mm_unpacklo_ps(_mm_load_ss(p0), _mm_load_ss(p1));
  const __m128 t23 = _mm_unpacklo_ps(_mm_load_ss(p2), _mm_load_ss(p3));
  return _mm_movelh_ps(t01, t23);
}

}  // namespace detail
#endif

namespace detail {
// Entries index[l] and index[l] + 1 of the table base(l), lane by lane.
template <Vector V, class Base>
[[gnu::always_inline]] inline void GatherPairsFrom(Base base, IntsLike<V> index, V& a,
                                                   V& b) noexcept {
#if defined(__SSE2__)
  if constexpr (kLanesOf<V> % 4 == 0) {
    constexpr int32_t kParts = kLanesOf<V> / 4;
    __m128i indices[kParts];
    __m128 as[kParts];
    __m128 bs[kParts];
    Split(index, indices);
    for (int32_t k = 0; k < kParts; ++k) {
      GatherPairs4([base, k](int32_t l) [[gnu::always_inline]] { return base(4 * k + l); },
                   indices[k], as[k], bs[k]);
    }
    a = Join<V>(as);
    b = Join<V>(bs);
  } else
#endif
  {
    for (int32_t l = 0; l < kLanesOf<V>; ++l) {
      const float* p = base(l) + index[l];
      a[l] = p[0];
      b[l] = p[1];
    }
  }
}
}  // namespace detail

// Entries index[l] and index[l] + 1 of a table, lane by lane.
template <Vector V>
[[gnu::always_inline]] inline void GatherPairs(const float* table, IntsLike<V> index, V& a,
                                               V& b) noexcept {
  detail::GatherPairsFrom([table](int32_t) [[gnu::always_inline]] { return table; }, index, a, b);
}

// Entries index[l] and index[l] + 1 of tables[l], lane by lane (each voice of a group reading
// its own table); for one voice, of its one table.
[[gnu::always_inline]] inline void GatherPairsAt(const float* const* tables, int32_t index,
                                                 float& a, float& b) noexcept {
  a = tables[0][index];
  b = tables[0][index + 1];
}
template <Vector V>
[[gnu::always_inline]] inline void GatherPairsAt(const float* const* tables, IntsLike<V> index,
                                                 V& a, V& b) noexcept {
  detail::GatherPairsFrom([tables](int32_t l) [[gnu::always_inline]] { return tables[l]; }, index,
                          a, b);
}

// CurveLookup (dsp/core/device_curves.h) of one voice or lane by lane, with the same
// results: 32 x held in [-1022, 1022] (NaN at the lower end), its floor as the entry and the
// remainder as the share of the next. The one-voice form takes the entry straight from the
// biased conversion (CurveLookup converts the floor back to an integer a second time, one
// conversion more in the chain of a voice's recursion).
[[gnu::always_inline]] inline float ReadCurve(const float* table, float x) noexcept {
  const float y = Bound(32.0f * x, -1022.0f, 1022.0f);
  const int32_t biased = static_cast<int32_t>(y + 2048.0f);
  const float floorY = static_cast<float>(biased) - 2048.0f;
  const float* c = table + (kDeviceCurveCentre - 2048 + biased);
  return c[0] + (c[1] - c[0]) * (y - floorY);
}
template <Vector V>
[[gnu::always_inline]] inline V ReadCurve(const float* table, V x) noexcept {
  V y = 32.0f * x;
  const V lo = Splat<V>(-1022.0f);
  const V hi = Splat<V>(1022.0f);
  y = y >= lo ? y : lo;
  y = y > hi ? hi : y;
  const IntsLike<V> entry = __builtin_convertvector(y + 2048.0f, IntsLike<V>) - 2048;
  const V floorY = __builtin_convertvector(entry, V);
  V c0;
  V c1;
  GatherPairs(table + kDeviceCurveCentre, entry, c0, c1);
  return c0 + (c1 - c0) * (y - floorY);
}

// TableSin (dsp/kernels/table_sin.h) of a phase already in [0, 1) or NaN (which reads as
// phase 0), lane by lane.
[[gnu::always_inline]] inline float SineLookup(float x) noexcept {
  const float position = (x == x ? x : 0.0f) * static_cast<float>(kWaveTableEntriesPerTurn);
  const int32_t i = static_cast<int32_t>(position);
  const float* t = SineTable + kWaveTableZeroPhase + i;
  return t[0] + (t[1] - t[0]) * (position - static_cast<float>(i));
}
template <Vector V>
[[gnu::always_inline]] inline V SineLookup(V x) noexcept {
  const V position = (x == x ? x : V{}) * static_cast<float>(kWaveTableEntriesPerTurn);
  const IntsLike<V> i = __builtin_convertvector(position, IntsLike<V>);
  V t0;
  V t1;
  GatherPairs(SineTable + kWaveTableZeroPhase, i, t0, t1);
  return t0 + (t1 - t0) * (position - __builtin_convertvector(i, V));
}

// A polynomial of x evaluated in double precision and stored as float, lane by lane.
template <class Poly>
[[gnu::always_inline]] inline float InDouble(float x, Poly poly) noexcept {
  return static_cast<float>(poly(static_cast<double>(x)));
}
template <Vector V, class Poly>
[[gnu::always_inline]] inline V InDouble(V x, Poly poly) noexcept {
#if defined(__SSE2__)
  // Two lanes per double register: widen each half of every 4-float part, apply, narrow.
  if constexpr (kLanesOf<V> % 4 == 0) {
    using D2 = typename VectorTypes<2>::Doubles;
    constexpr int32_t kParts = kLanesOf<V> / 4;
    __m128 parts[kParts];
    detail::Split(x, parts);
    for (int32_t k = 0; k < kParts; ++k) {
      const D2 lo = poly(static_cast<D2>(_mm_cvtps_pd(parts[k])));
      const D2 hi = poly(static_cast<D2>(_mm_cvtps_pd(_mm_movehl_ps(parts[k], parts[k]))));
      parts[k] = _mm_movelh_ps(_mm_cvtpd_ps(static_cast<__m128d>(lo)),
                               _mm_cvtpd_ps(static_cast<__m128d>(hi)));
    }
    return detail::Join<V>(parts);
  } else
#endif
  {
    return __builtin_convertvector(poly(__builtin_convertvector(x, DoublesLike<V>)), V);
  }
}

// Several values evaluated together in double precision and stored as float, lane by lane:
// poly(x, ys...) of the doubles of x and ys.
template <class Poly, class... Ys>
[[gnu::always_inline]] inline float InDoubles(Poly poly, float x, Ys... ys) noexcept {
  return static_cast<float>(poly(static_cast<double>(x), static_cast<double>(ys)...));
}
template <class Poly, Vector V, class... Vs>
[[gnu::always_inline]] inline V InDoubles(Poly poly, V x, Vs... ys) noexcept {
#if defined(__SSE2__)
  if constexpr (kLanesOf<V> % 4 == 0) {
    using D2 = typename VectorTypes<2>::Doubles;
    constexpr int32_t kParts = kLanesOf<V> / 4;
    __m128 parts[kParts];
    for (int32_t k = 0; k < kParts; ++k) {
      const auto part = [k](V v) {
        __m128 p[kParts];
        detail::Split(v, p);
        return p[k];
      };
      const auto low = [](__m128 p) { return static_cast<D2>(_mm_cvtps_pd(p)); };
      const auto high = [](__m128 p) { return static_cast<D2>(_mm_cvtps_pd(_mm_movehl_ps(p, p))); };
      const D2 lo = poly(low(part(x)), low(part(ys))...);
      const D2 hi = poly(high(part(x)), high(part(ys))...);
      parts[k] = _mm_movelh_ps(_mm_cvtpd_ps(static_cast<__m128d>(lo)),
                               _mm_cvtpd_ps(static_cast<__m128d>(hi)));
    }
    return detail::Join<V>(parts);
  } else
#endif
  {
    return __builtin_convertvector(poly(__builtin_convertvector(x, DoublesLike<V>),
                                        __builtin_convertvector(ys, DoublesLike<V>)...),
                                   V);
  }
}

namespace detail {
// The powers of two of dsp/core/fast_math.h lane by lane: x limited to [-125, 126],
// n = floor(x), the fraction f = x - n in [0, 1) through the cubic or the quadratic fit, and
// n added to its exponent. (The fit is chosen by a template argument rather than passed as a
// lambda: an unoptimised build calls a lambda's body, and an 8-float vector passed to a body
// compiled without AVX would not arrive where the AVX caller put it.)
template <bool kCubic, Vector V>
[[gnu::always_inline]] inline V PowerOfTwo(V x) noexcept {
  using Ints = IntsLike<V>;
  using UInts = typename VectorTypes<kLanesOf<V>>::UInts;
  x = x > 126.0f ? Splat<V>(126.0f) : x;
  x = x < -125.0f ? Splat<V>(-125.0f) : x;
  Ints n = __builtin_convertvector(x, Ints);
  n += __builtin_convertvector(n, V) > x;  // a true lane is -1: floor of a negative fraction
  const V f = x - __builtin_convertvector(n, V);
  V e;
  if constexpr (kCubic) {
    e = VDSP::detail::Pow2Cubic(f);
  } else {
    e = VDSP::detail::Pow2Quadratic(f);
  }
  UInts bits;
  std::memcpy(&bits, &e, sizeof(bits));
  bits += __builtin_convertvector(n, UInts) << 23;
  V out;
  std::memcpy(&out, &bits, sizeof(out));
  return out;
}
}  // namespace detail

// FastPow2 (dsp/core/fast_math.h) lane by lane, with the same operations, for inputs that
// are not NaN.
[[gnu::always_inline]] inline float FastPow2(float x) noexcept { return VDSP::FastPow2(x); }
template <Vector V>
[[gnu::always_inline]] inline V FastPow2(V x) noexcept {
  return detail::PowerOfTwo<true>(x);
}

// --- audio of one voice or of a group ------------------------------------------------------

template <int32_t N>
struct LaneIn {
  const float* p[N];
};
template <int32_t N>
struct LaneOut {
  float* p[N];
};

[[gnu::always_inline]] inline float ReadSample(const float* in, int32_t i) noexcept {
  return in[i];
}
template <int32_t N>
[[gnu::always_inline]] inline Floats<N> ReadSample(const LaneIn<N>& in, int32_t i) noexcept {
#if defined(__SSE2__)
  if constexpr (N % 4 == 0) {
    __m128 parts[N / 4];
    for (int32_t k = 0; k < N / 4; ++k) {
      const float* const* p = in.p + 4 * k;
      parts[k] = detail::Gather4(p[0] + i, p[1] + i, p[2] + i, p[3] + i);
    }
    return detail::Join<Floats<N>>(parts);
  } else
#endif
  {
    Floats<N> v;
    for (int32_t l = 0; l < N; ++l) v[l] = in.p[l][i];
    return v;
  }
}
[[gnu::always_inline]] inline void WriteSample(float* out, int32_t i, float v) noexcept {
  out[i] = v;
}
template <int32_t N, Vector V>
[[gnu::always_inline]] inline void WriteSample(const LaneOut<N>& out, int32_t i, V v) noexcept {
  for (int32_t l = 0; l < N; ++l) out.p[l][i] = v[l];
}

// One voice: its state and its bound audio buffers (arrays indexed by port).
template <class S>
struct ScalarVoice {
  using Value = float;
  S* state;
  const float* const* audioIn;
  float* const* audioOut;

  template <class Get>
  float Load(Get get) const noexcept {
    return get(*state);
  }
  template <class Get>
  void Store(Get get, float v) const noexcept {
    get(*state) = v;
  }
  const float* Input(int32_t port) const noexcept { return audioIn[port]; }
  float* Output(int32_t port) const noexcept { return audioOut[port]; }
};

// A group of 1 to N voices; lanes from `count` on repeat lane 0.
template <class S, int32_t N = kLaneWidth>
struct LaneVoices {
  using Value = Floats<N>;
  S* states[N] = {};
  const float* const* audioIn[N] = {};
  float* const* audioOut[N] = {};
  int32_t count = 0;

  // Adds a voice; Seal fills the unused lanes once the group is complete.
  void Add(S* state, const float* const* in, float* const* out) noexcept {
    states[count] = state;
    audioIn[count] = in;
    audioOut[count] = out;
    ++count;
  }
  void Seal() noexcept {
    for (int32_t l = count; l < N; ++l) {
      states[l] = states[0];
      audioIn[l] = audioIn[0];
      audioOut[l] = audioOut[0];
    }
  }

  // Always inline: an eight-float value must not cross into a function compiled without
  // AVX, which an unoptimised build would otherwise call from the AVX2 kernels.
  template <class Get>
  [[gnu::always_inline]] Value Load(Get get) const noexcept {
    Value v;
    for (int32_t l = 0; l < N; ++l) v[l] = get(*states[l]);
    return v;
  }
  template <class Get>
  [[gnu::always_inline]] void Store(Get get, Value v) const noexcept {
    for (int32_t l = 0; l < count; ++l) get(*states[l]) = v[l];
  }
  LaneIn<N> Input(int32_t port) const noexcept {
    LaneIn<N> in;
    for (int32_t l = 0; l < N; ++l) in.p[l] = audioIn[l][port];
    return in;
  }
  LaneOut<N> Output(int32_t port) const noexcept {
    LaneOut<N> out;
    for (int32_t l = 0; l < N; ++l) out.p[l] = audioOut[l][port];
    return out;
  }
};

// --- masks ---------------------------------------------------------------------------------

// Whether any lane of a mask (the result of a lane comparison) is set.
template <class I>
[[gnu::always_inline]] inline bool AnyLane(const I& mask) noexcept {
  constexpr int32_t kLanes = static_cast<int32_t>(sizeof(I) / sizeof(int32_t));
#if defined(__SSE2__)
  if constexpr (kLanes % 4 == 0) {
    __m128i parts[kLanes / 4];
    std::memcpy(parts, &mask, sizeof(I));
    __m128i any = parts[0];
    for (int32_t k = 1; k < kLanes / 4; ++k) any = _mm_or_si128(any, parts[k]);
    return _mm_movemask_epi8(any) != 0;
  } else
#endif
  {
    int32_t any = 0;
    for (int32_t l = 0; l < kLanes; ++l) any |= mask[l];
    return any != 0;
  }
}

// The lanes of a mask as bits, lane l as bit l (up to 32 lanes).
template <class I>
[[gnu::always_inline]] inline uint32_t LaneBits(const I& mask) noexcept {
  constexpr int32_t kLanes = static_cast<int32_t>(sizeof(I) / sizeof(int32_t));
  static_assert(kLanes <= 32);
#if defined(__SSE2__)
  if constexpr (kLanes % 4 == 0) {
    __m128 parts[kLanes / 4];
    std::memcpy(parts, &mask, sizeof(I));
    uint32_t bits = 0;
    for (int32_t k = 0; k < kLanes / 4; ++k) {
      bits |= static_cast<uint32_t>(_mm_movemask_ps(parts[k])) << (4 * k);
    }
    return bits;
  } else
#endif
  {
    uint32_t bits = 0;
    for (int32_t l = 0; l < kLanes; ++l) bits |= mask[l] != 0 ? 1u << l : 0u;
    return bits;
  }
}

// The sum of the lanes, added in pairs: (x0 + x1) + (x2 + x3), then those sums in pairs.
template <class V>
[[gnu::always_inline]] inline float LaneSum(const V& x) noexcept {
  constexpr int32_t kLanes = kLanesOf<V>;
  float part[kLanes];
  std::memcpy(part, &x, sizeof(V));
  for (int32_t width = kLanes / 2; width >= 1; width /= 2) {
    for (int32_t l = 0; l < width; ++l) part[l] = part[2 * l] + part[2 * l + 1];
  }
  return part[0];
}

// A float member of a voice state, or one element of a float array member, for the loads
// and stores of a voice access: v.Load(Member<&State::gain>{}), Element<&State::integ, 1>{}.
template <auto kField>
struct Member {
  template <class S>
  float& operator()(S& s) const noexcept {
    return s.*kField;
  }
};
template <auto kField, int32_t kIndex>
struct Element {
  template <class S>
  float& operator()(S& s) const noexcept {
    return (s.*kField)[kIndex];
  }
};
// One element of a float array member picked at run time, for loops over an array's elements:
// ElementAt<&State::stage>{i}.
template <auto kField>
struct ElementAt {
  int32_t index;
  template <class S>
  float& operator()(S& s) const noexcept {
    return (s.*kField)[index];
  }
};

// --- block loops over samples -----------------------------------------------------------

// N consecutive samples of one signal as a vector, and back.
template <int32_t N>
[[gnu::always_inline]] inline Floats<N> LoadFrames(const float* p) noexcept {
  Floats<N> v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
template <int32_t N>
[[gnu::always_inline]] inline void StoreFrames(float* p, const Floats<N>& v) noexcept {
  std::memcpy(p, &v, sizeof(v));
}

// The frame numbers i + 1 .. i + N of the N frames from i, for per-block ramps computed from
// the block start (start + (i + 1) step, as RampAt in dsp/kernels/processing_frame.h).
template <int32_t N>
[[gnu::always_inline]] inline Floats<N> RampSteps(int32_t i) noexcept {
  Floats<N> steps;
  for (int32_t l = 0; l < N; ++l) steps[l] = static_cast<float>(l + 1);
  return steps + static_cast<float>(i);
}

// PolySoftClipSingle (dsp/core/soft_clip.h) on float or lanes, with the same operations:
// y (1 - y^2/4 + |y|^3/16) with y = x limited to [-2, 2]; NaN gives -1.
template <class T>
[[gnu::always_inline]] inline T PolySoftClip(T x) noexcept {
  const T y = Clamp(x, -2.0f, 2.0f);
  const T a = Abs(y);
  return ((a * 0.0625f - 0.25f) * y * y + 1.0f) * y;
}

// AnyLane of a single voice's condition: the condition itself.
[[gnu::always_inline]] inline bool AnyLane(bool mask) noexcept { return mask; }

// The natural logarithm of x > 0 on float or lanes, with the same operations: x = m 2^e
// with m in [sqrt(1/2), sqrt(2)), ln(m) by a polynomial in m - 1 and e ln 2 added in two
// parts. Within two units in the last place of the exact value for normal x; 0, subnormal,
// negative and NaN inputs are outside its domain.
template <class T>
[[gnu::always_inline]] inline T NaturalLog(T x) noexcept {
  constexpr bool kScalar = std::is_same_v<T, float>;
  using I = std::conditional_t<kScalar, int32_t, IntsLike<T>>;
  using U = std::conditional_t<kScalar, uint32_t, typename VectorTypes<kLanesOf<T>>::UInts>;
  // The bits as unsigned numbers (their differences wrap instead of overflowing), the
  // exponent of x / sqrt(1/2) by an arithmetic shift of the signed difference.
  U bits;
  std::memcpy(&bits, &x, sizeof(bits));
  const U shifted = bits - 0x3F3504F3u;
  I e;
  if constexpr (kScalar) {
    e = static_cast<int32_t>(shifted) >> 23;
  } else {
    e = reinterpret_cast<const I&>(shifted) >> 23;
  }
  // x's mantissa scaled into [sqrt(1/2), sqrt(2)).
  U mantissaBits;
  if constexpr (kScalar) {
    mantissaBits = bits - (static_cast<uint32_t>(e) << 23);
  } else {
    mantissaBits = bits - (reinterpret_cast<const U&>(e) << 23);
  }
  T m;
  std::memcpy(&m, &mantissaBits, sizeof(m));
  T ef;
  if constexpr (std::is_same_v<T, float>) {
    ef = static_cast<float>(e);
  } else {
    ef = __builtin_convertvector(e, T);
  }
  const T f = m - 1.0f;
  const T z = f * f;
  T p = Splat<T>(7.0376836292e-2f) * f - 1.1514610310e-1f;
  p = p * f + 1.1676998740e-1f;
  p = p * f - 1.2420140846e-1f;
  p = p * f + 1.4249322787e-1f;
  p = p * f - 1.6668057665e-1f;
  p = p * f + 2.0000714765e-1f;
  p = p * f - 2.4999993993e-1f;
  p = p * f + 3.3333331174e-1f;
  T y = p * f * z;
  y += ef * -2.12194440e-4f;
  y -= 0.5f * z;
  return (f + y) + ef * 0.693359375f;
}

// FastExp2Quadratic (dsp/core/fast_math.h) lane by lane, with the same operations, for
// inputs that are not NaN.
[[gnu::always_inline]] inline float FastExp2Quadratic(float x) noexcept {
  return VDSP::FastExp2Quadratic(x);
}
template <Vector V>
[[gnu::always_inline]] inline V FastExp2Quadratic(V x) noexcept {
  return detail::PowerOfTwo<false>(x);
}

// |x| by clearing the sign bit, as std::fabs (-0 gives +0), on float or lanes.
[[gnu::always_inline]] inline float Fabs(float x) noexcept { return __builtin_fabsf(x); }
template <Vector V>
[[gnu::always_inline]] inline V Fabs(V x) noexcept {
  using UInts = typename VectorTypes<kLanesOf<V>>::UInts;
  return __builtin_bit_cast(V, __builtin_bit_cast(UInts, x) & 0x7FFFFFFFu);
}

// FiniteOr (dsp/core/math.h) on float or lanes: x where it is finite, the fallback for NaN
// and infinities.
[[gnu::always_inline]] inline float FiniteOr(float x, float fallback) noexcept {
  return VDSP::FiniteOr(x, fallback);
}
template <Vector V>
[[gnu::always_inline]] inline V FiniteOr(V x, float fallback) noexcept {
  return Abs(x) <= 3.4028235e38f ? x : Splat<V>(fallback);  // false for NaN and infinities
}

// Whole numbers as floats, for an int or the lanes of an integer vector.
[[gnu::always_inline]] inline float ToFloat(int32_t n) noexcept { return static_cast<float>(n); }
template <class I>
requires Vector<I> && std::is_integral_v<std::remove_cvref_t<decltype(I{}[0])>>
[[gnu::always_inline]] inline Floats<static_cast<int32_t>(sizeof(I) / 4)> ToFloat(I n) noexcept {
  return __builtin_convertvector(n, Floats<static_cast<int32_t>(sizeof(I) / 4)>);
}

// FloorToInt (dsp/core/math.h) of floats, on float or lanes, with the same results: the floor
// as an int, NaN as 0, values from 2^31 on as the largest int and down to -2^31 as the
// smallest.
[[gnu::always_inline]] inline int32_t FloorToInt(float x) noexcept { return VDSP::FloorToInt(x); }
template <Vector V>
[[gnu::always_inline]] inline IntsLike<V> FloorToInt(V x) noexcept {
  using Ints = IntsLike<V>;
  // Held where the conversion is exact (NaN as 0): -2^31 up to the largest float below 2^31.
  const V held = Clamp(x == x ? x : V{}, -2147483648.0, 2147483520.0);
  Ints n = __builtin_convertvector(held, Ints);
  n += __builtin_convertvector(n, V) > held;  // a true lane is -1: floor of a negative fraction
  return x >= 2147483648.0f ? Ints{} + 2147483647 : n;
}

// Frac (dsp/kernels/control_select.h) on float or lanes, with the same results: x - floor(x)
// in [0, 1), 0 for results that round to 1 and for inputs that are not finite. Floats of
// magnitude 2^23 and more are whole numbers.
[[gnu::always_inline]] inline float Frac(float x) noexcept { return VDSP::Frac(x); }
template <Vector V>
[[gnu::always_inline]] inline V Frac(V x) noexcept {
  using Ints = IntsLike<V>;
  const Ints small = Abs(x) < 8388608.0f;  // false for infinities and NaN
  const V clipped = small ? x : V{};
  Ints n = __builtin_convertvector(clipped, Ints);
  n += __builtin_convertvector(n, V) > clipped;  // a true lane is -1: floor of a negative fraction
  const V r = clipped - __builtin_convertvector(n, V);
  return r < 1.0f ? r : V{};
}

// FastInvSqrt (dsp/core/fast_math.h) on float or lanes, with the same operations: the
// bit-pattern guess and one Newton step.
[[gnu::always_inline]] inline float FastInvSqrt(float v) noexcept { return VDSP::FastInvSqrt(v); }
template <Vector V>
[[gnu::always_inline]] inline V FastInvSqrt(V v) noexcept {
  using UInts = typename VectorTypes<kLanesOf<V>>::UInts;
  const V y0 = __builtin_bit_cast(V, (0xBE6A3000u - __builtin_bit_cast(UInts, v)) >> 1);
  return y0 * 1.5f - y0 * y0 * y0 * v * 0.5f;
}

}  // namespace lanes

}  // namespace VDSP
