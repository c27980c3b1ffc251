/*
 * Turns a delay's time and sync values into seconds; the mode is settled first, so the tempo
 * enters only in the beats branch.
 */
#include "dsp/core/delay_time.h"

#include "dsp/core/fast_math.h"
#include "dsp/core/note_division.h"

namespace VDSP {

int32_t DelaySyncModeOf(float sync) noexcept {
  return IndexRound(Clamp(FiniteOr(sync, 0.0f), 0.0f, static_cast<float>(kDelayBeats)));
}

float DelayTimeSeconds(float time, float sync, float beatsPerSecond) noexcept {
  time = FiniteOr(time, 0.0f);
  if (DelaySyncModeOf(sync) == kDelaySeconds) return FastPow2(time - 1.0f);
  return NoteDivisionLength(-time, -9.0f) / beatsPerSecond;
}

}  // namespace VDSP
