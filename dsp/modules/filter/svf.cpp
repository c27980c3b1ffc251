/*
 * Runs state-variable filters: a control filter that takes one step per block in Render, and audio
 * filters whose blocks run in two parts. First BeginLanes reads the controls, resets the voice
 * where a filter has modes and the mode changed, writes gains and ramps into the state and returns
 * a key. Then a loop struct turns that key into template arguments, loads the state into locals,
 * runs the frames and stores what must carry over to the next block. The loops are written for a
 * value type T holding one voice or several lanes, so they choose their path by key and not by
 * sample values.
 */
#include "dsp/modules/filter/svf.h"

#include "dsp/core/math.h"
#include "dsp/core/soft_clip.h"
#include "dsp/core/tables.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

// The code below tests modes by plain number, counted in the order of these names: for this filter
// "H1" is 2 and "N2" is 5. Inserting or moving a name shifts the numbers, so the matching tests
// and switch cases have to change with it.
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

using C = VFilterSVFCommon;
using svf::Field;

// The voice's own fields, for the loads and stores of a voice access.
#define VELMORIN_STATE_FIELD(name) ([](auto& s) -> float& { return s.name; })

// The outputs a stage can give.
enum Response : int32_t { kLowPass, kHighPass, kBandPass, kNotch, kPeak };

// Picks or sums the signals a stage holds after its tick. The response is a template argument, so
// each instance keeps a single return; with low = 0.5 and high = 0.2 the notch gives 0.7 and the
// peak 0.3.
template <int32_t kResponse, class T>
inline T StageOutput(const SvfStageRegs<T>& s) noexcept {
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
  f.period = context.period;
}

// The block start of the two-pole filters: the denormal noise, then the plain design when
// the cutoff is modulated per sample (true) or the compensated one.
bool BeginTwoPoleBlock(VFilterSVFCommon& f, const VDSPBlock& block, float pitch, float res,
                       svf::Depths depths) noexcept {
  f.AddDenormalNoise();
  // The depths are written on both paths because LoadModulation reads them in either case; just
  // the modulated loops use them.
  f.pmDepth = depths.kPM;
  f.fmDepth = depths.kFM;
  const bool modulated = depths.Active();
  // The modulated loops subtract their own k * damp from both coefficients at each sample, while
  // the others use the ramped values as they are. Design and loop must therefore follow the same
  // flag, which is why it is returned for the key.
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

// The period set by PrepareState has to outlive this call, since Render reads it right after a
// reset. The -1 values cannot equal a selected mode, a clamped frequency or a clamped resonance,
// so the next comparison with each of them fails.
void VControlFilterSVF2::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mode = -1;
  s.designFreq = -1.0f;
  s.designRes = -1.0f;
}

void VControlFilterSVF2::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  // A mode change also drops the remembered design, so switching between the one-pole and two-pole
  // modes cannot leave coefficients of the other kind in use. The mode is stored afterwards
  // because ResetState sets it to -1.
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  // One step per block: the frequency in cycles per block, never below 0 (a modulated
  // "Freq" may go negative).
  const float fn = static_cast<float>(block.frames) * s.svf.period * block.Control(kFreq);
  // Only the lower bound matters for ordinary values. With 64 frames at 48 kHz and a "Freq" of 2
  // Hz, the frequency is 64 / 48000 * 2 = 0.00267 cycles per block.
  const float freq = Clamp(fn, 0.0f, FLT_MAX);
  const float in = block.Control(kIn);
  VFilterSVFCommon& f = s.svf;
  float out = 0.0f;
  // The coefficients change only with the frequency and the resonance.
  const bool onePole = mode == 0 || mode == 2;
  // The one-pole design takes no resonance; holding it at 0 keeps a moving resonance control from
  // causing redesigns in those modes.
  const float res = onePole ? 0.0f : ReadRes(block, kRes, 1.0f);
  if (freq != s.designFreq || res != s.designRes) {
    if (onePole) {
      f.SetOnePole(freq);
    } else {
      f.SetTwoPole(freq, res);
    }
    s.designFreq = freq;
    s.designRes = res;
  }
  if (onePole) {
    // The high-pass is the input minus the low-pass of the previous block, and the low-pass then
    // moves by a fraction of it. With freq1 = 0.25 and a constant input of 1 from rest, high1 runs
    // 1, 0.75 and low1 runs 0.25, 0.4375.
    f.high1 = in - f.low1;
    f.low1 += f.freq1 * f.high1;
    out = mode == 0 ? f.low1 : f.high1;
  } else {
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
      // Mode 6, the peak. As the last mode it takes the default, so a mode added after it would
      // land here until it has its own case.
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

int32_t VFilterSVF1::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), 2);
  // The reset comes before the ramp and the noise, so both apply to the state that this block will
  // render from.
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  VFilterSVFCommon& f = s.svf;
  f.SetOnePoleRamp(block.Control(kPitch), Reference(block), block.framesInv);
  f.low1 += f.NextNoise();
  return mode;
}

namespace {

// One-pole loop with the saturation curve applied twice: to the input, and to the difference
// before it is integrated. The high-pass output is the difference itself, before the second pass
// through the curve.
template <int32_t kMode, class V>
void RenderOnePole(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  using M = VFilterSVF1;
  const float* sat = svf::SharedCurves().sat;
  const auto in = v.Input(M::kIn);
  const auto out = v.Output(M::kOut);
  T freq = v.Load(Field<&C::freq1>{});
  const T step = v.Load(Field<&C::freqStep1>{});
  T low = v.Load(Field<&C::low1>{});
  T high = v.Load(Field<&C::high1>{});
  for (int32_t i = 0; i < frames; ++i) {
    // The coefficient advances before it is used, so the last frame runs on the end value of the
    // ramp. That value is stored after the loop, while the step stays as BeginLanes left it.
    freq += step;
    high = svf::ReadCurve(sat, lanes::ReadSample(in, i)) - low;
    low += svf::ReadCurve(sat, high) * freq;
    lanes::WriteSample(out, i, kMode == 0 ? low : high);
  }
  v.Store(Field<&C::freq1>{}, freq);
  v.Store(Field<&C::low1>{}, low);
  v.Store(Field<&C::high1>{}, high);
}

// The key is the mode number from BeginLanes. Testing it here, once per block, keeps the choice of
// output out of the sample loop.
struct OnePoleLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    if (key == 0) {
      RenderOnePole<0>(v, frames);
    } else {
      RenderOnePole<1>(v, frames);
    }
  }
};

}  // namespace

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF1, OnePoleLoop)

// --- A-Tone ---------------------------------------------------------------------------------

int32_t VFilterSVF1Tone::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  // A state not yet marked with mode 0 is cleared as a whole and then marked, so later blocks keep
  // their filter memories. The coefficients can be written only after this, because the assignment
  // replaces them too.
  if (s.mode != 0) s = State{};
  s.mode = 0;
  const float tone = Clamp(block.Control(kTone), 0.0f, 1.0f);
  // This is 1 - e^(-2 pi f T), written as a power of two, with f the reference frequency times
  // 2^pitch; a pitch step of 1 doubles f. For f T = 0.01 the result is about 0.061.
  s.a = 1.0f - FastPow2(Reference(block) * block.context->period * FastPow2(block.Control(kPitch)) *
                        -svf::kTwoPi * svf::kLog2E);
  // g weights the current input and h the previous one. At tone 0 they are 2 and -2, so a constant
  // input cancels and the filter is a high-pass; at tone 1 h is 0 and a low-pass remains. In
  // between, the gain for a constant input is g + h = 2 * tone * (1 - a).
  s.g = (1.0f - s.a * tone) * 2.0f;
  s.h = (tone - 1.0f) * 2.0f;
  // Adding and taking away 1e-8 flushes a tiny state to 0.
  s.lastOut = (s.lastOut + 1e-8f) - 1e-8f;
  return 0;
}

namespace {

// There is a single mode, so the key is ignored. The three coefficients stay fixed for the block;
// just the last input and the last output are written back.
struct ToneLoop {
  template <class V>
  void operator()(int32_t, const V& v, int32_t frames) const noexcept {
    using T = typename V::Value;
    using M = VFilterSVF1Tone;
    const T a = v.Load(VELMORIN_STATE_FIELD(a));
    const T g = v.Load(VELMORIN_STATE_FIELD(g));
    const T h = v.Load(VELMORIN_STATE_FIELD(h));
    T y = v.Load(VELMORIN_STATE_FIELD(lastOut));
    T previous = v.Load(VELMORIN_STATE_FIELD(lastIn));
    const auto in = v.Input(M::kIn);
    const auto out = v.Output(M::kOut);
    for (int32_t i = 0; i < frames; ++i) {
      const T x = lanes::ReadSample(in, i);
      // The previous output moves by the fraction a towards x * g + previous * h. `previous` has
      // to be updated after this line, or both weights would act on the same sample.
      y = (previous * h + x * g - y) * a + y;
      previous = x;
      lanes::WriteSample(out, i, y);
    }
    v.Store(VELMORIN_STATE_FIELD(lastIn), previous);
    v.Store(VELMORIN_STATE_FIELD(lastOut), y);
  }
};

}  // namespace

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF1Tone, ToneLoop)

// --- A-SVF2Multi ----------------------------------------------------------------------------

void VFilterSVF2Multi::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
}

void VFilterSVF2Multi::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.pmPrev = 0.0f;
}

// There is no mode to compare, so the key says only whether the modulated path runs. The drive
// gain is taken over at once and held for the block, unlike the ramped gains of A-SVF4.
int32_t VFilterSVF2Multi::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  s.gain = svf::DriveGain(block.Control(kDrive));
  const float pitch = block.Control(kPitch);
  // Negative resonance becomes 0; the upper bound is just the largest float, so it sets no
  // practical limit.
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  return BeginTwoPoleBlock(s.svf, block, pitch, res, depths) ? 1 : 0;
}

namespace {

// The modulation of the modulated path, as locals.
template <class T>
struct ModulationRegs {
  // The two depths are constant within a block. pmPrev is the member that lasts from one block to
  // the next, and so the one StoreModulation writes back.
  T kPM;
  T kFM;
  T pmPrev;
};

template <class V>
ModulationRegs<typename V::Value> LoadModulation(const V& v) noexcept {
  return {v.Load(Field<&C::pmDepth>{}), v.Load(Field<&C::fmDepth>{}),
          v.Load(VELMORIN_STATE_FIELD(pmPrev))};
}
template <class V>
void StoreModulation(const V& v, const ModulationRegs<typename V::Value>& m) noexcept {
  v.Store(VELMORIN_STATE_FIELD(pmPrev), m.pmPrev);
}

// One sample of the modulated coefficients: the stage's ramped two-pole coefficient, already
// advanced, moved by the modulation sample. Starting from the coefficient rather than from
// the normalised frequency maps it through the sine a second time, which is how these
// filters have always tuned their modulated path (a silent modulation input still lifts the
// cutoff).
template <class T>
[[gnu::always_inline]] inline svf::Modulated<T> NextModulated(ModulationRegs<T>& m, T base,
                                                              T mod) noexcept {
  return svf::ModulateTwoPole(base, mod, m.kPM, m.kFM, m.pmPrev);
}

// notch = high + low and peak = low - high of one voice's block.
[[gnu::always_inline]] inline void NotchAndPeak(const float* low, const float* high, float* notch,
                                                float* peak, int32_t frames) noexcept {
  for (int32_t i = 0; i < frames; ++i) {
    const float l = low[i];
    const float h = high[i];
    notch[i] = h + l;
    peak[i] = l - h;
  }
}

// Runs one driven stage and writes its three signals inside the loop, then derives the notch and
// peak outputs from the finished buffers.
template <bool kModulated, class V>
void RenderMulti(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  using M = VFilterSVF2Multi;
  const svf::Curves c = svf::SharedCurves();
  const auto in = v.Input(M::kIn);
  const auto mod = v.Input(M::kModIn);
  const auto low = v.Output(M::kLow);
  const auto high = v.Output(M::kHigh);
  const auto band = v.Output(M::kBand);
  const auto notch = v.Output(M::kNotch);
  const auto peak = v.Output(M::kPeak);
  const T gain = v.Load(VELMORIN_STATE_FIELD(gain));
  SvfStageRegs<T> r = svf::LoadStage<1>(v);
  ModulationRegs<T> m = LoadModulation(v);
  for (int32_t i = 0; i < frames; ++i) {
    r.freq += r.freqStep;
    const T x = svf::SoftClip(lanes::ReadSample(in, i) * gain);
    if constexpr (kModulated) {
      // The modulation works on the ramped coefficient, and k * damp is then taken from both the
      // coefficient and the damping. With k = 0.2, damp = 0.5 and a coefficient of 0.6, kd is 0.1,
      // the tick gets 0.5 and 0.4, and corr is 0.025.
      const svf::Modulated<T> mc = NextModulated(m, r.freq, lanes::ReadSample(mod, i));
      const T kd = mc.k * r.damp;
      // corr travels in the stage registers and not as an argument, so it must be set before the
      // tick of the same sample.
      r.corr = kd * 0.25f;
      svf::TickDriven(c, r, x, mc.coefficient - kd, r.damp - kd);
    } else {
      svf::TickDriven(c, r, x);
    }
    // "High" carries the band-pass, "Band" the high-pass.
    lanes::WriteSample(low, i, r.low);
    lanes::WriteSample(high, i, r.band);
    lanes::WriteSample(band, i, r.high);
  }
  svf::StoreStage<1>(v, r);
  // On the unmodulated path pmPrev is not written, so the state keeps the value of the last
  // modulated block.
  if constexpr (kModulated) StoreModulation(v, m);
  // Notch and peak from the written low- and high-pass, voice by voice along the block (the
  // same sums as in the loop, where they would cost two scattered stores per voice and
  // sample).
  if constexpr (lanes::kLanesOf<T> == 1) {
    // `band` is passed where the high-pass is expected because that buffer received r.high.
    // Passing `high` instead would combine the low-pass with the band-pass.
    NotchAndPeak(low, band, notch, peak, frames);
  } else {
    // With several lanes each output holds one pointer per lane, so every voice's buffers are
    // walked on their own.
    for (int32_t l = 0; l < lanes::kLanesOf<T>; ++l) {
      NotchAndPeak(low.p[l], band.p[l], notch.p[l], peak.p[l], frames);
    }
  }
}

struct MultiLoop {
  template <class V>
  void operator()(int32_t key, const V& v, int32_t frames) const noexcept {
    if (key != 0) {
      RenderMulti<true>(v, frames);
    } else {
      RenderMulti<false>(v, frames);
    }
  }
};

}  // namespace

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF2Multi, MultiLoop)

// --- A-SVF4 and A-SVF4Clean -----------------------------------------------------------------

namespace {

// One block of a four-pole filter: the mode's response of one or two stages, each stage's
// output blended with its previous value by a quarter of its ramped coefficient; driven
// stages with gains and the tanh output clipper, or linear stages.
template <int32_t kResponse, bool kTwoStages, bool kModulated, bool kDriven, class V>
void RenderFourPole(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  const svf::Curves c = svf::SharedCurves();
  // These port numbers come from VFilterSVF4 also when the clean filter runs the loop, so input,
  // modulation and output must have the same indexes in both modules.
  const auto in = v.Input(VFilterSVF4::kIn);
  const auto mod = v.Input(VFilterSVF4::kModIn);
  const auto out = v.Output(VFilterSVF4::kOut);
  SvfStageRegs<T> r1 = svf::LoadStage<1>(v);
  SvfStageRegs<T> r2 = svf::LoadStage<2>(v);
  ModulationRegs<T> m = LoadModulation(v);
  T drive{};
  T driveStep{};
  T outDrive{};
  T outDriveStep{};
  T dcCoefficient{};
  T dcState{};
  // For the clean filter these loads are discarded at compile time, so its state needs no drive or
  // DC fields. The zero-initialised locals above merely keep the names declared for both variants.
  if constexpr (kDriven) {
    drive = v.Load(VELMORIN_STATE_FIELD(driveGain));
    driveStep = v.Load(VELMORIN_STATE_FIELD(driveStep));
    outDrive = v.Load(VELMORIN_STATE_FIELD(outDriveGain));
    outDriveStep = v.Load(VELMORIN_STATE_FIELD(outDriveStep));
    dcCoefficient = v.Load(VELMORIN_STATE_FIELD(dcCoefficient));
    dcState = v.Load(VELMORIN_STATE_FIELD(dcState));
  }
  for (int32_t i = 0; i < frames; ++i) {
    // Both ramps advance even in the one-stage modes, so the stored coefficient of the second
    // stage also moves on although that stage is not ticked.
    r1.freq += r1.freqStep;
    r2.freq += r2.freqStep;
    T f1 = r1.freq;
    T q1 = r1.damp;
    T f2 = r2.freq;
    T q2 = r2.damp;
    if constexpr (kModulated) {
      // Both stages share one modulated coefficient, derived from the first stage's ramp, and the
      // modulation is read once per sample. They differ in the k * damp taken off, as each stage
      // has its own damping.
      const svf::Modulated<T> mc = NextModulated(m, r1.freq, lanes::ReadSample(mod, i));
      const T k1 = mc.k * r1.damp;
      const T k2 = mc.k * r2.damp;
      f1 = mc.coefficient - k1;
      q1 = r1.damp - k1;
      f2 = mc.coefficient - k2;
      q2 = r2.damp - k2;
      if constexpr (kDriven) {
        r1.corr = k1 * 0.25f;
        r2.corr = k2 * 0.25f;
      }
    }
    T x = lanes::ReadSample(in, i);
    if constexpr (kDriven) {
      drive += driveStep;
      outDrive += outDriveStep;
      x *= drive;
      svf::TickDriven(c, r1, x, f1, q1);
    } else {
      svf::TickLinear(r1, x, f1, q1);
    }
    const T y1 = StageOutput<kResponse>(r1);
    // Blends in a share of the previous output: with a coefficient of 0.4 the weight is 0.1, so a
    // step from 0 to 1 first gives 0.9. It uses the ramped coefficient, not the modulated f1.
    T y = (r1.prevOut - y1) * r1.freq * 0.25f + y1;
    // The unblended value is remembered. Storing y instead would turn this two-sample average into
    // a recursive filter.
    r1.prevOut = y1;
    // The second stage is fed with the blended output of the first and then gets the same blending
    // with its own coefficient and memory.
    if constexpr (kTwoStages) {
      if constexpr (kDriven) {
        svf::TickDriven(c, r2, y, f2, q2);
      } else {
        svf::TickLinear(r2, y, f2, q2);
      }
      const T y2 = StageOutput<kResponse>(r2);
      y = (r2.prevOut - y2) * r2.freq * 0.25f + y2;
      r2.prevOut = y2;
    }
    if constexpr (kDriven) {
      // The tanh clipper and the DC blocker (SoftClipDCBlock).
      const T clipped = svf::ReadCurve(c.sat, y * outDrive) - dcState;
      // dcState follows the slow average of the clipped signal and is subtracted from it. For a
      // constant curve value of 0.5 and a coefficient of 0.01, the output starts at 0.5 and
      // dcState becomes 0.005, so the next output is 0.495.
      dcState += dcCoefficient * clipped;
      lanes::WriteSample(out, i, clipped);
    } else {
      lanes::WriteSample(out, i, y);
    }
  }
  svf::StoreStage<1>(v, r1);
  svf::StoreStage<2>(v, r2);
  if constexpr (kModulated) StoreModulation(v, m);
  // The gains reached are stored but not their steps: BeginLanes computes new steps from these
  // values, so the next ramp continues where this one ended.
  if constexpr (kDriven) {
    v.Store(VELMORIN_STATE_FIELD(driveGain), drive);
    v.Store(VELMORIN_STATE_FIELD(outDriveGain), outDrive);
    v.Store(VELMORIN_STATE_FIELD(dcState), dcState);
  }
}

// The loops of the ten modes (L2, L4, H2, H4, B2, B4, N2, N4, P2, P4) on either path (run by
// svf::PathLoop).
template <bool kDriven>
struct FourPoleModes {
  template <bool kModulated, class V>
  static void Mode(int32_t mode, const V& v, int32_t frames) noexcept {
    // The mode number is twice the response plus 1 for two stages: mode 5 is 2 * 2 + 1, the
    // band-pass through both stages. The cases must keep the order of the mode names.
    switch (mode) {
      case 0:
        return RenderFourPole<kLowPass, false, kModulated, kDriven>(v, frames);
      case 1:
        return RenderFourPole<kLowPass, true, kModulated, kDriven>(v, frames);
      case 2:
        return RenderFourPole<kHighPass, false, kModulated, kDriven>(v, frames);
      case 3:
        return RenderFourPole<kHighPass, true, kModulated, kDriven>(v, frames);
      case 4:
        return RenderFourPole<kBandPass, false, kModulated, kDriven>(v, frames);
      case 5:
        return RenderFourPole<kBandPass, true, kModulated, kDriven>(v, frames);
      case 6:
        return RenderFourPole<kNotch, false, kModulated, kDriven>(v, frames);
      case 7:
        return RenderFourPole<kNotch, true, kModulated, kDriven>(v, frames);
      case 8:
        return RenderFourPole<kPeak, false, kModulated, kDriven>(v, frames);
      default:
        return RenderFourPole<kPeak, true, kModulated, kDriven>(v, frames);
    }
  }
};

}  // namespace

void VFilterSVF4::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
  s.dcCoefficient = SoftClipDCCoefficient(context.period);
}

// The DC coefficient is left alone: it depends only on the sample period, and PrepareState is
// where it is set.
void VFilterSVF4::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.driveGain = 0.0f;
  s.outDriveGain = 0.0f;
  s.dcState = 0.0f;
  s.mode = -1;
  s.pmPrev = 0.0f;
}

int32_t VFilterSVF4::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  const float driveTarget = svf::DriveGain(block.Control(kDrive));
  const float outTarget = svf::DriveGain(block.Control(kOutDrive));
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float pitch = block.Control(kPitch);
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  if (mode != s.mode) ResetState(s);  // the gains fade in again from 0 over this block
  // Must follow the reset, which sets the mode to -1; in the other order the comparison would fail
  // in each block and the filter would keep restarting.
  s.mode = mode;
  // Computed after a possible reset, so that the ramp starts from the gain the loop will load.
  // From 0 to a target of 2 over 64 frames the step is 0.03125.
  s.driveStep = (driveTarget - s.driveGain) * block.framesInv;
  s.outDriveStep = (outTarget - s.outDriveGain) * block.framesInv;
  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);
  // The key carries both the mode and the path, and svf::PathLoop hands them to
  // FourPoleModes::Mode as its argument and its template argument.
  return svf::PathKey(mode, modulated);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF4, svf::PathLoop<FourPoleModes<true>>)

void VFilterSVF4Clean::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
}

void VFilterSVF4Clean::ResetState(State& s) noexcept {
  s.svf.Reset();
  s.mode = -1;
  s.pmPrev = 0.0f;
}

int32_t VFilterSVF4Clean::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  // The mode count is VFilterSVF4's because both filters run the same ten cases of FourPoleModes.
  const int32_t mode = SelectItem(block.Control(kMode), VFilterSVF4::kModeCount);
  const float pitch = block.Control(kPitch);
  // Resonance has the upper limit kMaxRes here, while A-SVF4 only keeps it from going negative.
  // The clean loop also writes its result directly, without the curve that ends the driven one.
  const float res = ReadRes(block, kRes, kMaxRes);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));
  if (mode != s.mode) ResetState(s);
  s.mode = mode;
  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);
  return svf::PathKey(mode, modulated);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF4Clean, svf::PathLoop<FourPoleModes<false>>)

// --- A-SVF4Mix ------------------------------------------------------------------------------

namespace {

// The three routes from low- to high-pass.
enum MixRoute : int32_t { kLowAndHigh, kLowBandHigh, kLowNotchHigh };

template <class T>
struct MixWeights {
  // w0 weights the low-pass. w1 weights the high-pass on two routes and the band-pass on the band
  // route, where w2 takes the high-pass.
  T w0, w1, w2;
  T step0, step1, step2;
};

// The mix of one stage's signals, summed in the order the route gives; the two-stage
// band route sums its second stage as (w1 band + w2 high) + w0 low.
template <int32_t kRoute, bool kSecond, class T>
inline T MixStage(const MixWeights<T>& w, const SvfStageRegs<T>& s) noexcept {
  // The other two routes share one formula; they differ only in the sign of w1, which BeginLanes
  // chooses. On the band route the grouping matters because float addition rounds differently in
  // another order, so regrouping can change the last bits of the output.
  if constexpr (kRoute == kLowBandHigh) {
    if constexpr (kSecond) return (w.w1 * s.band + w.w2 * s.high) + w.w0 * s.low;
    return (w.w2 * s.high + w.w0 * s.low) + w.w1 * s.band;
  }
  return w.w0 * s.low + w.w1 * s.high;
}

template <int32_t kRoute, bool kTwoStages, bool kModulated, class V>
void RenderMix(const V& v, int32_t frames) noexcept {
  using T = typename V::Value;
  using M = VFilterSVF4Mix;
  const svf::Curves c = svf::SharedCurves();
  const auto in = v.Input(M::kIn);
  const auto mod = v.Input(M::kModIn);
  const auto out = v.Output(M::kOut);
  SvfStageRegs<T> r1 = svf::LoadStage<1>(v);
  SvfStageRegs<T> r2 = svf::LoadStage<2>(v);
  ModulationRegs<T> m = LoadModulation(v);
  const T gain = v.Load(VELMORIN_STATE_FIELD(driveGain));
  MixWeights<T> w{v.Load(VELMORIN_STATE_FIELD(weight0)), v.Load(VELMORIN_STATE_FIELD(weight1)),
                  v.Load(VELMORIN_STATE_FIELD(weight2)), v.Load(VELMORIN_STATE_FIELD(step0)),
                  v.Load(VELMORIN_STATE_FIELD(step1)),   v.Load(VELMORIN_STATE_FIELD(step2))};
  for (int32_t i = 0; i < frames; ++i) {
    // The weights step before use, so they reach their targets on the last frame. One set of
    // weights serves both stages of a sample.
    w.w0 += w.step0;
    w.w1 += w.step1;
    // w2 is used only by the band route. On the others it stays at the 0 of the last reset,
    // because changing route means changing mode.
    if constexpr (kRoute == kLowBandHigh) w.w2 += w.step2;
    r1.freq += r1.freqStep;
    r2.freq += r2.freqStep;
    const T x = svf::SoftClip(lanes::ReadSample(in, i) * gain);
    if constexpr (kModulated) {
      const svf::Modulated<T> mc = NextModulated(m, r1.freq, lanes::ReadSample(mod, i));
      const T k1 = mc.k * r1.damp;
      r1.corr = k1 * 0.25f;
      svf::TickDriven(c, r1, x, mc.coefficient - k1, r1.damp - k1);
      // The second stage receives the mix, not a single response, so in the four-pole modes the
      // weights act twice on the signal.
      T y = MixStage<kRoute, false>(w, r1);
      if constexpr (kTwoStages) {
        const T k2 = mc.k * r2.damp;
        r2.corr = k2 * 0.25f;
        svf::TickDriven(c, r2, y, mc.coefficient - k2, r2.damp - k2);
        y = MixStage<kRoute, true>(w, r2);
      }
      lanes::WriteSample(out, i, svf::SoftClip(y));
    } else {
      svf::TickDriven(c, r1, x);
      T y = MixStage<kRoute, false>(w, r1);
      if constexpr (kTwoStages) {
        svf::TickDriven(c, r2, y);
        y = MixStage<kRoute, true>(w, r2);
      }
      lanes::WriteSample(out, i, svf::SoftClip(y));
    }
  }
  svf::StoreStage<1>(v, r1);
  svf::StoreStage<2>(v, r2);
  if constexpr (kModulated) StoreModulation(v, m);
  v.Store(VELMORIN_STATE_FIELD(weight0), w.w0);
  v.Store(VELMORIN_STATE_FIELD(weight1), w.w1);
  v.Store(VELMORIN_STATE_FIELD(weight2), w.w2);
}

// The loops of the six modes (LAH2, LAH4, LBH2, LBH4, LNH2, LNH4) on either path (run by
// svf::PathLoop).
struct MixModes {
  template <bool kModulated, class V>
  static void Mode(int32_t mode, const V& v, int32_t frames) noexcept {
    // The upper bits of the mode give the route and the lowest bit the stage count: mode 3 is
    // route 1, low to band to high, with two stages.
    switch (mode) {
      case 0:
        return RenderMix<kLowAndHigh, false, kModulated>(v, frames);
      case 1:
        return RenderMix<kLowAndHigh, true, kModulated>(v, frames);
      case 2:
        return RenderMix<kLowBandHigh, false, kModulated>(v, frames);
      case 3:
        return RenderMix<kLowBandHigh, true, kModulated>(v, frames);
      case 4:
        return RenderMix<kLowNotchHigh, false, kModulated>(v, frames);
      default:
        return RenderMix<kLowNotchHigh, true, kModulated>(v, frames);
    }
  }
};

}  // namespace

void VFilterSVF4Mix::PrepareState(State& s, const SongInfo& context) noexcept {
  PrepareSineReader(s.svf, context);
  // 2 pi 20 T: a 20 Hz smoothing in the linear approximation, at most 1.
  s.mixCoefficient = Clamp(125.66371f * context.period, 0.0f, 1.0f);
}

// The weights start as pure low-pass, which is what a mix of 0 asks for, so they agree with
// mixSmoothed. driveGain is not touched, which lets BeginLanes set it before a possible reset.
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

int32_t VFilterSVF4Mix::BeginLanes(State& s, const VDSPBlock& block) noexcept {
  s.driveGain = svf::DriveGain(block.Control(kDrive));
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float pitch = block.Control(kPitch);
  const float res = Clamp(block.Control(kRes), 0.0f, FLT_MAX);
  const float mixTarget = Clamp(block.Control(kMix), 0.0f, 1.0f);
  const svf::Depths depths = svf::ModulationDepths(block.Control(kPM), block.Control(kFM));

  // The tiny offset changes sign every block, so it keeps the smoother's difference from fading
  // into denormal values without pushing the mix steadily one way.
  s.denormalOffset = -s.denormalOffset;
  // Scales the per-sample smoothing to a whole block: 64 frames at 48 kHz give 64 * 0.002618 =
  // 0.168. The limit of 1 keeps a long block from overshooting the target.
  const float g = Clamp(static_cast<float>(block.frames) * s.mixCoefficient, 0.0f, 1.0f);
  s.mixSmoothed += (mixTarget - s.mixSmoothed + s.denormalOffset) * g;
  if (mode != s.mode) ResetState(s);  // the mix restarts from 0 after this block's smoothing
  s.mode = mode;

  const bool modulated = BeginTwoPoleBlock(s.svf, block, pitch, res, depths);

  const float ms = s.mixSmoothed;
  // Drops the stage bit, so modes 2 and 3 both give kLowBandHigh.
  const int32_t route = mode >> 1;
  auto stepTo = [&](float target, float weight) { return (target - weight) * block.framesInv; };
  s.step2 = 0.0f;
  if (route == kLowBandHigh) {
    // Over the first half of the mix the low-pass fades out, over the second the high-pass fades
    // in with negative sign, and the band-pass peaks at the middle. A mix of 0.25 aims at 0.5,
    // about 0.707 and 0; a mix of 0.75 at 0, about 0.707 and -0.5.
    const float twice = 2.0f * ms;
    const float below = twice - 1.0f;
    const float distance = below < 0.0f ? -below : below;
    const float lower = (twice + 1.0f - distance) * 0.5f;  // min(2 ms, 1)
    const float upper = (distance + twice + 1.0f) * 0.5f;  // max(2 ms, 1)
    s.step0 = stepTo(1.0f - lower, s.weight0);
    // The clamp keeps the argument of the square root from going negative if the smoothed mix
    // strays just outside 0 to 1.
    s.step1 = stepTo(FastSqrt(Clamp(1.0f - distance, 0.0f, 1.0f)), s.weight1);
    s.step2 = stepTo(1.0f - upper, s.weight2);
  } else {
    s.step0 = stepTo(1.0f - ms, s.weight0);
    // A negative weight subtracts the high-pass and a positive one adds it. At a mix of 0.5 the
    // first route gives half of low - high, the notch route half of low + high.
    s.step1 = stepTo(route == kLowAndHigh ? -ms : ms, s.weight1);
  }
  return svf::PathKey(mode, modulated);
}

VDSP_IMPLEMENT_LANE_RENDERS(VFilterSVF4Mix, svf::PathLoop<MixModes>)

#undef VELMORIN_STATE_FIELD

}  // namespace VDSP
