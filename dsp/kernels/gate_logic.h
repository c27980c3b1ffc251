// The arithmetic of the gate logic modules (gate router, gate quantiser, gate counter) and of
// the pitch table. Gates count as on at 0.5 and above unless a module says otherwise; every
// function keeps its state and results in range for any input, NaN and infinities included.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/core/math.h"
#include "dsp/core/note_division.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

namespace detail {

// x with its fraction dropped (toward zero), limited to [lo, hi]; NaN gives lo.
inline int32_t TruncLimited(float x, int32_t lo, int32_t hi) noexcept {
  if (!(x >= static_cast<float>(lo))) return lo;
  if (x >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(x);
}

}  // namespace detail

// --- Gate router -------------------------------------------------------------------------------

inline constexpr int32_t kGateAltOutputs = 8;

enum GateAltMode : int32_t { kGateCycleUp, kGateCycleDown, kGateCycleAlt, kGateRandom };

// The routing state that every voice of one router shares.
struct GateAltRouting {
  int32_t position = 0;
  int32_t slot = 0;
  int32_t direction = 0;
  float outputs[kGateAltOutputs] = {};
  uint32_t random = 1;  // the router's own pseudo-random generator

  void ClearOutputs() noexcept {
    for (float& out : outputs) out = 0.0f;
  }
  void Clear() noexcept {
    position = 0;
    slot = 0;
    direction = 0;
    ClearOutputs();
  }
  // A whole number from 0 to 32767.
  int32_t NextRandom() noexcept {
    random = random * 1103515245u + 12345u;
    return static_cast<int32_t>((random >> 16) & 0x7fffu);
  }
};

struct GateAltVoice {
  bool gateHigh = false;
  bool resetHigh = false;
  int32_t offset = 0;
};

struct GateAltInputs {
  float gate = 0.0f;
  float reset = 0.0f;
  float numOut = 8.0f;
  float offset = 0.0f;
  float mode = 0.0f;
};

// The output a position opens: position + offset taken modulo 8 into 0..7, also for negative
// sums (a connection can drive "Offset" below 0).
inline int32_t GateAltSlot(int32_t position, int32_t offset) noexcept {
  const int64_t sum = static_cast<int64_t>(position) + offset;
  return static_cast<int32_t>(((sum % kGateAltOutputs) + kGateAltOutputs) % kGateAltOutputs);
}

// One block of one voice: a falling gate closes every output and moves to the next position,
// a rising gate opens the slot with the gate's value, a rising reset restarts the cycle.
// Thresholds are strict: a gate of exactly 0.5 neither rises nor falls.
inline void ProcessGateAlt(GateAltRouting& r, GateAltVoice& v, const GateAltInputs& in) noexcept {
  const int32_t mode = SelectItem(in.mode, 4);
  const int32_t n = detail::TruncLimited(in.numOut, 1, kGateAltOutputs);
  // Offsets are taken modulo 8 anyway; the limit keeps the conversion defined.
  v.offset = detail::TruncLimited(in.offset, -(1 << 24), 1 << 24);
  const float g = in.gate;
  const float reset = in.reset;
  if (v.gateHigh && g < 0.5f) {
    v.gateHigh = false;
    r.ClearOutputs();
    switch (mode) {
      case kGateCycleUp:
        r.position = ((r.position + 1) % n + n) % n;
        break;
      case kGateCycleDown:
        r.position -= 1;
        if (r.position < 0) r.position = n - 1;
        break;
      case kGateCycleAlt:
        if (r.direction == 0) {
          r.position += 1;
          if (r.position >= n) {
            r.direction = 1;
            r.position = n - 1 < 0 ? 0 : n - 1;
          }
        } else {
          r.position -= 1;
          if (r.position < 0) {
            r.direction = 0;
            r.position = 0;
          }
        }
        break;
      default:
        r.position = r.NextRandom() % n;
        break;
    }
    r.slot = GateAltSlot(r.position, v.offset);
  }
  if (!v.gateHigh && g > 0.5f) {
    r.outputs[r.slot] = g < 1e30f ? g : 1e30f;
    v.gateHigh = true;
  }
  if (v.resetHigh && reset < 0.5f) v.resetHigh = false;
  if (!v.resetHigh && reset > 0.5f) {
    v.resetHigh = true;
    if (mode == kGateCycleUp) {
      r.position = 0;
    } else if (mode == kGateCycleDown) {
      r.position = n - 1;
    } else if (mode == kGateCycleAlt) {
      r.position = v.offset;
    }
  }
}

// --- Gate quantiser ----------------------------------------------------------------------------

struct GateQuantizerState {
  float gridRate = 1.0f;  // grid steps per beat
  float lastGrid = 0.0f;
  float lastSign = -1.0f;
  float output = -1.0f;
  double lastPhase = 0.0;  // grid phase of the last block
};

// One block: the output opens (+1) when the bar-aligned grid enters a new step while the gate
// is above 0, and closes (-1) as soon as the gate is 0 or below. The grid step is 2^(bpm x
// scale) beats with dotted and triplet steps between, and the grid restarts at every bar line.
// A step begins where the grid phase enters its first half, and also where it moves back
// within the first half: a grid of half a bar or longer never leaves its first half, and
// only its restart at the bar line (or a jump of the song position) shows a new step.
inline float ProcessGateQuantizer(GateQuantizerState& s, float gate, float bpm, float scale,
                                  double songPosition, float barBeats, float barBeatsInv) noexcept {
  float d = bpm * scale;
  if (!(d == d)) d = 0.0f;
  if (d != s.lastGrid) {
    s.lastGrid = d;
    s.gridRate = NoteDivisionLength(d, -9.0f);
  }
  double bar = songPosition * barBeatsInv;
  bar = std::isfinite(bar) ? bar - std::floor(bar) : 0.0;
  double y = static_cast<double>(static_cast<float>(bar * barBeats) * s.gridRate);
  y = std::isfinite(y) ? y - std::floor(y) : 0.0;
  const float sign = 0.5 - y >= 0.0 ? 1.0f : -1.0f;
  const bool newStep = sign > 0.0f && (s.lastSign <= 0.0f || y < s.lastPhase);
  s.lastPhase = y;
  if (newStep && gate > 0.0f) {
    s.output = 1.0f;
  } else if (!(gate > 0.0f)) {
    s.output = -1.0f;
  }
  s.lastSign = sign;
  return s.output;
}

// --- Gate counter ------------------------------------------------------------------------------

struct GateCounterState {
  int32_t count = 0;
  bool gateHigh = false;
  bool resetHigh = false;
};

struct GateCounterOutputs {
  float pulse = 0.0f;
  float count = 0.0f;
};

// One block: a rising gate counts, a rising reset clears the count (and wins over a gate in the
// same block); with a modulus m (2 x mod + 0.5 rounded down, halved) the count wraps at m with
// a one-block pulse. Without a modulus the count stops at the largest 32-bit value.
inline GateCounterOutputs ProcessGateCounter(GateCounterState& s, float reset, float gate,
                                             float mod) noexcept {
  const bool r = reset >= 0.5f;
  const bool g = gate >= 0.5f;
  const int32_t m = FloorToInt(2.0f * mod + 0.5f) >> 1;
  if (g && !s.gateHigh && s.count < std::numeric_limits<int32_t>::max()) ++s.count;
  if (r && !s.resetHigh) s.count = 0;
  s.gateHigh = g;
  s.resetHigh = r;
  float pulse = 0.0f;
  if (m != 0) {
    const int32_t c = s.count % m;
    if (c != s.count) pulse = 1.0f;
    s.count = c;
  }
  return {pulse, static_cast<float>(s.count)};
}

// --- Pitch table ---------------------------------------------------------------------------------

inline constexpr int32_t kPitchTableNotes = 12;

// The note of a pitch (octaves, 0 = A4) counted from C: 0 = C ... 11 = B, and its octave
// counted from C5. Both round down; the note is kept in 0..11 whatever the input (NaN
// gives note 0 of octave 0).
inline void PitchTableNote(float pitch, int32_t* octave, int32_t* note) noexcept {
  const float p = pitch - 0.25f;
  if (!std::isfinite(p)) {
    *octave = 0;
    *note = 0;
    return;
  }
  // Pitches are limited to a range that a float still resolves into semitones.
  const float limited = p < -1e5f ? -1e5f : (p > 1e5f ? 1e5f : p);
  const int32_t o = FloorToInt(limited);
  int32_t s = FloorToInt((limited - static_cast<float>(o)) * 12.0f);
  s = s < 0 ? 0 : (s > kPitchTableNotes - 1 ? kPitchTableNotes - 1 : s);
  *octave = o;
  *note = s;
}

// The quantised pitch: the note's semitone plus its offset, a quarter octave above the input's
// semitone when the offset is 0 (pitch 0, A4, gives 0.25).
inline float ProcessPitchTable(float pitch, const float (&offsets)[kPitchTableNotes]) noexcept {
  int32_t octave = 0;
  int32_t note = 0;
  PitchTableNote(pitch, &octave, &note);
  float offset = offsets[note];
  if (!std::isfinite(offset)) offset = 0.0f;
  return static_cast<float>(note) * 0.083333336f + offset + static_cast<float>(octave) + 0.5f;
}

}  // namespace VDSP
