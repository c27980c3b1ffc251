#include "dsp/modules/fx/audio_freeze.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

VIMPLEMENT_CLASS(VAudioFreeze, VDSPNode)

void VAudioFreeze::PrepareState(State& s, const SongInfo& context) {
  s.lineLength = 2.0f * context.rate;
  s.line.SetSize(IndexRound(s.lineLength));
  s.line.Clear();
}

void VAudioFreeze::ResetState(State& s) noexcept {
  s.random = s.seed;
  s.line.Clear();
  s.gateWasOn = false;
  s.startPending = false;
  s.crossfading = false;
  s.recording = true;
  s.writeIndex = 0;
  s.recorded = 0;
  s.startPosition = 0.0;
  s.previousInput = 0.0f;
  s.fadeProgress = 0.0f;
  s.fadeLength = 0.0f;
  s.fadeStep = 1.0f;
  s.loopLength = 1.0f;
  s.loopLengthInv = 1.0f;
  s.loopReference = 0.0f;
  s.jumpCounter = 0.0f;
  s.readPosition = 0.0f;
  s.fadeSource = 0.0f;
  s.notFrozen = 1.0f;
  s.dryGain = 1.0f;
  s.wetGain = 0.0f;
}

namespace {

// A position wrapped into the loop [0, loop length).
inline float WrapIntoLoop(float position, float loopLength, float loopLengthInv) noexcept {
  const float v = position * loopLengthInv;
  return (v - std::floor(v)) * loopLength;
}

}  // namespace

void VAudioFreeze::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& ctx = *block.context;
  const float rate = ctx.rate;
  const bool gate = block.Control(kGate) >= 0.5f;
  const int32_t beats = std::max(IndexRound(block.Control(kLoopLength)), 1);
  const float grain = Clamp(
      s.grainTime.Seconds(block.Control(kGrainLength), block.Control(kSync), ctx.beatsPerSecond) *
          rate,
      2.0f, s.lineLength);
  const float fade = Clamp(block.Control(kSmooth), 0.0f, 1.0f) * grain;
  if (fade != s.fadeLength) {
    s.fadeLength = fade;
    s.fadeStep = std::fabs(fade) < 1e-6f ? 1.0f : 1.0f / fade;
  }
  const double p16 = FiniteOr(ctx.songPosition, 0.0) * 4.0;
  auto updateLoop = [&] {
    s.loopLength = std::fmin(static_cast<float>(beats) * ctx.secondsPerBeat * rate,
                             static_cast<float>(s.line.Size()));
    s.loopFrames = IndexRound(s.loopLength);
  };
  if (!gate) {
    s.notFrozen = 1.0f;
    s.recording = true;
    updateLoop();
  } else if (!s.gateWasOn) {
    s.startPosition = p16;
    s.startPending = true;
    s.recording = true;
    // Every freeze records one loop length after its start, not only a voice's first.
    s.recorded = 0;
    updateLoop();
  }
  s.gateWasOn = gate;
  const bool ok = s.startPosition - static_cast<double>(FloorToInt(p16)) < 0.1 ||
                  p16 - static_cast<double>(FloorToInt(s.startPosition)) > 1.0;
  if (s.startPending && ok) {
    s.notFrozen = 0.0f;
    s.startPending = false;
    s.recorded = 0;
    s.loopLengthInv = s.loopLength < 1.0f ? 1.0f : 1.0f / s.loopLength;
    s.loopReference = static_cast<float>(s.writeIndex - 1);
    s.jumpCounter = 0.0f;
    s.readPosition = s.fadeSource = s.loopReference;
  }
  const float kS = std::fmin(62.831856f * ctx.period, 1.0f);
  s.dryGain = (s.dryGain + 1e-8f) - 1e-8f;
  s.wetGain = (s.wetGain + 1e-8f) - 1e-8f;

  const float jumpRand = block.Control(kJumpRand);
  const float jumpManual = block.Control(kJumpManual);
  const float scratch = block.Control(kScratch);
  const float speed = block.Control(kSpeed);
  const float wetTarget = (1.0f - s.notFrozen) * Clamp(block.Control(kMix), 0.0f, 1.0f);
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  const float loopLength = s.loopLength;
  const bool guarded = s.loopFrames + 3 <= s.line.Size();
  const float loopLengthInv = s.loopLengthInv;
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    if (++s.writeIndex >= s.loopFrames) s.writeIndex = 0;
    if (s.recording) {
      s.line[s.writeIndex] = x;
      // The cubic read near the loop's ends takes one sample before its start and two past
      // its end: they repeat the loop's other end, so a playback passing the seam reads the
      // loop rather than stale samples outside it. A loop within two samples of the line's
      // size is left to the ring itself.
      if (guarded) {
        if (s.writeIndex < 2) s.line[s.loopFrames + s.writeIndex] = x;
        if (s.writeIndex == s.loopFrames - 1) s.line[-1] = x;
      }
      if (gate && ++s.recorded > s.loopFrames) s.recording = false;
    }
    if (s.jumpCounter > grain) {
      s.crossfading = true;
      s.fadeSource = s.readPosition;
      s.fadeProgress = 0.0f;
      s.jumpCounter = 0.0f;
      const float r = rng::NextNegativeUnitFloat(s.random);
      const int32_t k = IndexRound(r * (0.999f * jumpRand + 1.0f) * 0.5f + jumpManual);
      s.readPosition = static_cast<float>(k) * grain + s.loopReference;
    }
    s.readPosition = WrapIntoLoop(s.readPosition, loopLength, loopLengthInv);
    s.fadeSource = WrapIntoLoop(s.fadeSource, loopLength, loopLengthInv);
    float y;
    if (s.crossfading) {
      s.fadeProgress += s.fadeStep;
      if (s.fadeProgress < 1.0f) {
        y = s.line.ReadCubic(s.fadeSource) * (1.0f - s.fadeProgress) +
            s.line.ReadCubic(s.readPosition) * s.fadeProgress;
      } else {
        s.crossfading = false;
        y = s.line.ReadCubic(s.readPosition);
      }
    } else {
      y = s.line.ReadCubic(s.readPosition);
    }
    s.wetGain += (wetTarget - s.wetGain) * kS;
    s.dryGain += ((1.0f - wetTarget) - s.dryGain) * kS;
    out[i] = s.previousInput * s.dryGain + s.wetGain * y;
    s.previousInput = x;
    // The reference is kept inside the loop, so it moves on however long the freeze lasts.
    s.loopReference = WrapIntoLoop(s.loopReference + speed, loopLength, loopLengthInv);
    s.readPosition += scratch;
    s.fadeSource += scratch;
    s.jumpCounter += std::fabs(scratch);
  }
}

}  // namespace VDSP
