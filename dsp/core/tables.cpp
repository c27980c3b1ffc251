#include "dsp/core/tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>

#include "dsp/core/device_curves.h"

namespace VDSP {

float BlepStepTable[kBlepTableSize];
float BandLimitedRampTable[kBlepTableSize];
float BlepStepResidualTable[kBlepResidualRows][kBlepResidualTaps];
float BlepRampResidualTable[kBlepResidualRows][kBlepResidualTaps];
float SineTable[kWaveTableSize];
float ArcSineTable[kWaveTableSize];
float TriangleTable[kWaveTableSize];

namespace {

// Modified Bessel function of order 0 by its power series: 1 + (y/2)^2, then further terms
// until one is not above 1e-6.
float BesselI0(float y) {
  const float half = y * 0.5f;
  const float q = half * half;
  float sum = 1.0f + q;
  if (q > 1e-6f) {
    float t = half;
    for (int k = 2; k < 200; ++k) {
      t = t * half / static_cast<float>(k);
      const float term = t * t;
      sum += term;
      if (!(term > 1e-6f)) break;
    }
  }
  return sum;
}

float Fold(float p) {
  if (p >= 0.75f) return p - 1.0f;
  if (p >= 0.25f) return 0.5f - p;
  return p;
}

}  // namespace

void BuildBandLimitedStepTables() {
  constexpr int32_t kSize = kBlepTableSize;
  float h[kSize];
  float s[kSize];
  float c[kSize];

  // A Kaiser-windowed sinc (parameter 16) over |x| < 4, first zeros at x = +-2.
  const float windowNorm = BesselI0(16.0f);
  for (int32_t i = 0; i < kSize; ++i) {
    const float x = static_cast<float>(i - 64) * 0.05882353f;
    float w = 0.0f;
    if (std::fabs(x) < 4.0f) {
      const float r = x / 4.0f;
      w = BesselI0(16.0f * std::sqrt(1.0f - r * r)) / windowNorm;
    }
    const float u = x * 1.5707964f;
    const float sinc =
        std::fabs(u) < 1e-20f ? 1.0f : static_cast<float>(std::sin(static_cast<double>(u))) / u;
    h[i] = w * sinc;
  }

  float sum = 0.0f;
  for (int32_t i = 0; i < kSize; ++i) {
    sum += h[i];
    s[i] = sum;
  }
  const float total = s[kSize - 1];
  for (int32_t i = 0; i < kSize; ++i) {
    h[i] /= total;
    s[i] /= total;
  }

  float ramp = 0.0f;
  for (int32_t i = 0; i < kSize; ++i) {
    BlepStepTable[i] = s[i];
    ramp += s[i];
    BandLimitedRampTable[i] = ramp;
    c[i] = ramp * 0.0625f;
  }
  const float rampScale = kBlepRampEnd / BandLimitedRampTable[kSize - 1];
  for (int32_t i = 0; i < kSize; ++i) BandLimitedRampTable[i] *= rampScale;
  BandLimitedRampTable[kSize - 1] = kBlepRampEnd;  // exact, whatever the rounding of the scale

  // Row k serves a discontinuity at the fraction k/16 of the current sample; tap j is the
  // sample j places later. From tap 4 on the ideal step (1) and ramp (v) are taken out.
  const float rampOffset = c[120] - 3.5625f;
  for (int32_t k = 0; k < kBlepResidualRows; ++k) {
    for (int32_t j = 0; j < kBlepResidualTaps; ++j) {
      const int32_t idx = 15 - k + 16 * j;
      const float sv = idx < 0 ? 0.0f : s[idx];
      const float cv = idx < 0 ? 0.0f : c[idx];
      if (j < 4) {
        BlepStepResidualTable[k][j] = sv;
        BlepRampResidualTable[k][j] = cv;
      } else {
        const float v = static_cast<float>(j - 3) - static_cast<float>(k) / 16.0f;
        BlepStepResidualTable[k][j] = sv - 1.0f;
        BlepRampResidualTable[k][j] = cv - v - rampOffset;
      }
    }
  }
}

void BuildSharedWaveTables() {
  for (int32_t k = 0; k < kWaveTableSize; ++k) {
    const float x = static_cast<float>(k) / 2048.0f - 0.5f;
    const float p = x - std::floor(x);
    const float angle = 6.2831855f * p;
    SineTable[k] = static_cast<float>(0.5 * std::sin(static_cast<double>(angle)));
    const float q = Fold(p);
    ArcSineTable[k] = static_cast<float>(std::asin(4.0 * static_cast<double>(q)) * 0.31830987);
    TriangleTable[k] = 2.0f * q;
  }
}

namespace {

constinit std::mutex g_buildLock;
constinit std::atomic<bool> g_built{false};

#ifndef NDEBUG
// In builds with checks the tables hold NaN until they are built, so that a reader that did not
// build them first renders NaN, which every finiteness check catches, instead of the quietly
// wrong sound of all-zero tables. The fill runs while the library loads; tables built earlier
// (by another file's load-time code) are left as they are.
template <size_t N>
void FillNaN(float (&table)[N]) {
  std::fill(std::begin(table), std::end(table), std::numeric_limits<float>::quiet_NaN());
}

template <size_t R, size_t N>
void FillNaN(float (&table)[R][N]) {
  for (auto& row : table) FillNaN(row);
}

[[maybe_unused]] const bool kUnbuiltTablesReadNaN = [] {
  const std::lock_guard lock(g_buildLock);
  if (!g_built.load(std::memory_order_relaxed)) {
    FillNaN(BlepStepTable);
    FillNaN(BandLimitedRampTable);
    FillNaN(BlepStepResidualTable);
    FillNaN(BlepRampResidualTable);
    FillNaN(SineTable);
    FillNaN(ArcSineTable);
    FillNaN(TriangleTable);
  }
  return true;
}();
#endif

}  // namespace

void InitSharedTables() {
  if (g_built.load(std::memory_order_acquire)) return;
  const std::lock_guard lock(g_buildLock);
  if (g_built.load(std::memory_order_relaxed)) return;
  BuildSharedWaveTables();
  BuildBandLimitedStepTables();
  // The filters' and shapers' device curves: built with the library, not while the file
  // loads (a host that only scans it never needs them), and never by a voice.
  SharedDeviceCurves();
  SharedWideDeviceCurves();
  g_built.store(true, std::memory_order_release);
}

}  // namespace VDSP
