#include "dsp/modules/filter/svf.h"

#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VIMPLEMENT_CLASS(VControlFilterSVF2, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF1, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF1Tone, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF2Multi, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF4, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF4Clean, VDSPNode)
VIMPLEMENT_CLASS(VFilterSVF4Mix, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VControlFilterSVF2, ConvertMode, "L1", "L2", "H1", "H2", "B2", "N2",
                            "P2")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSVF1, ConvertMode, "L1", "H1")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSVF1Tone, ConvertMode, "T1")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSVF4, ConvertMode, "L2", "L4", "H2", "H4", "B2", "B4", "N2",
                            "N4", "P2", "P4")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSVF4Clean, ConvertMode, "L2", "L4", "H2", "H4", "B2", "B4", "N2",
                            "N4", "P2", "P4")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterSVF4Mix, ConvertMode, "LAH2", "LAH4", "LBH2", "LBH4", "LNH2",
                            "LNH4")

namespace {

// The outputs a stage can give.
enum Response : int32_t { kLowPass, kHighPass, kBandPass, kNotch, kPeak };

template <int32_t kResponse>
inline float StageOutput(const SvfStageRegs& s) noexcept {
  if constexpr (kResponse == kLowPass) return s.low;
  if constexpr (kResponse == kHighPass) return s.high;
  if constexpr (kResponse == kBandPass) return s.band;
  if constexpr (kResponse == kNotch) return s.high + s.low;
  if constexpr (kResponse == kPeak) return s.low - s.high;
}

// Resonance from a control: never below 0 and never above `top`, NaN-safe.
inline float ReadRes(const VDSPBlock& block, int32_t input, float top) noexcept {
  return Clamp(block.Control(input), 0.0f, top);
}

// The tuning reference (SongInfo's frequency of pitch 0).
inline float Reference(const VDSPBlock& block) noexcept {
  return block.context->referenceFrequency;
}

// The period of a voice whose designs read the shared sine table, which is built before the
// voice first renders.
void PrepareSineReader(VFilterSVFCommon& f, const SongInfo& context) noexcept {
  InitSharedTables();
  f.period = context.period;
}

// The block start of the two-pole filters: the denormal noise, then the plain design when
// the cutoff is modulated per sample (true) or the compensated one.
bool BeginTwoPoleBlock(VFilterSVFCommon& f, const VDSPBlock& block, float pitch, float res,
                       svf::Depths depths) noexcept {
  f.AddDenormalNoise();
  const bool modulated = depths.Active();
  if (modulated) {
    f.SetTwoPoleRamp(pitch, res, Reference(block), block.framesInv);
  } else {
    f.SetTwoPoleRampComp(pitch, res, Reference(block), block.framesInv);
  }
  return modulated;
}

}  // namespace

// --- C-SVF2 ---------------------------------------------------------------------------------

void VControlFilterSVF2::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
}

void VControlFilterSVF2::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mode = -1;
}

void VControlFilterSVF2::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  // One step per block: the frequency in cycles per block, never below 0 (a modulated
  // "Freq" may go negative).
  const float fn = static_cast<float>(block.frames) * s.svf.period * block.Control(kFreq);
  const float freq = Clamp(fn, 0.0f, FLT_MAX);
  const float in = block.Control(kIn);
  VFilterSVFCommon& f = s.svf;
  float out = 0.0f;
  if (mode == 0 || mode == 2) {
    f.SetOnePole(freq);
    f.high1 = in - f.low1;
    f.low1 += f.freq1 * f.high1;
    out = mode == 0 ? f.low1 : f.high1;
  } else {
    f.SetTwoPole(freq, ReadRes(block, kRes, 1.0f));
    svf::TickLinear(f.low1, f.band1, f.high1, in, f.freq1, f.damp1);
    switch (mode) {
      case 1:
        out = f.low1;
        break;
      case 3:
        out = f.high1;
        break;
      case 4:
        out = f.band1;
        break;
      case 5:
        out = f.high1 + f.low1;
        break;
      default:
        out = f.low1 - f.high1;
        break;
    }
  }
  block.SetControlOut(kOut, out);
}

// --- A-SVF1 ---------------------------------------------------------------------------------

void VFilterSVF1::PrepareState(State& s, const SongInfo& context) noexcept {
  s.svf.period = context.period;
}

void VFilterSVF1::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mode = -1;
}

void VFilterSVF1::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), 2);
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  VFilterSVFCommon& f = s.svf;
  f.SetOnePoleRamp(block.Control(kPitch), Reference(block), block.framesInv);
  f.low1 += f.NextNoise();

  const svf::Curves c = svf::SharedCurves();
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  float freq = f.freq1;
  const float step = f.freqStep1;
  float low = f.low1;
  float high = f.high1;
  for (int32_t i = 0; i < block.frames; ++i) {
    freq += step;
    high = ReadDeviceCurve(c.sat, in[i]) - low;
    low += ReadDeviceCurve(c.sat, high) * freq;
    out[i] = mode == 0 ? low : high;
  }
  f.freq1 = freq;
  f.low1 = low;
  f.high1 = high;
}

// --- A-Tone ---------------------------------------------------------------------------------

void VFilterSVF1Tone::Render(State& s, const VDSPBlock& block) noexcept {
  if (s.mode != 0) s = State{};
  s.mode = 0;
  const float tone = Clamp(block.Control(kTone), 0.0f, 1.0f);
  const float a = 1.0f - FastExp2(Reference(block) * block.context->period *
                                  FastExp2(block.Control(kPitch)) * -svf::kTwoPi * svf::kLog2E);
  const float g = (1.0f - a * tone) * 2.0f;
  const float h = (tone - 1.0f) * 2.0f;
  // Adding and taking away 1e-8 flushes a tiny state to 0.
  float y = (s.lastOut + 1e-8f) - 1e-8f;
  float previous = s.lastIn;
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  for (int32_t i = 0; i < block.frames; ++i) {
    const float x = in[i];
    y = (previous * h + x * g - y) * a + y;
    previous = x;
    out[i] = y;
  }
  s.lastIn = previous;
  s.lastOut = y;
}

// --- A-SVF2Multi ----------------------------------------------------------------------------

void VFilterSVF2Multi::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
}

void VFilterSVF2Multi::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.pmPrev = 0.0f;
}

namespace {

template <bool kModulated>
void RenderMulti(VFilterSVF2Multi::State& s, const VDSPBlock& block, float gain,
                 svf::Depths depths) noexcept {
  using M = VFilterSVF2Multi;
  const svf::Curves c = svf::SharedCurves();
  const float* in = block.In(M::kIn);
  const float* mod = block.In(M::kModIn);
  float* low = block.Out(M::kLow);
  float* high = block.Out(M::kHigh);
  float* band = block.Out(M::kBand);
  float* notch = block.Out(M::kNotch);
  float* peak = block.Out(M::kPeak);
  VFilterSVFCommon& f = s.svf;
  SvfStageRegs r = LoadStage1(f);
  float normFreq = f.normFreq;
  float pmPrev = s.pmPrev;
  for (int32_t i = 0; i < block.frames; ++i) {
    r.freq += r.freqStep;
    const float x = PolySoftClip(in[i] * gain);
    if constexpr (kModulated) {
      normFreq += f.normFreqStep;
      const svf::Modulated m = svf::Modulate(normFreq, mod[i], depths.kPM, depths.kFM, pmPrev);
      const float kd = m.k * r.damp;
      r.corr = kd * 0.25f;
      svf::TickDriven(c, r, x, m.coefficient - kd, r.damp - kd);
    } else {
      svf::TickDriven(c, r, x);
    }
    // "High" carries the band-pass, "Band" the high-pass.
    low[i] = r.low;
    high[i] = r.band;
    band[i] = r.high;
    notch[i] = r.high + r.low;
    peak[i] = r.low - r.high;
  }
  StoreStage1(f, r);
  f.normFreq = normFreq;
  s.pmPrev = pmPrev;
}

}  // namespace

void VFilterSVF2Multi::Render(State& s, const VDSPBlock& block) noexcept {
  const float gain = svf::DriveGain(block.Control(kDrive));
  const float pitch = block.Control(kPitch);
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  if (BeginTwoPoleBlock(s.svf, block, pitch, res, depths)) {
    RenderMulti<true>(s, block, gain, depths);
  } else {
    RenderMulti<false>(s, block, gain, depths);
  }
}

// --- A-SVF4 and A-SVF4Clean -----------------------------------------------------------------

namespace {

// The gains and the output stage of the driven filter (absent in the clean one).
struct FourPoleDrive {
  float drive;
  float driveStep;
  float outDrive;
  float outDriveStep;
  float dcCoefficient;
  float dcState;
};

// One block of a four-pole filter: the mode's response of one or two stages, each stage's
// output blended with its previous value by a quarter of its ramped coefficient; driven
// stages with gains and the tanh output clipper, or linear stages.
template <int32_t kResponse, bool kTwoStages, bool kModulated, bool kDriven>
void RenderFourPole(VFilterSVFCommon& f, FourPoleDrive& drive, float& pmPrevRef, svf::Depths depths,
                    const float* in, const float* mod, float* out, int32_t frames) noexcept {
  const svf::Curves c = svf::SharedCurves();
  SvfStageRegs r1 = LoadStage1(f);
  SvfStageRegs r2 = LoadStage2(f);
  FourPoleDrive d = drive;
  float normFreq = f.normFreq;
  float pmPrev = pmPrevRef;
  for (int32_t i = 0; i < frames; ++i) {
    r1.freq += r1.freqStep;
    r2.freq += r2.freqStep;
    float f1 = r1.freq;
    float q1 = r1.damp;
    float f2 = r2.freq;
    float q2 = r2.damp;
    if constexpr (kModulated) {
      normFreq += f.normFreqStep;
      const svf::Modulated m = svf::Modulate(normFreq, mod[i], depths.kPM, depths.kFM, pmPrev);
      const float k1 = m.k * r1.damp;
      const float k2 = m.k * r2.damp;
      f1 = m.coefficient - k1;
      q1 = r1.damp - k1;
      f2 = m.coefficient - k2;
      q2 = r2.damp - k2;
      if constexpr (kDriven) {
        r1.corr = k1 * 0.25f;
        r2.corr = k2 * 0.25f;
      }
    }
    float x = in[i];
    if constexpr (kDriven) {
      d.drive += d.driveStep;
      d.outDrive += d.outDriveStep;
      x *= d.drive;
      svf::TickDriven(c, r1, x, f1, q1);
    } else {
      svf::TickLinear(r1, x, f1, q1);
    }
    const float y1 = StageOutput<kResponse>(r1);
    float y = (r1.prevOut - y1) * r1.freq * 0.25f + y1;
    r1.prevOut = y1;
    if constexpr (kTwoStages) {
      if constexpr (kDriven) {
        svf::TickDriven(c, r2, y, f2, q2);
      } else {
        svf::TickLinear(r2, y, f2, q2);
      }
      const float y2 = StageOutput<kResponse>(r2);
      y = (r2.prevOut - y2) * r2.freq * 0.25f + y2;
      r2.prevOut = y2;
    }
    if constexpr (kDriven) {
      out[i] = SoftClipDCBlock(c.sat, y * d.outDrive, d.dcCoefficient, d.dcState);
    } else {
      out[i] = y;
    }
  }
  StoreStage1(f, r1);
  StoreStage2(f, r2);
  f.normFreq = normFreq;
  drive = d;
  pmPrevRef = pmPrev;
}

using FourPoleLoop = void (*)(VFilterSVFCommon&, FourPoleDrive&, float&, svf::Depths, const float*,
                              const float*, float*, int32_t) noexcept;

// The loops of the ten modes (L2, L4, H2, H4, B2, B4, N2, N4, P2, P4) for one path.
template <bool kModulated, bool kDriven>
constexpr FourPoleLoop kFourPoleLoops[10] = {
    &RenderFourPole<kLowPass, false, kModulated, kDriven>,
    &RenderFourPole<kLowPass, true, kModulated, kDriven>,
    &RenderFourPole<kHighPass, false, kModulated, kDriven>,
    &RenderFourPole<kHighPass, true, kModulated, kDriven>,
    &RenderFourPole<kBandPass, false, kModulated, kDriven>,
    &RenderFourPole<kBandPass, true, kModulated, kDriven>,
    &RenderFourPole<kNotch, false, kModulated, kDriven>,
    &RenderFourPole<kNotch, true, kModulated, kDriven>,
    &RenderFourPole<kPeak, false, kModulated, kDriven>,
    &RenderFourPole<kPeak, true, kModulated, kDriven>,
};

}  // namespace

void VFilterSVF4::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
  s.dcCoefficient = SoftClipDCCoefficient(context.period);
}

void VFilterSVF4::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.driveGain = 0.0f;
  s.outDriveGain = 0.0f;
  s.dcState = 0.0f;
  s.mode = -1;
  s.pmPrev = 0.0f;
}

void VFilterSVF4::Render(State& s, const VDSPBlock& block) noexcept {
  const float driveTarget = svf::DriveGain(block.Control(kDrive));
  const float outTarget = svf::DriveGain(block.Control(kOutDrive));
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float pitch = block.Control(kPitch);
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  if (mode != s.mode) ResetState(s);  // the gains fade in again from 0 over this block
  s.mode = mode;
  FourPoleDrive drive{s.driveGain,     (driveTarget - s.driveGain) * block.framesInv,
                      s.outDriveGain,  (outTarget - s.outDriveGain) * block.framesInv,
                      s.dcCoefficient, s.dcState};
  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);
  const FourPoleLoop loop =
      modulated ? kFourPoleLoops<true, true>[mode] : kFourPoleLoops<false, true>[mode];
  loop(s.svf, drive, s.pmPrev, depths, block.In(kIn), block.In(kModIn), block.Out(kOut),
       block.frames);
  s.driveGain = drive.drive;
  s.outDriveGain = drive.outDrive;
  s.dcState = drive.dcState;
}

void VFilterSVF4Clean::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
}

void VFilterSVF4Clean::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mode = -1;
  s.pmPrev = 0.0f;
}

void VFilterSVF4Clean::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), VFilterSVF4::kModeCount);
  const float pitch = block.Control(kPitch);
  const float res = ReadRes(block, kRes, kMaxRes);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);
  FourPoleDrive unused{};
  const FourPoleLoop loop =
      modulated ? kFourPoleLoops<true, false>[mode] : kFourPoleLoops<false, false>[mode];
  loop(s.svf, unused, s.pmPrev, depths, block.In(kIn), block.In(kModIn), block.Out(kOut),
       block.frames);
}

// --- A-SVF4Mix ------------------------------------------------------------------------------

namespace {

// The three routes from low- to high-pass.
enum MixRoute : int32_t { kLowAndHigh, kLowBandHigh, kLowNotchHigh };

struct MixWeights {
  float w0, w1, w2;
  float step0, step1, step2;
};

// The mix of one stage's signals, summed in the order the route gives; the two-stage
// band route sums its second stage as (w1 band + w2 high) + w0 low.
template <int32_t kRoute, bool kSecond>
inline float MixStage(const MixWeights& w, const SvfStageRegs& s) noexcept {
  if constexpr (kRoute == kLowBandHigh) {
    if constexpr (kSecond) return (w.w1 * s.band + w.w2 * s.high) + w.w0 * s.low;
    return (w.w2 * s.high + w.w0 * s.low) + w.w1 * s.band;
  }
  return w.w0 * s.low + w.w1 * s.high;
}

template <int32_t kRoute, bool kTwoStages, bool kModulated>
void RenderMix(VFilterSVFCommon& f, MixWeights& weights, float& pmPrevRef, float gain,
               svf::Depths depths, const float* in, const float* mod, float* out,
               int32_t frames) noexcept {
  const svf::Curves c = svf::SharedCurves();
  SvfStageRegs r1 = LoadStage1(f);
  SvfStageRegs r2 = LoadStage2(f);
  MixWeights w = weights;
  float normFreq = f.normFreq;
  float pmPrev = pmPrevRef;
  for (int32_t i = 0; i < frames; ++i) {
    w.w0 += w.step0;
    w.w1 += w.step1;
    if constexpr (kRoute == kLowBandHigh) w.w2 += w.step2;
    r1.freq += r1.freqStep;
    r2.freq += r2.freqStep;
    const float x = PolySoftClip(in[i] * gain);
    if constexpr (kModulated) {
      normFreq += f.normFreqStep;
      const svf::Modulated m = svf::Modulate(normFreq, mod[i], depths.kPM, depths.kFM, pmPrev);
      const float k1 = m.k * r1.damp;
      r1.corr = k1 * 0.25f;
      svf::TickDriven(c, r1, x, m.coefficient - k1, r1.damp - k1);
      float y = MixStage<kRoute, false>(w, r1);
      if constexpr (kTwoStages) {
        const float k2 = m.k * r2.damp;
        r2.corr = k2 * 0.25f;
        svf::TickDriven(c, r2, y, m.coefficient - k2, r2.damp - k2);
        y = MixStage<kRoute, true>(w, r2);
      }
      out[i] = PolySoftClip(y);
    } else {
      svf::TickDriven(c, r1, x);
      float y = MixStage<kRoute, false>(w, r1);
      if constexpr (kTwoStages) {
        svf::TickDriven(c, r2, y);
        y = MixStage<kRoute, true>(w, r2);
      }
      out[i] = PolySoftClip(y);
    }
  }
  StoreStage1(f, r1);
  StoreStage2(f, r2);
  f.normFreq = normFreq;
  weights = w;
  pmPrevRef = pmPrev;
}

using MixLoop = void (*)(VFilterSVFCommon&, MixWeights&, float&, float, svf::Depths, const float*,
                         const float*, float*, int32_t) noexcept;

// The loops of the six modes (LAH2, LAH4, LBH2, LBH4, LNH2, LNH4) for one path.
template <bool kModulated>
constexpr MixLoop kMixLoops[6] = {
    &RenderMix<kLowAndHigh, false, kModulated>,   &RenderMix<kLowAndHigh, true, kModulated>,
    &RenderMix<kLowBandHigh, false, kModulated>,  &RenderMix<kLowBandHigh, true, kModulated>,
    &RenderMix<kLowNotchHigh, false, kModulated>, &RenderMix<kLowNotchHigh, true, kModulated>,
};

}  // namespace

void VFilterSVF4Mix::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
  // 2 pi 20 T: a 20 Hz smoothing in the linear approximation, at most 1.
  s.mixCoefficient = Clamp(125.66371f * context.period, 0.0f, 1.0f);
}

void VFilterSVF4Mix::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mixSmoothed = 0.0f;
  s.weight0 = 1.0f;
  s.weight1 = 0.0f;
  s.weight2 = 0.0f;
  s.pmPrev = 0.0f;
  s.mode = -1;
  s.denormalOffset = 1e-8f;
}

void VFilterSVF4Mix::Render(State& s, const VDSPBlock& block) noexcept {
  s.driveGain = svf::DriveGain(block.Control(kDrive));
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float pitch = block.Control(kPitch);
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const float mixTarget = Clamp(block.Control(kMix), 0.0f, 1.0f);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));

  s.denormalOffset = -s.denormalOffset;
  const float g = Clamp(static_cast<float>(block.frames) * s.mixCoefficient, 0.0f, 1.0f);
  s.mixSmoothed += (mixTarget - s.mixSmoothed + s.denormalOffset) * g;
  if (mode != s.mode) ResetState(s);  // the mix restarts from 0 after this block's smoothing
  s.mode = mode;

  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);

  const float ms = s.mixSmoothed;
  const int32_t route = mode >> 1;
  MixWeights w{s.weight0, s.weight1, s.weight2, 0.0f, 0.0f, 0.0f};
  auto stepTo = [&](float target, float weight) { return (target - weight) * block.framesInv; };
  if (route == kLowBandHigh) {
    const float twice = 2.0f * ms;
    const float below = twice - 1.0f;
    const float distance = below < 0.0f ? -below : below;
    const float lower = (twice + 1.0f - distance) * 0.5f;  // min(2 ms, 1)
    const float upper = (distance + twice + 1.0f) * 0.5f;  // max(2 ms, 1)
    w.step0 = stepTo(1.0f - lower, w.w0);
    w.step1 = stepTo(FastSqrt(Clamp(1.0f - distance, 0.0f, 1.0f)), w.w1);
    w.step2 = stepTo(1.0f - upper, w.w2);
  } else {
    w.step0 = stepTo(1.0f - ms, w.w0);
    w.step1 = stepTo(route == kLowAndHigh ? -ms : ms, w.w1);
  }

  const MixLoop loop = modulated ? kMixLoops<true>[mode] : kMixLoops<false>[mode];
  loop(s.svf, w, s.pmPrev, s.driveGain, depths, block.In(kIn), block.In(kModIn), block.Out(kOut),
       block.frames);
  s.weight0 = w.w0;
  s.weight1 = w.w1;
  s.weight2 = w.w2;
}

}  // namespace VDSP
