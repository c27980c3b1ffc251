#include "dsp/modules/osc/trapezoid.h"

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"

namespace VDSP {

VIMPLEMENT_CLASS(VOscTrapezoid, VDSPNode)

float VTrapezoidCore::Tick(float t1, float t2, float t3, float f, float* syncOut) noexcept {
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
      e.index = FloorToInt(16.0f * s);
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
    e.value =
        ((1.0f - e.fraction) * BlepRampTable[e.index] + e.fraction * BlepRampTable[e.index + 1]) *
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

// Frequency and gain glide up from 0 over the next block; the wave itself runs on.
void VOscTrapezoid::ResetState(State& s) noexcept {
  s.frequency = 0.0f;
  s.gain = 0.0f;
}

void VOscTrapezoid::Render(State& s, const VDSPBlock& block) noexcept {
  const float t1 = Clamp(block.Control(kT1), 0.01f, 0.99f);
  const float t2 = Clamp(block.Control(kT2), 0.01f, 0.99f);
  const float t3 = Clamp(block.Control(kT3), 0.01f, 0.99f);
  const SongInfo& c = *block.context;
  const float target =
      Clamp(FastExp2(block.Control(kPitch)) * c.referenceFrequency * c.period, -0.5f, 0.5f);
  const float amp = Clamp(block.Control(kAmp), 0.0f, kMaxAmp);
  const float gainTarget = amp * amp * amp;
  const float df = (target - s.frequency) * block.framesInv;
  const float dg = (gainTarget - s.gain) * block.framesInv;
  float* out = block.Out(kOut);
  float* sync = block.Out(kSyncOut);
  for (int32_t i = 0; i < block.frames; ++i) {
    s.frequency += df;
    s.gain += dg;
    out[i] = s.core.Tick(t1, t2, t3, s.frequency, &sync[i]) * s.gain;
  }
  // The ramps end on their targets, free of the steps' rounding, so that a steady setting
  // runs at the same frequency however the blocks are cut.
  if (block.frames > 0) {
    s.frequency = target;
    s.gain = gainTarget;
  }
}

}  // namespace VDSP
