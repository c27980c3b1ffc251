/*
 * Renders a feedback delay whose read position stays put until a grain starts, then crossfades to
 * a new one. A rising gate, checked once per block, only sets grainPending; the frame loop takes
 * it up when no fade runs. The fade phase thus mixes the two reads and also holds back the next
 * grain.
 */
#include "dsp/modules/delay/grain_delay.h"

#include <cmath>

#include "dsp/core/delay_time.h"

namespace VDSP {

void VDelayGrain::ResetState(State& state) noexcept {
  state.writeIndex = 0;
  state.fadePhase = 1.0f;
  // Length and step are reset as a pair, since Render recomputes the step only when the length
  // changes.
  state.fadeLength = 0.0f;
  state.fadeStep = 1.0f;
  state.grainPending = false;
}

void VDelayGrain::RestartState(State& state) noexcept {
  state.line.Clear();
  state.grainDelay = 2;
  state.previousGrainDelay = 2;
  state.gateWasHigh = false;
  ResetState(state);
}

void VDelayGrain::Render(State& s, const VDSPBlock& block) noexcept {
  const float rate = block.context->rate;
  const float seconds = FastPow2(block.Control(kDlyTime));
  // A grain length below 0 from a connection would make the crossfade run backwards forever.
  const float grainLength = Clamp(block.Control(kGrainLength), 0.0f, seconds);
  const float fadeLength = Clamp(block.Control(kGrainXFade), 0.0f, 1.0f) * grainLength * rate;
  if (fadeLength != s.fadeLength) {
    s.fadeLength = fadeLength;
    // Phase gained per frame: 0.125 s x 0.01 at 48000 Hz is 60 samples, so 1/60. A length near 0
    // finishes the fade on its first frame.
    s.fadeStep = std::fabs(fadeLength) < 1e-6f ? 1.0f : 1.0f / fadeLength;
  }
  const bool gate = block.Control(kGrainGate) >= 0.5f;
  if (!s.gateWasHigh && gate) s.grainPending = true;
  s.gateWasHigh = gate;
  const float feed = Clamp(block.Control(kDlyFeed), -1.0f, 1.0f);
  const float grainPos = block.Control(kGrainPos);

  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const int32_t mask = s.line.Mask();
  float* line = s.line.Data();
  int32_t w = s.writeIndex;
  for (int32_t i = 0; i < block.frames; ++i) {
    w = (w + 1) & mask;
    // Edges during a fade merge into one grain, as only one old position is kept.
    if (s.grainPending && s.fadePhase >= 1.0f) {
      s.previousGrainDelay = s.grainDelay;
      s.fadePhase = 0.0f;
      s.grainPending = false;
      s.grainDelay = IndexRound(Clamp(rate * seconds * grainPos, 2.0f, s.maxDelay - 2.0f));
    }
    s.fadePhase += s.fadeStep;
    float y;
    if (s.fadePhase >= 1.0f) {
      s.fadePhase = 1.0f;
      y = line[(w - s.grainDelay) & mask];
    } else {
      y = (1.0f - s.fadePhase) * line[(w - s.previousGrainDelay) & mask] +
          s.fadePhase * line[(w - s.grainDelay) & mask];
    }
    line[w] = FlushTiny(y * feed + in[i]);
    out[i] = y;
  }
  s.writeIndex = w;
}

}  // namespace VDSP
