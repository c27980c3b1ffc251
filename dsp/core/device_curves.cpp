/*
 * Computes analog transfer curves once as tables, so that reading them needs no logarithm or
 * exponential. The diode curves come from Newton solves of a diode behind a resistor, the pair
 * curves from a closed form. The wide tables are copied from the finished shared set.
 */
#include "dsp/core/device_curves.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

namespace {

// Output of a differential pair whose halves have the relative strengths c1 and c2
// (tanh t when both are 1).
float PairTransfer(float t, float c1, float c2) {
  // The difference equals (e - 1) / (c1 e + c2): 0 at t = 0, with limits 1/c1 and -1/c2.
  const double e = std::exp(2.0 * static_cast<double>(t));
  return static_cast<float>(1.0 / (c2 / e + c1) - 1.0 / (c1 * e + c2));
}

// Copies a table into one extended by the margin on each side, whose entries beyond +-1022
// hold the entry at +-1022.
void Extend(const float* table, float* wide) {
  for (int32_t i = 0; i < kWideCurveSize; ++i) {
    // Index 3072 reads table[1024]; index 0 is held at entry -1022 and reads table[2].
    const int32_t entry = std::clamp(i - kWideCurveCentre, -1022, 1022);
    wide[i] = table[kDeviceCurveCentre + entry];
  }
}

}  // namespace

float SolveSeriesDiode(float v, float is, float m, float rs) {
  if (v == 0.0f) return 0.0f;  // the exact solution; the iteration would leave rounding noise
  const float logIs = static_cast<float>(std::log(static_cast<double>(is)));
  float current = 1e-12f;
  float next = current;
  for (int step = 0; step < 5; ++step) {
    const float sum = current + is;
    const float logSum = static_cast<float>(std::log(static_cast<double>(sum)));
    next = current - (m * logSum + rs * current - v - m * logIs) / (m / sum + rs);
    // The floor keeps the next logarithm's argument positive when a negative v drives the current
    // towards -is.
    if (next + is < 1e-13f) next = 1e-13f - is;
    if (std::fabs(static_cast<double>(next) - current) < 0.001 * static_cast<double>(next)) break;
    current = next;
  }
  return next;
}

void BuildDiodeCurveTables(float isP, float isN, float vtP, float vtN, float is1, float is2,
                           float is3, float is4, DeviceCurveTables* t) {
  constexpr float kScale = 1.3733333f;
  constexpr float kInverse = 0.7281553f;
  constexpr float kR = 4077.67f;
  constexpr float k33 = 3.3f;
  // Each pair's strengths sum to 2, which gives its curve slope 1 at 0.
  const float a1 = 2.0f * is1 / (is1 + is2);
  const float a2 = 2.0f * is2 / (is1 + is2);
  const float b1 = 2.0f * is3 / (is3 + is4);
  const float b2 = 2.0f * is4 / (is3 + is4);
  const float mP = 2.0f * vtP;
  const float mN = 2.0f * vtN;
  for (int32_t i = 0; i < kDeviceCurveSize; ++i) {
    const float u = static_cast<float>(i - kDeviceCurveCentre) / 32.0f;
    const float v = kInverse * u;
    float w;
    if (v >= 0.0f) {
      w = v - kR * SolveSeriesDiode(v, isP, mP, kR);
    } else {
      w = v + kR * SolveSeriesDiode(-v, isN, mN, kR);
    }
    // kScale undoes kInverse, so small inputs come out almost unchanged; u = 32 gives v = 23.3,
    // where the diodes hold w near 0.695 and the entry is about 0.95.
    t->DiodeClipTable[i] = kScale * w;
    t->DiodeClipTable32[i] = w * 43.946667f;
    const float half = 0.5f * u;
    t->DiodeCurrentTable[i] = half > 0.0f ? 2000.0f * SolveSeriesDiode(half, isP, mP, 1500.0f)
                                          : -2000.0f * SolveSeriesDiode(-half, isN, mN, 1500.0f);
    // The three drops add at one shared current, hence 3 mP; for negative v the current stops at
    // about -isP, so the curve is nearly straight there.
    t->TripleDiodeClipTable[i] = kScale * (v - kR * SolveSeriesDiode(v, isP, 3.0f * mP, kR));
    t->NegativeDiodeClipTable[i] = kScale * (v + kR * SolveSeriesDiode(-v, isP, mP, kR));
    t->PairCurveTableA[i] = k33 * PairTransfer(u / k33, a1, a2);
    t->PairCurveTableA32[i] = 32.0f * t->PairCurveTableA[i];
    t->PairCurveUnitTableA[i] = PairTransfer(u, a1, a2);
    t->PairCurveTableB[i] = k33 * PairTransfer(u / k33, b1, b2);
    t->PairCurveTableB32[i] = 32.0f * t->PairCurveTableB[i];
    t->SoftClipTable[i] = k33 * static_cast<float>(std::tanh(static_cast<double>(u / k33)));
  }
}

DeviceCurveTables::DeviceCurveTables() {
  BuildDiodeCurveTables(5.09e-9f, 3.07e-9f, 0.025f, 0.0245f, 5.02e-9f, 5e-9f, 5.1e-9f, 3e-9f, this);
}

const DeviceCurveTables& SharedDeviceCurves() {
  // A function-local static is initialised once, even when several threads make the first call.
  static const DeviceCurveTables kTables;
  return kTables;
}

WideDeviceCurveTables::WideDeviceCurveTables(const DeviceCurveTables& tables) {
  Extend(tables.PairCurveTableB, PairCurveTableB);
  Extend(tables.TripleDiodeClipTable, TripleDiodeClipTable);
}

const WideDeviceCurveTables& SharedWideDeviceCurves() {
  static const WideDeviceCurveTables kTables(SharedDeviceCurves());
  return kTables;
}

}  // namespace VDSP
