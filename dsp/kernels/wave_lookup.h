// Periodic shape lookups of the modulation sources, each a linear read of a shared table with
// 2048 entries per turn: a cosine and the arcsine shapes (pointed peaks, straight zero
// crossings). Phases are in turns; values swing between -0.5 and 0.5.
#pragma once

#include "dsp/core/tables.h"
#include "dsp/kernels/table_sin.h"

namespace VDSP {

// About 0.5 cos(2 pi x): the sine table read a quarter turn later.
inline float TableCos(float x) noexcept {
  return detail::PeriodicLookup(SineTable, kWaveTableQuarterTurn, x);
}

// asin(4 t(x)) / pi, t the triangle through 0 at x = 0 and 0.5 with peaks of 0.25.
inline float TableArcSin(float x) noexcept {
  return detail::PeriodicLookup(ArcSineTable, kWaveTableZeroPhase, x);
}

// The arcsine shape a quarter turn earlier: +0.5 at x = 0.
inline float TableArcCos(float x) noexcept {
  return detail::PeriodicLookup(ArcSineTable, kWaveTableQuarterTurn, x);
}

}  // namespace VDSP
