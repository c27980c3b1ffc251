#include "dsp/modules/filter/jupiter.h"

#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFilterJupiter6, VDSPNode)
VIMPLEMENT_CLASS(VFilterJupiter6OTA, VDSPNode)

VDSP_IMPLEMENT_CONVERT_MODE(VFilterJupiter6, ConvertMode, "L2Arp", "L2Sem", "L2Sem2", "L4", "H4",
                            "B4", "N4", "P4")
VDSP_IMPLEMENT_CONVERT_MODE(VFilterJupiter6OTA, ConvertMode, "L4", "H4", "B4", "N4", "P4")

namespace {

// The four-pole circuits hold their states 32 times larger than the two-pole ones.
constexpr float kFourPoleScale = 32.0f;
constexpr float kFourPoleScaleInv = 0.03125f;

// The voice's fields as locals for the sample loop (kept in registers, free of the buffers'
// possible aliasing), loaded from and stored back to the state.
struct Regs {
  float i1a, i1b, i2a, i2b, na, nb, sa, sb, fa, fb, pa, pb, stageInput, inGain, outGain, dcState;
  float da, db;

  explicit Regs(const JupiterState& s) noexcept
      : i1a(s.integ1[0]),
        i1b(s.integ1[1]),
        i2a(s.integ2[0]),
        i2b(s.integ2[1]),
        na(s.node[0]),
        nb(s.node[1]),
        sa(s.sat[0]),
        sb(s.sat[1]),
        fa(s.freq[0]),
        fb(s.freq[1]),
        pa(s.prev[0]),
        pb(s.prev[1]),
        stageInput(s.stageInput),
        inGain(s.inGain),
        outGain(s.outGain),
        dcState(s.dcState),
        da(s.damp[0]),
        db(s.damp[1]) {}

  void Store(JupiterState& s) const noexcept {
    s.integ1[0] = i1a;
    s.integ1[1] = i1b;
    s.integ2[0] = i2a;
    s.integ2[1] = i2b;
    s.node[0] = na;
    s.node[1] = nb;
    s.sat[0] = sa;
    s.sat[1] = sb;
    s.freq[0] = fa;
    s.freq[1] = fb;
    s.prev[0] = pa;
    s.prev[1] = pb;
    s.stageInput = stageInput;
    s.inGain = inGain;
    s.outGain = outGain;
    s.dcState = dcState;
  }

  // The ramps of freq[0], the output gain, freq[1] and the input gain, in that order.
  [[gnu::always_inline]] void Advance(const JupiterRamps& r) noexcept {
    fa += r.freq0;
    outGain += r.out;
    fb += r.freq1;
    inGain += r.in;
  }
};

// The curves of the transistor-pair form.
struct PairCurves {
  const float* diode;
  const float* diode32;
  const float* pairB;
  const float* pairB32;
};

PairCurves SharedPairCurves() noexcept {
  const DeviceCurveTables& t = SharedDeviceCurves();
  return {t.diodeClip, t.diodeClip32, t.pairB, t.pairB32};
}

// The output stage: the asymmetric pair curve of v - v^2/20 less the DC estimate, which then
// moves towards it by the coefficient's share.
[[gnu::always_inline]] inline float PairOutput(const PairCurves& c, float v, float dcCoefficient,
                                               float& dcState) noexcept {
  const float y = ReadDeviceCurve(c.pairB, v - 0.05f * v * v);
  const float out = y - dcState;
  dcState = dcCoefficient * out + dcState;
  return out;
}

// One sample of both stages of the transistor-pair four-pole circuit, inputs xa and xb.
[[gnu::always_inline]] inline void FourPoleStep(const PairCurves& c, Regs& r, float xa,
                                                float xb) noexcept {
  r.i1a += r.fa * r.sa;
  r.i1b += r.fb * r.sb;
  r.na = ReadDeviceCurve(c.diode32, r.i2a * kFourPoleScaleInv) + (xa - r.i1a - r.da * r.sa - r.i2a);
  r.nb = ReadDeviceCurve(c.diode32, r.i2b * kFourPoleScaleInv) + (xb - r.i1b - r.db * r.sb - r.i2b);
  r.i2a += r.fa * ReadDeviceCurve(c.pairB32, r.na * kFourPoleScaleInv);
  r.i2b += r.fb * ReadDeviceCurve(c.pairB32, r.nb * kFourPoleScaleInv);
  r.sa = ReadDeviceCurve(c.pairB32, r.i2a * kFourPoleScaleInv);
  r.sb = ReadDeviceCurve(c.pairB32, r.i2b * kFourPoleScaleInv);
}

using jupiter::Blend;
using jupiter::PolyClip;

template <int32_t kMode>
void RunPair(JupiterState& s, const JupiterRamps& ramps, const float* in, float* out,
             int32_t frames) noexcept {
  const PairCurves c = SharedPairCurves();
  const float dcCoefficient = s.dcCoefficient;
  Regs r(s);
  for (int32_t i = 0; i < frames; ++i) {
    r.Advance(ramps);
    if constexpr (kMode <= 2) {
      const float xi = in[i] * r.inGain;
      const float g = r.fa;
      const float k = r.da;
      float value;
      if constexpr (kMode == 0) {  // L2Arp
        r.i1a += g * PolyClip(-xi - r.i2a);
        const float e = ReadDeviceCurve(c.diode, r.i2a) + r.i1a - k * r.i2a - r.i2a;
        r.i2a += g * PolyClip(e);
        value = r.i2a;
      } else if constexpr (kMode == 1) {  // L2Sem
        r.i1a += g * PolyClip(r.i2a);
        const float w = r.i2a + xi;
        r.na = -xi - r.i1a - k * w - (w - ReadDeviceCurve(c.diode, w));
        r.i2a += g * PolyClip(r.na);
        value = r.i1a;
      } else {  // L2Sem2
        r.i1a += g * PolyClip(r.i2a);
        r.na = ReadDeviceCurve(c.diode, r.i2a) + xi - r.i1a - k * r.i2a - r.i2a;
        r.i2a += g * PolyClip(r.na);
        value = r.i1a;
      }
      out[i] = PairOutput(c, r.outGain * Blend(r.pa, value, r.fa), dcCoefficient, r.dcState);
    } else {
      const float xs = in[i] * r.inGain * kFourPoleScale;
      float v;
      if constexpr (kMode <= 5) {  // L4, H4, B4: stage B, then stage A a sample later
        FourPoleStep(c, r, r.stageInput, xs);
        r.stageInput = Blend(r.pb, kMode == 3 ? r.i1b : r.nb, r.fb);
        v = Blend(r.pa, kMode == 4 ? r.na : r.i1a, r.fa);
      } else {  // N4, P4: both stages on the input
        FourPoleStep(c, r, xs, xs);
        const float low = Blend(r.pa, r.i1a, r.fa);
        const float high = Blend(r.pb, r.nb, r.fb);
        v = kMode == 6 ? low + high : low - high;
      }
      out[i] = PairOutput(c, r.outGain * v * kFourPoleScaleInv, dcCoefficient, r.dcState);
    }
  }
  r.Store(s);
}

// One sample of the transconductance stage A (resonant) and stage B.
[[gnu::always_inline]] inline void OtaStageA(const float* tanh, Regs& r, float x) noexcept {
  r.i1a += r.fa * r.sa;
  r.na = x - r.i1a - r.da * r.i2a - r.i2a + r.sa;
  r.i2a += r.fa * ReadDeviceCurve(tanh, r.na);
  r.sa = ReadDeviceCurve(tanh, r.i2a);
}
[[gnu::always_inline]] inline void OtaStageB(const float* tanh, Regs& r, float x) noexcept {
  r.i1b += r.fb * r.sb;
  r.nb = x - r.i1b - r.db * r.sb;
  r.i2b += r.fb * ReadDeviceCurve(tanh, r.nb);
  r.sb = ReadDeviceCurve(tanh, r.i2b);
}

template <int32_t kMode>
void RunOta(JupiterState& s, const JupiterRamps& ramps, const float* in, float* out,
            int32_t frames) noexcept {
  const float* tanh = SharedDeviceCurves().tanh33;
  const float dcCoefficient = s.dcCoefficient;
  Regs r(s);
  for (int32_t i = 0; i < frames; ++i) {
    r.Advance(ramps);
    const float xi = in[i] * r.inGain;
    OtaStageB(tanh, r, xi);
    float v;
    if constexpr (kMode <= 2) {  // L4, H4, B4: stage A on stage B's output of this sample
      OtaStageA(tanh, r, Blend(r.pb, kMode == 0 ? r.i1b : r.nb, r.fb));
      v = r.outGain * Blend(r.pa, kMode == 1 ? r.na : r.i1a, r.fa);
    } else {  // N4, P4: both stages on the input
      const float high = Blend(r.pb, r.nb, r.fb);
      OtaStageA(tanh, r, xi);
      const float low = Blend(r.pa, r.i1a, r.fa);
      v = (kMode == 3 ? low + high : low - high) * r.outGain;
    }
    out[i] = SoftClipDCBlock(tanh, v, dcCoefficient, r.dcState);
  }
  r.Store(s);
}

void PrepareJupiter(JupiterState& s, const SongInfo& context) noexcept {
  InitSharedTables();  // the design reads the shared sine table
  s.dcCoefficient = SoftClipDCCoefficient(context.period);
}

// The block start shared by both filters: mode (a change clears the voice), noise, design.
template <class Module>
JupiterRamps BeginBlock(JupiterState& s, const VDSPBlock& block, int32_t& mode) noexcept {
  const jupiter::Design d = jupiter::Plan(
      block.Control(Module::kDrive), block.Control(Module::kPitch), block.Control(Module::kRes),
      block.Control(Module::kOutDrive), block.context->referenceFrequency, block.context->period);
  mode = s.SelectMode(block.Control(Module::kMode), Module::kModeCount);
  s.AddBlockNoise();
  return ApplyJupiterDesign(s, d, block.framesInv);
}

}  // namespace

void VFilterJupiter6::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareJupiter(s, context);
}

void VFilterJupiter6::ResetState(State& s) noexcept { s.Reset(); }

void VFilterJupiter6::Render(State& s, const VDSPBlock& block) noexcept {
  int32_t mode = 0;
  const JupiterRamps ramps = BeginBlock<VFilterJupiter6>(s, block, mode);
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  switch (mode) {
    case 0:
      return RunPair<0>(s, ramps, in, out, block.frames);
    case 1:
      return RunPair<1>(s, ramps, in, out, block.frames);
    case 2:
      return RunPair<2>(s, ramps, in, out, block.frames);
    case 3:
      return RunPair<3>(s, ramps, in, out, block.frames);
    case 4:
      return RunPair<4>(s, ramps, in, out, block.frames);
    case 5:
      return RunPair<5>(s, ramps, in, out, block.frames);
    case 6:
      return RunPair<6>(s, ramps, in, out, block.frames);
    default:
      return RunPair<7>(s, ramps, in, out, block.frames);
  }
}

void VFilterJupiter6OTA::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareJupiter(s, context);
}

void VFilterJupiter6OTA::ResetState(State& s) noexcept { s.Reset(); }

void VFilterJupiter6OTA::Render(State& s, const VDSPBlock& block) noexcept {
  int32_t mode = 0;
  const JupiterRamps ramps = BeginBlock<VFilterJupiter6OTA>(s, block, mode);
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  switch (mode) {
    case 0:
      return RunOta<0>(s, ramps, in, out, block.frames);
    case 1:
      return RunOta<1>(s, ramps, in, out, block.frames);
    case 2:
      return RunOta<2>(s, ramps, in, out, block.frames);
    case 3:
      return RunOta<3>(s, ramps, in, out, block.frames);
    default:
      return RunOta<4>(s, ramps, in, out, block.frames);
  }
}

}  // namespace VDSP
