// The stage engines of the ADSR and AR envelopes against plain models: straight stages are
// piecewise-linear ramps in time, the exponential release a one-pole fall towards zero;
// control rate steps the same lines once per block.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/kernels/envelope.h"

namespace VDSP {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kPeriod = 1.0f / kRate;

// The straight ADSR in time t (seconds) with the gate opened at 0 and closed at `off`: each
// stage moves by a whole level per stage time, up to 1, down to the sustain level, and from
// the gate's fall down to 0.
double LinearADSR(double t, double attack, double decay, double sustain, double release,
                  double off) {
  auto held = [&](double u) {
    if (u < attack) return u / attack;
    const double d = (u - attack) / decay;
    return d < 1.0 - sustain ? 1.0 - d : sustain;
  };
  if (t < off) return held(t);
  const double v = held(off) - (t - off) / release;
  return v > 0.0 ? v : 0.0;
}

struct Stage {
  VEnvStageState state;
  VEnvStageParams params;
  Stage(int32_t mode, float attack, float decay, float sustain, float release) {
    InitSharedTables();
    state.stageTarget[1] = 1.0f;
    params.period = kPeriod;
    params.frames = 1;
    params.mode = mode;
    params.attack = attack;
    params.decay = decay;
    params.sustain = sustain;
    params.release = release;
  }
  // One audio-rate block of `frames` samples with the gate at `gate`.
  std::vector<float> Audio(int32_t frames, float gate) {
    params.gate = gate;
    EnvStageBlockStart(state, params, 2, 1);
    float target = state.target * params.scale;
    std::vector<float> out(static_cast<size_t>(frames));
    for (float& y : out) {
      EnvStageStepSample(state, params, target);
      y = state.output;
    }
    return out;
  }
  // One control-rate step covering `frames` samples.
  float Control(int32_t frames, float gate) {
    params.gate = gate;
    params.frames = frames;
    EnvStageBlockStart(state, params, 2, frames);
    EnvStageStepBlock(state, params, 2);
    return state.output;
  }
};

TEST(EnvelopeKernel, StraightStagesFollowTheLinearModel) {
  struct Case {
    float attack, decay, sustain, release;
    int32_t onSamples;
  };
  const Case cases[] = {
      {0.01f, 0.02f, 0.5f, 0.03f, 2400},    // release from the sustain level
      {0.02f, 0.05f, 0.25f, 0.01f, 600},    // release from inside the attack
      {0.005f, 0.01f, 1.0f, 0.002f, 1200},  // no decay to speak of
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onSamples);
    Stage s(env::kModeLin, c.attack, c.decay, c.sustain, c.release);
    std::vector<float> out = s.Audio(c.onSamples, 1.0f);
    const std::vector<float> rest = s.Audio(4800, 0.0f);
    out.insert(out.end(), rest.begin(), rest.end());
    const double off = c.onSamples * static_cast<double>(kPeriod);
    // A stage that arrives drops the rest of its step: a corner may come one step late.
    const double tolerance = kPeriod / std::fmin(c.attack, std::fmin(c.decay, c.release)) + 1e-4;
    for (size_t i = 0; i < out.size(); ++i) {
      // Sample i is the level after i + 1 steps.
      const double t = static_cast<double>(i + 1) * kPeriod;
      ASSERT_NEAR(out[i], LinearADSR(t, c.attack, c.decay, c.sustain, c.release, off), tolerance)
          << "sample " << i;
    }
  }
}

TEST(EnvelopeKernel, ControlRateStepsTheSameLinesPerBlock) {
  Stage control(env::kModeLin, 0.01f, 0.02f, 0.5f, 0.03f);
  constexpr int32_t kBlock = 32;
  const double tolerance = kBlock * kPeriod / 0.01 + 1e-4;
  for (int32_t b = 0; b < 150; ++b) {
    const float gate = b < 75 ? 1.0f : 0.0f;
    const float value = control.Control(kBlock, gate);
    const double t = static_cast<double>((b + 1) * kBlock) * kPeriod;
    EXPECT_NEAR(value, LinearADSR(t, 0.01, 0.02, 0.5, 0.03, 75 * kBlock * kPeriod), tolerance)
        << "block " << b;
  }
}

TEST(EnvelopeKernel, ExponentialReleaseFollowsTheOnePoleModel) {
  const float release = 0.05f;
  Stage s(env::kModeLinExp, 0.001f, 0.001f, 1.0f, release);
  s.Audio(960, 1.0f);  // attack and decay done: held at 1
  ASSERT_NEAR(s.state.output, 1.0f, 1e-4);
  const std::vector<float> out = s.Audio(4800, 0.0f);
  // The model: y(n) = e^(-2.2 n T / release), a one-pole fall towards 0.
  for (size_t i = 0; i < out.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    ASSERT_NEAR(out[i], std::exp(-2.2 * n * kPeriod / release), 2e-3) << "sample " << i;
  }
}

}  // namespace
}  // namespace VDSP
