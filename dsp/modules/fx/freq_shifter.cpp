#include "dsp/modules/fx/freq_shifter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/half_band.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {

namespace {
constexpr float kLargestGain = 1e9f;
}  // namespace

void VFreqShifter::ResetState(State& s) noexcept {
  // The filters are cleared as well, so that a reset voice renders as a new one.
  s.interpolator = AllpassLanes{};
  s.decimators = AllpassLanes{};
  s.phase = 0.0f;
  s.gain = 0.0f;
  s.sign = 1.0f;
}

namespace {

using Floats4 = VFreqShifter::AllpassLanes::Floats;

// The half-band sections' coefficients laid out over the lanes: the interpolator's lane 0
// runs branch A, lane 1 branch B; the decimators' lanes 0 and 1 branch A, lanes 2 and 3
// branch B. A lane's unused fourth section has coefficient 0.
struct SectionCoefficients {
  Floats4 interpolator[4];
  Floats4 decimators[4];
};

constexpr SectionCoefficients MakeSectionCoefficients() {
  const float* a = VDownsampler2Flt::BranchA();
  const float* b = VDownsampler2Flt::BranchB();
  SectionCoefficients c{};
  for (int k = 0; k < 4; ++k) {
    const float bk = k < 3 ? b[k] : 0.0f;
    c.interpolator[k] = Floats4{a[k], bk, 0.0f, 0.0f};
    c.decimators[k] = Floats4{a[k], a[k], bk, bk};
  }
  return c;
}

constexpr SectionCoefficients kSections = MakeSectionCoefficients();

// One step of four allpass chains y = c (u - y') + u' (u' and y' a section's previous input
// and output); answers the outputs of the third (out3) and the fourth section.
[[gnu::always_inline]] inline Floats4 StepLanes(VFreqShifter::AllpassLanes& f, const Floats4* c,
                                                Floats4 u, Floats4& out3) noexcept {
  const Floats4 u1 = c[0] * (u - f.output[0]) + f.input;
  const Floats4 u2 = c[1] * (u1 - f.output[1]) + f.output[0];
  const Floats4 u3 = c[2] * (u2 - f.output[2]) + f.output[1];
  const Floats4 u4 = c[3] * (u3 - f.output[3]) + f.output[2];
  f.input = u;
  f.output[0] = u1;
  f.output[1] = u2;
  f.output[2] = u3;
  f.output[3] = u4;
  out3 = u3;
  return u4;
}

// Clears the tiny values of a set of chains, so that a decaying tail does not run on in
// subnormal arithmetic.
void FlushLanes(VFreqShifter::AllpassLanes& f) noexcept {
  const auto flush = [](Floats4 x) {
    const Floats4 magnitude = x < 0.0f ? -x : x;
    return magnitude < 1e-20f ? Floats4{} : x;
  };
  f.input = flush(f.input);
  for (Floats4& y : f.output) y = flush(y);
}

// Frames between two anchors of the oscillator's rotation on the phase, so that its rounding
// never adds up.
constexpr int32_t kRotationRun = 64;

}  // namespace

void VFreqShifter::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& ctx = *block.context;
  const float w =
      Clamp((FastPow2(block.Control(kPitch)) - 1.0f) * ctx.referenceFrequency * ctx.period + 0.5f,
            0.0f, 1.0f);
  const float halfW = 0.5f * w;
  // A connected "Amp" far beyond its range is held at a gain of 1e9, so the gain's glide
  // back from it never passes through infinity.
  const float gainStep =
      (std::fmin(CubeGain(block.Control(kAmp)), kLargestGain) - s.gain) * block.framesInv;
  if (w != s.rotationStep) {
    s.rotationStep = w;
    s.rotationCos = std::cos(6.2831855f * w);
    s.rotationSin = std::sin(6.2831855f * w);
  }
  // The oscillator as two rotating pairs (cos, sin) of half amplitude, the one at the frame's
  // phase and the one half a step later, in the lanes (later cos, later sin, cos, sin).
  const Floats4 rotCos = Floats4{} + s.rotationCos;
  const Floats4 rotSin = Floats4{-1.0f, 1.0f, -1.0f, 1.0f} * s.rotationSin;
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  float a = s.gain;
  float p = s.phase;
  float sign = s.sign;
  AllpassLanes interpolator = s.interpolator;
  AllpassLanes decimators = s.decimators;
  // The interpolator's branch B runs on the frame before.
  float before = interpolator.input[0];
  int32_t first = 0;
  while (first < block.frames) {
    const int32_t n = std::min(block.frames - first, kRotationRun);
    Floats4 osc = {TableCos(p + halfW), TableSin(p + halfW), TableCos(p), TableSin(p)};
    for (int32_t i = first; i < first + n; ++i) {
      a += gainStep;
      osc = osc * rotCos + __builtin_shufflevector(osc, osc, 1, 0, 3, 2) * rotSin;
      const float x = sign * in[i];
      sign = -sign;
      Floats4 branchB;
      const Floats4 branchA =
          StepLanes(interpolator, kSections.interpolator, Floats4{x, before, 0.0f, 0.0f}, branchB);
      before = x;
      const float odd = branchA[0];   // the later sample of the pair
      const float even = branchB[1];  // the earlier sample
      Floats4 earlier;
      const Floats4 later =
          StepLanes(decimators, kSections.decimators, Floats4{odd, odd, even, even} * osc, earlier);
      out[i] = a * ((later[0] + later[1]) + (earlier[2] + earlier[3]));
    }
    // The run's advance reaches tens of turns: summed in double, so that the phase keeps
    // every bit a float phase below one turn holds.
    const double advanced = static_cast<double>(p) + static_cast<double>(n) * w;
    p = static_cast<float>(advanced - std::floor(advanced));
    if (p >= 1.0f) p = 0.0f;
    first += n;
  }
  FlushLanes(interpolator);
  FlushLanes(decimators);
  s.interpolator = interpolator;
  s.decimators = decimators;
  s.gain = a;
  s.phase = p;
  s.sign = sign;
}

}  // namespace VDSP
