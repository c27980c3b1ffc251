#include "dsp/modules/filter/mgf4.h"

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/svf.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFilterLadder4, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VFilterLadder4, ConvertMode, "L1", "L2", "L3", "L4", "B2", "N2", "H1")

namespace {

enum Mode : int32_t { kL1, kL2, kL3, kL4, kB2, kN2, kH1 };

// The DC blocker's corner as 2 pi 5 Hz.
constexpr float kDcOmega = 31.415928f;

template <int32_t kMode, bool kModulated>
void Run(VFilterLadder4::State& s, float inGain, svf::Depths depths, const float* in,
         const float* mod, float* out, int32_t frames) noexcept {
  Ladder4Regs ladder = s.ladder;
  float cutoff = s.cutoff;
  float pmPrev = s.pmPrev;
  float dcState = s.dcState;
  const float step = s.cutoffStep;
  const float k = s.feedback;
  const float dcCoefficient = s.dcCoefficient;
  for (int32_t i = 0; i < frames; ++i) {
    cutoff += step;
    float w = cutoff;
    if constexpr (kModulated) {
      const float q = mod[i];
      const float pm = q * depths.kPM;
      w = ((pm + cutoff) - pmPrev) + (q * cutoff) * depths.kFM;
      pmPrev = pm;
    }
    ladder.Step(in[i] * inGain, k, mgf4::Coefficients(w));
    if constexpr (kMode == kH1) {
      out[i] = ladder.input - ladder.stage[3];
    } else {
      float v;
      if constexpr (kMode <= kL4) {
        v = ladder.stage[kMode];
      } else if constexpr (kMode == kB2) {
        v = ladder.stage[1] - ladder.stage[2];
      } else {
        v = ladder.input - ladder.stage[0] + ladder.stage[3];
      }
      const float o = v - dcState;
      dcState = dcCoefficient * o + dcState;
      out[i] = o;
    }
  }
  s.ladder = ladder;
  s.cutoff = cutoff;
  s.pmPrev = pmPrev;
  s.dcState = dcState;
}

template <bool kModulated>
void RunMode(int32_t mode, VFilterLadder4::State& s, float inGain, svf::Depths depths,
             const float* in, const float* mod, float* out, int32_t frames) noexcept {
  switch (mode) {
    case kL1:
      return Run<kL1, kModulated>(s, inGain, depths, in, mod, out, frames);
    case kL2:
      return Run<kL2, kModulated>(s, inGain, depths, in, mod, out, frames);
    case kL3:
      return Run<kL3, kModulated>(s, inGain, depths, in, mod, out, frames);
    case kL4:
      return Run<kL4, kModulated>(s, inGain, depths, in, mod, out, frames);
    case kB2:
      return Run<kB2, kModulated>(s, inGain, depths, in, mod, out, frames);
    case kN2:
      return Run<kN2, kModulated>(s, inGain, depths, in, mod, out, frames);
    default:
      return Run<kH1, kModulated>(s, inGain, depths, in, mod, out, frames);
  }
}

}  // namespace

void VFilterLadder4::PrepareState(State& s, const SongInfo& context) noexcept {
  s.doublePeriod = 2.0f * context.period;
  s.dcCoefficient = Clamp(kDcOmega * context.period, 0.0f, 1.0f);
}

// Back to a new voice's state; the rate's constants stay.
void VFilterLadder4::ResetState(State& s) noexcept {
  const float dcCoefficient = s.dcCoefficient;
  const float doublePeriod = s.doublePeriod;
  s = State{};
  s.dcCoefficient = dcCoefficient;
  s.doublePeriod = doublePeriod;
}

void VFilterLadder4::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  const float target =
      Clamp((s.doublePeriod * block.context->referenceFrequency) * FastExp2(block.Control(kPitch)),
            -mgf4::kMaxCutoff, mgf4::kMaxCutoff);
  s.cutoffStep = (target - s.cutoff) * block.framesInv;
  s.feedback = mgf4::kFeedbackPerRes * Clamp(block.Control(kRes), 0.0f, kMaxRes);
  const float d = Clamp(block.Control(kDrive), -kMaxDrive, kMaxDrive);
  // (1 + k) d^3 makes up for the level the feedback takes away.
  float inGain = ((s.feedback + 1.0f) * d) * d * d;
  s.denormalOffset = -s.denormalOffset;
  s.dcState += s.denormalOffset;
  for (float& v : s.ladder.stage) v += s.denormalOffset;
  // N2 and H1 scale their input by about 1 / (1 + k/4) and 1 / (1 + k).
  if (mode == kN2 || mode == kH1) {
    const float a = mode == kN2 ? 1.0f + s.feedback * 0.25f : 1.0f + s.feedback;
    const float y = FastInvSqrt(a);
    inGain *= y * y;
  }
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  if (depths.Active()) {
    RunMode<true>(mode, s, inGain, depths, in, block.In(kModIn), out, block.frames);
  } else {
    RunMode<false>(mode, s, inGain, depths, in, nullptr, out, block.frames);
  }
}

}  // namespace VDSP
