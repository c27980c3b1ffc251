#include "dsp/modules/osc/hypersaw.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"

namespace VDSP {

VIMPLEMENT_CLASS(VOscHyperSaw, VDSPNode)

namespace {

// At most this many wraps per copy and sample; increments never exceed one turn, so a real
// signal needs two.
constexpr int32_t kMaxEventsPerSample = 4;

}  // namespace

void VOscHyperSaw::PrepareState(State& state, const SongInfo& context) {
  state.VUnisonVoiceState::Prepare(context);
  const auto frames = static_cast<size_t>(context.bufferFrames > 0 ? context.bufferFrames : 0);
  state.sawIncrements.assign(frames, 0.0f);
  state.masterIncrements.assign(frames, 0.0f);
  state.subMixes.assign(frames, 0.0f);
}

void VOscHyperSaw::ResetState(State& state) noexcept {
  state.VUnisonVoiceState::Reset();
  state.subMix = 0.0f;
  for (int32_t k = 0; k < kUnisonMax; ++k) {
    const float u = DrawBipolar(state.random) + 1.0f;
    state.masterPhase[k] = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.sub[k] = u < 1.0f ? 0.0f : 1.0f;
    state.sawPhase[k] = u < 1.0f ? u : u - 1.0f;
  }
}

void VOscHyperSaw::Render(State& s, const VDSPBlock& block) noexcept {
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  // Targets, once per block.
  const float base = VUnisonVoiceState::BaseIncrement(block);
  const float masterTarget = Clamp(base * FastExp2(block.Control(kPitch)), 0.0f, 0.5f);
  const float sawTarget =
      Clamp(2.0f * masterTarget * FastExp2(block.Control(kSyncPitch)), 0.0f, 0.5f);
  // One octave of spread at most keeps every copy's increment within one turn per sample.
  ApplyUnisonInputs(s.unison, block, kUnison, kSpread, 1.0f);
  const float ampTarget = UnisonAmplitudeTarget(block, kAmp);
  const float sawStep = (sawTarget - s.sawIncrement) * inv;
  const float masterStep = (masterTarget - s.masterIncrement) * inv;
  const float subStep = (Clamp(block.Control(kSawSub), 0.0f, 1.0f) - s.subMix) * inv;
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

}  // namespace VDSP
