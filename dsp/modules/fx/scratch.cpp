#include "dsp/modules/fx/scratch.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

VIMPLEMENT_CLASS(VScratch, VDSPNode)

void VScratch::PrepareState(State& s, const SongInfo& context) {
  s.lineLength = std::max<int32_t>(static_cast<int32_t>(kLineSeconds * context.rate), 2);
  s.line.SetSize(s.lineLength);
  s.line.Clear();
}

void VScratch::ResetState(State& s) noexcept {
  // Back to idle, so that a reset voice renders as a new one; the recording is kept (nothing
  // reads it before the next gesture has written it).
  const int32_t lineLength = s.lineLength;
  s.line.Clear();
  s.readPosition = 0.0f;
  s.writeIndex = 0;
  s.backward = true;
  s.counter = 0.0f;
  s.ramp = 0.0f;
  s.rampStep = 0.0f;
  s.phaseLength = 0;
  s.fadeStart = 0;
  s.gain = 1.0f;
  s.wet = 0.0f;
  s.previousGate = 0.0f;
  s.lineLength = lineLength;
}

void VScratch::Render(State& s, const VDSPBlock& block) noexcept {
  const float gate = block.Control(kGate);
  if (gate >= 0.5f && s.previousGate < 0.5f) {
    // Each phase lasts at least one frame (a "Speed" of 0 would make the ramp step infinite)
    // and at most half the line, so the forward phase never wraps onto its own recording.
    const float frames = block.Control(kSpeed) * block.context->rate;
    const int32_t longest = s.lineLength / 2;
    const int32_t length =
        frames >= static_cast<float>(longest) ? longest : std::max(static_cast<int32_t>(frames), 1);
    s.phaseLength = length;
    s.fadeStart = std::max(length - kFadeLength, 1);
    s.rampStep = 1.0f / static_cast<float>(length);
    s.ramp = 0.0f;
    s.readPosition = 0.0f;
    s.writeIndex = 0;
    s.backward = false;
    s.counter = 0.0f;
    s.gain = 1.0f;
    s.wet = 1.0f;
  }
  s.previousGate = gate;
  const float sweep = block.Control(kPitchSweep);

  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const int32_t mask = s.line.Mask();
  const float fadeStart = static_cast<float>(s.fadeStart);
  const float length = static_cast<float>(s.phaseLength);
  const float span = static_cast<float>(s.line.Size());
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    float v;
    if (!s.backward) {
      s.writeIndex %= s.lineLength;
      s.ramp += s.rampStep;
      v = 1.0f - s.ramp * sweep;
      s.line[s.writeIndex] = x;
      ++s.writeIndex;
      if (s.counter >= fadeStart) {
        s.gain -= kFadeStep;
        if (s.counter >= length) {
          s.backward = true;
          s.counter = 0.0f;
        }
      }
      s.counter += 1.0f;
    } else {
      s.ramp -= s.rampStep;
      v = -(1.0f - s.ramp * sweep);
      if (static_cast<float>(kFadeLength) > s.counter) s.gain += kFadeStep;
      if (s.counter >= fadeStart) {
        s.wet -= kFadeStep;
        if (s.counter >= length) {
          s.wet = 0.0f;
          s.readPosition = 0.0f;
        }
      }
      s.counter += 1.0f;
    }
    const double r = s.line.ReadCubic(s.readPosition);
    const double wet = s.wet;
    out[i] = static_cast<float>(r * static_cast<double>(s.gain) * wet + (1.0 - wet) * x);
    // A sweep far beyond its range cannot move the read by more than the line in a frame.
    float position = s.readPosition + Clamp(v, -span, span);
    const int32_t whole = FloorToInt(position);
    position = static_cast<float>(whole & mask) + (position - static_cast<float>(whole));
    s.readPosition = position;
  }
}

}  // namespace VDSP
