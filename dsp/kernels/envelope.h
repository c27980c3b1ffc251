// Envelope arithmetic: the segment shapes of breakpoint curves and the stage engines of the
// ADSR, AR and SH-style envelopes.
//
// Every function works on plain state and allocates nothing. Control-rate envelopes step
// once per block (a step covers frames x period seconds), audio-rate envelopes once per
// sample. The shared sine and arcsine tables must have been built (InitSharedTables) before
// the segment shapes are read.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {

// ---------------------------------------------------------------------------------------
// Segment shapes
// ---------------------------------------------------------------------------------------

namespace envdetail {

using VDSP::Clamp;

}  // namespace envdetail

// The exponent k of a segment with this curve (-1..1): -4.3 s (10^|c| - 1 + 0.00001) with s
// the sign of c, so that 0 gives -0.000043 (practically straight), 1 gives -38.7 (fast start,
// slow end) and -1 gives 38.7 (slow start, fast end).
inline float EnvCurveExponent(float curve) noexcept {
  const float c = envdetail::Clamp(curve, -1.0f, 1.0f);
  const float s = std::signbit(c) ? -1.0f : 1.0f;
  const float power = FastPow2(std::fabs(c) * 3.321928f);
  return -4.3f * s * (power - 1.0f + 0.00001f);
}

// start + increment (2^(k x) - 1), with the quadratic power of two.
inline float EnvCurveValue(float x, float start, float increment, float k) noexcept {
  return start + increment * (FastExp2Quadratic(k * x) - 1.0f);
}

// Bends a phase x in 0..1: cosness 0 leaves it, positive values blend towards a raised cosine
// (slow at both ends), negative values towards its inverse (fast at both ends).
inline float EnvShapePhase(float x, float cosness) noexcept {
  x = envdetail::Clamp(x, 0.0f, 1.0f);
  const float c = envdetail::Clamp(cosness, -1.0f, 1.0f);
  // Half a turn of the cosine and arccosine shapes covers the phase 0..1.
  if (c >= 0.0f) {
    const float raisedCosine = 0.5f - TableCos(0.5f * x);
    return (1.0f - c) * x + c * raisedCosine;
  }
  const float arcCosine = 0.5f - TableArcCos(0.5f * x);
  return (1.0f + c) * x - c * arcCosine;
}

// The value of a segment from level a to level b at phase x, with a curve and cosness.
// A curve at or below -1 holds a; at or above 1 the segment is at b from its start.
inline float EnvSegmentValue(float a, float b, float curve, float cosness, float x) noexcept {
  if (curve <= -1.0f) return a;
  if (curve >= 1.0f) return b;
  const float k = EnvCurveExponent(curve);
  const float y = EnvShapePhase(x, cosness);
  return a + (b - a) * (FastExp2Quadratic(k * y) - 1.0f) / (FastExp2Quadratic(k) - 1.0f);
}

// ---------------------------------------------------------------------------------------
// Shared pieces of the stage engines
// ---------------------------------------------------------------------------------------

namespace env {

inline constexpr float kMinStageTime = 1e-16f;
inline constexpr float kAntiDenormal = 1e-8f;

// Modes of the straight-or-exponential envelopes.
enum : int32_t { kModeLin = 0, kModeLinExp = 1, kModeExp = 2 };

// A stage time from a cubic time value v: 10 v^3 seconds, at least 1e-16.
inline float CubeTime(float v) noexcept {
  v = FiniteOr(v, 0.0f);
  const float t = 10.0f * v * v * v;
  return t > kMinStageTime ? t : kMinStageTime;
}

// A stage time from a logarithmic time value v: 2^(v - 1) seconds.
inline float LogTime(float v) noexcept {
  v = envdetail::Clamp(FiniteOr(v, 0.0f), -120.0f, 120.0f);
  const float t = FastPow2(v - 1.0f);
  return t > kMinStageTime ? t : kMinStageTime;
}

// The selector of an enumerated input with n items (k for k - 0.25 <= x < k + 0.75); a value
// that is not finite selects the first item.
inline int32_t Select(float x, int32_t n) noexcept { return SelectItem(FiniteOr(x, 0.0f), n); }

// The level scale of "Mod" and "ModDepth": 1 - max(d, 0) + Mod d, d limited to -1..1.
inline float LevelScale(float mod, float modDepth) noexcept {
  const float d = envdetail::Clamp(FiniteOr(modDepth, 0.0f), -1.0f, 1.0f);
  return 1.0f - (d > 0.0f ? d : 0.0f) + FiniteOr(mod, 0.0f) * d;
}

inline bool GateOn(float gate) noexcept { return gate >= 0.5f; }

inline float SignOf(float x) noexcept { return std::signbit(x) ? -1.0f : 1.0f; }

// One-pole coefficient covering 1 - e^(-2.2) of the distance per stage time.
inline float StageCoefficient(float step) noexcept {
  return 1.0f - FastPow2(-2.2f * step * 1.442695f);
}

}  // namespace env

// ---------------------------------------------------------------------------------------
// The stage engine of the ADSR and AR envelopes
// ---------------------------------------------------------------------------------------

// Per-voice state of the straight-or-exponential stage engine. Stage 0 is the attack; the
// last stage (2 for ADSR, 1 for AR) is the release towards 0.
//
// A tracker moves in straight lines at the stage's step and times each stage. The exponential
// stages are one-pole falls towards their targets: a release covers 1 - e^(-2.2) of the way to
// 0 in its release time (from 0.5 it reads about 0.167 halfway and 0.055 at the end) and goes
// on towards 0; the voice ends through the engine's activity rule, not at a fixed time.
struct VEnvStageState {
  float stageTime[3] = {0.0f, 0.0f, 0.0f};
  float stageTarget[3] = {1.0f, 0.5f, 0.0f};
  int32_t stage = 2;
  int32_t mode = -1;
  float time = 0.0f;
  float target = 1.0f;
  float step = 1.0f;
  float coefficient = 1.0f;
  float tracker = 0.0f;
  float output = 0.0f;
  float previousGate = 0.0f;
  float offset = env::kAntiDenormal;
};

// The parameters of one block of a stage-engine envelope.
struct VEnvStageParams {
  float period = 1.0f / 44100.0f;
  int32_t frames = 64;
  float gate = 0.0f;
  int32_t mode = env::kModeLinExp;
  float attack = 0.001f;  // seconds
  float decay = 0.5f;     // seconds
  float sustain = 1.0f;   // linear level
  float release = 0.01f;  // seconds
  float scale = 1.0f;     // level scale from Mod and ModDepth
  bool repeat = false;
};

// Makes a stage current: its time and target from the table, its step and coefficient for
// one block (frames x period) or one sample (frames = 1).
inline void EnvEnterStage(VEnvStageState& s, int32_t stage, float period, int32_t frames) noexcept {
  s.stage = stage;
  s.time = s.stageTime[stage];
  s.target = s.stageTarget[stage];
  if (period > s.time) {
    s.step = 1.0f;
    s.coefficient = 1.0f;
    return;
  }
  const float x = static_cast<float>(frames) * period / s.time;
  s.step = x < 1.0f ? x : 1.0f;
  s.coefficient = env::StageCoefficient(s.step);
}

// The block's start shared by every stage engine: stage table, gate edges, re-entry after a
// knob moved, and the alternating offset. `lastStage` is 2 (ADSR) or 1 (AR); AR envelopes
// ignore falling edges. `stepFrames` is frames (control rate) or 1 (audio rate).
inline void EnvStageBlockStart(VEnvStageState& s, const VEnvStageParams& p, int32_t lastStage,
                               int32_t stepFrames) noexcept {
  s.stageTime[0] = p.attack;
  if (lastStage == 2) {
    s.stageTime[1] = p.decay;
    s.stageTime[2] = p.release;
    s.stageTarget[1] = p.sustain;
  } else {
    s.stageTime[1] = p.release;
  }
  const bool gate = env::GateOn(p.gate);
  const bool wasOn = env::GateOn(s.previousGate);
  if (gate && !wasOn) {
    s.tracker = s.output;
    EnvEnterStage(s, s.output > p.scale ? 1 : 0, p.period, stepFrames);
  } else if (!gate && wasOn && lastStage == 2) {
    EnvEnterStage(s, 2, p.period, stepFrames);
  }
  s.previousGate = p.gate;
  if (s.stageTime[s.stage] != s.time || s.stageTarget[s.stage] != s.target || p.mode != s.mode) {
    s.tracker = s.output;
    EnvEnterStage(s, s.stage, p.period, stepFrames);
    s.mode = p.mode;
  }
  s.offset = -s.offset;
  s.output += s.offset;
}

// Moves the tracker one step towards the target; true when this step arrives ("reached" is
// tested before the move).
inline bool EnvTrack(VEnvStageState& s, float target) noexcept {
  const float distance = target - s.tracker;
  const bool reached = s.step >= std::fabs(distance);
  s.tracker += env::SignOf(distance) * s.step;
  return reached;
}

// One control-rate step of an ADSR (lastStage 2) or AR (lastStage 1) envelope.
inline void EnvStageStepBlock(VEnvStageState& s, const VEnvStageParams& p,
                              int32_t lastStage) noexcept {
  const float target = s.target * p.scale;
  const bool repeat = p.repeat && lastStage == 2;
  const int32_t following = s.stage >= lastStage ? 0 : s.stage + 1;
  auto enter = [&](int32_t stage) {
    s.tracker = target;
    EnvEnterStage(s, stage, p.period, p.frames);
  };
  const bool linearStage = p.mode == env::kModeLin || (p.mode == env::kModeLinExp && s.stage == 0);
  if (linearStage) {
    const bool reached = EnvTrack(s, target);
    s.output = s.tracker;
    if (reached) {
      s.output = target;
      if (s.stage == 0) {
        enter(1);
      } else if (repeat) {
        enter(following);
      } else {
        enter(s.stage);
      }
    }
    return;
  }
  // Exponential: "Exp" in every stage, "LinExp" after the attack.
  if (s.stage == 0 && lastStage == 1 && s.step >= std::fabs(target - s.tracker)) {
    // The AR attack hands over with the output unchanged for this block.
    s.tracker = target;
    EnvEnterStage(s, 1, p.period, p.frames);
    return;
  }
  const bool reached = EnvTrack(s, target);
  s.output += s.coefficient * (target - s.output);
  if (!reached) return;
  if (s.stage == 0) {
    s.tracker = target;
    EnvEnterStage(s, 1, p.period, p.frames);
  } else if (repeat) {
    enter(following);
  }
}

// One audio-rate sample of an ADSR or AR envelope (both leave stage 0 for stage 1 and stay in
// every later stage). `target` is the current stage target times the level scale; it is
// recomputed after a stage change.
inline void EnvStageStepSample(VEnvStageState& s, const VEnvStageParams& p,
                               float& target) noexcept {
  const bool linearStage = p.mode == env::kModeLin || (p.mode == env::kModeLinExp && s.stage == 0);
  if (linearStage) {
    const float distance = target - s.tracker;
    if (std::fabs(distance) <= s.step) {
      s.tracker = target;
      if (s.stage == 0) {
        EnvEnterStage(s, 1, p.period, 1);
        target = s.target * p.scale;
      }
    } else {
      s.tracker += env::SignOf(distance) * s.step;
    }
    s.output = s.tracker;
    return;
  }
  if (s.stage == 0) {  // "Exp" attack
    const float distance = target - s.tracker;
    if (std::fabs(distance) <= s.step) {
      s.tracker = target;
      EnvEnterStage(s, 1, p.period, 1);
      target = s.target * p.scale;
    } else {
      s.tracker += env::SignOf(distance) * s.step;
      s.output += s.coefficient * (target - s.output);
    }
    return;
  }
  s.output += s.coefficient * (target - s.output);
}

// ---------------------------------------------------------------------------------------
// The SH-style stage engine
// ---------------------------------------------------------------------------------------

// Per-voice state of the SH-style envelopes. The attack aims at 1.5 and ends when it
// reaches 1; decay and release cover 99 percent of the way to their targets per stage time
// (a release from 0.5 reads 0.050 halfway and 0.005 at the end).
struct VEnvSHState {
  float stageTime[3] = {0.0f, 0.0f, 0.0f};
  float stageTarget[3] = {1.5f, 0.5f, 0.0f};
  int32_t stage = 2;
  float time = 0.0f;
  float step = 1.0f;
  float coefficient = 1.0f;
  float output = 0.0f;
  bool previousGate = false;
  float offset = env::kAntiDenormal;
};

struct VEnvSHParams {
  float period = 1.0f / 44100.0f;
  int32_t frames = 64;
  float gate = 0.0f;
  float attack = 0.001953125f;  // seconds
  float decay = 0.5f;
  float sustain = 1.0f;  // linear level
  float release = 0.5f;
  bool repeat = false;
  bool audioRate = false;
};

inline constexpr float kSHAttackBlock = 1.1f;
inline constexpr float kSHAttackSample = 1.088562f;
inline constexpr float kSHDecay = 4.6051702f;  // ln 100

inline void EnvSHEnterStage(VEnvSHState& s, int32_t stage, const VEnvSHParams& p) noexcept {
  s.stage = stage;
  s.time = s.stageTime[stage];
  if (p.period > s.time) {
    s.step = 1.0f;
    s.coefficient = 1.0f;
    return;
  }
  const float frames = p.audioRate ? 1.0f : static_cast<float>(p.frames);
  const float x = frames * p.period / s.time;
  s.step = x < 1.0f ? x : 1.0f;
  const double a = stage == 0 ? (p.audioRate ? kSHAttackSample : kSHAttackBlock) : kSHDecay;
  s.coefficient = static_cast<float>(1.0 - std::exp(-a * static_cast<double>(s.step)));
}

// Stage table, gate edges, re-entry after a time knob moved, offset.
inline void EnvSHBlockStart(VEnvSHState& s, VEnvSHParams p) noexcept {
  s.stageTime[0] = p.attack;
  s.stageTime[1] = p.decay;
  s.stageTime[2] = p.repeat && p.audioRate ? p.decay : p.release;
  s.stageTarget[1] = p.repeat ? 0.0f : p.sustain;
  const bool gate = env::GateOn(p.gate);
  if (gate && !s.previousGate) {
    EnvSHEnterStage(s, 0, p);
  } else if (!gate && s.previousGate) {
    EnvSHEnterStage(s, 2, p);
  }
  s.previousGate = gate;
  if (s.stageTime[s.stage] != s.time) EnvSHEnterStage(s, s.stage, p);
  s.offset = -s.offset;
  s.output += s.offset;
}

// One step (a block at control rate, a sample at audio rate).
inline void EnvSHStep(VEnvSHState& s, const VEnvSHParams& p) noexcept {
  const float target = s.stageTarget[s.stage];
  s.output += s.coefficient * (target - s.output);
  if (s.stage == 2) return;
  if (s.stage == 0) {
    if (s.output >= 1.0f) {
      s.output = 1.0f;
      EnvSHEnterStage(s, 1, p);
    }
    return;
  }
  if (p.repeat && env::GateOn(p.gate) && s.output < 0.01f) {
    if (!p.audioRate) s.output = 0.01f;
    EnvSHEnterStage(s, 0, p);
  }
}

}  // namespace VDSP
