#include "dsp/modules/shaper/diode.h"

#include <bit>
#include <cmath>

#include "dsp/core/device_curves.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

void VAudioDiode::Render(State&, const VDSPBlock& block) noexcept {
  const float* table = SharedDeviceCurves().NegativeDiodeClipTable;
  const float* in = block.In(0);
  float* out = block.Out(0);
  int32_t i = 0;
  for (; i + 4 <= block.frames; i += 4) {
    lanes::StoreFrames<4>(out + i, lanes::ReadCurve(table, lanes::LoadFrames<4>(in + i)));
  }
  for (; i < block.frames; ++i) out[i] = CurveLookup(table, in[i]);
}

void VAudioOTAShaper::PrepareState(State& state, const SongInfo& context) noexcept {
  state.k = static_cast<float>(1.0 - std::exp(context.period * -62.831856));
}

void VAudioOTAShaper::ResetState(State& state) noexcept {
  state.gains = {};
  state.z = 0.0f;
  state.random = state.seed;
}

void VAudioOTAShaper::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state.gains, block.Control(kDrive), block.Control(kAmp), block);
  // A random value in [-1, 0) keeps the DC estimate away from subnormal values.
  state.random = rng::Step(state.random);
  const float r = std::bit_cast<float>((state.random >> 9) | 0x40000000u) - 3.0f;
  float z = state.z + r * 1e-8f;
  const float k = state.k;
  const float* table = SharedDeviceCurves().PairCurveTableB;
  const float* in = block.In(0);
  float* out = block.Out(0);
  // The curve of every frame first (four at a time; the frames do not depend on each
  // other), then the DC blocker's recursion over them.
  // Scaled by 3 into the table and by 1/3 back, so small signals pass with gain g a.
  const auto curve = [table](auto x, auto g, auto a) {
    return lanes::ReadCurve(table, x * g * 3.0f) * 0.33333334f * a;
  };
  int32_t i = 0;
  for (; i + 4 <= block.frames; i += 4) {
    const lanes::Floats<4> n = lanes::RampSteps<4>(i);
    lanes::StoreFrames<4>(
        out + i, curve(lanes::LoadFrames<4>(in + i), ramp.g0 + n * ramp.dg, ramp.a0 + n * ramp.da));
  }
  for (; i < block.frames; ++i) out[i] = curve(in[i], ramp.G(i), ramp.A(i));
  // z' = z + k (o - z) = a z + k o with a = 1 - k, four frames per step of the recursion:
  // the estimates within a quad are a^j z plus sums of its own frames, which do not wait on z.
  const float a = 1.0f - k;
  const float a2 = a * a;
  const float a3 = a2 * a;
  const float a4 = a2 * a2;
  for (i = 0; i + 4 <= block.frames; i += 4) {
    float* o = out + i;
    const float q1 = k * o[0];
    const float q2 = a * q1 + k * o[1];
    const float q3 = a * q2 + k * o[2];
    const float q4 = a * q3 + k * o[3];
    o[3] -= a3 * z + q3;
    o[2] -= a2 * z + q2;
    o[1] -= a * z + q1;
    o[0] -= z;
    z = a4 * z + q4;
  }
  for (; i < block.frames; ++i) {
    const float y = out[i] - z;
    z += k * y;
    out[i] = y;
  }
  state.z = z;
}

}  // namespace VDSP
