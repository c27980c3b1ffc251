#include "dsp/modules/filter/jupiter.h"

#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterJupiter6, ConvertMode, "L2Arp", "L2Sem", "L2Sem2", "L4", "H4",
                            "B4", "N4", "P4")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterJupiter6OTA, ConvertMode, "L4", "H4", "B4", "N4", "P4")

namespace {

// The four-pole circuits hold their states 32 times larger than the two-pole ones.
constexpr float kFourPoleScale = 32.0f;
constexpr float kFourPoleScaleInv = 0.03125f;

using lanes::Element;
using lanes::Member;
using S = JupiterState;

// A field of the block's glides.
template <float JupiterRamps::*kField>
struct RampField {
  float& operator()(S& s) const noexcept { return s.ramps.*kField; }
};

// The voice's fields as locals for the sample loop (kept in registers, free of the buffers'
// possible aliasing), loaded from and stored back to the state of one voice or of a group of
// voices (T a vector).
template <class T>
struct Regs {
  T i1a, i1b, i2a, i2b, na, nb, sa, sb, fa, fb, pa, pb, stageInput, inGain, outGain, dcState;
  T da, db;
  T rampFreq0, rampFreq1, rampIn, rampOut;
  T dcCoefficient;

  template <class V>
  static Regs Load(const V& v) noexcept {
    return {v.Load(Element<&S::integ1, 0>{}),
            v.Load(Element<&S::integ1, 1>{}),
            v.Load(Element<&S::integ2, 0>{}),
            v.Load(Element<&S::integ2, 1>{}),
            v.Load(Element<&S::node, 0>{}),
            v.Load(Element<&S::node, 1>{}),
            v.Load(Element<&S::sat, 0>{}),
            v.Load(Element<&S::sat, 1>{}),
            v.Load(Element<&S::freq, 0>{}),
            v.Load(Element<&S::freq, 1>{}),
            v.Load(Element<&S::prev, 0>{}),
            v.Load(Element<&S::prev, 1>{}),
            v.Load(Member<&S::stageInput>{}),
            v.Load(Member<&S::inGain>{}),
            v.Load(Member<&S::outGain>{}),
            v.Load(Member<&S::dcState>{}),
            v.Load(Element<&S::damp, 0>{}),
            v.Load(Element<&S::damp, 1>{}),
            v.Load(RampField<&JupiterRamps::freq0>{}),
            v.Load(RampField<&JupiterRamps::freq1>{}),
            v.Load(RampField<&JupiterRamps::in>{}),
            v.Load(RampField<&JupiterRamps::out>{}),
            v.Load(Member<&S::dcCoefficient>{})};
  }

  template <class V>
  void Store(const V& v) const noexcept {
    v.Store(Element<&S::integ1, 0>{}, i1a);
    v.Store(Element<&S::integ1, 1>{}, i1b);
    v.Store(Element<&S::integ2, 0>{}, i2a);
    v.Store(Element<&S::integ2, 1>{}, i2b);
    v.Store(Element<&S::node, 0>{}, na);
    v.Store(Element<&S::node, 1>{}, nb);
    v.Store(Element<&S::sat, 0>{}, sa);
    v.Store(Element<&S::sat, 1>{}, sb);
    v.Store(Element<&S::freq, 0>{}, fa);
    v.Store(Element<&S::freq, 1>{}, fb);
    v.Store(Element<&S::prev, 0>{}, pa);
    v.Store(Element<&S::prev, 1>{}, pb);
    v.Store(Member<&S::stageInput>{}, stageInput);
    v.Store(Member<&S::inGain>{}, inGain);
    v.Store(Member<&S::outGain>{}, outGain);
    v.Store(Member<&S::dcState>{}, dcState);
  }

  // The ramps of freq[0], the output gain, freq[1] and the input gain, in that order.
  [[gnu::always_inline]] void Advance() noexcept {
    fa += rampFreq0;
    outGain += rampOut;
    fb += rampFreq1;
    inGain += rampIn;
  }
};

// The curves of the transistor-pair form.
struct PairCurves {
  const float* diode;
  const float* diode32;
  // NOLINTBEGIN(readability-identifier-naming): the shared tables' names
  const float* PairCurveTableB;
  const float* PairCurveTableB32;
  // NOLINTEND(readability-identifier-naming)
};

PairCurves SharedPairCurves() noexcept {
  const DeviceCurveTables& t = SharedDeviceCurves();
  return {t.DiodeClipTable, t.DiodeClipTable32, t.PairCurveTableB, t.PairCurveTableB32};
}

using lanes::ReadCurve;

// The output stage: the asymmetric pair curve of v - v^2/20 less the DC estimate, which then
// moves towards it by the coefficient's share.
template <class T>
[[gnu::always_inline]] inline T PairOutput(const PairCurves& c, T v, T dcCoefficient,
                                           T& dcState) noexcept {
  const T y = ReadCurve(c.PairCurveTableB, v - 0.05f * v * v);
  const T out = y - dcState;
  dcState = dcCoefficient * out + dcState;
  return out;
}

// One sample of both stages of the transistor-pair four-pole circuit, inputs xa and xb.
template <class T>
[[gnu::always_inline]] inline void FourPoleStep(const PairCurves& c, Regs<T>& r, T xa,
                                                T xb) noexcept {
  r.i1a += r.fa * r.sa;
  r.i1b += r.fb * r.sb;
  r.na = ReadCurve(c.diode32, r.i2a * kFourPoleScaleInv) + (xa - r.i1a - r.da * r.sa - r.i2a);
  r.nb = ReadCurve(c.diode32, r.i2b * kFourPoleScaleInv) + (xb - r.i1b - r.db * r.sb - r.i2b);
  r.i2a += r.fa * ReadCurve(c.PairCurveTableB32, r.na * kFourPoleScaleInv);
  r.i2b += r.fb * ReadCurve(c.PairCurveTableB32, r.nb * kFourPoleScaleInv);
  r.sa = ReadCurve(c.PairCurveTableB32, r.i2a * kFourPoleScaleInv);
  r.sb = ReadCurve(c.PairCurveTableB32, r.i2b * kFourPoleScaleInv);
}

using jupiter::Blend;
using jupiter::PolyClip;

template <int32_t kMode, class V>
void RunPair(const V& voices, int32_t frames) noexcept {
  using T = typename V::Value;
  const PairCurves c = SharedPairCurves();
  const auto in = voices.Input(JupiterPortIndices::kIn);
  const auto out = voices.Output(JupiterPortIndices::kOut);
  Regs<T> r = Regs<T>::Load(voices);
  for (int32_t i = 0; i < frames; ++i) {
    r.Advance();
    if constexpr (kMode <= 2) {
      const T xi = lanes::ReadSample(in, i) * r.inGain;
      const T g = r.fa;
      const T k = r.da;
      T value;
      if constexpr (kMode == 0) {  // L2Arp
        r.i1a += g * PolyClip(-xi - r.i2a);
        const T e = ReadCurve(c.diode, r.i2a) + r.i1a - k * r.i2a - r.i2a;
        r.i2a += g * PolyClip(e);
        value = r.i2a;
      } else if constexpr (kMode == 1) {  // L2Sem
        r.i1a += g * PolyClip(r.i2a);
        const T w = r.i2a + xi;
        r.na = -xi - r.i1a - k * w - (w - ReadCurve(c.diode, w));
        r.i2a += g * PolyClip(r.na);
        value = r.i1a;
      } else {  // L2Sem2
        r.i1a += g * PolyClip(r.i2a);
        r.na = ReadCurve(c.diode, r.i2a) + xi - r.i1a - k * r.i2a - r.i2a;
        r.i2a += g * PolyClip(r.na);
        value = r.i1a;
      }
      lanes::WriteSample(
          out, i, PairOutput(c, r.outGain * Blend(r.pa, value, r.fa), r.dcCoefficient, r.dcState));
    } else {
      const T xs = lanes::ReadSample(in, i) * r.inGain * kFourPoleScale;
      T v;
      if constexpr (kMode <= 5) {  // L4, H4, B4: stage B, then stage A a sample later
        FourPoleStep(c, r, r.stageInput, xs);
        r.stageInput = Blend(r.pb, kMode == 3 ? r.i1b : r.nb, r.fb);
        v = Blend(r.pa, kMode == 4 ? r.na : r.i1a, r.fa);
      } else {  // N4, P4: both stages on the input
        FourPoleStep(c, r, xs, xs);
        const T low = Blend(r.pa, r.i1a, r.fa);
        const T high = Blend(r.pb, r.nb, r.fb);
        v = kMode == 6 ? low + high : low - high;
      }
      lanes::WriteSample(
          out, i, PairOutput(c, r.outGain * v * kFourPoleScaleInv, r.dcCoefficient, r.dcState));
    }
  }
  r.Store(voices);
}

// One sample of the transconductance stage A (resonant) and stage B.
template <class T>
[[gnu::always_inline]] inline void OtaStageA(const float* tanh, Regs<T>& r, T x) noexcept {
  r.i1a += r.fa * r.sa;
  r.na = x - r.i1a - r.da * r.i2a - r.i2a + r.sa;
  r.i2a += r.fa * ReadCurve(tanh, r.na);
  r.sa = ReadCurve(tanh, r.i2a);
}
template <class T>
[[gnu::always_inline]] inline void OtaStageB(const float* tanh, Regs<T>& r, T x) noexcept {
  r.i1b += r.fb * r.sb;
  r.nb = x - r.i1b - r.db * r.sb;
  r.i2b += r.fb * ReadCurve(tanh, r.nb);
  r.sb = ReadCurve(tanh, r.i2b);
}

template <int32_t kMode, class V>
void RunOta(const V& voices, int32_t frames) noexcept {
  using T = typename V::Value;
  const float* tanh = SharedDeviceCurves().SoftClipTable;
  const auto in = voices.Input(JupiterPortIndices::kIn);
  const auto out = voices.Output(JupiterPortIndices::kOut);
  Regs<T> r = Regs<T>::Load(voices);
  for (int32_t i = 0; i < frames; ++i) {
    r.Advance();
    const T xi = lanes::ReadSample(in, i) * r.inGain;
    OtaStageB(tanh, r, xi);
    T v;
    if constexpr (kMode <= 2) {  // L4, H4, B4: stage A on stage B's output of this sample
      OtaStageA(tanh, r, Blend(r.pb, kMode == 0 ? r.i1b : r.nb, r.fb));
      v = r.outGain * Blend(r.pa, kMode == 1 ? r.na : r.i1a, r.fa);
    } else {  // N4, P4: both stages on the input
      const T high = Blend(r.pb, r.nb, r.fb);
      OtaStageA(tanh, r, xi);
      const T low = Blend(r.pa, r.i1a, r.fa);
      v = (kMode == 3 ? low + high : low - high) * r.outGain;
    }
    // The tanh clipper and the DC blocker (SoftClipDCBlock).
    const T clipped = ReadCurve(tanh, v) - r.dcState;
    r.dcState += r.dcCoefficient * clipped;
    lanes::WriteSample(out, i, clipped);
  }
  r.Store(voices);
}

// The loops of the transistor-pair form's eight modes; the key is the mode.
struct PairLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    switch (key) {
      case 0:
        return RunPair<0>(v, frames);
      case 1:
        return RunPair<1>(v, frames);
      case 2:
        return RunPair<2>(v, frames);
      case 3:
        return RunPair<3>(v, frames);
      case 4:
        return RunPair<4>(v, frames);
      case 5:
        return RunPair<5>(v, frames);
      case 6:
        return RunPair<6>(v, frames);
      default:
        return RunPair<7>(v, frames);
    }
  }
};

// The loops of the transconductance form's five modes; the key is the mode.
struct OtaLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    switch (key) {
      case 0:
        return RunOta<0>(v, frames);
      case 1:
        return RunOta<1>(v, frames);
      case 2:
        return RunOta<2>(v, frames);
      case 3:
        return RunOta<3>(v, frames);
      default:
        return RunOta<4>(v, frames);
    }
  }
};

void PrepareJupiter(JupiterState& s, const SongInfo& context) noexcept {
  s.dcCoefficient = SoftClipDCCoefficient(context.period);
}

// The block start shared by both filters: mode (a change clears the voice), noise, design.
// Answers the mode.
template <class Module>
int32_t BeginBlock(JupiterState& s, const VDSPBlock& block) noexcept {
  const jupiter::Design d = jupiter::Plan(
      block.Control(Module::kDrive), block.Control(Module::kPitch), block.Control(Module::kRes),
      block.Control(Module::kOutDrive), block.context->referenceFrequency, block.context->period);
  const int32_t mode = s.SelectMode(block.Control(Module::kMode), Module::kModeCount);
  s.AddBlockNoise();
  ApplyJupiterDesign(s, d, block.framesInv);
  return mode;
}

}  // namespace

void VFilterJupiter6::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareJupiter(s, context);
}

void VFilterJupiter6::ResetState(State& s) noexcept { s.Clear(); }

int32_t VFilterJupiter6::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  return BeginBlock<VFilterJupiter6>(s, block);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterJupiter6, PairLoop)

void VFilterJupiter6OTA::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareJupiter(s, context);
}

void VFilterJupiter6OTA::ResetState(State& s) noexcept { s.Clear(); }

int32_t VFilterJupiter6OTA::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  return BeginBlock<VFilterJupiter6OTA>(s, block);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterJupiter6OTA, OtaLoop)

}  // namespace VDSP
