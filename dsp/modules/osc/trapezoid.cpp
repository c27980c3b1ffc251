#include "dsp/modules/osc/trapezoid.h"

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"

namespace VDSP {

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
      Clamp(FastPow2(block.Control(kPitch)) * c.referenceFrequency * c.period, -0.5f, 0.5f);
  const float amp = Clamp(block.Control(kAmp), 0.0f, kMaxAmp);
  const float gainTarget = amp * amp * amp;
  const float df = (target - s.frequency) * block.framesInv;
  const float dg = (gainTarget - s.gain) * block.framesInv;
  // The outputs never overlap the state, so the state's fields can stay in registers.
  float* __restrict out = block.Out(kOut);
  float* __restrict sync = block.Out(kSyncOut);
  float frequency = s.frequency;
  float gain = s.gain;
  VTrapezoidCore::Running running = s.core.Load();
  for (int32_t i = 0; i < block.frames; ++i) {
    frequency += df;
    gain += dg;
    float marker = 0.0f;
    out[i] = s.core.Step(running, t1, t2, t3, frequency, &marker) * gain;
    sync[i] = marker;
  }
  s.core.Store(running);
  // The frequency and the gain keep what their steps added up to.
  s.frequency = frequency;
  s.gain = gain;
}

}  // namespace VDSP
