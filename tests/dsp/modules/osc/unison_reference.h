// The HyperSaw's and the Mega's renders as they were before their copies went into vector
// lanes: each copy on its own, adding into the overlap buffer in copy order. The tests render
// the same blocks through them and through the modules and require the same output within
// rounding.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/modules/osc/hypersaw.h"
#include "dsp/modules/osc/mega.h"

namespace VDSP::osctest {

// Renders one block of each unison oscillator copy by copy, as the plain model the modules are
// measured against. Both functions turn control values into per-sample ramps, advance the phases
// of the active copies and search each sample for the moments where a phase passes a threshold.
// Each such moment sends its jump to AddStep, while the plain wave goes into the buffer four
// places further on; the sum is then scaled and passed through Emit. Phases, gains and ramps live
// in the state passed in, so successive blocks of one voice must use the same state in order.
inline void RenderHyperSawReference(VOscHyperSaw::State& s, const VDSPBlock& block) noexcept {
  constexpr int32_t kMaxEventsPerSample = 4;
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  const float base = VUnisonVoiceState::BaseIncrement(block);
  const float masterTarget =
      Clamp(base * FastPow2(block.Control(VOscHyperSaw::kPitch)), 0.0f, 0.5f);
  const float sawTarget =
      Clamp(2.0f * masterTarget * FastPow2(block.Control(VOscHyperSaw::kSyncPitch)), 0.0f, 0.5f);
  ApplyUnisonInputs(s.unison, block, VOscHyperSaw::kUnison, VOscHyperSaw::kSpread, 1.0f);
  const float ampTarget = UnisonAmplitudeTarget(block, VOscHyperSaw::kAmp);
  // Each ramp spreads the gap to its target over the block: a gap of 0.064 over 64 frames moves
  // 0.001 a sample. The next block measures its gap from wherever the steps really ended.
  const float sawStep = (sawTarget - s.sawIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  const float subStep = (Clamp(block.Control(VOscHyperSaw::kSawSub), 0.0f, 1.0f) - s.subMix) * inv;
  const float ampStep = (ampTarget - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

  // The ramps are run once into arrays because each copy has to see the same course from the
  // block's first sample; stepping them inside the copy loop would advance them once per copy.
  for (int32_t i = 0; i < frames; ++i) {
    s.sawIncrement += sawStep;
    s.masterIncrement += masterStep;
    s.subMix += subStep;
    s.sawIncrements[i] = s.sawIncrement;
    s.masterIncrements[i] = s.masterIncrement;
    s.subMixes[i] = s.subMix;
  }

  for (int32_t k = 0; k < s.unison.active; ++k) {
    const float factor = s.unison.factor[k];
    const float target = s.unison.target[k];
    float gain = s.unison.gain[k];
    float saw = s.sawPhase[k];
    float master = s.masterPhase[k];
    float sub = s.sub[k];
    for (int32_t i = 0; i < frames; ++i) {
      const float a = s.sawIncrements[i] * factor;
      const float b = s.masterIncrements[i] * factor;
      const float m = s.subMixes[i];
      master += b;
      saw += a;
      gain += (target - gain) * s.smoothing;
      // Events beyond the cap are not lost: the phase stays above 1, so the next sample finds it
      // with a negative time, which is raised to 0.
      for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
        // The time is the fraction of the sample at which the phase reached 1. With a = 0.04 and
        // saw = 1.01 after the increment, it is (0.04 + 1 - 1.01) / 0.04 = 0.75. The value 4
        // stands for no event, as anything above 1 lies outside the sample.
        const float tw = saw > 1.0f && a > 0.0f ? (a + 1.0f - saw) / a : 4.0f;
        const float tm = master > 1.0f && b > 0.0f ? (b + 1.0f - master) / b : 4.0f;
        float t, jump, subJump;
        // The earlier event is handled first, and a tie goes to the master. The jump takes the saw
        // to what it gained since the event: at t = 0.75 and a = 0.04 from 1.01 to 0.01. Its own
        // wrap flips sub between 0 and 1, whereas a master wrap forces sub to 0.
        if (tw <= 1.0f && tm > tw) {
          t = std::fmax(tw, 0.0f);
          jump = (1.0f - t) * a - saw;
          subJump = 1.0f - 2.0f * sub;
        } else if (tm <= 1.0f) {
          t = std::fmax(tm, 0.0f);
          jump = (1.0f - t) * a - saw;
          subJump = -sub;
          master -= 1.0f;
        } else {
          break;
        }
        saw += jump;
        sub += subJump;
        AddStep(buffer + i, t, ((1.0f - m) * jump + m * subJump) * gain);
      }
      buffer[i + 4] += ((1.0f - m) * saw + m * sub) * gain;
    }
    s.unison.gain[k] = gain;
    s.sawPhase[k] = saw;
    s.masterPhase[k] = master;
    s.sub[k] = sub;
  }

  float* out = block.Out(0);
  for (int32_t i = 0; i < frames; ++i) {
    s.amplitude += ampStep;
    out[i] = s.output.Emit(buffer[i] * s.amplitude);
  }
  // This runs after the copies have stored their gains, so the count cannot change while the block
  // is being summed.
  s.unison.UpdateActiveCount();
}

inline void RenderMegaReference(VOscMega::State& s, const VDSPBlock& block) noexcept {
  using M = VOscMega;
  constexpr int32_t kMaxEventsPerSample = 8;
  // Gives the fraction of the sample at which a phase, already advanced by inc, met the level.
  // Level 0.5, inc 0.02 and phase 0.515 give 0.25. A phase that stands still returns 4, which
  // means no event.
  auto crossingTime = [](float level, float inc, float phase) {
    return inc > 0.0f ? (level + inc - phase) / inc : 4.0f;
  };
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  const float base = VUnisonVoiceState::BaseIncrement(block);
  // Limited to the range the per-copy limit of half a turn can reach anyway.
  const float masterTarget = Clamp(base * FastPow2(block.Control(M::kPitch)), 0.0f, 1.0f);
  const float sawTarget = Clamp(FastPow2(block.Control(M::kSyncPitch)) * masterTarget, 0.0f, 1.0f);
  ApplyUnisonInputs(s.unison, block, M::kUnison, M::kSpread, 4.0f, true);
  const float x = Clamp(block.Control(M::kSawSqr), 0.0f, 1.0f);
  const float y = Clamp(block.Control(M::kOscSub), 0.0f, 1.0f);
  const float pwmDepth = Clamp(block.Control(M::kModPwm), 0.0f, 16.0f);
  const float pm = Clamp(block.Control(M::kModPM), 0.0f, 16.0f);
  const float fm = Clamp(block.Control(M::kModFM), 0.0f, 16.0f);
  const float pmDepth = 6.2831855f * pm * pm;
  const float fmDepth = 39.47842f * fm * fm;

  const float sawIncStep = (sawTarget - s.sawIncrement) * inv;
  const float masterIncStep = (masterTarget - s.masterIncrement) * inv;
  const float widthStep = (Clamp(block.Control(M::kPwm), -1.0f, 2.0f) - s.width) * inv;
  const float subWidthStep = (Clamp(block.Control(M::kSubPwm), 0.0f, 1.0f) - s.subWidth) * inv;
  // The three weights come from two crossfades. With x = 0.5 and y = 0.3 the targets are 1.4 for
  // the saw, 0.35 for the pulse and 0.3 for the sub; y = 1 leaves the sub alone.
  const float sawWeightStep = (4.0f * (1.0f - x) * (1.0f - y) - s.sawWeight) * inv;
  const float pulseWeightStep = ((1.0f - y) * x - s.pulseWeight) * inv;
  const float subWeightStep = (y - s.subWeight) * inv;
  const float ampStep = (UnisonAmplitudeTarget(block, M::kAmp) - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

  const float* modIn = block.In(0);
  float* out = block.Out(0);
  VUnisonGains& u = s.unison;
  // Time is the outer loop here, so one step of the ramps serves all copies and no arrays are
  // needed.
  for (int32_t i = 0; i < frames; ++i) {
    s.sawIncrement += sawIncStep;
    s.masterIncrement += masterIncStep;
    s.width += widthStep;
    s.subWidth += subWidthStep;
    s.sawWeight += sawWeightStep;
    s.pulseWeight += pulseWeightStep;
    s.subWeight += subWeightStep;
    s.amplitude += ampStep;
    // The modulation is the input of one sample ago, kept in the state so that the delay also
    // holds across block borders.
    const float mod = s.previousModulation;
    const float increment = s.sawIncrement * (1.0f + mod * fmDepth);
    const float phaseMod = mod * pmDepth;
    const float w = Clamp(s.width + mod * pwmDepth, 0.0f, 1.0f);
    const float v = s.subWidth;
    const float sawLevel = s.sawWeight, pulseLevel = s.pulseWeight, subLevel = s.subWeight;

    // Phase modulation enters as its change since the last sample, which adds up to the wanted
    // offset in the running phase. A result that is not finite becomes 0 and holds the phase for
    // this sample.
    const float d = FiniteOr(increment + phaseMod - s.previousPhaseModulation, 0.0f);
    s.previousPhaseModulation = FiniteOr(phaseMod, 0.0f);
    float naive = 0.0f;
    for (int32_t k = 0; k < u.active; ++k) {
      // Strong negative modulation can make d negative; the limit at 0 stops the phase instead of
      // letting it run backwards, since the crossing times below assume a rising phase.
      const float a = Clamp(d * u.factor[k], 0.0f, 0.5f);
      const float b = Clamp(u.factor[k] * s.masterIncrement, 0.0f, 0.5f);
      float phase = s.phase[k] + a;
      float saw = s.saw[k] + a;
      float master = s.masterPhase[k] + b;
      float pulse = s.pulse[k];
      float sub = s.sub[k];
      const float gain = u.gain[k] + (u.target[k] - u.gain[k]) * s.smoothing;
      u.gain[k] = gain;
      for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
        // The sub width v splits the cycle in two, and the pulse rises at the fraction w of the
        // current part. For v = 0.5 and w = 0.25 that is 0.125 while sub is 0 and 0.625 while it
        // is 1. It belongs inside the loop because an event may flip sub.
        const float h = (1.0f - sub) * w * v + ((1.0f - v) * w + v) * sub;
        float best = 4.0f;
        int32_t which = -1;
        const float tA = phase > 1.0f ? crossingTime(1.0f, a, phase) : 4.0f;
        const float tB =
            (1.0f - 2.0f * sub) * (phase - v) > 0.0f ? crossingTime(v, a, phase) : 4.0f;
        const float tC =
            (1.0f - 2.0f * pulse) * (phase - h) > 0.0f ? crossingTime(h, a, phase) : 4.0f;
        const float tD = master > 1.0f ? crossingTime(1.0f, b, master) : 4.0f;
        // Equal times go to the later kind.
        if (tA <= best) best = tA, which = 0;
        if (tB <= best) best = tB, which = 1;
        if (tC <= best) best = tC, which = 2;
        if (tD <= best) best = tD, which = 3;
        if (!(best <= 1.0f)) break;
        // A width that drops below the phase between samples gives a negative time. With a = 0.01,
        // phase 0.4 and h fallen to 0.2 it is -19, so the pulse rises at the sample's start.
        const float t = std::fmax(best, 0.0f);
        // The saw restarts at all four kinds of event, not just at the cycle's end.
        const float jump = (1.0f - t) * a - saw;
        float pulseStep = 0.0f, subStep = 0.0f;
        switch (which) {
          case 0:
            pulseStep = -pulse;
            subStep = -sub;
            phase -= 1.0f;
            break;
          case 1:
            pulseStep = -pulse;
            subStep = 1.0f - 2.0f * sub;
            break;
          case 2:
            pulseStep = 1.0f - 2.0f * pulse;
            break;
          default:
            pulseStep = -pulse;
            subStep = -sub;
            master -= 1.0f;
            break;
        }
        saw += jump;
        pulse += pulseStep;
        sub += subStep;
        // A master wrap restarts the cycle as well, so phase takes the saw's new value; this has
        // to follow the addition of the jump.
        if (which == 3) phase = saw;
        AddStep(buffer + i, t,
                (jump * sawLevel + pulseStep * pulseLevel + subStep * subLevel) * gain);
      }
      naive += (pulse * pulseLevel + sub * subLevel + sawLevel * saw) * gain;
      s.phase[k] = phase;
      s.saw[k] = saw;
      s.masterPhase[k] = master;
      s.pulse[k] = pulse;
      s.sub[k] = sub;
    }
    buffer[i + 4] += naive;

    // Sample i can leave at once, as the remaining samples write from i + 1 onwards.
    out[i] = s.output.Emit(buffer[i] * s.amplitude);
    s.previousModulation = FiniteOr(modIn[i], 0.0f);
  }
  s.unison.UpdateActiveCount();
}

}  // namespace VDSP::osctest
