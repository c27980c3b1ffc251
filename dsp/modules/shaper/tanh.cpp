#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioTanh, VDSPNode)
VIMPLEMENT_CLASS(VAudioTanhS, VDSPNode)
VIMPLEMENT_CLASS(VAudioTanhSoftclip, VDSPNode)

void VAudioTanh::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state, block.Control(kDrive), block.Control(kAmp), block);
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    out[i] = PolySoftClipSingle(in[i] * ramp.G(i)) * ramp.A(i);
  }
}

void VAudioTanhS::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state, block.Control(kDrive), block.Control(kAmp), block);
  const float* in1 = block.In(0);
  const float* in2 = block.In(1);
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  for (int32_t i = 0; i < block.frames; ++i) {
    const float g = ramp.G(i);
    const float a = ramp.A(i);
    out1[i] = PolySoftClipSingle(in1[i] * g) * a;
    out2[i] = PolySoftClipSingle(in2[i] * g) * a;
  }
}

void VAudioTanhSoftclip::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state, block.Control(kDrive), block.Control(kAmp), block);
  const float* in = block.In(0);
  float* out = block.Out(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    out[i] = TanhSoftclip(in[i] * ramp.G(i)) * ramp.A(i);
  }
}

}  // namespace VDSP
