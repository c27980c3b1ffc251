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
  // The read moves by v a frame; a sweep far beyond its range cannot move it by more than the
  // line in a frame. The position stays in [0, line size).
  const auto advance = [&](float position, float v) {
    position += Clamp(v, -span, span);
    auto whole = static_cast<int32_t>(position);  // position > -span: no overflow
    if (static_cast<float>(whole) > position) --whole;
    return static_cast<float>(whole & mask) + (position - static_cast<float>(whole));
  };
  if (s.backward && s.counter >= length) {
    // Idle (the backward phase is over): every frame holds the wet part at 0 and puts the
    // read back to the start, so the output is the input; the ramp, the counter and the fade
    // in of the gain move on as frame by frame.
    if (out != in) std::copy(in, in + block.frames, out);
    const auto frames = static_cast<float>(block.frames);
    const float fadeInFrames =
        Clamp(std::ceil(static_cast<float>(kFadeLength) - s.counter), 0.0f, frames);
    s.gain += fadeInFrames * kFadeStep;
    s.ramp -= frames * s.rampStep;
    s.counter += frames;
    s.wet = 0.0f;
    if (block.frames > 0) s.readPosition = advance(0.0f, -(1.0f - s.ramp * sweep));
    return;
  }
  const int32_t lineLength = s.lineLength;
  float* line = s.line.Data();
  bool backward = s.backward;
  int32_t writeIndex = s.writeIndex;
  float readPosition = s.readPosition;
  float counter = s.counter;
  float ramp = s.ramp;
  const float rampStep = s.rampStep;
  float gain = s.gain;
  float wet = s.wet;
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    float v;
    if (!backward) {
      if (writeIndex >= lineLength) writeIndex = 0;
      ramp += rampStep;
      v = 1.0f - ramp * sweep;
      line[writeIndex & mask] = x;
      ++writeIndex;
      if (counter >= fadeStart) {
        gain -= kFadeStep;
        if (counter >= length) {
          backward = true;
          counter = 0.0f;
        }
      }
      counter += 1.0f;
    } else {
      ramp -= rampStep;
      v = -(1.0f - ramp * sweep);
      if (static_cast<float>(kFadeLength) > counter) gain += kFadeStep;
      if (counter >= fadeStart) {
        wet -= kFadeStep;
        if (counter >= length) {
          wet = 0.0f;
          readPosition = 0.0f;
        }
      }
      counter += 1.0f;
    }
    const double r = s.line.ReadCubicAtOrAboveZero(readPosition);
    const double w = wet;
    out[i] = static_cast<float>(r * static_cast<double>(gain) * w + (1.0 - w) * x);
    readPosition = advance(readPosition, v);
  }
  s.backward = backward;
  s.writeIndex = writeIndex;
  s.readPosition = readPosition;
  s.counter = counter;
  s.ramp = ramp;
  s.gain = gain;
  s.wet = wet;
}

}  // namespace VDSP
