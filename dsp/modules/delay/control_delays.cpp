#include "dsp/modules/delay/control_delays.h"

#include <cmath>

#include "dsp/core/delay_time.h"

namespace VDSP {

void VControlDelay::PrepareState(State& state, const SongInfo& context) {
  state.sampleCount = 0;
  // About one millisecond, and never less than one sample: at rates below 750 Hz the rounded
  // length would be 0 and the step loop would never end.
  const int32_t length = IndexRound(context.rate * 0.001f);
  state.stepLength = length > 1 ? length : 1;
  state.stepsPerSample = 1.0f / static_cast<float>(state.stepLength);
  state.line.SetSizeCleared(IndexRound(kMaxSteps));
}

void VControlDelay::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  const float t =
      DelayTimeSeconds(block.Control(kTime), block.Control(kSync), context.beatsPerSecond);
  const int32_t steps = IndexRound(Clamp(t * s.stepsPerSample * context.rate, 2.0f, kMaxSteps));
  const float x = block.Control(kIn);
  s.sampleCount += block.frames;
  while (s.sampleCount >= s.stepLength) {
    s.sampleCount -= s.stepLength;
    s.writeIndex = (s.writeIndex + 1) & s.line.Mask();
    s.out = s.line[s.writeIndex - steps];
    s.line[s.writeIndex] = x;
  }
  // Times shorter than two steps pass the input straight through.
  if (static_cast<float>(2 * s.stepLength) * context.period > t) s.out = x;
  block.SetControlOut(kOut, s.out);
}

void VControlDelayFeed::PrepareState(State& state, const SongInfo& context) {
  state.maxDelay = MaxDelaySamples(context.rate);
  state.line.SetSizeCleared(DelayLineLength(state.maxDelay));
}

void VControlDelayFeed::ResetState(State& state) noexcept {
  state.delay = 5.0f;
  state.writeIndex = 0;
  state.lowState = 0.0f;
  state.highCutCoef = 0.0f;
  state.highOut = 0.0f;
  state.highState = 0.0f;
  state.lowCutCoef = 0.0f;
  state.denormalOffset = 1e-8f;  // so that a reset voice renders the same again
}

void VControlDelayFeed::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  const float n = static_cast<float>(block.frames);
  const float time = block.Control(kTime);
  // Feedback within the port's range, whatever a connection carries.
  const float feed = Clamp(block.Control(kFeed), -1.0f, 1.0f);
  float dry = block.Control(kDry);
  float wet = block.Control(kWet);
  const float x = block.Control(kIn);
  // The "Time" port shows seconds: Time seconds are Time x rate / frames entries of one
  // block each.
  const float target = Clamp(time * context.rate * block.framesInv, 2.0f, s.maxDelay);
  const float g = n * block.Control(kSmooth) * context.period * 6.2831855f;
  const float step = (target - s.delay) * Clamp(g, 0.0f, 1.0f);
  // A negative low-pass coefficient would make the loop grow: "HighCut" stays within 0 .. 1.
  // A "LowCut" of 0 or below switches the high-pass off.
  const float highCut = Clamp(block.Control(kHighCut), 0.0f, 1.0f);
  const float lowCut = std::fmin(block.Control(kLowCut), 1.0f);
  s.highCutCoef = highCut * highCut * highCut;
  s.lowCutCoef = lowCut * lowCut * lowCut;
  const float scale = 1.0f - s.lowCutCoef * 0.5f;
  if (s.lowCutCoef < 1e-8f) {
    s.lowCutCoef = 0.0f;
    s.highState = 0.0f;
    dry *= 0.5f;
    wet *= 0.5f;
  }
  s.denormalOffset = -s.denormalOffset;
  s.lowState += s.denormalOffset;
  s.delay += step;
  s.writeIndex = (s.writeIndex + 1) & s.line.Mask();
  // The entry of this block is written below: the newest written one is the previous block's.
  const float r = s.line.ReadBehind(s.writeIndex - 1, s.delay - 1.0f);
  block.SetControlOut(kOut, r * wet + x * dry);
  s.lowState += s.highCutCoef * ((1.0f - feed) * x + feed * r - s.lowState);
  s.highOut = s.lowState - s.highState;
  s.highState += s.lowCutCoef * s.highOut;
  s.line[s.writeIndex] = scale * s.highOut;
}

}  // namespace VDSP
