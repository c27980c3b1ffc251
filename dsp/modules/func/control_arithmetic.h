// The control arithmetic modules: each voice reads its control inputs once per block and
// writes one value to "Out", in single precision with the operations grouped as listed:
//   VControlConst "Tevrand/Func/C-Const"            In
//   VControlAdd2 "Tevrand/Func/C-Add2"              In2 + In1
//   VControlAdd4 "Tevrand/Func/C-Add4"              ((In4 + In3) + In2) + In1
//   VControlMult2 "Tevrand/Func/C-Mult2"            In2 x In1
//   VControlMult4 "Tevrand/Func/C-Mult4"            ((In4 x In3) x In2) x In1
//   VControlCubeMult2 "Tevrand/Func/C-CubeMult2"    ((In1 x In1) x In1) x In2
//   VControlPitchMult2 "Tevrand/Func/C-PitchMult2"  the same, In1 in cube-rooted octaves
//   VControlMult2Mod "Tevrand/Func/C-Mult2Mod"      ((1 - Mod) x (Val - Delta) + Delta) x Scale
// The inputs are not limited: values beyond the ports' ranges from a connection are used as
// they are (a product may overflow to infinity).
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

inline constexpr PortSpec kTwoControlPorts[] = {ControlIn("In1"), ControlIn("In2"),
                                                port::kControlOut};
inline constexpr PortSpec kFourControlPorts[] = {
    ControlIn("In1"), ControlIn("In2"), ControlIn("In3"), ControlIn("In4"), port::kControlOut};

class VControlConst : public VDSPModule<VControlConst> {
  VDSP_MODULE(VControlConst, "Tevrand/Func/C-Const")
  static constexpr PortSpec kPorts[] = {ControlIn("In"), port::kControlOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlAdd2 : public VDSPModule<VControlAdd2> {
  VDSP_MODULE(VControlAdd2, "Tevrand/Func/C-Add2")
  static constexpr const auto& kPorts = kTwoControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlAdd4 : public VDSPModule<VControlAdd4> {
  VDSP_MODULE(VControlAdd4, "Tevrand/Func/C-Add4")
  static constexpr const auto& kPorts = kFourControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlMult2 : public VDSPModule<VControlMult2> {
  VDSP_MODULE(VControlMult2, "Tevrand/Func/C-Mult2")
  static constexpr const auto& kPorts = kTwoControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlMult4 : public VDSPModule<VControlMult4> {
  VDSP_MODULE(VControlMult4, "Tevrand/Func/C-Mult4")
  static constexpr const auto& kPorts = kFourControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// "In1" holds the cube root of a factor between -1 and 1.
class VControlCubeMult2 : public VDSPModule<VControlCubeMult2> {
  VDSP_MODULE(VControlCubeMult2, "Tevrand/Func/C-CubeMult2")
  static constexpr PortSpec kPorts[] = {
      ControlInText("In1", "0", "-1", "1", Shared<SharedConverter::kCube>),
      ControlIn("In2"),
      port::kControlOut,
  };
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// "In1" holds the cube root of a pitch offset of -6 to 6 octaves (-72 to +72 semitones).
class VControlPitchMult2 : public VDSPModule<VControlPitchMult2> {
  VDSP_MODULE(VControlPitchMult2, "Tevrand/Func/C-PitchMult2")
  static constexpr PortSpec kPorts[] = {
      ControlInText("In1", "0 st", "-72 st", "+72 st", Shared<SharedConverter::kPitchCube>),
      ControlIn("In2"),
      port::kControlOut,
  };
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Blends from "Val" (Mod 0) to "Delta" (Mod 1) and scales the blend by "Scale".
class VControlMult2Mod : public VDSPModule<VControlMult2Mod> {
  VDSP_MODULE(VControlMult2Mod, "Tevrand/Func/C-Mult2Mod")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Val", 0.0f, 0.0f, 1.0f),
      ControlIn("Delta", 0.0f, 0.0f, 1.0f),
      ControlIn("Scale", 1.0f, 0.0f, 1.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Val, Delta, Scale, Mod)
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
