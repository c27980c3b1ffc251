// The arithmetic of the low-frequency oscillators: the rate function shared by every LFO,
// the periodic shapes, the asymmetry curve of the swing LFOs and one per-block kernel for each
// LFO module (free-running, song-locked, swing and swing with delay and rise).
//
// Every kernel works on a plain state and a block of already-read control values, allocates
// nothing and keeps its state finite whatever the inputs (NaN and infinities included).
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/note_division.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/smooth_lin_const_time.h"
#include "dsp/kernels/table_sin.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {

// --- Shared helpers ---------------------------------------------------------------------------

// Cycles per second of a rate input. Mode 0 ("Freq"): 2^(1 - value) Hz by the fast cubic
// power of two, so a larger value is slower (2 Hz at 0). Mode 1 ("Beats"): a period of 2^value
// beats with dotted and triplet steps between the powers of two, at `beatsPerSecond`; a value
// at or below -9 gives 1e10 cycles per beat. The mode value is rounded like an enumerated
// input of two items.
inline float LFOFrequency(float value, float modeValue, float beatsPerSecond) noexcept {
  if (SelectItem(modeValue, 2) == 0) return FastPow2(1.0f - value);
  return NoteDivisionLength(value, -9.0f) * beatsPerSecond;
}

// Events per second of a time input (delay, rise): the same rule, with the time converter's
// two modes ("Seconds", "BPM"), so a value lasts 2^(value - 1) seconds or 2^value beats.
inline float LFOTimeFrequency(float value, float modeValue, float beatsPerSecond) noexcept {
  return LFOFrequency(value, static_cast<float>(SelectItem(modeValue, 2)), beatsPerSecond);
}

// Turns per sample for a frequency, limited to [-1, 1]; NaN gives 0.
inline float LimitRate(float x) noexcept {
  if (!(x == x)) return 0.0f;
  return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
}

// The nine periodic shapes between -0.5 and 0.5 (phase p in turns, 0 <= p < 1):
// Sin, Cos, Tri-S, Tri-C, Arc-S, Arc-C, Saw-Up, Saw-Dn, Sqr.
inline constexpr int32_t kLFOPeriodicShapes = 9;
inline float LFOShape(int32_t mode, float p) noexcept {
  switch (mode) {
    case 0:
      return TableSin(p);
    case 1:
      return TableCos(p);
    case 2:
      return p < 0.25f ? 2.0f * p : (p < 0.75f ? 1.0f - 2.0f * p : 2.0f * p - 2.0f);
    case 3:
      return p < 0.5f ? 0.5f - 2.0f * p : 2.0f * p - 1.5f;
    case 4:
      return TableArcSin(p);
    case 5:
      return TableArcCos(p);
    case 6:
      return p - 0.5f;
    case 7:
      return 0.5f - p;
    default:
      return p < 0.5f ? 0.5f : -0.5f;
  }
}

enum class NoiseColour : int32_t { kWhite, kPink, kBrown };

// White and pink draws lie in [-0.5, 0.5), brown ones in [-1, 1]: every draw is centred, so
// the random shapes swing over the range of the periodic ones.
inline float DrawNoise(VNoiseGenerator& noise, NoiseColour colour) noexcept {
  switch (colour) {
    case NoiseColour::kWhite:
      return noise.NextWhiteBipolar();
    case NoiseColour::kPink:
      return noise.NextPink();
    default:
      return noise.NextBrown();
  }
}

inline NoiseColour ColourOf(int32_t modeInGroup) noexcept {
  return static_cast<NoiseColour>(modeInGroup < 0 ? 0 : (modeInGroup > 2 ? 2 : modeInGroup));
}

// The ramp of the smoothed noise modes at a new rate: it keeps its target and goes on towards
// it in steps of the new size.
inline void SetRampRate(VSmoothLinConstTime& ramp, float rate) noexcept {
  ramp.m_step = (ramp.m_target - ramp.m_current) * rate;
  ramp.m_rate = rate;
}

// The ramp towards a new noise draw, at its rate.
inline void SetRampTarget(VSmoothLinConstTime& ramp, float target) noexcept {
  ramp.m_target = target;
  ramp.m_step = (target - ramp.m_current) * ramp.m_rate;
}

// --- Asymmetry curve -----------------------------------------------------------------------

// One Newton step F/F' of bend_k(x) - 0.5, bend_k(y) = (2^(k y) - 1) / (2^k - 1).
inline float AsymCurveNewtonStep(float x, float k) noexcept {
  // The powers are rounded to single precision; the rest is formed in double precision, whose
  // range holds the squares of 2^k for the steep curves (|k| near 100).
  const double a = static_cast<float>(std::pow(2.0, static_cast<double>(x) * k));
  const double b = static_cast<float>(std::pow(2.0, static_cast<double>(k)));
  const double bm1 = b - 1.0;
  const double f = (a - 1.0) / bm1 - 0.5;
  const double df = 0.6931472 * x * a / bm1 - 0.6931472 * (a - 1.0) * b / (bm1 * bm1);
  return static_cast<float>(f / df);
}

// The curve constant k for which bend_k passes 0.5 at x = (asym + 1) / 2 (x limited to
// [0.00999999, 0.99]): two Newton steps from -1 or +1 by the sign of asym; |k| below `floor`
// becomes `floor`. A step that is not a number (a flat start) leaves k at the floor.
inline float SolveAsymCurve(float asym, float floor) noexcept {
  if (!std::isfinite(asym)) asym = 0.0f;
  float x = (asym + 1.0f) * 0.5f;
  x = x < 0.00999999f ? 0.00999999f : (x > 0.99f ? 0.99f : x);
  float k = std::signbit(asym) ? -1.0f : 1.0f;
  for (int step = 0; step < 2; ++step) k -= AsymCurveNewtonStep(x, k);
  if (!(std::fabs(k) >= floor)) k = floor;
  return k;
}

// The swing split of a pair phase (turns of a pair of cycles) into the phase of its cycle:
// the first cycle lasts (1 + a) / 2 of the pair, the second (1 - a) / 2.
struct SwingSplit {
  float a = -2.0f;  // a value no input gives, so the first block sets the reciprocals
  float firstInv = 1.0f;
  float secondInv = 1.0f;

  // a = swing / 2 limited to [-0.99, 0.99]; recomputes the reciprocals only on a change.
  void Set(float swing) noexcept {
    const float u = swing * 0.5f;
    float na = (std::fabs(u + 0.99f) - std::fabs(u - 0.99f)) * 0.5f;
    if (!(na == na)) na = 0.0f;
    if (na != a) {
      a = na;
      firstInv = 1.0f / (1.0f + a);
      secondInv = 1.0f / (1.0f - a);
    }
  }
  // w = 2 x pair phase (0 <= w < 2); returns the cycle phase and whether it is the first.
  float Apply(float w, bool* first = nullptr) const noexcept {
    const float d = w - (1.0f + a);
    if (first) *first = d < 0.0f;
    const float y = d < 0.0f ? w * firstInv : d * secondInv;
    return y < 0.0f ? 0.0f : (y < 1.0f ? y : 0.99999994f);
  }
};

// --- Free-running LFO ------------------------------------------------------------------------

struct LFOInputs {
  float gate = 0.0f;
  float mode = 0.0f;
  float freq = 0.0f;
  float sync = 1.0f;
  float phase = 0.0f;
};

struct LFOState {
  float phase = 0.0f;
  float phaseOffset = 0.0f;
  float rate = 1.0f;
  int32_t mode = 0;
  float lastGate = 0.0f;
  bool newCycle = true;
  float held = 0.0f;
  VNoiseGenerator noise;
  VSmoothLinConstTime ramp;
};

inline constexpr int32_t kLFOModes = 15;

// Back to the start of a note: phase 0, a new cycle, a new noise seed. The held value, the
// ramp and the noise sums carry on.
inline void ResetLFO(LFOState& s) noexcept {
  s.phase = 0.0f;
  s.phaseOffset = 0.0f;
  s.newCycle = true;
  s.mode = 0;
  s.rate = 1.0f;
  s.lastGate = 0.0f;
  s.noise.Reseed();
}

// One block of `frames` samples at `period` seconds per sample; returns the output (0 to 1
// for the periodic shapes).
inline float ProcessLFO(LFOState& s, const LFOInputs& in, int32_t frames, float period,
                        float beatsPerSecond) noexcept {
  if (s.lastGate < 0.5f && in.gate >= 0.5f) {
    s.phase = s.phaseOffset;
    s.newCycle = std::fabs(s.phaseOffset) < 1e-6f;
  }
  s.lastGate = in.gate == in.gate ? in.gate : 0.0f;
  const int32_t previousMode = s.mode;
  s.mode = SelectItem(in.mode, kLFOModes);
  s.phase -= s.phaseOffset;
  s.phaseOffset = Frac(in.phase);
  s.phase += s.phaseOffset;
  const float x = LimitRate(period * LFOFrequency(in.freq, in.sync, beatsPerSecond));
  if (x != s.rate || s.mode != previousMode) {
    s.rate = x;
    if (s.mode >= 12) {
      SetRampRate(s.ramp, x);
    }
  }
  s.phase += static_cast<float>(frames) * s.rate;
  if (!(s.phase >= 0.0f && s.phase < 1.0f)) {
    s.phase = Frac(s.phase);
    s.newCycle = true;
  }
  float v;
  if (s.mode < kLFOPeriodicShapes) {
    v = LFOShape(s.mode, s.phase);
  } else if (s.mode < 12) {
    if (s.newCycle) {
      s.newCycle = false;
      s.held = DrawNoise(s.noise, ColourOf(s.mode - 9));
    }
    v = s.held;
  } else {
    if (s.newCycle) {
      s.newCycle = false;
      s.held = DrawNoise(s.noise, ColourOf(s.mode - 12));
      SetRampTarget(s.ramp, s.held);
    }
    v = s.ramp.Tick(frames);
  }
  return v + 0.5f;
}

// --- Song-locked LFO -------------------------------------------------------------------------

struct LFOPhaseInputs {
  float mode = 0.0f;
  float freq = 0.0f;
  float sync = 1.0f;
  float phase = 0.0f;
};

struct LFOPhaseState {
  float rate = 0.0f;  // no rate yet: the first block takes its inputs' rate
  float lastPhase = 0.0f;
  float held = 0.0f;
  int32_t mode = 0;
  VNoiseGenerator noise;
  VSmoothLinConstTime ramp;
};

inline void ResetLFOPhase(LFOPhaseState& s) noexcept {
  s.lastPhase = 0.0f;
  s.mode = 0;
  s.noise.Reseed();
}

// One block; the phase comes from the song position (beats) and the seconds per beat. In
// "Freq" mode song time runs at half speed, so the rate is 2^-Freq cycles per second.
inline float ProcessLFOPhase(LFOPhaseState& s, const LFOPhaseInputs& in, int32_t frames,
                             double songPosition, float secondsPerBeat,
                             float beatsPerSecond) noexcept {
  const int32_t m = SelectItem(in.mode, kLFOModes);
  float f = LFOFrequency(in.freq, in.sync, beatsPerSecond);
  if (!std::isfinite(f)) f = 0.0f;
  double t = static_cast<double>(secondsPerBeat) * songPosition;
  if (!(in.sync >= 1.0f)) t *= 0.5;
  if (f != s.rate || m != s.mode) {
    s.rate = f;
    s.mode = m;
    if (m >= 12) {
      SetRampRate(s.ramp, f);
    }
  }
  const float q = Frac(static_cast<float>(Frac(static_cast<double>(f) * t)) + in.phase);
  const bool newCycle = std::fabs(s.lastPhase - q) > 0.5f;
  s.lastPhase = q;
  float v;
  if (m < kLFOPeriodicShapes) {
    v = LFOShape(m, q);
  } else if (m < 12) {
    if (newCycle) s.held = DrawNoise(s.noise, ColourOf(m - 9));
    v = s.held;
  } else {
    if (newCycle) {
      s.held = DrawNoise(s.noise, ColourOf(m - 12));
      SetRampTarget(s.ramp, s.held);
    }
    v = s.ramp.Tick(frames);
  }
  return v + 0.5f;
}

// --- Swing LFO -------------------------------------------------------------------------------

struct LFOSwingInputs {
  float gate = 0.0f;
  float mode = 0.0f;
  float freq = 0.0f;
  float sync = 1.0f;
  float swing = 0.0f;
  float asym = 0.0f;
  float phase = 0.0f;
};

struct LFOSwingOutputs {
  float out = 0.5f;
  float gate = 0.0f;
};

struct LFOSwingState {
  float phase = 0.0f;
  float lastOffset = 0.0f;
  float rate = 1.0f;
  int32_t mode = 0;
  float lastGate = 0.0f;
  SwingSplit swing;
  float lastAsym = 0.0f;
  float k = 1e-6f;
  float c = 0.0f;
  bool straight = true;
  float lastBent = 1.0f;
  float held = 0.0f;
  VNoiseGenerator noise;
  VSmoothLinConstTime ramp;
};

inline constexpr int32_t kLFOSwingModes = 18;

// The bend constants of the swing LFO for an "Asym" value. Below |k| = 1e-3 the cubic power
// of two cannot resolve 2^(k y) - 1 (its error near 0 is a few units of the last place, as
// large as the whole curve), so such a nearly straight curve is taken as the straight line.
inline void SetAsym(LFOSwingState& s, float asym) noexcept {
  s.lastAsym = asym;
  s.k = SolveAsymCurve(asym, 1e-6f);
  s.straight = std::fabs(s.k) < 1e-3f;
  s.c = s.straight ? 1.0f : 1.0f / (FastPow2(s.k) - 1.0f);
}

inline void ResetLFOSwing(LFOSwingState& s) noexcept {
  s.swing.a = -2.0f;
  s.phase = 0.0f;
  s.lastOffset = 0.0f;
  s.mode = 0;
  SetAsym(s, 0.0f);
  s.noise.Reseed();
  s.rate = 1.0f;
  s.lastGate = 0.0f;
  s.lastBent = 1.0f;
}

inline float SwingBend(const LFOSwingState& s, float y) noexcept {
  if (s.straight) return y;
  const float q = (FastPow2(s.k * y) - 1.0f) * s.c;
  return q > 0.0f ? (q < 1.0f ? q : 0.99999994f) : 0.0f;
}

inline LFOSwingOutputs ProcessLFOSwing(LFOSwingState& s, const LFOSwingInputs& in, int32_t frames,
                                       float period, float beatsPerSecond) noexcept {
  const float o = 0.5f * Frac(in.phase);
  if (s.lastGate < 0.5f && in.gate >= 0.5f) {
    s.phase = o;
  } else if (o != s.lastOffset) {
    s.phase = Frac(s.phase - s.lastOffset + o);
  }
  s.lastGate = in.gate == in.gate ? in.gate : 0.0f;
  s.lastOffset = o;
  const int32_t previousMode = s.mode;
  s.mode = SelectItem(in.mode, kLFOSwingModes);
  const float asym = std::isfinite(in.asym) ? in.asym : 0.0f;
  if (asym != s.lastAsym) SetAsym(s, asym);
  float x = period * LFOFrequency(in.freq, in.sync, beatsPerSecond) * 0.5f;
  if (!(x <= 0.5f)) x = x == x ? 0.5f : 0.0f;
  if (x != s.rate || s.mode != previousMode) {
    s.rate = x;
    if (s.mode >= 9 && s.mode < 12) {
      SetRampRate(s.ramp, x);
    }
  }
  s.swing.Set(in.swing);
  s.phase = Frac(s.phase + static_cast<float>(frames) * s.rate);
  const float q = SwingBend(s, s.swing.Apply(2.0f * s.phase));
  const bool boundary = (s.lastBent < 0.5f) != (q < 0.5f);
  float v;
  if (s.mode < kLFOPeriodicShapes) {
    v = LFOShape(s.mode, q);
  } else if (s.mode < 12) {
    if (boundary) {
      s.held = DrawNoise(s.noise, ColourOf(s.mode - 9));
      SetRampTarget(s.ramp, s.held);
    }
    v = s.ramp.Tick(frames);
  } else if (s.mode < 15) {
    if (boundary) s.held = DrawNoise(s.noise, ColourOf(s.mode - 12));
    v = s.held;
  } else {
    s.held = DrawNoise(s.noise, ColourOf(s.mode - 15));
    v = s.held;
  }
  s.lastBent = q;
  return {v + 0.5f, q < 0.5f ? 1.0f : 0.0f};
}

// --- Swing LFO with delay and rise -------------------------------------------------------------

struct LFOSwingDRInputs {
  float gate = 0.0f;  // the gate source already chosen (input, note or transport)
  float mode = 0.0f;
  float freq = 0.0f;
  float delay = -9.0f;
  float rise = -9.0f;
  float sync = 1.0f;
  float swing = 0.0f;
  float asym = 0.0f;
  float phase = 0.0f;
};

struct LFOSwingDROutputs {
  float out = 0.0f;
  float outUni = 0.5f;
  float gate = 0.0f;
};

inline constexpr int32_t kLFOSwingDRModes = 21;
inline constexpr int32_t kLFOSwingDRHistory = 5;

struct LFOSwingDRState {
  float lastGate = 0.0f;
  int32_t mode = 0;
  SwingSplit swing;
  float lastAsym = 0.0f;
  float k = 0.01f;
  float c = 0.0f;
  float lastBent = 1.0f;
  double phase = 0.0;
  double lastOffset = 0.0;
  double rate = 1.0;
  float held = 0.0f;
  float history[kLFOSwingDRHistory] = {};  // newest first
  float delayPosition = 0.0f;
  float risePosition = 0.0f;
  VNoiseGenerator noise;

  // Shifts the history by one and puts the value in front.
  void PushHistory(float value) noexcept {
    for (int32_t i = kLFOSwingDRHistory - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = value;
  }
};

// The bend constants with a double-precision power (floor 0.01 keeps 2^k - 1 away from 0).
inline void SetSwingDRAsym(LFOSwingDRState& s, float asym) noexcept {
  s.lastAsym = asym;
  s.k = SolveAsymCurve(asym, 0.01f);
  s.c = static_cast<float>(1.0 / (std::pow(2.0, static_cast<double>(s.k)) - 1.0));
}

inline double SwingDRBend(float k, float c, float y) noexcept {
  return (std::pow(2.0, static_cast<double>(k) * y) - 1.0) * c;
}

// Back to the start of a note; the history and the held value carry on.
inline void ResetLFOSwingDR(LFOSwingDRState& s) noexcept {
  s.swing.a = -2.0f;
  s.phase = 0.0;
  s.lastOffset = 0.0;
  s.rate = 1.0;
  s.mode = 0;
  SetSwingDRAsym(s, 0.0f);
  s.noise.Reseed();
  s.delayPosition = 0.0f;
  s.risePosition = 0.0f;
  s.lastGate = 0.0f;
  s.lastBent = 1.0f;
}

inline LFOSwingDROutputs ProcessLFOSwingDR(LFOSwingDRState& s, const LFOSwingDRInputs& in,
                                           int32_t frames, float period,
                                           float beatsPerSecond) noexcept {
  const double o = 0.5 * Frac(static_cast<double>(in.phase));
  const bool restart = s.lastGate < 0.5f && in.gate >= 0.5f;
  if (restart) {
    s.phase = o;
    s.delayPosition = 0.0f;
    s.risePosition = 0.0f;
  } else if (o != s.lastOffset) {
    s.phase = Frac(s.phase - s.lastOffset + o);
  }
  s.lastOffset = o;
  s.lastGate = in.gate == in.gate ? in.gate : 0.0f;
  const int32_t previousMode = s.mode;
  s.mode = SelectItem(in.mode, kLFOSwingDRModes);
  const float asym = std::isfinite(in.asym) ? in.asym : 0.0f;
  if (asym != s.lastAsym) SetSwingDRAsym(s, asym);

  const float f = LFOFrequency(in.freq, in.sync, beatsPerSecond);
  const float rd = LFOTimeFrequency(in.delay, in.sync, beatsPerSecond);
  const float rr = LFOTimeFrequency(in.rise, in.sync, beatsPerSecond);
  const float length = static_cast<float>(frames) * period;
  float level = 0.0f;
  // Positions past 1 are kept at 2: they only need to stay above the threshold.
  const float delayed = s.delayPosition + rd * length;
  s.delayPosition = delayed < 2.0f ? delayed : 2.0f;
  if (!(s.delayPosition >= 0.0f)) s.delayPosition = 0.0f;
  if (s.delayPosition >= 1.0f) {
    const float risen = s.risePosition + rr * length;
    s.risePosition = risen < 1.0f ? (risen >= 0.0f ? risen : 0.0f) : 1.0f;
    level = s.risePosition;
  }

  double x = static_cast<double>(f) * period * 0.5;
  if (!(x <= 0.5)) x = x == x ? 0.5 : 0.0;
  if (x != s.rate || s.mode != previousMode) s.rate = x;
  s.swing.Set(in.swing);
  s.phase = Frac(s.phase + static_cast<double>(frames) * s.rate);
  const float y = s.swing.Apply(static_cast<float>(2.0 * s.phase));
  const float q = static_cast<float>(SwingDRBend(s.k, s.c, y));

  const bool draw = restart || (q < 0.5f && s.lastBent >= 0.5f);
  const float* h = s.history;
  float v;
  if (s.mode < kLFOPeriodicShapes) {
    v = LFOShape(s.mode, q);
  } else if (s.mode < 18) {
    if (draw) {
      const int32_t group = s.mode < 12 ? 9 : (s.mode < 15 ? 12 : 15);
      s.held = DrawNoise(s.noise, ColourOf(s.mode - group));
      s.PushHistory(s.held);
    }
    if (s.mode < 12) {
      v = (1.0f - q) * h[0] + q * h[1];
    } else if (s.mode < 15) {
      v = s.held;
    } else {
      v = (1.0f - q) * h[1] + q * h[0];
    }
  } else {
    s.held = DrawNoise(s.noise, ColourOf(s.mode - 18));
    v = s.held;
  }
  v *= level;
  s.lastBent = q;
  return {2.0f * v, v + 0.5f, restart ? 0.0f : (q < 0.5f ? 1.0f : 0.0f)};
}

}  // namespace VDSP
