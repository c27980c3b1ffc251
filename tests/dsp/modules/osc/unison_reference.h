// The HyperSaw's render as it was before its copies went into vector lanes: one copy at a
// time over the whole block, each adding into the overlap buffer in copy order. The tests
// render the same blocks through it and through the module and require the same output
// within rounding.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/modules/osc/hypersaw.h"

namespace VDSP::osctest {

inline void RenderHyperSawReference(VOscHyperSaw::State& s, const VDSPBlock& block) noexcept {
  constexpr int32_t kMaxEventsPerSample = 4;
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  const float base = VUnisonVoiceState::BaseIncrement(block);
  const float masterTarget =
      Clamp(base * FastExp2(block.Control(VOscHyperSaw::kPitch)), 0.0f, 0.5f);
  const float sawTarget =
      Clamp(2.0f * masterTarget * FastExp2(block.Control(VOscHyperSaw::kSyncPitch)), 0.0f, 0.5f);
  ApplyUnisonInputs(s.unison, block, VOscHyperSaw::kUnison, VOscHyperSaw::kSpread, 1.0f);
  const float ampTarget = UnisonAmplitudeTarget(block, VOscHyperSaw::kAmp);
  const float sawStep = (sawTarget - s.sawIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  const float subStep = (Clamp(block.Control(VOscHyperSaw::kSawSub), 0.0f, 1.0f) - s.subMix) * inv;
  const float ampStep = (ampTarget - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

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
      for (int32_t n = 0; n < kMaxEventsPerSample; ++n) {
        const float tw = saw > 1.0f && a > 0.0f ? (a + 1.0f - saw) / a : 4.0f;
        const float tm = master > 1.0f && b > 0.0f ? (b + 1.0f - master) / b : 4.0f;
        float t, jump, subJump;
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
  s.unison.DropSilent();
}

}  // namespace VDSP::osctest
