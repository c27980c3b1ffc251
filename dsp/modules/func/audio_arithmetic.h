// The audio arithmetic modules: the sum and the product of two or four audio inputs
// (VAudioAdd2 "Tevrand/Func/A-Add2", VAudioAdd4, VAudioMult2, VAudioMult4), a DC offset that
// glides to its control across each block (VAudioDCAdd "Tevrand/Func/A-DCAdd") and a
// one-pole DC blocker (VAudioDCBlock "Tevrand/Func/A-DCBlock").
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/engine/module.h"

namespace VDSP {

// The ports of the two-input combiners.
inline constexpr PortSpec kTwoInputPorts[] = {AudioIn("In1"), AudioIn("In2"), AudioOut("Out")};
// The ports of the four-input combiners.
inline constexpr PortSpec kFourInputPorts[] = {AudioIn("In1"), AudioIn("In2"), AudioIn("In3"),
                                               AudioIn("In4"), AudioOut("Out")};

// Out = In1 + In2.
class VAudioAdd2 : public VDSPModule<VAudioAdd2> {
  VDECLARE_CLASS(VAudioAdd2)
  static constexpr const char* kClassID = "Tevrand/Func/A-Add2";
  static constexpr const auto& kPorts = kTwoInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioAdd2() : VDSPModule(GetClass()) { Init(); }
};

// Out = In1 x In2.
class VAudioMult2 : public VDSPModule<VAudioMult2> {
  VDECLARE_CLASS(VAudioMult2)
  static constexpr const char* kClassID = "Tevrand/Func/A-Mult2";
  static constexpr const auto& kPorts = kTwoInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioMult2() : VDSPModule(GetClass()) { Init(); }
};

// Out = ((In1 + In2) + In4) + In3, in that order.
class VAudioAdd4 : public VDSPModule<VAudioAdd4> {
  VDECLARE_CLASS(VAudioAdd4)
  static constexpr const char* kClassID = "Tevrand/Func/A-Add4";
  static constexpr const auto& kPorts = kFourInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioAdd4() : VDSPModule(GetClass()) { Init(); }
};

// Out = In1 x In2 x In3 x In4.
class VAudioMult4 : public VDSPModule<VAudioMult4> {
  VDECLARE_CLASS(VAudioMult4)
  static constexpr const char* kClassID = "Tevrand/Func/A-Mult4";
  static constexpr const auto& kPorts = kFourInputPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioMult4() : VDSPModule(GetClass()) { Init(); }
};

// Out = In + an offset that glides linearly across each block to "DC" and is set to exactly
// "DC" at the block end (an empty block sets it too).
class VAudioDCAdd : public VDSPModule<VAudioDCAdd> {
  VDECLARE_CLASS(VAudioDCAdd)
  static constexpr const char* kClassID = "Tevrand/Func/A-DCAdd";
  static constexpr PortSpec kPorts[] = {
      ControlIn("DC", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kDC = InIndex(kPorts, "DC");
  struct State {
    float offset = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioDCAdd() : VDSPModule(GetClass()) { Init(); }
};

// A first-order high-pass with its corner at "Freq" Hz: the DC estimate follows the input
// through a one-pole low-pass and is subtracted from it.
class VAudioDCBlock : public VDSPModule<VAudioDCBlock> {
  VDECLARE_CLASS(VAudioDCBlock)
  static constexpr const char* kClassID = "Tevrand/Func/A-DCBlock";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 10.0f, 0.1f, 20.0f, Shared<SharedConverter::kFrequency>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  struct State {
    float lastFrequency = -1.0f;  // the coefficient is computed when "Freq" differs
    float estimate = 0.0f;
    float coefficient = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VAudioDCBlock() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
