// The two-stage integrator filters:
//   - VFilterJupiter6 ("A-Jupiter6"): three two-pole low-passes with a polynomial clipper on
//     the integrator inputs and a diode curve on the summing node, and five four-pole
//     responses of two stages on the strongly mismatched transistor-pair curve; the output
//     goes through an asymmetric pair curve and a 10 Hz DC blocker;
//   - VFilterJupiter6OTA ("A-Jupiter6OTA"): the five four-pole responses with both stages run
//     in series within the sample, every integrator input bent by 3.3 tanh(v / 3.3), and the
//     shared tanh clipper with its DC blocker at the output.
//
// Both design their gains, frequencies and dampings once per block (dsp/kernels/jupiter.h).
// "PM", "FM" and "ModIn" are there for machines to connect to; neither filter reads them. A
// change of the mode clears the voice, so the new response fades in over one block.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/jupiter.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The ports of both filters: they differ in the mode list and in how "Res" is shown (a plain
// number, or a percentage from "0%" to "120%").
template <ConverterGetter kModes, bool kPercentRes>
constexpr std::array<PortSpec, 10> JupiterPorts() {
  return port::Join(
      {
          port::Drive(0.5f, 2.0f),
          EnumIn("Mode", 0, kModes),
          port::Pitch(-4.0f, 6.0f),
          kPercentRes
              ? ControlInText("Res", "50%", "0%", "120%", Shared<SharedConverter::kPercentage>)
              : port::kRes,
          port::OutDrive(0.5f, 2.0f),
      },
      port::kModulatedFilter);
}

// The port indices of both filters.
struct JupiterPortIndices {
  static constexpr auto kTable = JupiterPorts<nullptr, false>();
  VDSP_INPUTS(kTable, Drive, Mode, Pitch, Res, OutDrive, In)
  VDSP_OUTPUTS(kTable, Out)
};

// What both filters share: the table (with the member's mode list, built where the member is
// complete), the port indices and the state. A member names its record, its mode list and
// its hooks.
template <class Self, bool kPercentRes>
class VJupiterFilter : public VDSPModule<Self>, public JupiterPortIndices {
 public:
  static constexpr std::array<PortSpec, 10> kPorts =
      JupiterPorts<SharedOf<typename Self::ConvertMode>, kPercentRes>();
  using State = JupiterState;
  // A reset keeps the noise sequence running; a restart starts it again from its first seed.
  static void RestartState(State& state) noexcept {
    Self::ResetState(state);
    state.noise.SetSeed(state.startSeed);
  }

 protected:
  using ModuleBase = VJupiterFilter;
  using VDSPModule<Self>::VDSPModule;
};

class VFilterJupiter6 : public VJupiterFilter<VFilterJupiter6, false> {
  VDSP_MODULE(VFilterJupiter6, "Tevrand/Filter/A-Jupiter6")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  // L2Arp, L2Sem, L2Sem2, L4, H4, B4, N4, P4.
  static constexpr int32_t kModeCount = 8;
  VDSP_DECLARE_LANE_HOOKS(State);
};

class VFilterJupiter6OTA : public VJupiterFilter<VFilterJupiter6OTA, true> {
  VDSP_MODULE(VFilterJupiter6OTA, "Tevrand/Filter/A-Jupiter6OTA")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  // L4, H4, B4, N4, P4.
  static constexpr int32_t kModeCount = 5;
  VDSP_DECLARE_LANE_HOOKS(State);
};

}  // namespace VDSP
