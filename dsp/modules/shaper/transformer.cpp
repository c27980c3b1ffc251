#include "dsp/modules/shaper/transformer.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioTransformer, VDSPNode)

namespace {

constexpr float kSeriesR = 4077.67f;
constexpr float kInputScale = 0.7281553f;
constexpr float kIs1 = 5.09e-9f;
constexpr float kA1 = 0.05f;
constexpr float kIs2 = 4.07e-9f;
constexpr float kA2 = 0.0498f;

inline float LowPassCoefficient(float pitch, float period) noexcept {
  const float hz = FastExp2(pitch + 1.0f);
  return static_cast<float>(1.0 - std::exp(static_cast<double>(period * hz * -6.2831855f)));
}

inline float LogTerm(float is, float a) noexcept {
  return a * static_cast<float>(std::log(static_cast<double>(is)));
}

}  // namespace

float TransformerDiodeVoltage(float u, float is, float a, float logTerm) noexcept {
  float current = 1e-12f;
  for (int32_t step = 0; step < 5; ++step) {
    const float previous = current;
    const float t = current + is;
    // The single-precision logarithm: as accurate as the double one rounded to float, and
    // several times faster in this, the module's costliest loop.
    current -= (a * std::log(t) + (current * kSeriesR - u - logTerm)) / (a / t + kSeriesR);
    if (current + is < 1e-13f) current = 1e-13f - is;
    if (0.001 * static_cast<double>(current) >
        std::fabs(static_cast<double>(current) - static_cast<double>(previous))) {
      break;
    }
  }
  return u - kSeriesR * current;
}

void VAudioTransformer::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state.gains, block.Control(kDrive), block.Control(kAmp), block);
  const float period = block.context->period;
  const float k1 = LowPassCoefficient(block.Control(kHz), period);
  const float k2 = LowPassCoefficient(block.Control(kHz2), period);
  const float e = state.offset.Flip();
  float s1 = state.s1 + e;
  float s2 = state.s2 + e;
  const float l1 = LogTerm(kIs1, kA1);
  const float l2 = LogTerm(kIs2, kA2);
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    // The driven input is held within +-1e15, so no sample can carry s1 to infinity.
    const float driven = Clamp(FiniteOr(in[i], 0.0f) * ramp.G(i), -1e15f, 1e15f);
    s1 += (driven - s1) * k1;
    const float v = s1 * kInputScale;
    // The first diode conducts for positive v, the second (reversed) for negative v.
    const float w = -TransformerDiodeVoltage(v, kIs1, kA1, l1);
    const float x = -TransformerDiodeVoltage(w, kIs2, kA2, l2);
    const float y = x - s2;
    s2 += k2 * y;
    out[i] = ramp.A(i) * y;
  }
  state.s1 = s1;
  state.s2 = s2;
}

}  // namespace VDSP
