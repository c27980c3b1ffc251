#include "dsp/modules/filter/biquad.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/control_select.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VFilterBiquad4, ConvertMode, "L12", "L24", "H12", "H24", "B12", "B24",
                            "N12", "N24", "A12", "A24")

namespace {

enum Family : int32_t { kLowPass, kHighPass, kBandPass, kNotch, kAllPass };

// The coefficients of one section of a family, with damping d, the sine and cosine of the
// cutoff and the gain g of the low-, high- and band-pass responses.
void DesignSection(BiquadSection& f, int32_t family, float d, float s, float c, float g) noexcept {
  const float k = 1.0f / (1.0f + s * d);
  switch (family) {
    case kLowPass:
      f.b1 = (1.0f - c) * k * g;
      f.b0 = f.b2 = 0.5f * f.b1;
      break;
    case kHighPass: {
      const float t = (1.0f + c) * k * g;
      f.b0 = f.b2 = 0.5f * t;
      f.b1 = -t;
      break;
    }
    case kBandPass:
      f.b0 = 0.5f * s * k * g;
      f.b1 = 0.0f;
      f.b2 = -0.5f * s * k * g;
      break;
    case kNotch:
      f.b0 = f.b2 = k;
      f.b1 = -2.0f * c * k;
      break;
    default:
      f.b0 = (1.0f - s * d) * k;
      f.b1 = -2.0f * c * k;
      f.b2 = (1.0f + s * d) * k;
      break;
  }
  f.a1 = -2.0f * c * k;
  f.a2 = (1.0f - s * d) * k;
}

// Section A sums b2 x2 + b0 x, then b1 x1; section B b1 x1 + b0 x, then b2 x2.
inline float TickA(BiquadSection& f, float x) noexcept {
  const float y = ((f.b2 * f.x2 + f.b0 * x) + f.b1 * f.x1) - f.a1 * f.y1 - f.a2 * f.y2;
  f.Store(x, y);
  return y;
}
inline float TickB(BiquadSection& f, float x) noexcept {
  const float y = ((f.b1 * f.x1 + f.b0 * x) + f.b2 * f.x2) - f.a1 * f.y1 - f.a2 * f.y2;
  f.Store(x, y);
  return y;
}

template <bool kTwoSections>
void RunSections(VFilterBiquad4::State& s, const float* in, float* out, int32_t frames) noexcept {
  BiquadSection a = s.a;
  BiquadSection b = s.b;
  for (int32_t i = 0; i < frames; ++i) {
    float x = in[i];
    if constexpr (kTwoSections) x = TickB(b, x);
    out[i] = TickA(a, x);
  }
  s.a = a;
  if constexpr (kTwoSections) s.b = b;
}

}  // namespace

void VFilterBiquad4::ResetState(State& s) noexcept {
  s.a.Clear();
  s.b.Clear();
  s.lastFreq = 0.0f;
  s.lastRes = 0.0f;
  s.lastMode = -1;
}

void VFilterBiquad4::DesignSections(State& s, int32_t mode, float freq, float res,
                                    const SongInfo& context) noexcept {
  if (mode != s.lastMode) ResetState(s);
  s.lastFreq = freq;
  s.lastRes = res;
  s.lastMode = mode;
  const float period = context.period;
  // The cutoff in hertz, held between 20 Hz and 0.48 of the rate. A cutoff far above any the
  // range reaches is held first (NaN too): the sums lose every digit of a huge or infinite
  // value.
  const float fn = std::fmin(400.0f * FastPow2(freq + 1.0f) * period, 1000.0f);
  const float floor = 20.0f * period;
  const float w = 3.1415927f * (std::fabs(fn - floor) + floor + 0.48f - std::fabs(fn - 0.48f));
  const float q = ClampBySums(res, 0.0f, 1.0f);
  const float d1 = 1.0f - 0.99f * FastSqrt(q);
  const float d2 = 0.5f * d1 * d1 + 0.5f;
  const float sn = static_cast<float>(std::sin(static_cast<double>(w)));
  const float cs = static_cast<float>(std::cos(static_cast<double>(w)));
  const float g = FastRecip(1.0f + 4.0f * q);
  const int32_t family = mode >> 1;
  const bool hasGain = family == kLowPass || family == kHighPass || family == kBandPass;
  DesignSection(s.a, family, d1, sn, cs, hasGain ? g : 1.0f);
  if (mode & 1) DesignSection(s.b, family, d2, sn, cs, 1.0f);
}

void VFilterBiquad4::Render(State& s, const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), kModeCount);
  const float freq = block.Control(kFreq);
  const float res = block.Control(kRes);
  if (mode != s.lastMode || freq != s.lastFreq || res != s.lastRes) {
    DesignSections(s, mode, freq, res, *block.context);
  }
  if (mode & 1) {
    RunSections<true>(s, block.In(kIn), block.Out(kOut), block.frames);
  } else {
    RunSections<false>(s, block.In(kIn), block.Out(kOut), block.frames);
  }
}

}  // namespace VDSP
