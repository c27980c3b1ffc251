/*
 * Renders the three saturators through ShapeDriven, which glides the drive and output gains held
 * in the state and applies the curve to each channel.
 */
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioTanh, VDSPNode)
VIMPLEMENT_CLASS(VAudioTanhS, VDSPNode)
VIMPLEMENT_CLASS(VAudioTanhSoftclip, VDSPNode)

void VAudioTanh::Render(State& state, const VDSPBlock& block) noexcept {
  ShapeDriven(state, block.Control(kDrive), block.Control(kAmp), block, 1, TanhCurve{});
}

void VAudioTanhS::Render(State& state, const VDSPBlock& block) noexcept {
  ShapeDriven(state, block.Control(kDrive), block.Control(kAmp), block, 2, TanhCurve{});
}

void VAudioTanhSoftclip::Render(State& state, const VDSPBlock& block) noexcept {
  // TanhSoftclip takes only a float, so ShapeDriven skips its four-frame loop.
  ShapeDriven(state, block.Control(kDrive), block.Control(kAmp), block, 1, TanhSoftclip);
}

}  // namespace VDSP
