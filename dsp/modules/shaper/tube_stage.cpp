#include "dsp/modules/shaper/tube_stage.h"

#include <bit>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

VIMPLEMENT_CLASS(TubeStageKettu2, VDSPNode)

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
  ++m_tableBuilds;
}

float TubeStageKettu2Common::PlateVoltage(float w) const noexcept {
  if (!(w >= -999.0f) || w >= 2147483648.0f) return Table(-999);
  if (w >= 998.0f) return Table(998);
  const int32_t n = FloorToInt(w);
  const float t0 = Table(n);
  return (Table(n + 1) - t0) * (w - static_cast<float>(n)) + t0;
}

void TubeStageKettu2Common::ProcessBlock(const float* input, float* output,
                                         int32_t frames) noexcept {
  // Three tiny random values in [-1, 0) x 1e-8 keep the states away from subnormal values.
  float* targets[] = {&m_g, &m_vk, &m_h};
  for (float* target : targets) {
    m_random = rng::Step(m_random);
    const float u = std::bit_cast<float>((m_random >> 9) | 0x40000000u) - 3.0f;
    *target += u * 1e-8f;
  }
  float g = m_g;
  float vk = m_vk;
  float h = m_h;
  const float plateScale = 1e-5f * (1.0f - m_a) * m_rk;
  for (int32_t i = 0; i < frames; ++i) {
    // Grid low-pass (Ri and 102 pF). The driven input is held within +-1e6 V (the table ends at
    // +-10 V), so no sample can carry the state to infinity and from there to NaN.
    const float drive = Clamp(FiniteOr(input[i], 0.0f) * m_gin, -1e6f, 1e6f);
    g = (drive - g) * m_cGrid + g;
    const float vp = PlateVoltage((g - vk) * 100.0f);
    // The plate current through the 100 kohm plate resistor, across Rk, smoothed by Ck.
    vk = (m_supply - vp) * plateScale + m_a * vk;
    h = (vp - h) * m_cOut + h;
    output[i] = (vp - h) * m_gout;
  }
  m_g = g;
  m_vk = vk;
  m_h = h;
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
  const float rk = FastExp2(c[2]);
  const float shelf = FastExp2(c[4]);
  // The capacitor whose corner with Rk in parallel with 1500 ohm lies at the shelf frequency.
  const float ck = 1.0f / ((1.0f / (1.0f / rk + 0.00066666666f)) * shelf * 6.2831855f);
  common.SetCathode(rk, ck);
  // The capacitor whose corner with the 500 kohm load lies at "HP".
  common.SetCoupling(1.0f / (FastExp2(c[5]) * 3141592.75f));
  common.SetGrid(FastExp2(c[1]), FastExp2(c[3]));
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
}

void TubeStageKettu2::Render(const Shared&, State& state, const VDSPBlock& block) noexcept {
  float controls[kControlCount];
  for (int32_t i = 0; i < kControlCount; ++i) controls[i] = block.Control(i);
  ApplyTubeComponents(state.common, controls);
  state.common.ProcessBlock(block.In(0), block.Out(0), block.frames);
}

}  // namespace VDSP
