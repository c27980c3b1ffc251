#include "dsp/modules/filter/phaser.h"

#include "dsp/core/soft_clip.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFilterPhaser8, VDSPNode)
VIMPLEMENT_CLASS(VFilterPhaserOTA8, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VFilterPhaser8, ConvertMode, "P2+", "P2-", "P4+", "P4-", "P6+", "P6-",
                            "P8+", "P8-")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterPhaserOTA8, ConvertMode, "P2+", "P2-", "P4+", "P4+Derlo", "P6+",
                            "P6-", "P8+", "P8-")

namespace {

// The stage slots that take the alternating denormal offset.
constexpr int32_t kOffsetSlots[] = {0, 3, 7};

PhaserControls ReadControls(const VDSPBlock& block) noexcept {
  using P = PhaserPortIndices;
  return {block.Control(P::kDrive), block.Control(P::kMode), block.Control(P::kPitch),
          block.Control(P::kRes),   block.Control(P::kMix),  block.Control(P::kPM),
          block.Control(P::kFM)};
}

// The output: the clipped input's share plus or minus the chain's, summed in double.
template <bool kSubtract>
[[gnu::always_inline]] inline float Mix(float dry, float xs, float wet, float chain) noexcept {
  const double d = static_cast<double>(dry) * xs;
  const double w = static_cast<double>(wet) * chain;
  return static_cast<float>(kSubtract ? d - w : d + w);
}

// One sample of plain all-pass stages y = c (v - y_prev) + v_prev.
template <int32_t kStages, bool kSubtract, bool kModulated>
void RunPlain(VFilterPhaser8::State& s, const PhaserBlock& b, const float* in, const float* mod,
              float* out, int32_t frames) noexcept {
  PhaserCommon c = s.common;
  float inPrev[kStages];
  float stageOut[kStages];
  for (int32_t k = 0; k < kStages; ++k) {
    inPrev[k] = s.stageInPrev[k];
    stageOut[k] = s.stageOut[k];
  }
  float feedbackDC = s.feedbackDC;
  const phaser::Polynomial& poly = phaser::kPolynomials[b.mode];
  for (int32_t i = 0; i < frames; ++i) {
    c.cutoff += b.cutoffStep;
    c.dryGain += b.dryStep;
    c.wetGain += b.wetStep;
    float w = c.cutoff;
    if constexpr (kModulated) w = ModulatedFrequency(c.cutoff, mod[i], b.depths, c.pmPrev);
    const float coefficient = phaser::AllPassCoefficient(poly, w);
    const float xs = PolySoftClip(in[i] * b.inGain);
    float v = PolySoftClipSingle(xs - c.feedback * c.feedbackSignal);
    for (int32_t k = 0; k < kStages; ++k) {
      const float y = (v - stageOut[k]) * coefficient + inPrev[k];
      stageOut[k] = y;
      inPrev[k] = v;
      v = y;
    }
    // The feedback is high-passed at a corner that follows the (unmodulated) cutoff.
    c.feedbackSignal = v - feedbackDC;
    feedbackDC += c.cutoff * c.feedbackSignal * 0.1f;
    out[i] = Mix<kSubtract>(c.dryGain, xs, c.wetGain, v);
  }
  s.common = c;
  for (int32_t k = 0; k < kStages; ++k) {
    s.stageInPrev[k] = inPrev[k];
    s.stageOut[k] = stageOut[k];
  }
  s.feedbackDC = feedbackDC;
}

// One transconductance stage: the integrator moves by c times the clipped difference of
// -v, the previous input and itself; the output is v plus the integrator.
[[gnu::always_inline]] inline float OtaStage(float v, float c, float& inPrev,
                                             float& integ) noexcept {
  const float e = -v - inPrev - integ;
  integ += c * PolySoftClipSingle(e);
  inPrev = v;
  return v + integ;
}

// kInner: the feedback enters after the first stage, unclipped.
template <int32_t kStages, bool kInner, bool kSubtract, bool kModulated>
void RunOta(VFilterPhaserOTA8::State& s, const PhaserBlock& b, const float* in, const float* mod,
            float* out, int32_t frames) noexcept {
  PhaserCommon c = s.common;
  float inPrev[kStages];
  float integ[kStages];
  for (int32_t k = 0; k < kStages; ++k) {
    inPrev[k] = s.stageInPrev[k];
    integ[k] = s.stageInteg[k];
  }
  for (int32_t i = 0; i < frames; ++i) {
    c.cutoff += b.cutoffStep;
    c.dryGain += b.dryStep;
    c.wetGain += b.wetStep;
    float w = c.cutoff;
    if constexpr (kModulated) w = ModulatedFrequency(c.cutoff, mod[i], b.depths, c.pmPrev);
    const float coefficient = phaser::OtaCoefficient(w);
    const float xs = PolySoftClip(in[i] * b.inGain);
    float v;
    if constexpr (kInner) {
      v = OtaStage(PolySoftClipSingle(xs), coefficient, inPrev[0], integ[0]);
      v -= c.feedback * c.feedbackSignal;
    } else {
      v = OtaStage(PolySoftClipSingle(xs - c.feedback * c.feedbackSignal), coefficient, inPrev[0],
                   integ[0]);
    }
    for (int32_t k = 1; k < kStages; ++k) v = OtaStage(v, coefficient, inPrev[k], integ[k]);
    c.feedbackSignal = v;
    out[i] = Mix<kSubtract>(c.dryGain, xs, c.wetGain, v);
  }
  s.common = c;
  for (int32_t k = 0; k < kStages; ++k) {
    s.stageInPrev[k] = inPrev[k];
    s.stageInteg[k] = integ[k];
  }
}

// Runs the chain of a mode on the plain or the modulated path.
template <template <int32_t, bool, bool> class Chain, class State>
void Dispatch(State& s, const PhaserBlock& b, const float* in, const float* mod, float* out,
              int32_t frames) noexcept {
  auto run = [&]<int32_t kMode>() {
    constexpr int32_t kStages = phaser::StagesOf(kMode);
    constexpr bool kSubtract = phaser::Subtracts(kMode);
    if (b.modulated) {
      Chain<kStages, kSubtract, true>::Run(s, b, in, mod, out, frames);
    } else {
      Chain<kStages, kSubtract, false>::Run(s, b, in, mod, out, frames);
    }
  };
  switch (b.mode) {
    case 0:
      return run.template operator()<0>();
    case 1:
      return run.template operator()<1>();
    case 2:
      return run.template operator()<2>();
    case 3:
      return run.template operator()<3>();
    case 4:
      return run.template operator()<4>();
    case 5:
      return run.template operator()<5>();
    case 6:
      return run.template operator()<6>();
    default:
      return run.template operator()<7>();
  }
}

template <int32_t kStages, bool kSubtract, bool kModulated>
struct PlainChain {
  static void Run(VFilterPhaser8::State& s, const PhaserBlock& b, const float* in, const float* mod,
                  float* out, int32_t frames) noexcept {
    RunPlain<kStages, kSubtract, kModulated>(s, b, in, mod, out, frames);
  }
};

template <int32_t kStages, bool kSubtract, bool kModulated>
struct OtaChain {
  static void Run(VFilterPhaserOTA8::State& s, const PhaserBlock& b, const float* in,
                  const float* mod, float* out, int32_t frames) noexcept {
    RunOta<kStages, false, kSubtract, kModulated>(s, b, in, mod, out, frames);
  }
};

template <class State>
void PreparePhaser(State& s, const SongInfo& context) noexcept {
  s.common.doublePeriod = 2.0f * context.period;
}

// Back to a new voice's state; the period stays.
template <class State>
void ResetPhaser(State& s) noexcept {
  const float doublePeriod = s.common.doublePeriod;
  s = State{};
  s.common.doublePeriod = doublePeriod;
}

}  // namespace

// --- A-Phaser8 ------------------------------------------------------------------------------

void VFilterPhaser8::PrepareState(State& s, const SongInfo& context) noexcept {
  PreparePhaser(s, context);
}

void VFilterPhaser8::ResetState(State& s) noexcept { ResetPhaser(s); }

void VFilterPhaser8::Render(State& s, const VDSPBlock& block) noexcept {
  const PhaserBlock b = BeginPhaserBlock(
      s.common, ReadControls(block), block.context->referenceFrequency, block.framesInv,
      [&s] {
        s.common.Clear();
        for (int32_t k = 0; k < phaser::kMaxStages; ++k) s.stageInPrev[k] = s.stageOut[k] = 0.0f;
        s.stageInPrev[0] = phaser::kStartStageIn;
        s.feedbackDC = 0.0f;
      },
      [&s](float offset) {
        for (const int32_t k : kOffsetSlots) s.stageInPrev[k] += offset;
        s.stageOut[2] += offset;
        s.stageOut[6] += offset;
      });
  Dispatch<PlainChain>(s, b, block.In(kIn), block.In(kModIn), block.Out(kOut), block.frames);
}

// --- A-PhaserOTA8 ---------------------------------------------------------------------------

void VFilterPhaserOTA8::PrepareState(State& s, const SongInfo& context) noexcept {
  PreparePhaser(s, context);
}

void VFilterPhaserOTA8::ResetState(State& s) noexcept { ResetPhaser(s); }

void VFilterPhaserOTA8::Render(State& s, const VDSPBlock& block) noexcept {
  const PhaserBlock b = BeginPhaserBlock(
      s.common, ReadControls(block), block.context->referenceFrequency, block.framesInv,
      [&s] {
        s.common.Clear();
        for (int32_t k = 0; k < phaser::kMaxStages; ++k) s.stageInPrev[k] = s.stageInteg[k] = 0.0f;
        s.stageInPrev[0] = phaser::kStartStageIn;
      },
      [&s](float offset) {
        for (const int32_t k : kOffsetSlots) {
          s.stageInPrev[k] += offset;
          s.stageInteg[k] += offset;
        }
      });
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  if (b.mode == kInnerMode) {
    if (b.modulated) {
      // Modulated, the inner-feedback mode runs four plain stages, feeding back +R at the
      // chain's input and subtracting the wet signal.
      s.common.feedback = b.res;
      RunOta<4, false, true, true>(s, b, in, block.In(kModIn), out, block.frames);
    } else {
      // Unmodulated it is a "+" mode: -R fed back after the first stage, the wet signal added.
      s.common.feedback = -b.res;
      RunOta<4, true, false, false>(s, b, in, nullptr, out, block.frames);
    }
    return;
  }
  Dispatch<OtaChain>(s, b, in, block.In(kModIn), out, block.frames);
}

}  // namespace VDSP
