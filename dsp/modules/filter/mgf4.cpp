#include "dsp/modules/filter/mgf4.h"

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/svf.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterLadder4, ConvertMode, "L1", "L2", "L3", "L4", "B2", "N2", "H1")

namespace {

enum Mode : int32_t { kL1, kL2, kL3, kL4, kB2, kN2, kH1 };

// The DC blocker's corner as 2 pi 5 Hz.
constexpr float kDcOmega = 31.415928f;

using S = VFilterLadder4::State;
using lanes::Member;

// Entry j of a ladder array of the voice state.
template <auto kArray>
struct LadderField {
  int32_t j;
  float& operator()(S& s) const noexcept { return (s.ladder.*kArray)[j]; }
};

template <int32_t kMode, bool kModulated, class V>
void Run(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  using L = Ladder4Regs<>;
  const auto in = v.Input(VFilterLadder4::kIn);
  const auto mod = v.Input(VFilterLadder4::kModIn);
  const auto out = v.Output(VFilterLadder4::kOut);
  Ladder4Regs<T> ladder;
  ladder.input = v.Load([](S& s) -> float& { return s.ladder.input; });
  for (int32_t j = 0; j < 4; ++j) {
    ladder.stage[j] = v.Load(LadderField<&L::stage>{j});
    ladder.stageInPrev[j] = v.Load(LadderField<&L::stageInPrev>{j});
  }
  T cutoff = v.Load(Member<&S::cutoff>{});
  T pmPrev = v.Load(Member<&S::pmPrev>{});
  T dcState = v.Load(Member<&S::dcState>{});
  const T step = v.Load(Member<&S::cutoffStep>{});
  const T k = v.Load(Member<&S::feedback>{});
  const T dcCoefficient = v.Load(Member<&S::dcCoefficient>{});
  const T inGain = v.Load(Member<&S::inGain>{});
  const T kPM = v.Load(Member<&S::pmDepth>{});
  const T kFM = v.Load(Member<&S::fmDepth>{});
  for (int32_t i = 0; i < frames; ++i) {
    cutoff += step;
    T w = cutoff;
    if constexpr (kModulated) {
      const T q = lanes::ReadSample(mod, i);
      const T pm = q * kPM;
      w = ((pm + cutoff) - pmPrev) + (q * cutoff) * kFM;
      pmPrev = pm;
    }
    ladder.Step(lanes::ReadSample(in, i) * inGain, k, mgf4::Coefficients(w));
    if constexpr (kMode == kH1) {
      lanes::WriteSample(out, i, ladder.input - ladder.stage[3]);
    } else {
      T y;
      if constexpr (kMode <= kL4) {
        y = ladder.stage[kMode];
      } else if constexpr (kMode == kB2) {
        y = ladder.stage[1] - ladder.stage[2];
      } else {
        y = ladder.input - ladder.stage[0] + ladder.stage[3];
      }
      const T o = y - dcState;
      dcState = dcCoefficient * o + dcState;
      lanes::WriteSample(out, i, o);
    }
  }
  v.Store([](S& s) -> float& { return s.ladder.input; }, ladder.input);
  for (int32_t j = 0; j < 4; ++j) {
    v.Store(LadderField<&L::stage>{j}, ladder.stage[j]);
    v.Store(LadderField<&L::stageInPrev>{j}, ladder.stageInPrev[j]);
  }
  v.Store(Member<&S::cutoff>{}, cutoff);
  v.Store(Member<&S::pmPrev>{}, pmPrev);
  v.Store(Member<&S::dcState>{}, dcState);
}

// The loops of the seven modes on either path (run by svf::PathLoop).
struct LadderModes {
  template <bool kModulated, class V>
  static void Mode(int32_t mode, const V& v, int32_t frames) noexcept {
    switch (mode) {
      case kL1:
        return Run<kL1, kModulated>(v, frames);
      case kL2:
        return Run<kL2, kModulated>(v, frames);
      case kL3:
        return Run<kL3, kModulated>(v, frames);
      case kL4:
        return Run<kL4, kModulated>(v, frames);
      case kB2:
        return Run<kB2, kModulated>(v, frames);
      case kN2:
        return Run<kN2, kModulated>(v, frames);
      default:
        return Run<kH1, kModulated>(v, frames);
    }
  }
};

}  // namespace

void VFilterLadder4::PrepareState(State& s, const SongInfo& context) noexcept {
  s.doublePeriod = 2.0f * context.period;
  s.dcCoefficient = Clamp(kDcOmega * context.period, 0.0f, 1.0f);
}

// Clears the filter's memory: the ladder's input node, its stages and their last inputs, the
// DC blocker and the phase-modulation term. The cutoff ramp, the feedback, the rate's
// constants and the offset's sign stay, so a voice reset by a new preparation or a rest goes
// on from the cutoff it had reached rather than gliding up from 0.
void VFilterLadder4::ResetState(State& s) noexcept {
  s.ladder = {};
  s.dcState = 0.0f;
  s.pmPrev = 0.0f;
}

int32_t VFilterLadder4::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  const float target =
      Clamp((s.doublePeriod * block.context->referenceFrequency) * FastPow2(block.Control(kPitch)),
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
  s.inGain = inGain;
  s.pmDepth = depths.kPM;
  s.fmDepth = depths.kFM;
  return svf::PathKey(mode, depths.Active());
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterLadder4, svf::PathLoop<LadderModes>)

}  // namespace VDSP
