// The half-amplitude sine lookup that modules use for their control-rate sines: a linear
// read of the shared sine table, 2048 entries per turn.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/tables.h"

namespace VDSP {

namespace detail {

// The fractional part of a phase in turns, in [0, 1); NaN and infinities give 0. A tiny
// negative phase whose fraction rounds up to 1 gives 0 as well.
inline float WrapTurns(float x) noexcept {
  if (x >= 0.0f && x < 1.0f) return x;
  if (!std::isfinite(x)) return 0.0f;
  const float r = x - std::floor(x);
  return r < 1.0f ? r : 0.0f;
}

// Linear read of a shared periodic table starting at entry `start` (phase 0). Phases outside
// [0, 1) are wrapped first, so the read always stays inside the table.
inline float PeriodicLookup(const float* table, int32_t start, float x) noexcept {
  const float position = WrapTurns(x) * static_cast<float>(kWaveTableEntriesPerTurn);
  const int32_t i = static_cast<int32_t>(position);  // position >= 0: truncation is floor
  const float* t = table + start + i;
  return t[0] + (t[1] - t[0]) * (position - static_cast<float>(i));
}

}  // namespace detail

// About 0.5 sin(2 pi x) for a phase x in turns. The shared tables must have been built
// (InitSharedTables).
inline float TableSin(float x) noexcept {
  return detail::PeriodicLookup(SineTable, kWaveTableZeroPhase, x);
}

}  // namespace VDSP
