#include "dsp/modules/shaper/diode.h"

#include <bit>
#include <cmath>

#include "dsp/core/device_curves.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioDiode, VDSPNode)
VIMPLEMENT_CLASS(VAudioDiodeShaper, VDSPNode)
VIMPLEMENT_CLASS(VAudioDiodeShaperS, VDSPNode)
VIMPLEMENT_CLASS(VAudioOTAShaper, VDSPNode)

void VAudioDiode::Render(State&, const VDSPBlock& block) noexcept {
  const float* table = SharedDeviceCurves().negativeDiode;
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) out[i] = ReadDeviceCurve(table, in[i]);
}

namespace {

// The diode pair's curve, read from the shared table.
struct DiodePair {
  const float* table = SharedDeviceCurves().diodeClip;
  float operator()(float x) const noexcept { return ReadDeviceCurve(table, x); }
};

}  // namespace

void VAudioDiodeShaper::Render(State& state, const VDSPBlock& block) noexcept {
  ShapeDriven(state, block.Control(kDrive), block.Control(kAmp), block, 1, DiodePair{});
}

void VAudioDiodeShaperS::Render(State& state, const VDSPBlock& block) noexcept {
  ShapeDriven(state, block.Control(kDrive), block.Control(kAmp), block, 2, DiodePair{});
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
  const float* table = SharedDeviceCurves().pairB;
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    // Scaled by 3 into the table and by 1/3 back, so small signals pass with gain g a.
    const float y = ReadDeviceCurve(table, in[i] * ramp.G(i) * 3.0f) * 0.33333334f * ramp.A(i) - z;
    z += k * y;
    out[i] = y;
  }
  state.z = z;
}

}  // namespace VDSP
