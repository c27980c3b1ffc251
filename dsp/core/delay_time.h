// Delay times: the "Time" and "Sync" values of a delay module turned into seconds, the index
// rounding the delays state their sample counts in, and the longest delay of a line.
#pragma once

#include <cstdint>
#include <limits>

#include "dsp/core/math.h"

namespace VDSP {

// The index rounding of the modules: floor(2x + 0.5) >> 1, which is floor(x + 0.25) (1.7
// gives 1, 1.75 gives 2, -0.3 gives -1). NaN gives 0; the result saturates.
inline int32_t IndexRound(float x) noexcept { return FloorToInt(2.0f * x + 0.5f) >> 1; }

// The modes of a delay's "Sync" input: the items "Seconds" and "BPM" of the time-or-beat
// converter's mode list.
enum DelaySyncMode : int32_t { kDelaySeconds = 0, kDelayBeats = 1 };

// The mode a "Sync" value selects: IndexRound of the value limited to 0 .. 1, so values from
// 0.75 up select beats.
int32_t DelaySyncModeOf(float sync) noexcept;

// The delay in seconds for a "Time" value in the mode that `sync` selects: in seconds mode
// 2^(time - 1) s by the fast power of two (1 gives 1 s, 0 gives 0.5 s, -6 gives 7.8 ms, 2
// gives 2 s); in beats mode time is a tempo-division value (0 a quarter note, -1 an eighth,
// log2 1.5 a dotted quarter, log2(2/3) a quarter triplet) whose length in beats is divided
// by the beats per second. Not-a-number inputs read as 0.
float DelayTimeSeconds(float time, float sync, float beatsPerSecond) noexcept;

// DelayTimeSeconds of the last time, sync and tempo asked for, computed again only when one of
// them changes (the beats mode takes a power of two, too dear for every block of every voice).
struct DelayTimeCache {
  float time = std::numeric_limits<float>::quiet_NaN();
  float sync = 0.0f;
  float beatsPerSecond = 0.0f;
  float seconds = 0.0f;

  float Seconds(float t, float s, float bps) noexcept {
    if (!(t == time && s == sync && bps == beatsPerSecond)) {
      time = t;
      sync = s;
      beatsPerSecond = bps;
      seconds = DelayTimeSeconds(t, s, bps);
    }
    return seconds;
  }
};

// The longest delay of the delay modules: two seconds of samples at `rate`.
inline float MaxDelaySamples(float rate) noexcept { return 2.0f * rate; }

// The length a delay line is sized with for delays up to maxDelay samples: the whole samples
// plus two guard samples, so that the cubic read at the longest delay never reaches around
// the ring onto the newest samples (which only happens when 2 x rate is a power of two).
inline int32_t DelayLineLength(float maxDelay) noexcept { return IndexRound(maxDelay) + 2; }

}  // namespace VDSP
