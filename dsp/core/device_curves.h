// Static transfer curves of analog parts (diode clippers, mismatched differential pairs, a
// scaled hyperbolic tangent), tabulated once at start-up so that filter and shaper voices read
// them per sample with one clamped, interpolated lookup.
#pragma once

#include <cstdint>

namespace VDSP {

// Entry i of every table belongs to the input u = (i - 1024)/32: u runs from -32 to +32.
constexpr int32_t kDeviceCurveSize = 2049;
constexpr int32_t kDeviceCurveCentre = 1024;

struct DeviceCurveTables {
  // Builds every table with the device values of the modelled circuits.
  DeviceCurveTables();

  // NOLINTBEGIN(readability-identifier-naming): the tables keep the names the filter and shaper
  // designs give them
  float DiodeClipTable[kDeviceCurveSize];          // series resistor and anti-parallel diodes
  float DiodeClipTable32[kDeviceCurveSize];        // 32 x DiodeClipTable
  float DiodeCurrentTable[kDeviceCurveSize];       // diode current in mA, doubled
  float TripleDiodeClipTable[kDeviceCurveSize];    // three diodes in series on the positive side
  float NegativeDiodeClipTable[kDeviceCurveSize];  // one diode conducting for negative inputs
  float PairCurveTableA[kDeviceCurveSize];         // 3.3 E(u/3.3) of the slightly mismatched pair
  float PairCurveTableA32[kDeviceCurveSize];       // 32 x PairCurveTableA
  float PairCurveUnitTableA[kDeviceCurveSize];     // E(u) of the same pair
  float PairCurveTableB[kDeviceCurveSize];         // 3.3 E(u/3.3) of the strongly mismatched pair
  float PairCurveTableB32[kDeviceCurveSize];       // 32 x PairCurveTableB
  float SoftClipTable[kDeviceCurveSize];           // 3.3 tanh(u/3.3)
  // NOLINTEND(readability-identifier-naming)
};

// Copies of tables extended by kDeviceCurveMargin entries on each side, for reads that may
// skip the clamp: every entry beyond 1022 entries from the centre holds the entry at 1022 (on
// its side), which is what a read clamped to [-1022, 1022] answers there. A read whose
// argument (in entries) lies within 1022 + kDeviceCurveMargin - 1 of the centre gives the
// clamped read's value (exactly inside [-1022, 1022], within rounding beyond it).
constexpr int32_t kDeviceCurveMargin = 2048;
constexpr int32_t kWideCurveSize = kDeviceCurveSize + 2 * kDeviceCurveMargin;
constexpr int32_t kWideCurveCentre = kDeviceCurveCentre + kDeviceCurveMargin;

struct WideDeviceCurveTables {
  explicit WideDeviceCurveTables(const DeviceCurveTables& tables);

  // NOLINTBEGIN(readability-identifier-naming): the tables keep the names the filter and shaper
  // designs give them
  float PairCurveTableB[kWideCurveSize];
  float TripleDiodeClipTable[kWideCurveSize];
  // NOLINTEND(readability-identifier-naming)
};

// Fills every table from the diode saturation currents and thermal voltages of the positive
// and negative sides and the saturation currents of the two transistor pairs.
void BuildDiodeCurveTables(float isP, float isN, float vtP, float vtN, float is1, float is2,
                           float is3, float is4, DeviceCurveTables* tables);

// The shared tables, built while the library loads; read-only afterwards.
const DeviceCurveTables& SharedDeviceCurves();

// The extended copies of the shared tables, built while the library loads; read-only afterwards.
const WideDeviceCurveTables& SharedWideDeviceCurves();

// The diode current I >= -Is with m ln((I + Is)/Is) + rs I = v, by at most five Newton steps.
float SolveSeriesDiode(float v, float is, float m, float rs);

// Reads a table at x: 32x limited to [-1022, 1022], rounded down, linearly interpolated.
inline float CurveLookup(const float* table, float x) {
  float y = 32.0f * x;
  if (!(y >= -1022.0f)) y = -1022.0f;  // also catches NaN
  if (y > 1022.0f) y = 1022.0f;
  const float floorY = static_cast<float>(static_cast<int32_t>(y + 2048.0f) - 2048);
  const int32_t j = static_cast<int32_t>(floorY);
  const float* c = table + kDeviceCurveCentre + j;
  return c[0] + (c[1] - c[0]) * (y - floorY);
}

}  // namespace VDSP
