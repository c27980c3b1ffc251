#include "dsp/modules/fx/compressors.h"

#include <cmath>

#include "dsp/core/dynamics.h"
#include "dsp/core/fast_math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VCompressorS, ConvertMode, "Rms", "HilbertRms", "Peak", "HilbertPeak")

namespace {

// The threshold's amplitude (cube law) lifted by 1e-8, so that its logarithm stays finite.
float ThresholdAmplitude(float control) {
  const float cube = control * control * control;
  return (std::fabs(cube) + cube) * 0.5f + 1e-8f;
}

// Whether a control value differs from the one a coefficient was computed from (a remembered
// NaN always differs).
bool Changed(float value, float remembered) { return !(value == remembered); }

// Frames per chunk of the compressors' passes: a recursion over the chunk, then the arithmetic
// of its frames four at a time.
constexpr int32_t kChunk = 256;

}  // namespace

// --- A-Compressor --------------------------------------------------------------------------

void VCompressor::ResetState(State& state) noexcept { state = State{}; }

void VCompressor::Render(State& state, const VDSPBlock& block) noexcept {
  const float period = block.context->period;
  const float attack = block.Control(kAttack);
  if (Changed(attack, state.attack)) {
    state.attack = attack;
    state.kA = SmoothingCoefficient(attack, period);
  }
  const float decay = block.Control(kDecay);
  if (Changed(decay, state.decay)) {
    state.decay = decay;
    state.kD = SmoothingCoefficient(decay, period);
  }
  const float ratio = block.Control(kRatio);
  if (Changed(ratio, state.ratio)) {
    state.ratio = ratio;
    state.invR = 1.0f / ((std::fabs(ratio - 1.0f) + ratio + 1.0f) * 0.5f);  // 1 / max(R, 1)
  }
  const float threshold = block.Control(kThresh);
  if (Changed(threshold, state.threshold)) {
    state.threshold = threshold;
    const float t3 = ThresholdAmplitude(threshold);
    state.thresholdLog2 = Log2Approx(t3);
    // min(1 / t3^3, 10) / 8: up to 1.25 of make-up for low thresholds.
    state.autoMakeup = std::fmin(1.0f / (t3 * t3 * t3), 10.0f) * 0.125f;
  }
  const float post = block.Control(kPost);
  const float mult = LinearGain((1.0f - state.invR) * state.autoMakeup + post * post * post);

  state.offset = -state.offset;
  float env = state.env + state.offset;
  float g1 = state.g1;
  float g2 = state.g2;
  const PeakReleaseStage release(state.kD);
  const OnePoleStage smooth(state.kA);
  const float thresholdLog2 = state.thresholdLog2;
  const float invR = state.invR;
  const float* in = block.In(0);
  float* out = block.Out(kOut);
  const int32_t frames = block.frames;
  int32_t i = 0;
  // Chunks of whole quads in two passes: the detector advances two samples per link of its
  // recursion and the gains of four levels are computed together; then the two smoothers
  // (also two samples per link) and the outputs. Apart, neither pass waits on the other's
  // long chain of arithmetic.
  alignas(16) float gain[kChunk];
  while (frames - i >= 4) {
    const int32_t count = (frames - i < kChunk ? frames - i : kChunk) & ~3;
    const float* x = in + i;
    for (int32_t j = 0; j < count; j += 4) {
      alignas(16) float level[4];
      float middle = 0.0f;
      const float second =
          release.Step2(env, std::fabs(x[j]) + 1e-8f, std::fabs(x[j + 1]) + 1e-8f, middle);
      float middle2 = 0.0f;
      env =
          release.Step2(second, std::fabs(x[j + 2]) + 1e-8f, std::fabs(x[j + 3]) + 1e-8f, middle2);
      level[0] = middle;
      level[1] = second;
      level[2] = middle2;
      level[3] = env;
      ComputeCompressorGain4(level, thresholdLog2, invR, gain + j);
    }
    for (int32_t j = 0; j < count; j += 2) {
      float first0 = 0.0f;
      g1 = smooth.Step2(g1, gain[j], gain[j + 1], first0);
      float second0 = 0.0f;
      g2 = smooth.Step2(g2, first0, g1, second0);
      out[i + j] = second0 * x[j] * mult;
      out[i + j + 1] = g2 * x[j + 1] * mult;
    }
    i += count;
  }
  for (; i < frames; ++i) {
    const float x = in[i];
    env = release.Step(env, std::fabs(x) + 1e-8f);
    g1 = smooth.Step(g1, ComputeCompressorGain(env, thresholdLog2, invR));
    g2 = smooth.Step(g2, g1);
    out[i] = g2 * x * mult;
  }
  state.env = env;
  state.g1 = g1;
  state.g2 = g2;
}

// --- A-CompressorS -------------------------------------------------------------------------

void VCompressorS::ResetState(State& state) noexcept {
  const int32_t mode = state.mode;
  state = State{};
  state.mode = mode;
}

namespace {

// The sample loop of one detector mode: the detected level v of the mono sum, three attack
// stages on it, the gain law, then the soft clip on both outputs.
// The levels of a chunk are detected first (a recursion, frame after frame), then the gains,
// outputs and soft clips of the whole chunk, four frames at a time.

template <int32_t kMode>
void RenderCompressorS(VCompressorS::State& state, const float* in1, const float* in2, float* out1,
                       float* out2, int32_t frames, float mult) noexcept {
  constexpr bool kRmsMode = kMode == VCompressorS::kRms || kMode == VCompressorS::kHilbertRms;
  constexpr bool kHilbert =
      kMode == VCompressorS::kHilbertRms || kMode == VCompressorS::kHilbertPeak;
  float s0 = state.s[0], s1 = state.s[1], s2 = state.s[2], s3 = state.s[3], s4 = state.s[4];
  const float kD1 = state.kD1, kD2 = state.kD2;
  // The RMS detector's two release stages on the power p: s0 = max(p, s0), s1 = max(s0, s1),
  // then s0 falls towards p and s1 towards the new s0.
  const PeakReleaseStage release1(kD1), release2(kD2);
  const OnePoleStage attack1(state.kA1), attack2(state.kA2), attack3(state.kA3);
  const float thresholdLog2 = state.thresholdLog2;
  const float invR = state.invR;
  HilbertTransformFlt& filter = state.filter;
  alignas(16) float levels[kChunk];
  alignas(16) float gains[kChunk];
  for (int32_t start = 0; start < frames; start += kChunk) {
    const int32_t count = frames - start < kChunk ? frames - start : kChunk;
    int32_t j = 0;
    // The Hilbert modes detect the chunk's energies first (the detector's states stay in
    // registers), into the level buffer the stages then overwrite frame by frame.
    if constexpr (kHilbert) {
      for (j = 0; j < count; ++j) levels[j] = (in1[start + j] + in2[start + j]) * 0.5f;
      filter.DetectHilbertBlock(levels, levels, count);
    }
    for (j = 0; j < count; ++j) {
      const float m = (in1[start + j] + in2[start + j]) * 0.5f;
      float v;
      if constexpr (kRmsMode) {
        const float p = kHilbert ? levels[j] * 0.25f + 1e-8f : m * m * 0.4f + 1e-8f;
        const float held = p > s0 ? p : s0;
        s0 = release1.Step(s0, p);
        v = s1 = release2.StepHeld(s1, held, s0 * release2.k);
      } else {
        const float a = kHilbert ? SqrtApprox(levels[j] * 0.25f + 1e-8f) : std::fabs(m) + 1e-8f;
        if (a > s0) {
          s0 = a;
          v = a;
        } else {
          s0 = (a - s0) * kD1 + s0;
          v = (s0 - s1) * kD2 + s1;
        }
        s1 = v;
      }
      s2 = attack1.Step(s2, v);
      s3 = attack2.Step(s3, s2);
      s4 = attack3.Step(s4, s3);
      // The RMS modes detect power: their level is its square root.
      levels[j] = kRmsMode ? SqrtApprox(s4) : s4;
    }
    // The gain law on log2 of the level (a silent level just below 0, from the stages'
    // offset, has a log far below any threshold), four at a time, then the soft clip on both
    // outputs.
    for (j = 0; j + 4 <= count; j += 4) {
      ComputeCompressorGain4(levels + j, thresholdLog2, invR, gains + j);
    }
    for (; j < count; ++j) {
      const float d = Log2Approx(levels[j]) - thresholdLog2;
      const float gain = FastPow2(d * invR - d);
      gains[j] = d < 0.0f ? 1.0f : gain;
    }
    for (j = 0; j < count; ++j) {
      out1[start + j] = gains[j] * mult * in1[start + j];
      out2[start + j] = gains[j] * mult * in2[start + j];
    }
    for (j = 0; j + 4 <= count; j += 4) {
      CompressorSoftClip4(out1 + start + j);
      CompressorSoftClip4(out2 + start + j);
    }
    for (; j < count; ++j) {
      out1[start + j] = CompressorSoftClip(out1[start + j]);
      out2[start + j] = CompressorSoftClip(out2[start + j]);
    }
  }
  state.s[0] = s0;
  state.s[1] = s1;
  state.s[2] = s2;
  state.s[3] = s3;
  state.s[4] = s4;
}

}  // namespace

void VCompressorS::Render(State& state, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  if (mode != state.mode) {
    state.mode = mode;
    ResetState(state);
  }
  const float period = block.context->period;
  const float attack = block.Control(kAttack);
  if (Changed(attack, state.attack)) {
    const float t = FastPow2(attack - 1.0f);
    state.kA1 = SmoothingCoefficient(t, period);
    state.kA2 = SmoothingCoefficient(2.0f * t, period);
    state.kA3 = SmoothingCoefficient(3.0f * t, period);
  }
  const float decay = block.Control(kDecay);
  if (Changed(decay, state.decay)) {
    const float t = FastPow2(decay - 1.0f);
    state.kD1 = SmoothingCoefficient(t, period);
    state.kD2 = SmoothingCoefficient(2.0f * t, period);
  }
  const float ratio = block.Control(kRatio);
  const float threshold = block.Control(kThreshold);
  const bool ratioChanged = Changed(ratio, state.ratio);
  if (ratioChanged) state.invR = 1.0f / ((std::fabs(ratio) + ratio) * 0.5f + 1e-8f);
  if (ratioChanged || Changed(threshold, state.threshold)) {
    state.thresholdLog2 = Log2Approx(ThresholdAmplitude(threshold));
    // t3^((1/R - 1) / 2): half the reduction a full-scale level gets, given back.
    state.autoMakeup = FastPow2(0.5f * (state.invR - 1.0f) * state.thresholdLog2);
  }
  state.threshold = threshold;
  state.ratio = ratio;
  state.attack = attack;
  state.decay = decay;

  const float makeup = FastPow2(block.Control(kMakeup) * 0.05f * 3.321928f);
  const float mult = LinearGain(makeup * state.autoMakeup);

  state.offset = -state.offset;
  for (float& s : state.s) s += state.offset;

  const float* in1 = block.In(0);
  const float* in2 = block.In(1);
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  switch (mode) {
    case kRms:
      RenderCompressorS<kRms>(state, in1, in2, out1, out2, block.frames, mult);
      break;
    case kHilbertRms:
      state.filter.FlushHilbertState();
      RenderCompressorS<kHilbertRms>(state, in1, in2, out1, out2, block.frames, mult);
      break;
    case kPeak:
      RenderCompressorS<kPeak>(state, in1, in2, out1, out2, block.frames, mult);
      break;
    default:
      state.filter.FlushHilbertState();
      RenderCompressorS<kHilbertPeak>(state, in1, in2, out1, out2, block.frames, mult);
      break;
  }
}

}  // namespace VDSP
