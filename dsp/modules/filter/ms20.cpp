#include "dsp/modules/filter/ms20.h"

#include <cmath>

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/svf.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterMS20, ConvertMode, "L2", "H2", "B2", "N2")

VFilterMS20::Design VFilterMS20::Plan(float drive, float pitch, float res, float outDrive,
                                      float reference, float period) noexcept {
  const float w = Clamp((reference * period) * FastPow2(pitch), 0.0f, 1.0f);
  const float g = static_cast<float>(1.0 - std::exp(-6.2831855 * static_cast<double>(w)));
  const float c = (((g * 0.25f + 0.33333334f) * g + 0.5f) * g + 1.0f) * g;
  const float k = Clamp(2.0f * FastSqrt(Clamp(res, 0.0f, FLT_MAX)), 0.0f, 16.0f);
  const float d = Clamp(drive, 0.0f, kMaxDrive);
  const float o = Clamp(outDrive, 0.0f, kMaxDrive);
  return {
      w, c < 1.0f ? c : 1.0f, k, Clamp(k * 0.25f, 0.0f, 1.0f), 0.5f * d * d * d, 2.0f * o * o * o};
}

void VFilterMS20::PrepareState(State& s, const SongInfo& context) noexcept {
  s.dcCoefficient = SoftClipDCCoefficient(context.period);
}

// Back to a new voice's state. The DC blocker's coefficient belongs to the sample rate and
// stays: a voice reset between two prepares must not lose its DC blocking.
void VFilterMS20::ResetState(State& s) noexcept {
  const float dcCoefficient = s.dcCoefficient;
  s = State{};
  s.dcCoefficient = dcCoefficient;
}

int32_t VFilterMS20::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  const Design d =
      Plan(block.Control(kDrive), block.Control(kPitch), block.Control(kRes),
           block.Control(kOutDrive), block.context->referenceFrequency, block.context->period);
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  s.shareNew = d.shareNew;
  s.shareOld = 1.0f - d.shareNew;
  s.res = d.res;
  s.inStep = (d.inTarget - s.inGain) * block.framesInv;
  s.outStep = (d.outTarget - s.outGain) * block.framesInv;
  s.freqStep = (d.freqTarget - s.freq) * block.framesInv;
  s.denormalOffset = -s.denormalOffset;
  s.integ1 += s.denormalOffset;
  s.integ2 += s.denormalOffset;
  s.dcState += s.denormalOffset;
  return mode;
}

namespace {

using lanes::Member;
using S = VFilterMS20::State;

template <int32_t kMode, class V>
void Run(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  const DeviceCurveTables& t = SharedDeviceCurves();
  // Where the input enters: the first integrator (L2, B2, N2), the second negatively (H2,
  // B2, N2); the dry input joins the output in H2 and N2.
  constexpr bool kIntoFirst = kMode != 1;
  constexpr bool kIntoSecond = kMode != 0;
  constexpr bool kDry = kMode == 1 || kMode == 3;
  const auto in = v.Input(VFilterMS20::kIn);
  const auto out = v.Output(VFilterMS20::kOut);
  T integ1 = v.Load(Member<&S::integ1>{});
  T integ2 = v.Load(Member<&S::integ2>{});
  T sat = v.Load(Member<&S::sat>{});
  T inGain = v.Load(Member<&S::inGain>{});
  T outGain = v.Load(Member<&S::outGain>{});
  T freq = v.Load(Member<&S::freq>{});
  T dcState = v.Load(Member<&S::dcState>{});
  const T inStep = v.Load(Member<&S::inStep>{});
  const T outStep = v.Load(Member<&S::outStep>{});
  const T freqStep = v.Load(Member<&S::freqStep>{});
  const T k = v.Load(Member<&S::res>{});
  const T kNew = v.Load(Member<&S::shareNew>{}) * k;
  const T kOld = v.Load(Member<&S::shareOld>{}) * k;
  const T dcCoefficient = v.Load(Member<&S::dcCoefficient>{});
  for (int32_t i = 0; i < frames; ++i) {
    inGain += inStep;
    outGain += outStep;
    freq += freqStep;
    const T x = lanes::ReadSample(in, i) * inGain;
    const T a1 = kIntoFirst ? x : T{};
    const T a2 = kIntoSecond ? -x : T{};
    // The sums are grouped so that each curve read waits for one product and one sum after
    // the previous one: the terms known earlier are summed first.
    const T old = sat;
    sat = svf::ReadCurve(t.DiodeClipTable, integ2);
    const T e1 = ((a1 - kOld * old) - integ1) - kNew * sat;
    const T move1 = freq * svf::ReadCurve(t.SoftClipTable, e1);
    const T e2 = (integ1 + ((k * sat + a2) - integ2)) + move1;
    integ1 += move1;
    integ2 += freq * svf::ReadCurve(t.SoftClipTable, e2);
    const T y = outGain * (kDry ? sat + x : sat);
    const T o = svf::ReadCurve(t.PairCurveTableA, y) - dcState;
    dcState = dcCoefficient * o + dcState;
    lanes::WriteSample(out, i, o);
  }
  v.Store(Member<&S::integ1>{}, integ1);
  v.Store(Member<&S::integ2>{}, integ2);
  v.Store(Member<&S::sat>{}, sat);
  v.Store(Member<&S::inGain>{}, inGain);
  v.Store(Member<&S::outGain>{}, outGain);
  v.Store(Member<&S::freq>{}, freq);
  v.Store(Member<&S::dcState>{}, dcState);
}

// The loops of the four modes (L2, H2, B2, N2); the key is the mode.
struct Ms20Loop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    switch (key) {
      case 0:
        return Run<0>(v, frames);
      case 1:
        return Run<1>(v, frames);
      case 2:
        return Run<2>(v, frames);
      default:
        return Run<3>(v, frames);
    }
  }
};

}  // namespace

VDSP_IMPLEMENT_LANE_RENDERS(VFilterMS20, Ms20Loop)

}  // namespace VDSP
