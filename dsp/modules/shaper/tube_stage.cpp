#include "dsp/modules/shaper/tube_stage.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

// e^x in double precision, stored as float (e^-inf = 0).
inline float ExpFloat(float x) noexcept {
  return static_cast<float>(std::exp(static_cast<double>(x)));
}

// The grid diode's voltage constant.
constexpr float kDiodeVolts = 0.16051364f;

}  // namespace

void TubeStageKettu2Common::SetSampleRate(int32_t rate) noexcept {
  m_rate = static_cast<float>(rate);
  m_a = ExpFloat(-1.0f / (m_ck * m_rk * m_rate));
  m_cOut = 1.0f - ExpFloat(-1.0f / (m_c * m_rate * 500000.0f));
  m_cGrid = 1.0f - ExpFloat(-1.0f / (m_rate * m_ri * 1.02e-10f));
}

void TubeStageKettu2Common::SetCathode(float rk, float ck) noexcept {
  m_rk = rk;
  m_ck = ck;
  m_a = ExpFloat(-1.0f / (m_rate * rk * ck));
}

void TubeStageKettu2Common::SetCoupling(float c) noexcept {
  m_c = c;
  m_cOut = 1.0f - ExpFloat(-1.0f / (m_rate * c * 500000.0f));
}

void TubeStageKettu2Common::SetGains(float gin, float gout) noexcept {
  m_gin = gin;
  m_gout = gout;
}

void TubeStageKettu2Common::SetGrid(float ri, float is) noexcept {
  if (ri == m_ri && is == m_is) return;
  m_ri = ri;
  m_is = is;
  m_cGrid = 1.0f - ExpFloat(-1.0f / (m_rate * ri * 1.02e-10f));
  BuildPlateTable();
}

float TubeStageKettu2Common::SolveGridCurrent(float v, float start) const noexcept {
  const float l0 = static_cast<float>(std::log(static_cast<double>(m_is))) * kDiodeVolts;
  float current = start;
  float previous = start;
  for (int32_t step = 0; step < 12; ++step) {
    // The single-precision logarithm: the steps converge on the same root, and the table
    // build runs many of them.
    const float f = std::log(current) * kDiodeVolts + m_ri * current - l0 - v;
    current -= f / (kDiodeVolts / current + m_ri);
    if (current < 1e-11f) current = 1e-11f;
    if (current * 0.0001f > std::fabs(current - previous)) break;
    previous = current;
  }
  return current;
}

float TubeStageKettu2Common::SolveGridVoltage(float vin, float offset) const noexcept {
  return vin - m_ri * SolveGridCurrent(vin - offset, 1e-12f);
}

void TubeStageKettu2Common::BuildPlateTable() noexcept {
  // The grid current grows with the input, and the current's equation is concave: Newton's
  // steps from the previous entry's current (below the root) approach the root from below
  // without overshooting, so each entry needs a step or two instead of the climb from 1e-12.
  float current = 1e-12f;
  for (int32_t k = kTableLow; k <= kTableHigh; ++k) {
    const float vin = static_cast<float>(k) * 0.01f;
    current = SolveGridCurrent(vin, current);
    const float vg = vin - m_ri * current;
    const float v = vg < -4.0f ? -4.0f : (vg > 1.0f ? 1.0f : vg);
    m_table[k - kTableLow] =
        (v * 0.321f + 2.7351f) * v * v * v - v * v * 1.5452f - v * 61.7825f + 121.3769f;
  }
  m_table[kTableSize] = m_table[kTableSize - 1];
  ++m_tableBuilds;
}

namespace {

// A float member of the circuit, for the loads and stores of a voice access over the module's
// voice state or over the circuit alone.
template <float TubeStageKettu2Common::*kField>
struct CircuitField {
  float& operator()(TubeStageKettu2Common& c) const noexcept { return c.*kField; }
  float& operator()(TubeStageKettu2::State& s) const noexcept { return s.common.*kField; }
};

// Entry T[kIndex] of the plate table.
template <int32_t kIndex>
struct PlateEntry {
  static constexpr int32_t kAt = kIndex - TubeStageKettu2Common::kTableLow;
  float& operator()(TubeStageKettu2Common& c) const noexcept { return c.m_table[kAt]; }
  float& operator()(TubeStageKettu2::State& s) const noexcept { return s.common.m_table[kAt]; }
};

inline const TubeStageKettu2Common& CircuitOf(const TubeStageKettu2Common& c) noexcept { return c; }
inline const TubeStageKettu2Common& CircuitOf(const TubeStageKettu2::State& s) noexcept {
  return s.common;
}

// The plate tables of a voice access, one per lane.
template <class S>
std::array<const float*, 1> PlateTables(const lanes::ScalarVoice<S>& v) noexcept {
  return {CircuitOf(*v.state).m_table};
}
template <class S, int32_t N>
std::array<const float*, N> PlateTables(const lanes::LaneVoices<S, N>& v) noexcept {
  std::array<const float*, N> tables;
  for (int32_t l = 0; l < N; ++l) tables[l] = CircuitOf(*v.states[l]).m_table;
  return tables;
}

// The plate voltage of PlateVoltage on a sample or on lanes, lane l reading tables[l], with
// `low` and `high` the lanes' entries T[-999] and T[998].
template <class T>
[[gnu::always_inline]] inline T PlateVoltageOf(const float* const* tables, T w, T low,
                                               T high) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    // One voice: branches, which the processor predicts, keep the ends off the chain from
    // one sample to the next. NaN, infinities and values beyond the 32-bit range read T[-999].
    if (!(w >= -999.0f) || w >= 2147483648.0f) return low;
    if (w >= 998.0f) return high;
    // w in [-999, 998): the truncation, one lower for a negative fraction, is the floor.
    int32_t n = static_cast<int32_t>(w);
    n -= static_cast<float>(n) > w ? 1 : 0;
    const float* t = tables[0] + (n - TubeStageKettu2Common::kTableLow);
    return (t[1] - t[0]) * (w - static_cast<float>(n)) + t[0];
  } else {
    // Lanes: no branches, and as few steps as can be on the chain from one sample to the
    // next. w is held in [-999, 998], with NaN, infinities below and values from 2^31 on at
    // -999: the interpolation at -999 and at 998 (whose next entry, the guard, repeats it)
    // adds 0 to the end entry, so it gives the ends exactly.
    const T capped = w < 998.0f ? w : lanes::Splat<T>(998.0f);
    const T held =
        lanes::Select((w >= -999.0f) & (w < 2147483648.0f), capped, lanes::Splat<T>(-999.0f));
    // The truncation, one lower for a negative fraction, is the floor.
    auto n = __builtin_convertvector(held, lanes::IntsLike<T>);
    n += lanes::ToFloat(n) > held;
    T t0;
    T t1;
    lanes::GatherPairsAt(tables, n - TubeStageKettu2Common::kTableLow, t0, t1);
    return (t1 - t0) * (held - lanes::ToFloat(n)) + t0;
  }
}

// The circuit on every sample of a voice or of a group of voices.
struct TubeLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    if constexpr (!std::is_same_v<typename V::Value, float>) {
      // A group of one waits on the chain as long as a full one: it runs alone instead.
      if (v.count == 1) {
        using S = std::remove_cvref_t<decltype(*v.states[0])>;
        (*this)(key, lanes::ScalarVoice<S>{v.states[0], v.audioIn[0], v.audioOut[0]}, frames);
        return;
      }
    }
    using T = typename V::Value;
    using C = TubeStageKettu2Common;
    const auto tables = PlateTables(v);
    const T low = v.Load(PlateEntry<-999>{});
    const T high = v.Load(PlateEntry<998>{});
    const T gin = v.Load(CircuitField<&C::m_gin>{});
    const T gout = v.Load(CircuitField<&C::m_gout>{});
    const T cGrid = v.Load(CircuitField<&C::m_cGrid>{});
    const T cOut = v.Load(CircuitField<&C::m_cOut>{});
    const T supply = v.Load(CircuitField<&C::m_supply>{});
    const T a = v.Load(CircuitField<&C::m_a>{});
    const T plateScale = 1e-5f * (1.0f - a) * v.Load(CircuitField<&C::m_rk>{});
    T g = v.Load(CircuitField<&C::m_g>{});
    T vk = v.Load(CircuitField<&C::m_vk>{});
    T h = v.Load(CircuitField<&C::m_h>{});
    const auto in = v.Input(0);
    const auto out = v.Output(0);
    for (int32_t i = 0; i < frames; ++i) {
      // Grid low-pass (Ri and 102 pF). The driven input is held within +-1e6 V (the table
      // ends at +-10 V), so no sample can carry the state to infinity and from there to NaN.
      const T x = lanes::FiniteOr(lanes::ReadSample(in, i), 0.0f);
      const T drive = lanes::Clamp(x * gin, -1e6f, 1e6f);
      g = (drive - g) * cGrid + g;
      const T vp = PlateVoltageOf(tables.data(), (g - vk) * 100.0f, low, high);
      // The plate current through the 100 kohm plate resistor, across Rk, smoothed by Ck.
      vk = (supply - vp) * plateScale + a * vk;
      h = (vp - h) * cOut + h;
      lanes::WriteSample(out, i, (vp - h) * gout);
    }
    v.Store(CircuitField<&C::m_g>{}, g);
    v.Store(CircuitField<&C::m_vk>{}, vk);
    v.Store(CircuitField<&C::m_h>{}, h);
  }
};

}  // namespace

float TubeStageKettu2Common::PlateVoltage(float w) const noexcept {
  const float* const tables[] = {m_table};
  return PlateVoltageOf(tables, w, Table(-999), Table(998));
}

void TubeStageKettu2Common::Dither() noexcept {
  float* targets[] = {&m_g, &m_vk, &m_h};
  for (float* target : targets) {
    m_random = rng::Step(m_random);
    const float u = std::bit_cast<float>((m_random >> 9) | 0x40000000u) - 3.0f;
    *target += u * 1e-8f;
  }
}

void TubeStageKettu2Common::ProcessBlock(const float* input, float* output,
                                         int32_t frames) noexcept {
  Dither();
  TubeLoop{}(0, lanes::ScalarVoice<TubeStageKettu2Common>{this, &input, &output}, frames);
}

void TubeStageKettu2Common::Settle() noexcept {
  float silence[100] = {};
  float discarded[100];
  ProcessBlock(silence, discarded, 100);
}

void TubeStageKettu2Common::Restart() noexcept {
  m_g = 0.0f;
  m_vk = 0.0f;
  m_h = 0.0f;
  m_random = m_seed;
  if (m_rate > 0.0f) {
    // 100 ms of silence bring the cathode to its operating point; then the coupling
    // capacitor starts charged to the plate voltage at rest, so a new voice begins silent
    // instead of with a jump of the whole plate voltage times the output gain.
    const auto runs = static_cast<int32_t>(m_rate * 0.001f) + 1;
    for (int32_t run = 0; run < runs; ++run) Settle();
    m_h = PlateVoltage((m_g - m_vk) * 100.0f);
  }
}

void ApplyTubeComponents(TubeStageKettu2Common& common, const float* c) noexcept {
  common.SetGains(CubeGain(c[0]), CubeGain(c[6]));
  const float rk = FastPow2(c[2]);
  const float shelf = FastPow2(c[4]);
  // The capacitor whose corner with Rk in parallel with 1500 ohm lies at the shelf frequency.
  const float ck = 1.0f / ((1.0f / (1.0f / rk + 0.00066666666f)) * shelf * 6.2831855f);
  common.SetCathode(rk, ck);
  // The capacitor whose corner with the 500 kohm load lies at "HP".
  common.SetCoupling(1.0f / (FastPow2(c[5]) * 3141592.75f));
  common.SetGrid(FastPow2(c[1]), FastPow2(c[3]));
}

void TubeStageKettu2::PrepareShared(Shared& shared, const SongInfo&, TubeStageKettu2& node) {
  for (int32_t i = 0; i < kControlCount; ++i) {
    shared.controls[i] = FiniteOr(node.GetControlIn(i)->GetValue(), 0.0f);
  }
}

void TubeStageKettu2::PrepareState(const Shared& shared, State& state,
                                   const SongInfo& context) noexcept {
  TubeStageKettu2Common& common = state.common;
  common.SetSampleRate(static_cast<int32_t>(context.rate));
  ApplyTubeComponents(common, shared.controls);
  common.Restart();
  for (float& value : state.applied) value = std::numeric_limits<float>::quiet_NaN();
}

int32_t TubeStageKettu2::BeginLanes(State& state, const VDSPBlock& block) noexcept {
  bool same = true;
  for (int32_t i = 0; i < kControlCount; ++i) {
    const float value = block.Control(i);
    same = same && value == state.applied[i];
    state.applied[i] = value;
  }
  if (!same) ApplyTubeComponents(state.common, state.applied);
  state.common.Dither();
  return 0;
}

VDSP_IMPLEMENT_LANE_RENDERS(TubeStageKettu2, TubeLoop)

}  // namespace VDSP
