// The audio arithmetic modules: the sum and the product of two or four audio inputs
// (VAudioAdd2 "Tevrand/Func/A-Add2", VAudioAdd4, VAudioMult2, VAudioMult4), a DC offset that
// glides to its control across each block (VAudioDCAdd "Tevrand/Func/A-DCAdd") and a
// one-pole DC blocker (VAudioDCBlock "Tevrand/Func/A-DCBlock").
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The ports of the two-input combiners.
inline constexpr PortSpec kTwoInputPorts[] = {port::kIn1, port::kIn2, port::kOut};
// The ports of the four-input combiners.
inline constexpr PortSpec kFourInputPorts[] = {port::kIn1, port::kIn2, AudioIn("In3"),
                                               AudioIn("In4"), port::kOut};

// Out = In1 + In2.
class VAudioAdd2 : public VDSPModule<VAudioAdd2> {
  VDSP_MODULE(VAudioAdd2, "Tevrand/Func/A-Add2")
  static constexpr const auto& kPorts = kTwoInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Out = In1 x In2.
class VAudioMult2 : public VDSPModule<VAudioMult2> {
  VDSP_MODULE(VAudioMult2, "Tevrand/Func/A-Mult2")
  static constexpr const auto& kPorts = kTwoInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Out = ((In1 + In2) + In4) + In3, in that order.
class VAudioAdd4 : public VDSPModule<VAudioAdd4> {
  VDSP_MODULE(VAudioAdd4, "Tevrand/Func/A-Add4")
  static constexpr const auto& kPorts = kFourInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Out = In1 x In2 x In3 x In4.
class VAudioMult4 : public VDSPModule<VAudioMult4> {
  VDSP_MODULE(VAudioMult4, "Tevrand/Func/A-Mult4")
  static constexpr const auto& kPorts = kFourInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Out = In + an offset that glides linearly across each block to "DC" and is set to exactly
// "DC" at the block end (an empty block sets it too).
class VAudioDCAdd : public VDSPModule<VAudioDCAdd> {
  VDSP_MODULE(VAudioDCAdd, "Tevrand/Func/A-DCAdd")
  static constexpr PortSpec kPorts[] = {
      ControlIn("DC", 0.0f, -1.0f, 1.0f),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, DC)
  struct State {
    float offset = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// A first-order high-pass with its corner at "Freq" Hz: the DC estimate follows the input
// through a one-pole low-pass and is subtracted from it.
class VAudioDCBlock : public VDSPModule<VAudioDCBlock> {
  VDSP_MODULE(VAudioDCBlock, "Tevrand/Func/A-DCBlock")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 10.0f, 0.1f, 20.0f, Shared<SharedConverter::kFrequency>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Freq)
  struct State {
    float lastFrequency = -1.0f;  // the coefficient is computed when "Freq" differs
    float estimate = 0.0f;
    float coefficient = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
