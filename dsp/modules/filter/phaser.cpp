#include "dsp/modules/filter/phaser.h"

#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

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

using S8 = VFilterPhaser8::State;
using SOta = VFilterPhaserOTA8::State;

// A field of the fields both phasers keep, for the loads and stores of a voice access.
template <float PhaserCommon::*kField>
struct CommonField {
  template <class St>
  float& operator()(St& s) const noexcept {
    return s.common.*kField;
  }
};

// The glides, the feedback and the modulation of a block as locals for the sample loop.
template <class T>
struct CommonRegs {
  T cutoff, dryGain, wetGain, feedback, feedbackSignal, pmPrev;
  T inGain, cutoffStep, dryStep, wetStep, kPM, kFM;

  template <class V>
  static CommonRegs Load(const V& v) noexcept {
    using P = PhaserCommon;
    return {v.Load(CommonField<&P::cutoff>{}),         v.Load(CommonField<&P::dryGain>{}),
            v.Load(CommonField<&P::wetGain>{}),        v.Load(CommonField<&P::feedback>{}),
            v.Load(CommonField<&P::feedbackSignal>{}), v.Load(CommonField<&P::pmPrev>{}),
            v.Load(CommonField<&P::inGain>{}),         v.Load(CommonField<&P::cutoffStep>{}),
            v.Load(CommonField<&P::dryStep>{}),        v.Load(CommonField<&P::wetStep>{}),
            v.Load(CommonField<&P::pmDepth>{}),        v.Load(CommonField<&P::fmDepth>{})};
  }
  template <class V>
  void Store(const V& v) const noexcept {
    using P = PhaserCommon;
    v.Store(CommonField<&P::cutoff>{}, cutoff);
    v.Store(CommonField<&P::dryGain>{}, dryGain);
    v.Store(CommonField<&P::wetGain>{}, wetGain);
    v.Store(CommonField<&P::feedbackSignal>{}, feedbackSignal);
    v.Store(CommonField<&P::pmPrev>{}, pmPrev);
  }

  // The glides of one sample; the frequency of the sample (moved by the modulation on the
  // modulated path).
  template <bool kModulated, class In>
  [[gnu::always_inline]] T Advance(const In& mod, int32_t i) noexcept {
    cutoff += cutoffStep;
    dryGain += dryStep;
    wetGain += wetStep;
    if constexpr (kModulated) {
      return ModulatedFrequency(cutoff, lanes::ReadSample(mod, i), kPM, kFM, pmPrev);
    } else {
      return cutoff;
    }
  }
};

// The output: the clipped input's share plus or minus the chain's, summed in double.
template <bool kSubtract, class T>
[[gnu::always_inline]] inline T Mix(T dry, T xs, T wet, T chain) noexcept {
  return lanes::InDoubles(
      [](auto d, auto x, auto w, auto y) {
        const auto dryPart = d * x;
        const auto wetPart = w * y;
        return kSubtract ? dryPart - wetPart : dryPart + wetPart;
      },
      dry, xs, wet, chain);
}

// The plain all-pass stages y = c (v - y_prev) + v_prev of mode kMode.
template <int32_t kMode, bool kModulated, class V>
void RunPlain(const V& voices, int32_t frames) noexcept {
  using T = typename V::Value;
  constexpr int32_t kStages = phaser::StagesOf(kMode);
  constexpr bool kSubtract = phaser::Subtracts(kMode);
  const auto in = voices.Input(PhaserPortIndices::kIn);
  const auto mod = voices.Input(PhaserPortIndices::kModIn);
  const auto out = voices.Output(PhaserPortIndices::kOut);
  CommonRegs<T> c = CommonRegs<T>::Load(voices);
  T inPrev[kStages];
  T stageOut[kStages];
  for (int32_t k = 0; k < kStages; ++k) {
    inPrev[k] = voices.Load(lanes::ElementAt<&S8::stageInPrev>{k});
    stageOut[k] = voices.Load(lanes::ElementAt<&S8::stageOut>{k});
  }
  T feedbackDC = voices.Load(lanes::Member<&S8::feedbackDC>{});
  const phaser::Polynomial& poly = phaser::kPolynomials[kMode];
  for (int32_t i = 0; i < frames; ++i) {
    const T w = c.template Advance<kModulated>(mod, i);
    const T coefficient = phaser::AllPassCoefficient(poly, w);
    const T xs = svf::SoftClip(lanes::ReadSample(in, i) * c.inGain);
    T v = svf::SoftClipSingle(xs - c.feedback * c.feedbackSignal);
    for (int32_t k = 0; k < kStages; ++k) {
      const T y = (v - stageOut[k]) * coefficient + inPrev[k];
      stageOut[k] = y;
      inPrev[k] = v;
      v = y;
    }
    // The feedback is high-passed at a corner that follows the (unmodulated) cutoff.
    c.feedbackSignal = v - feedbackDC;
    feedbackDC += c.cutoff * c.feedbackSignal * 0.1f;
    lanes::WriteSample(out, i, Mix<kSubtract>(c.dryGain, xs, c.wetGain, v));
  }
  c.Store(voices);
  for (int32_t k = 0; k < kStages; ++k) {
    voices.Store(lanes::ElementAt<&S8::stageInPrev>{k}, inPrev[k]);
    voices.Store(lanes::ElementAt<&S8::stageOut>{k}, stageOut[k]);
  }
  voices.Store(lanes::Member<&S8::feedbackDC>{}, feedbackDC);
}

// The transconductance stages: each integrator moves by c times the clipped difference of
// -v, the stage's previous input and itself, and the stage gives v plus the integrator. The
// stages of a sample run in series, so the loop keeps the steps that wait for v few: the
// curve is odd, so the move is taken away as c times the clipped sum v + (inPrev + integ);
// the output is (v + integ) - move, and the next stage's sum is formed from v + integ and its
// own held terms while the curve runs, taking the move away last.
// kInner: the feedback enters after the first stage, unclipped.
template <int32_t kStages, bool kInner, bool kSubtract, bool kModulated, class V>
void RunOta(const V& voices, int32_t frames) noexcept {
  using T = typename V::Value;
  const auto in = voices.Input(PhaserPortIndices::kIn);
  const auto mod = voices.Input(PhaserPortIndices::kModIn);
  const auto out = voices.Output(PhaserPortIndices::kOut);
  CommonRegs<T> c = CommonRegs<T>::Load(voices);
  T inPrev[kStages];
  T integ[kStages];
  for (int32_t k = 0; k < kStages; ++k) {
    inPrev[k] = voices.Load(lanes::ElementAt<&SOta::stageInPrev>{k});
    integ[k] = voices.Load(lanes::ElementAt<&SOta::stageInteg>{k});
  }
  for (int32_t i = 0; i < frames; ++i) {
    const T w = c.template Advance<kModulated>(mod, i);
    const T coefficient = phaser::OtaCoefficient(w);
    const T xs = svf::SoftClip(lanes::ReadSample(in, i) * c.inGain);
    T v = kInner ? phaser::SoftClipShortChain(xs)
                 : phaser::SoftClipShortChain(xs - c.feedback * c.feedbackSignal);
    T sum = v + (inPrev[0] + integ[0]);
    for (int32_t k = 0; k < kStages; ++k) {
      const T move = phaser::ScaledSoftClip(sum, coefficient);
      const T held = v + integ[k];
      integ[k] -= move;
      inPrev[k] = v;
      if (k + 1 == kStages) {
        v = held - move;
      } else if (kInner && k == 0) {
        v = (held - move) - c.feedback * c.feedbackSignal;
        sum = v + (inPrev[1] + integ[1]);
      } else {
        v = held - move;
        sum = (held + (inPrev[k + 1] + integ[k + 1])) - move;
      }
    }
    c.feedbackSignal = v;
    lanes::WriteSample(out, i, Mix<kSubtract>(c.dryGain, xs, c.wetGain, v));
  }
  c.Store(voices);
  for (int32_t k = 0; k < kStages; ++k) {
    voices.Store(lanes::ElementAt<&SOta::stageInPrev>{k}, inPrev[k]);
    voices.Store(lanes::ElementAt<&SOta::stageInteg>{k}, integ[k]);
  }
}

// The key of a block: the mode times 2, plus 1 on the modulated path.
int32_t KeyOf(const PhaserBlock& b) noexcept { return svf::PathKey(b.mode, b.modulated); }

// Keeps a block's settings in the voice for its loop.
void KeepBlock(PhaserCommon& c, const PhaserBlock& b) noexcept {
  c.inGain = b.inGain;
  c.cutoffStep = b.cutoffStep;
  c.dryStep = b.dryStep;
  c.wetStep = b.wetStep;
  c.pmDepth = b.depths.kPM;
  c.fmDepth = b.depths.kFM;
}

// The loops of a key: the chain of the mode on the plain or the modulated path.
template <template <int32_t, bool, class> class Chain>
struct PhaserLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    auto run = [&]<int32_t kMode>() {
      if (key & 1) {
        Chain<kMode, true, V>::Run(v, frames);
      } else {
        Chain<kMode, false, V>::Run(v, frames);
      }
    };
    switch (key >> 1) {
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
};

template <int32_t kMode, bool kModulated, class V>
struct PlainChain {
  static void Run(const V& v, int32_t frames) noexcept { RunPlain<kMode, kModulated>(v, frames); }
};

// The transconductance chains; the inner-feedback mode runs, modulated, four plain stages
// feeding back +R at the chain's input and subtracting the wet signal, and unmodulated as a
// "+" mode: -R fed back after the first stage, the wet signal added.
template <int32_t kMode, bool kModulated, class V>
struct OtaChain {
  static void Run(const V& v, int32_t frames) noexcept {
    if constexpr (kMode == VFilterPhaserOTA8::kInnerMode) {
      if constexpr (kModulated) {
        RunOta<4, false, true, true>(v, frames);
      } else {
        RunOta<4, true, false, false>(v, frames);
      }
    } else {
      RunOta<phaser::StagesOf(kMode), false, phaser::Subtracts(kMode), kModulated>(v, frames);
    }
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

int32_t VFilterPhaser8::BeginLanes(State& s, const VDSPBlock& block) noexcept {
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
  KeepBlock(s.common, b);
  return KeyOf(b);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterPhaser8, PhaserLoop<PlainChain>)

// --- A-PhaserOTA8 ---------------------------------------------------------------------------

void VFilterPhaserOTA8::PrepareState(State& s, const SongInfo& context) noexcept {
  PreparePhaser(s, context);
}

void VFilterPhaserOTA8::ResetState(State& s) noexcept { ResetPhaser(s); }

int32_t VFilterPhaserOTA8::BeginLanes(State& s, const VDSPBlock& block) noexcept {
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
  KeepBlock(s.common, b);
  // The inner-feedback mode feeds back +R on the modulated path and -R otherwise.
  if (b.mode == kInnerMode) s.common.feedback = b.modulated ? b.res : -b.res;
  return KeyOf(b);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterPhaserOTA8, PhaserLoop<OtaChain>)

}  // namespace VDSP
