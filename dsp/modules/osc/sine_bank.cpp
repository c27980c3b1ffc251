#include "dsp/modules/osc/sine_bank.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/modules/osc/unison_voice.h"

namespace VDSP {

namespace {

// x limited to [0, 0.5]; NaN gives 0.
inline float LimitIncrement(float x) noexcept { return x >= 0.0f ? (x <= 0.5f ? x : 0.5f) : 0.0f; }

// 0.5 sin(2 pi phase) for a phase in [0, 1), linearly interpolated in the shared table.
inline float ReadSine(float phase) noexcept {
  const float y = phase * static_cast<float>(kWaveTableEntriesPerTurn);
  int32_t k = static_cast<int32_t>(y);  // the phase is never negative here
  if (k > kWaveTableEntriesPerTurn - 1) k = kWaveTableEntriesPerTurn - 1;
  const float* table = SineTable + kWaveTableZeroPhase;
  return table[k] + (table[k + 1] - table[k]) * (y - static_cast<float>(k));
}

}  // namespace

void VOscSinBank::PrepareState(State&, const SongInfo&) {}

void VOscSinBank::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  const SongInfo& context = *block.context;
  const float base =
      LimitIncrement(FastPow2(block.Control(kPitch)) * context.referenceFrequency * context.period);
  float increment[kPartials];
  float step[kPartials];
  // Each amplitude is held at the unison oscillators' bound: far beyond it the cubes
  // overflow, and a level ramped from infinity back would stay NaN.
  const float amp = std::fmin(FiniteOr(block.Control(kAmp), 0.0f), kUnisonAmpBound);
  const float master = std::fmax(amp * amp * amp, 0.0f);
  for (int32_t k = 0; k < kPartials; ++k) {
    increment[k] = LimitIncrement(block.Control(kHarm1 + k) * base);
    const float a = std::fmin(FiniteOr(block.Control(kAmp1 + k), 0.0f), kUnisonAmpBound) * master;
    step[k] = (std::fmax(a * a * a, 0.0f) - s.level[k]) * block.framesInv;
  }
  const float gate = FiniteOr(block.Control(kGate), 0.0f);
  if (gate >= 0.5f && s.gate < 0.5f) {
    for (float& p : s.phase) p = 0.0f;
  }
  s.gate = gate;

  float* out = block.Out(0);
  for (int32_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int32_t k = 0; k < kPartials; ++k) {
      float p = s.phase[k] + increment[k];
      if (p >= 1.0f) p -= 1.0f;
      s.phase[k] = p;
      s.level[k] += step[k];
      sum += s.level[k] * ReadSine(p);
    }
    out[i] = sum;
  }
}

}  // namespace VDSP
