/*
 * Each Render runs once per block: the first two refresh a reciprocal cached per voice before
 * scaling with it, while the key gate keeps no state of its own.
 */
#include "dsp/modules/func/control_steps.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/modules/func/control_function.h"

namespace VDSP {

void VControlModulo::Render(State& state, const VDSPBlock& block) noexcept {
  const float modulus = block.Control(kModulus);
  const float m = (std::fabs(modulus) + modulus) * 0.5f;  // below 0 counts as 0
  if (m != state.modulus) {
    state.modulus = m;
    state.reciprocal = std::fabs(static_cast<double>(m)) < 1e-8 ? 1e10f : 1.0f / m;
  }
  // Modulus 2, Scale 1, In 2.5: t = 1.25, f = 0.25, Out 0.5, Gate 1.
  const float t = (state.reciprocal * block.Control(kScale)) * block.Control(kIn);
  const float f = t - FloorNoConvert(t);
  block.SetControlOut(kOut, f * state.modulus);
  // f is below one half, or exactly one half (the engine's rounding makes 0.5 - 0.5 a -0).
  block.SetControlOut(kGate, f <= 0.5f ? 1.0f : 0.0f);
}

void VControlQuantizer::Render(State& state, const VDSPBlock& block) noexcept {
  const float steps = block.Control(kSteps);
  if (steps != state.steps) {
    state.steps = steps;
    state.reciprocal = std::fabs(static_cast<double>(steps)) < 1e-6 ? 1000000.0f : 1.0f / steps;
  }
  // Steps 4, In 0.6, Offset 1: v = 3.4, floored to 3, gives 0.75.
  const float v = state.steps * block.Control(kIn) + block.Control(kOffset);
  block.SetControlOut(0, static_cast<float>(FloorToInt(v)) * state.reciprocal);
}

void VMidiKeyGate::Render(State&, const VDSPBlock& block) noexcept {
  const float key = block.Control(kKey);
  // Both limits are inclusive; Min above Max passes no key.
  if (block.Control(kGateIn) >= 0.5f && key >= block.Control(kMin) && block.Control(kMax) >= key) {
    block.SetControlOut(kGateOut, 1.0f);
    block.SetControlOut(kPitchOut, block.Control(kPitch));
  } else {
    block.SetControlOut(kGateOut, 0.0f);  // "Pitch Out" holds the last pitch passed
  }
}

}  // namespace VDSP
