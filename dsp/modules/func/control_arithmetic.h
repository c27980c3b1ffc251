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

namespace VDSP {

inline constexpr PortSpec kTwoControlPorts[] = {ControlIn("In1"), ControlIn("In2"),
                                                ControlOut("Out")};
inline constexpr PortSpec kFourControlPorts[] = {
    ControlIn("In1"), ControlIn("In2"), ControlIn("In3"), ControlIn("In4"), ControlOut("Out")};

class VControlConst : public VDSPModule<VControlConst> {
  VDECLARE_CLASS(VControlConst)
  static constexpr const char* kClassID = "Tevrand/Func/C-Const";
  static constexpr PortSpec kPorts[] = {ControlIn("In"), ControlOut("Out")};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlConst() : VDSPModule(GetClass()) { Init(); }
};

class VControlAdd2 : public VDSPModule<VControlAdd2> {
  VDECLARE_CLASS(VControlAdd2)
  static constexpr const char* kClassID = "Tevrand/Func/C-Add2";
  static constexpr const auto& kPorts = kTwoControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlAdd2() : VDSPModule(GetClass()) { Init(); }
};

class VControlAdd4 : public VDSPModule<VControlAdd4> {
  VDECLARE_CLASS(VControlAdd4)
  static constexpr const char* kClassID = "Tevrand/Func/C-Add4";
  static constexpr const auto& kPorts = kFourControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlAdd4() : VDSPModule(GetClass()) { Init(); }
};

class VControlMult2 : public VDSPModule<VControlMult2> {
  VDECLARE_CLASS(VControlMult2)
  static constexpr const char* kClassID = "Tevrand/Func/C-Mult2";
  static constexpr const auto& kPorts = kTwoControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlMult2() : VDSPModule(GetClass()) { Init(); }
};

class VControlMult4 : public VDSPModule<VControlMult4> {
  VDECLARE_CLASS(VControlMult4)
  static constexpr const char* kClassID = "Tevrand/Func/C-Mult4";
  static constexpr const auto& kPorts = kFourControlPorts;
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlMult4() : VDSPModule(GetClass()) { Init(); }
};

// "In1" holds the cube root of a factor between -1 and 1.
class VControlCubeMult2 : public VDSPModule<VControlCubeMult2> {
  VDECLARE_CLASS(VControlCubeMult2)
  static constexpr const char* kClassID = "Tevrand/Func/C-CubeMult2";
  static constexpr PortSpec kPorts[] = {
      ControlInText("In1", "0", "-1", "1", Shared<SharedConverter::kCube>),
      ControlIn("In2"),
      ControlOut("Out"),
  };
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlCubeMult2() : VDSPModule(GetClass()) { Init(); }
};

// "In1" holds the cube root of a pitch offset of -6 to 6 octaves (-72 to +72 semitones).
class VControlPitchMult2 : public VDSPModule<VControlPitchMult2> {
  VDECLARE_CLASS(VControlPitchMult2)
  static constexpr const char* kClassID = "Tevrand/Func/C-PitchMult2";
  static constexpr PortSpec kPorts[] = {
      ControlInText("In1", "0 st", "-72 st", "+72 st", Shared<SharedConverter::kPitchCube>),
      ControlIn("In2"),
      ControlOut("Out"),
  };
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlPitchMult2() : VDSPModule(GetClass()) { Init(); }
};

// Blends from "Val" (Mod 0) to "Delta" (Mod 1) and scales the blend by "Scale".
class VControlMult2Mod : public VDSPModule<VControlMult2Mod> {
  VDECLARE_CLASS(VControlMult2Mod)
  static constexpr const char* kClassID = "Tevrand/Func/C-Mult2Mod";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Val", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Delta", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Scale", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlOut("Out"),
  };
  static constexpr int32_t kVal = InIndex(kPorts, "Val");
  static constexpr int32_t kDelta = InIndex(kPorts, "Delta");
  static constexpr int32_t kScale = InIndex(kPorts, "Scale");
  static constexpr int32_t kMod = InIndex(kPorts, "Mod");
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
  VControlMult2Mod() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
