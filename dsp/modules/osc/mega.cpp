#include "dsp/modules/osc/mega.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"

namespace VDSP {

VIMPLEMENT_CLASS(VOscMega, VDSPNode)

namespace {

// Four kinds of edge per copy and sample; a bounded loop keeps a degenerate width from
// spinning.
constexpr int32_t kMaxEventsPerSample = 8;

// The time (fraction of the sample) at which a phase that moved by `inc` this sample crossed
// `level`, or 4 for none.
inline float CrossingTime(float level, float inc, float phase) noexcept {
  return inc > 0.0f ? (level + inc - phase) / inc : 4.0f;
}

}  // namespace

void VOscMega::PrepareState(State& state, const SongInfo& context) {
  state.VUnisonVoiceState::Prepare(context);
}

void VOscMega::ResetState(State& state) noexcept {
  state.VUnisonVoiceState::Reset();
  state.pulseWeight = state.sawWeight = state.subWeight = 0.0f;
  state.width = state.subWidth = 0.5f;
  state.previousModulation = 0.0f;
  state.previousPhaseModulation = 0.0f;
  for (int32_t k = 0; k < kUnisonMax; ++k) {
    const float p = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.masterPhase[k] = (DrawBipolar(state.random) + 1.0f) * 0.5f;
    state.phase[k] = p;
    if (p < 0.5f) {
      state.saw[k] = p;
      state.sub[k] = 0.0f;
      state.pulse[k] = p - 0.25f > 0.0f ? 0.0f : 1.0f;
    } else {
      state.saw[k] = p - 0.5f;
      state.sub[k] = 1.0f;
      state.pulse[k] = p - 0.5f - 0.25f > 0.0f ? 0.0f : 1.0f;
    }
  }
}

void VOscMega::Render(State& s, const VDSPBlock& block) noexcept {
  if (!s.Fits(block)) return;
  const int32_t frames = block.frames;
  const float inv = block.framesInv;

  const float base = VUnisonVoiceState::BaseIncrement(block);
  // Limited to the range the per-copy limit of half a turn can reach anyway.
  const float masterTarget = Clamp(base * FastExp2(block.Control(kPitch)), 0.0f, 1.0f);
  const float sawTarget = Clamp(FastExp2(block.Control(kSyncPitch)) * masterTarget, 0.0f, 1.0f);
  ApplyUnisonInputs(s.unison, block, kUnison, kSpread, 4.0f, true);
  const float x = Clamp(block.Control(kSawSqr), 0.0f, 1.0f);
  const float y = Clamp(block.Control(kOscSub), 0.0f, 1.0f);
  const float pwmDepth = Clamp(block.Control(kModPwm), 0.0f, 16.0f);
  const float pm = Clamp(block.Control(kModPM), 0.0f, 16.0f);
  const float fm = Clamp(block.Control(kModFM), 0.0f, 16.0f);
  const float pmDepth = 6.2831855f * pm * pm;
  const float fmDepth = 39.47842f * fm * fm;

  const float sawIncStep = (sawTarget - s.sawIncrement) * inv;
  const float masterIncStep = (masterTarget - s.masterIncrement) * inv;
  const float widthStep = (Clamp(block.Control(kPwm), -1.0f, 2.0f) - s.width) * inv;
  const float subWidthStep = (Clamp(block.Control(kSubPwm), 0.0f, 1.0f) - s.subWidth) * inv;
  const float sawWeightStep = (4.0f * (1.0f - x) * (1.0f - y) - s.sawWeight) * inv;
  const float pulseWeightStep = ((1.0f - y) * x - s.pulseWeight) * inv;
  const float subWeightStep = (y - s.subWeight) * inv;
  const float ampStep = (UnisonAmplitudeTarget(block, kAmp) - s.amplitude) * inv;

  float* buffer = s.output.BeginBlock(frames);
  for (float& g : s.unison.gain) g += s.output.antiDenormal;

  const float* modIn = block.In(0);
  float* out = block.Out(0);
  VUnisonGains& u = s.unison;
  for (int32_t i = 0; i < frames; ++i) {
    s.sawIncrement += sawIncStep;
    s.masterIncrement += masterIncStep;
    s.width += widthStep;
    s.subWidth += subWidthStep;
    s.sawWeight += sawWeightStep;
    s.pulseWeight += pulseWeightStep;
    s.subWeight += subWeightStep;
    s.amplitude += ampStep;
    const float mod = s.previousModulation;
    const float increment = s.sawIncrement * (1.0f + mod * fmDepth);
    const float phaseMod = mod * pmDepth;
    const float w = Clamp(s.width + mod * pwmDepth, 0.0f, 1.0f);
    const float v = s.subWidth;
    const float S = s.sawWeight, P = s.pulseWeight, U = s.subWeight;

    const float d = FiniteOr(increment + phaseMod - s.previousPhaseModulation, 0.0f);
    s.previousPhaseModulation = FiniteOr(phaseMod, 0.0f);
    float naive = 0.0f;
    for (int32_t k = 0; k < u.active; ++k) {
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
        const float h = (1.0f - sub) * w * v + ((1.0f - v) * w + v) * sub;
        float best = 4.0f;
        int32_t which = -1;
        const float tA = phase > 1.0f ? CrossingTime(1.0f, a, phase) : 4.0f;
        const float tB =
            (1.0f - 2.0f * sub) * (phase - v) > 0.0f ? CrossingTime(v, a, phase) : 4.0f;
        const float tC =
            (1.0f - 2.0f * pulse) * (phase - h) > 0.0f ? CrossingTime(h, a, phase) : 4.0f;
        const float tD = master > 1.0f ? CrossingTime(1.0f, b, master) : 4.0f;
        // Equal times go to the later kind.
        if (tA <= best) best = tA, which = 0;
        if (tB <= best) best = tB, which = 1;
        if (tC <= best) best = tC, which = 2;
        if (tD <= best) best = tD, which = 3;
        if (!(best <= 1.0f)) break;
        const float t = std::fmax(best, 0.0f);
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
        if (which == 3) phase = saw;
        AddStep(buffer + i, t, (jump * S + pulseStep * P + subStep * U) * gain);
      }
      naive += (pulse * P + sub * U + S * saw) * gain;
      s.phase[k] = phase;
      s.saw[k] = saw;
      s.masterPhase[k] = master;
      s.pulse[k] = pulse;
      s.sub[k] = sub;
    }
    buffer[i + 4] += naive;

    out[i] = s.output.Emit(buffer[i] * s.amplitude);
    s.previousModulation = FiniteOr(modIn[i], 0.0f);
  }
  s.unison.DropSilent();
}

}  // namespace VDSP
