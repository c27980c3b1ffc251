// VOscTrapezoid ("A-OscTrapezoid"): a band-limited trapezoid (rise, high plateau, fall, low
// plateau) whose proportions are set by T1..T3. The wave is straight lines, so each change of
// slope is corrected with a band-limited ramp from the shared table while a naive integrator,
// delayed by four samples to line up with the corrections, carries the straight parts. Two
// DC blockers that follow the pitch centre the result. "SyncOut" marks every cycle start with
// its sub-sample timing (s - 1, 0 elsewhere).
//
// The wave runs at twice the pitch's frequency (880 Hz at pitch 0) and is never restarted; a
// voice reset only glides frequency and gain up from 0 over the next block. "PM", "FM" and
// "ModIn" are there for machines to connect to; the oscillator does not read them.
#pragma once

#include <cstdint>

#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/osc_core.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// One pending slope change: its band-limited ramp, read 16 entries per sample.
struct VTrapezoidEvent {
  int32_t index = 0;
  float fraction = 0.0f;
  float amount = 0.0f;
  float slopeAfter = 0.0f;
  float value = 0.0f;
  float accumulator = 0.0f;
};

struct VTrapezoidCore {
  static constexpr int32_t kEvents = 128;

  float y = -0.5f;
  float slope = 0.0f;
  float phase = 1.0f;
  int32_t segment = 3;
  float length[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float change[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float newSlope[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float delay[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t delayIndex = 0;
  float previousDelayed = 0.0f;
  float lp1 = 0.0f;
  float lp2 = 0.0f;
  VTrapezoidEvent events[kEvents] = {};
  VSlotPool<kEvents> pool;

  // The start state: the first tick begins a cycle.
  void Reset() noexcept { *this = VTrapezoidCore{}; }
  // The values every sample reads and writes, taken into a local for a run of samples: the
  // stores into the event records could otherwise alias them, and each sample would wait for
  // them to come back from memory.
  struct Running {
    float y;
    float slope;
    float phase;
    float previousDelayed;
    float lp1;
    float lp2;
  };
  Running Load() const noexcept { return {y, slope, phase, previousDelayed, lp1, lp2}; }
  void Store(const Running& r) noexcept {
    y = r.y;
    slope = r.slope;
    phase = r.phase;
    previousDelayed = r.previousDelayed;
    lp1 = r.lp1;
    lp2 = r.lp2;
  }

  // One sample before the gain; f is the running frequency (the wave steps 2f per sample).
  float Tick(float t1, float t2, float t3, float f, float* syncOut) noexcept {
    Running r = Load();
    const float out = Step(r, t1, t2, t3, f, syncOut);
    Store(r);
    return out;
  }
  // Tick on the running values `r` (from Load, stored back with Store after a run).
  float Step(Running& r, float t1, float t2, float t3, float f, float* syncOut) noexcept;
};

inline float VTrapezoidCore::Step(Running& r, float t1, float t2, float t3, float f,
                                  float* syncOut) noexcept {
  float& y = r.y;
  float& slope = r.slope;
  float& phase = r.phase;
  float& previousDelayed = r.previousDelayed;
  float& lp1 = r.lp1;
  float& lp2 = r.lp2;
  const float p = 2.0f * f;
  const float d = delay[delayIndex];
  delay[delayIndex] = p;
  delayIndex = (delayIndex + 1) & 3;
  y += slope * d;
  phase += p;
  float sync = 1.0f;
  while (phase >= length[segment]) {
    phase -= length[segment];
    if (++segment == 4) {
      // A new cycle latches the proportions: the wave rises and falls by exactly 1.
      segment = 0;
      length[0] = t1 * t3;
      length[1] = (1.0f - t1) * t3;
      length[2] = t2 * (1.0f - t3);
      length[3] = (1.0f - t2) * (1.0f - t3);
      change[0] = 1.0f / length[0];
      change[1] = -change[0];
      change[2] = -1.0f / length[2];
      change[3] = -change[2];
      newSlope[0] = change[0];
      newSlope[1] = 0.0f;
      newSlope[2] = change[2];
      newSlope[3] = 0.0f;
    }
    // Samples since the crossing (within the sample); a standing phase counts as a whole one.
    const float s = p > 0.0f ? Clamp(phase / p, 0.0f, 1.0f) : 1.0f;
    sync = s;
    const int32_t slot = pool.Take();
    if (slot >= 0) {
      VTrapezoidEvent& e = events[slot];
      e.index = static_cast<int32_t>(16.0f * s);  // s lies in [0, 1]: truncation is the floor
      e.fraction = 16.0f * s - static_cast<float>(e.index);
      e.amount = change[segment];
      e.slopeAfter = newSlope[segment];
      e.value = 0.0f;
      e.accumulator = 0.0f;
    }
    if (segment != 0) sync = 1.0f;
  }
  float correction = 0.0f;
  for (int32_t k = 0; k < pool.ActiveCount();) {
    VTrapezoidEvent& e = events[pool.ActiveSlot(k)];
    e.accumulator += (previousDelayed - d) * e.value;
    e.value = ((1.0f - e.fraction) * BandLimitedRampTable[e.index] +
               e.fraction * BandLimitedRampTable[e.index + 1]) *
              e.amount;
    const float contribution = e.value * d + e.accumulator;
    if (e.index < kBlepRampLastRead) {
      e.index += 16;
      correction += contribution;
      ++k;
    } else {
      y += contribution;
      slope = e.slopeAfter;
      pool.ReleaseAt(k);
    }
  }
  const float v = y + correction;
  const float g = 0.1f * d;
  const float h1 = v - lp1;
  lp1 += g * h1;
  const float h2 = h1 - lp2;
  lp2 += g * h2;
  previousDelayed = d;
  *syncOut = sync - 1.0f;
  return h2;
}

class VOscTrapezoid : public VDSPModule<VOscTrapezoid> {
  VDSP_MODULE(VOscTrapezoid, "Tevrand/Osc/A-OscTrapezoid")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-3.0f, 3.0f),
      ControlIn("T1", 0.5f, 0.0f, 1.0f),
      ControlIn("T2", 0.5f, 0.0f, 1.0f),
      ControlIn("T3", 0.5f, 0.0f, 1.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kPM,
      port::kFM,
      port::kModIn,
      port::kOut,
      port::kSyncOut,
  };
  VDSP_INPUTS(kPorts, Pitch, T1, T2, T3, Amp)
  VDSP_OUTPUTS(kPorts, Out, SyncOut)
  // Amp is held at or below this value (a gain of 4096), so its cube never overflows.
  static constexpr float kMaxAmp = 16.0f;

  struct State {
    float frequency = 0.0f;  // cycles per sample, ramped across each block
    float gain = 0.0f;
    VTrapezoidCore core;
  };
  static void ResetState(State& state) noexcept;
  // The state Prepare left: a reset with the waveform back at its start.
  static void RestartState(State& state) noexcept {
    state.core.Reset();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
