#include "dsp/modules/delay/audio_delays.h"

#include <cmath>

#include "dsp/core/delay_time.h"

namespace VDSP {

void PrepareDelayLine(DelayLineState& state, const SongInfo& context) {
  state.maxDelay = MaxDelaySamples(context.rate);
  state.line.SetSizeCleared(DelayLineLength(state.maxDelay));
}

float BlockDelaySamples(DelayTimingState& state, const VDSPBlock& block, float time, float sync,
                        float shortest) noexcept {
  const SongInfo& context = *block.context;
  const float seconds = state.time.Seconds(time, sync, context.beatsPerSecond);
  return Clamp(context.rate * seconds, shortest, state.maxDelay);
}

float ExternalLoopShortest(const SongInfo& context, float maxDelay) noexcept {
  const float shortest = static_cast<float>(context.bufferFrames) + 2.0f;
  return shortest < maxDelay ? shortest : maxDelay;
}

namespace {

// The integer delay of A-Delay and A-DelayFeed: read the sample `delay` behind, then write
// the input plus the feedback share of what was read.
template <bool kFeedback>
void RenderWholeSampleDelay(VDelay::State& s, const VDSPBlock& block, float feed) noexcept {
  s.delay = IndexRound(BlockDelaySamples(s, block, block.Control(VDelay::kTime),
                                         block.Control(VDelay::kSync), 2.0f));
  const float* in = block.In(VDelay::kIn);
  float* out = block.Out(VDelay::kOut);
  const int32_t mask = s.line.Mask();
  float* line = s.line.Data();
  int32_t w = s.writeIndex;
  for (int32_t i = 0; i < block.frames; ++i) {
    w = (w + 1) & mask;
    const float y = line[(w - s.delay) & mask];
    if constexpr (kFeedback) {
      line[w] = FlushTiny(y * feed + in[i]);
    } else {
      line[w] = in[i];
    }
    out[i] = y;
  }
  s.writeIndex = w;
}

}  // namespace

void VDelay::ResetState(State& state) noexcept {
  state.writeIndex = 0;
  state.delay = 5;
}

void VDelay::Render(State& state, const VDSPBlock& block) noexcept {
  RenderWholeSampleDelay<false>(state, block, 0.0f);
}

void VDelayFeed::Render(State& state, const VDSPBlock& block) noexcept {
  // A connection may carry any value: the loop gain stays within the port's range.
  RenderWholeSampleDelay<true>(state, block, Clamp(block.Control(kFeed), -1.0f, 1.0f));
}

void VDelayFeedComp::ResetState(State& state) noexcept {
  VDelay::ResetState(state);
  state.inEnvelope = 0.0f;
  state.outEnvelope = 0.0f;
}

void VDelayFeedComp::Render(State& s, const VDSPBlock& block) noexcept {
  s.delay =
      IndexRound(BlockDelaySamples(s, block, block.Control(kTime), block.Control(kSync), 2.0f));
  const float a = EnvelopeCoefficient(block.Control(kCompFreq), block.context->period);
  const float feed = Clamp(block.Control(kFeed), -1.0f, 1.0f);
  // Adding and taking away 1e-8 flushes envelope magnitudes below about 4e-16 to 0.
  constexpr float kFlush = 1e-8f;
  s.inEnvelope = (s.inEnvelope + kFlush) - kFlush;
  s.outEnvelope = (s.outEnvelope + kFlush) - kFlush;
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const int32_t mask = s.line.Mask();
  float* line = s.line.Data();
  int32_t w = s.writeIndex;
  float inEnvelope = s.inEnvelope;
  float outEnvelope = s.outEnvelope;
  for (int32_t i = 0; i < block.frames; ++i) {
    w = (w + 1) & mask;
    const float x = in[i];
    inEnvelope += (std::fabs(x) - inEnvelope) * a;
    const float u = x / (inEnvelope + 0.1f);
    const float r = line[(w - s.delay) & mask];
    line[w] = FlushTiny(CompandClip(u + r * feed));
    outEnvelope += (std::fabs(r) - outEnvelope) * a;
    out[i] = (outEnvelope + 0.1f) * r;
  }
  s.inEnvelope = inEnvelope;
  s.outEnvelope = outEnvelope;
  s.writeIndex = w;
}

void VDelayExt::ResetState(State& state) noexcept {
  state.writeIndex = 0;
  state.delay.value = 5.0f;
  state.dryGain.value = 1.0f;
  state.wetGain.value = 0.0f;
}

void VDelayExt::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& context = *block.context;
  const float target = BlockDelaySamples(s, block, block.Control(kTime), block.Control(kSync),
                                         ExternalLoopShortest(context, s.maxDelay));
  const float glideHz = FastPow2(block.Control(kSmooth) + 1.0f);
  s.delay.Begin(target, GlideFraction(glideHz, context.period, block.frames), block.framesInv);
  s.dryGain.Begin(CubeGain(block.Control(kDry)), 1.0f, block.framesInv);
  s.wetGain.Begin(CubeGain(block.Control(kWet)), 1.0f, block.framesInv);
  const float feed = Clamp(block.Control(kFeed), -1.0f, 1.0f);
  const float* in = block.In(kIn);
  const float* inFeed = block.In(kInFeed);
  float* out = block.Out(kOut);
  float* outFeed = block.Out(kOutFeed);
  const int32_t mask = s.line.Mask();
  const int32_t frames = block.frames;
  int32_t w = s.writeIndex;
  // In locals: stores into the line cannot change them, so the loops keep them in registers.
  const BlockGlide delay = s.delay;
  const BlockGlide dryGain = s.dryGain;
  const BlockGlide wetGain = s.wetGain;
  if (frames > 0 && WritesFitBeforeReads(s.line, GlideLongest(delay, 0, frames), frames)) {
    // What is written does not depend on what is read: write the block, then read it. The
    // outputs are written after every input is read, so a loop from "OutFeed" straight back
    // into "InFeed" (one buffer) still reads the last block's samples.
    const int32_t newest = w;
    for (int32_t i = 0; i < frames; ++i) {
      w = (w + 1) & mask;
      s.line[w] = FlushTiny(inFeed[i] * feed + in[i]);
    }
    for (int32_t i = 0; i < frames; ++i) {
      out[i] = dryGain.At(i) * in[i] + wetGain.At(i) * inFeed[i];
    }
    ReadGlideBehind(s.line, newest, delay, 0, -1.0f, outFeed, frames);
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      w = (w + 1) & mask;
      const float x = in[i];
      const float f = inFeed[i];
      // Read before this frame's write: the newest written sample is the previous frame's.
      const float r = s.line.ReadBehind(w - 1, delay.At(i) - 1.0f);
      s.line[w] = FlushTiny(f * feed + x);
      out[i] = dryGain.At(i) * x + wetGain.At(i) * f;
      outFeed[i] = r;
    }
  }
  s.writeIndex = w;
  s.delay.End();
  s.dryGain.End();
  s.wetGain.End();
}

}  // namespace VDSP
