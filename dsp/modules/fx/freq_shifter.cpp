#include "dsp/modules/fx/freq_shifter.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/kernels/wave_lookup.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFreqShifter, VDSPNode)

namespace {
constexpr float kLargestGain = 1e9f;
}  // namespace

void VFreqShifter::ResetState(State& s) noexcept {
  // The filters are cleared as well, so that a reset voice renders as a new one.
  s.interpolator.Reset();
  s.cosineDecimator.Reset();
  s.sineDecimator.Reset();
  s.phase = 0.0f;
  s.gain = 0.0f;
  s.sign = 1.0f;
}

void VFreqShifter::Render(State& s, const VDSPBlock& block) noexcept {
  const SongInfo& ctx = *block.context;
  const float w =
      Clamp((FastExp2(block.Control(kPitch)) - 1.0f) * ctx.referenceFrequency * ctx.period + 0.5f,
            0.0f, 1.0f);
  const float halfW = 0.5f * w;
  // A connected "Amp" far beyond its range is held at a gain of 1e9, so the gain's glide
  // back from it never passes through infinity.
  const float gainStep =
      (std::fmin(CubeGain(block.Control(kAmp)), kLargestGain) - s.gain) * block.framesInv;
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  float a = s.gain;
  float p = s.phase;
  float sign = s.sign;
  for (int32_t i = 0; i < block.frames; ++i) {
    a += gainStep;
    p += w;
    if (p >= 1.0f) p -= 1.0f;
    float even = 0.0f;
    float odd = 0.0f;
    s.interpolator.Process(sign * in[i], &even, &odd);
    sign = -sign;
    const float c0 = TableCos(p);
    const float c1 = TableCos(p + halfW);
    const float s0 = TableSin(p);
    const float s1 = TableSin(p + halfW);
    const float dc = s.cosineDecimator.Process(odd * c1, even * c0);
    const float ds = s.sineDecimator.Process(odd * s1, even * s0);
    out[i] = a * (dc + ds);
  }
  s.gain = a;
  s.phase = p;
  s.sign = sign;
}

}  // namespace VDSP
