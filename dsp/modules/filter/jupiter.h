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

namespace VDSP {

// The ports of both filters: they differ in the mode list and in how "Res" is shown (a plain
// number, or a percentage from "0%" to "120%").
template <ConverterGetter kModes, bool kPercentRes>
constexpr std::array<PortSpec, 10> JupiterPorts() {
  return {
      ControlIn("Drive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      EnumIn("Mode", 0, kModes),
      ControlIn("Pitch", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kPitchRelative>),
      kPercentRes ? ControlInText("Res", "50%", "0%", "120%", Shared<SharedConverter::kPercentage>)
                  : ControlIn("Res", 0.5f, 0.0f, 1.2f, Shared<SharedConverter::kFloat>),
      ControlIn("OutDrive", 1.0f, 0.5f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("PM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("FM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      AudioIn("In"),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
}

// The port indices of both filters.
struct JupiterPortIndices {
  static constexpr auto kTable = JupiterPorts<nullptr, false>();
  static constexpr int32_t kDrive = InIndex(kTable, "Drive");
  static constexpr int32_t kMode = InIndex(kTable, "Mode");
  static constexpr int32_t kPitch = InIndex(kTable, "Pitch");
  static constexpr int32_t kRes = InIndex(kTable, "Res");
  static constexpr int32_t kOutDrive = InIndex(kTable, "OutDrive");
  static constexpr int32_t kIn = InIndex(kTable, "In");
  static constexpr int32_t kOut = OutIndex(kTable, "Out");
};

class VFilterJupiter6 : public VDSPModule<VFilterJupiter6>, public JupiterPortIndices {
  VDECLARE_CLASS(VFilterJupiter6)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-Jupiter6";
  static constexpr auto kPorts = JupiterPorts<SharedOf<ConvertMode>, false>();
  // L2Arp, L2Sem, L2Sem2, L4, H4, B4, N4, P4.
  static constexpr int32_t kModeCount = 8;

  using State = JupiterState;
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterJupiter6() : VDSPModule(GetClass()) { Init(); }
};

class VFilterJupiter6OTA : public VDSPModule<VFilterJupiter6OTA>, public JupiterPortIndices {
  VDECLARE_CLASS(VFilterJupiter6OTA)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Filter/A-Jupiter6OTA";
  static constexpr auto kPorts = JupiterPorts<SharedOf<ConvertMode>, true>();
  // L4, H4, B4, N4, P4.
  static constexpr int32_t kModeCount = 5;

  using State = JupiterState;
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  VDSP_DECLARE_LANE_RENDERS(State);

  VFilterJupiter6OTA() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
