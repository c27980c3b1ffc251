#include "dsp/modules/fx/audio_freeze.h"

#include <algorithm>
#include <cmath>

namespace VDSP {

void VAudioFreeze::PrepareState(State& s, const SongInfo& context) {
  s.lineLength = 2.0f * context.rate;
  s.line.SetSizeCleared(IndexRound(s.lineLength));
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

// A position wrapped into the loop [0, loop length): a position inside it stays as it is.
inline float WrapIntoLoop(float position, float loopLength, float loopLengthInv) noexcept {
  if (position >= 0.0f && position < loopLength) return position;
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
  const int32_t loopFrames = s.loopFrames;
  const float fadeStep = s.fadeStep;
  const float stride = std::fabs(scratch);
  // Silent wet path: no gain on the loop and none to come (the gain reaches 0 exactly, see
  // above), so the block reads nothing from it; the playback moves on all the same.
  const bool wetHeard = !(wetTarget == 0.0f && s.wetGain == 0.0f);
  const VBufferPow2& line = s.line;
  float* data = s.line.Data();
  const int32_t mask = s.line.Mask();
  int32_t w = s.writeIndex;
  int32_t recorded = s.recorded;
  bool recording = s.recording;
  bool crossfading = s.crossfading;
  uint32_t random = s.random;
  float fadeProgress = s.fadeProgress;
  float loopReference = s.loopReference;
  float jumpCounter = s.jumpCounter;
  float readPosition = s.readPosition;
  float fadeSource = s.fadeSource;
  float wetGain = s.wetGain;
  float dryGain = s.dryGain;
  float previousInput = s.previousInput;
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    if (++w >= loopFrames) w = 0;
    if (recording) {
      data[w & mask] = x;
      // The cubic read near the loop's ends takes one sample before its start and two past
      // its end: they repeat the loop's other end, so a playback passing the seam reads the
      // loop rather than stale samples outside it. A loop within two samples of the line's
      // size is left to the ring itself.
      if (guarded) {
        if (w < 2) data[(loopFrames + w) & mask] = x;
        if (w == loopFrames - 1) data[mask] = x;
      }
      if (gate && ++recorded > loopFrames) recording = false;
    }
    if (jumpCounter > grain) {
      crossfading = true;
      fadeSource = readPosition;
      fadeProgress = 0.0f;
      jumpCounter = 0.0f;
      const float r = rng::NextNegativeUnitFloat(random);
      const int32_t k = IndexRound(r * (0.999f * jumpRand + 1.0f) * 0.5f + jumpManual);
      readPosition = static_cast<float>(k) * grain + loopReference;
    }
    readPosition = WrapIntoLoop(readPosition, loopLength, loopLengthInv);
    fadeSource = WrapIntoLoop(fadeSource, loopLength, loopLengthInv);
    float y = 0.0f;
    if (crossfading) {
      fadeProgress += fadeStep;
      if (fadeProgress < 1.0f) {
        if (wetHeard) {
          y = line.ReadCubicAtOrAboveZero(fadeSource) * (1.0f - fadeProgress) +
              line.ReadCubicAtOrAboveZero(readPosition) * fadeProgress;
        }
      } else {
        crossfading = false;
        if (wetHeard) y = line.ReadCubicAtOrAboveZero(readPosition);
      }
    } else if (wetHeard) {
      y = line.ReadCubicAtOrAboveZero(readPosition);
    }
    wetGain += (wetTarget - wetGain) * kS;
    dryGain += ((1.0f - wetTarget) - dryGain) * kS;
    out[i] = previousInput * dryGain + wetGain * y;
    previousInput = x;
    // The reference is kept inside the loop, so it moves on however long the freeze lasts.
    loopReference = WrapIntoLoop(loopReference + speed, loopLength, loopLengthInv);
    readPosition += scratch;
    fadeSource += scratch;
    jumpCounter += stride;
  }
  s.writeIndex = w;
  s.recorded = recorded;
  s.recording = recording;
  s.crossfading = crossfading;
  s.random = random;
  s.fadeProgress = fadeProgress;
  s.loopReference = loopReference;
  s.jumpCounter = jumpCounter;
  s.readPosition = readPosition;
  s.fadeSource = fadeSource;
  s.wetGain = wetGain;
  s.dryGain = dryGain;
  s.previousInput = previousInput;
}

}  // namespace VDSP
