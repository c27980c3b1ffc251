/*
 * Computes one control value per block straight from the control inputs, with no state carried
 * between blocks. Inputs are read by port position, and the grouping of the operations fixes how
 * the result rounds.
 */
#include "dsp/modules/func/control_arithmetic.h"

namespace VDSP {

namespace {

// ((x x x) x x) x y: the cubed first input scales the second.
float CubeTimes(const VDSPBlock& block) noexcept {
  // The odd power keeps the sign: -0.5 with a second input of 8 gives -0.125 x 8 = -1.
  const float x = block.Control(0);
  return ((x * x) * x) * block.Control(1);
}

}  // namespace

void VControlConst::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(0));
}

void VControlAdd2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(1) + block.Control(0));
}

void VControlAdd4::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(
      0, ((block.Control(3) + block.Control(2)) + block.Control(1)) + block.Control(0));
}

void VControlMult2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, block.Control(1) * block.Control(0));
}

void VControlMult4::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(
      0, ((block.Control(3) * block.Control(2)) * block.Control(1)) * block.Control(0));
}

void VControlCubeMult2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, CubeTimes(block));
}

void VControlPitchMult2::Render(State&, const VDSPBlock& block) noexcept {
  block.SetControlOut(0, CubeTimes(block));
}

void VControlMult2Mod::Render(State&, const VDSPBlock& block) noexcept {
  const float delta = block.Control(kDelta);
  // Mod 1 cancels the first term and leaves Delta exactly. Val 0.8, Delta 0.2 and Mod 0.25 give
  // 0.75 x 0.6 + 0.2 = 0.65, which Scale 0.5 turns into 0.325.
  const float blend = (1.0f - block.Control(kMod)) * (block.Control(kVal) - delta) + delta;
  block.SetControlOut(0, blend * block.Control(kScale));
}

}  // namespace VDSP
