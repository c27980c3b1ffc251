// The control mixers and crossfaders, each evaluated once per block and voice with plain
// linear factors (no cube law, no decibels, no equal-power curve):
//   VControlMix2 "Tevrand/Mixer/C-Mix2"             In2 x Lev2 + In1 x Lev1
//   VControlMix4 "Tevrand/Mixer/C-Mix4"             the same over four inputs, from In4 down
//   VControlXFade2 "Tevrand/Mixer/C-XFade2"         linear fade from In1 (XFade 1) to In2 (2)
//   VControlXFade4 "Tevrand/Mixer/C-XFade4"         linear fade along In1 .. In4 (XFade 1 .. 4)
//   VControlMatrixMixer88 "Tevrand/Mixer/C-MixMatrix88"
//                                                   Out j = sum of In i x L[i][j] over a node-wide
//                                                   level table that every reset clears; nothing
//                                                   sets it, so its outputs are 0
// Levels and inputs are not clamped; crossfade positions are clamped to their range.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

namespace detail {
constexpr PortSpec UnitIn(const char* name) { return ControlIn(name, 0.0f, 0.0f, 1.0f); }
}  // namespace detail

class VControlMix2 : public VDSPModule<VControlMix2> {
  VDSP_MODULE(VControlMix2, "Tevrand/Mixer/C-Mix2")
  static constexpr PortSpec kPorts[] = {detail::UnitIn("Lev1"), detail::UnitIn("Lev2"),
                                        detail::UnitIn("In1"), detail::UnitIn("In2"),
                                        port::kControlOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlMix4 : public VDSPModule<VControlMix4> {
  VDSP_MODULE(VControlMix4, "Tevrand/Mixer/C-Mix4")
  static constexpr PortSpec kPorts[] = {
      detail::UnitIn("Lev1"), detail::UnitIn("Lev2"), detail::UnitIn("Lev3"),
      detail::UnitIn("Lev4"), detail::UnitIn("In1"),  detail::UnitIn("In2"),
      detail::UnitIn("In3"),  detail::UnitIn("In4"),  port::kControlOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlXFade2 : public VDSPModule<VControlXFade2> {
  VDSP_MODULE(VControlXFade2, "Tevrand/Mixer/C-XFade2")
  static constexpr PortSpec kPorts[] = {ControlIn("XFade", 1.0f, 1.0f, 2.0f), detail::UnitIn("In1"),
                                        detail::UnitIn("In2"), port::kControlOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlXFade4 : public VDSPModule<VControlXFade4> {
  VDSP_MODULE(VControlXFade4, "Tevrand/Mixer/C-XFade4")
  static constexpr PortSpec kPorts[] = {ControlIn("XFade", 1.0f, 1.0f, 4.0f),
                                        detail::UnitIn("In1"),
                                        detail::UnitIn("In2"),
                                        detail::UnitIn("In3"),
                                        detail::UnitIn("In4"),
                                        port::kControlOut};
  struct State {};
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlMatrixMixer88 : public VDSPModule<VControlMatrixMixer88> {
  VDSP_MODULE(VControlMatrixMixer88, "Tevrand/Mixer/C-MixMatrix88")
  static constexpr int32_t kSize = 8;
  static constexpr PortSpec kPorts[] = {
      detail::UnitIn("In1"), detail::UnitIn("In2"), detail::UnitIn("In3"), detail::UnitIn("In4"),
      detail::UnitIn("In5"), detail::UnitIn("In6"), detail::UnitIn("In7"), detail::UnitIn("In8"),
      ControlOut("Out1"),    ControlOut("Out2"),    ControlOut("Out3"),    ControlOut("Out4"),
      ControlOut("Out5"),    ControlOut("Out6"),    ControlOut("Out7"),    ControlOut("Out8")};

  // levels[i][j]: the weight of input i in output j, for all voices of the node.
  struct Shared {
    float levels[kSize][kSize] = {};
  };
  struct State {};
  static void ResetShared(Shared& shared) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
