#include "dsp/modules/filter/ms20.h"

#include <cmath>

#include "dsp/core/device_curves.h"
#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFilterMS20, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VFilterMS20, ConvertMode, "L2", "H2", "B2", "N2")

VFilterMS20::Design VFilterMS20::Plan(float drive, float pitch, float res, float outDrive,
                                      float reference, float period) noexcept {
  const float w = Clamp((reference * period) * FastExp2(pitch), 0.0f, 1.0f);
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

namespace {

template <int32_t kMode>
void Run(VFilterMS20::State& s, float inStep, float outStep, float freqStep, float k,
         const float* in, float* out, int32_t frames) noexcept {
  const DeviceCurveTables& t = SharedDeviceCurves();
  // Where the input enters: the first integrator (L2, B2, N2), the second negatively (H2,
  // B2, N2); the dry input joins the output in H2 and N2.
  constexpr bool kIntoFirst = kMode != 1;
  constexpr bool kIntoSecond = kMode != 0;
  constexpr bool kDry = kMode == 1 || kMode == 3;
  float integ1 = s.integ1;
  float integ2 = s.integ2;
  float sat = s.sat;
  float inGain = s.inGain;
  float outGain = s.outGain;
  float freq = s.freq;
  float dcState = s.dcState;
  const float kNew = s.shareNew * k;
  const float kOld = s.shareOld * k;
  const float dcCoefficient = s.dcCoefficient;
  for (int32_t i = 0; i < frames; ++i) {
    inGain += inStep;
    outGain += outStep;
    freq += freqStep;
    const float x = in[i] * inGain;
    const float a1 = kIntoFirst ? x : 0.0f;
    const float a2 = kIntoSecond ? -x : 0.0f;
    const float old = sat;
    sat = ReadDeviceCurve(t.diodeClip, integ2);
    const float e1 = a1 - kNew * sat - kOld * old - integ1;
    integ1 += freq * ReadDeviceCurve(t.tanh33, e1);
    const float e2 = integ1 + k * sat + a2 - integ2;
    integ2 += freq * ReadDeviceCurve(t.tanh33, e2);
    const float v = outGain * (kDry ? sat + x : sat);
    const float o = ReadDeviceCurve(t.pairA, v) - dcState;
    dcState = dcCoefficient * o + dcState;
    out[i] = o;
  }
  s.integ1 = integ1;
  s.integ2 = integ2;
  s.sat = sat;
  s.inGain = inGain;
  s.outGain = outGain;
  s.freq = freq;
  s.dcState = dcState;
}

}  // namespace

void VFilterMS20::Render(State& s, const VDSPBlock& block) noexcept {
  const Design d =
      Plan(block.Control(kDrive), block.Control(kPitch), block.Control(kRes),
           block.Control(kOutDrive), block.context->referenceFrequency, block.context->period);
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  s.shareNew = d.shareNew;
  s.shareOld = 1.0f - d.shareNew;
  const float inStep = (d.inTarget - s.inGain) * block.framesInv;
  const float outStep = (d.outTarget - s.outGain) * block.framesInv;
  const float freqStep = (d.freqTarget - s.freq) * block.framesInv;
  s.denormalOffset = -s.denormalOffset;
  s.integ1 += s.denormalOffset;
  s.integ2 += s.denormalOffset;
  s.dcState += s.denormalOffset;
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  switch (mode) {
    case 0:
      return Run<0>(s, inStep, outStep, freqStep, d.res, in, out, block.frames);
    case 1:
      return Run<1>(s, inStep, outStep, freqStep, d.res, in, out, block.frames);
    case 2:
      return Run<2>(s, inStep, outStep, freqStep, d.res, in, out, block.frames);
    default:
      return Run<3>(s, inStep, outStep, freqStep, d.res, in, out, block.frames);
  }
}

}  // namespace VDSP
