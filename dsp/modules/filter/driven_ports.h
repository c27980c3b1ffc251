// The port tables of the driven filters. The members of a table differ only in their response
// list, its default item and (for the first) the drive range:
//   - DrivenFilterPorts (the single-response ladders, A-SVF4, A-MS20): input drive, response,
//     pitch, resonance, output drive and the cutoff modulation, one input and one output;
//   - ModulatedFilterPorts (A-MGF4, the combs): the same without an output drive, with a
//     resonance up to 1.01 and, for A-CombExt, a second output "OutFeed".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

constexpr std::array<PortSpec, 10> DrivenFilterPorts(ConverterGetter modes, int32_t defaultMode,
                                                     float driveMin, float driveMax) {
  return {
      port::Drive(driveMin, driveMax),
      EnumIn("Mode", defaultMode, modes),
      port::Pitch(-6.0f, 6.0f),
      port::kRes,
      port::OutDrive(driveMin, driveMax),
      port::kPM,
      port::kFM,
      port::kIn,
      port::kModIn,
      port::kOut,
  };
}

// The table's indices; a member inherits them and names its own kPorts
// (DrivenFilterPorts with its response list).
struct DrivenFilterPortTable {
  static constexpr auto kPortLayout = DrivenFilterPorts(nullptr, 0, 0.5f, 2.0f);
  VDSP_INPUTS(kPortLayout, Drive, Mode, Pitch, Res, OutDrive, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPortLayout, Out)
};

template <bool kFeedOutput = false>
constexpr auto ModulatedFilterPorts(ConverterGetter modes, int32_t defaultMode) {
  constexpr size_t kCount = kFeedOutput ? 10 : 9;
  std::array<PortSpec, kCount> ports = {
      port::Drive(0.0f, 3.0f),
      EnumIn("Mode", defaultMode, modes),
      port::Pitch(-4.0f, 6.0f),
      ControlIn("Res", 0.5f, 0.0f, 1.01f),
      port::kPM,
      port::kFM,
      port::kIn,
      port::kModIn,
      port::kOut,
  };
  if constexpr (kFeedOutput) ports[9] = AudioOut("OutFeed");
  return ports;
}

struct ModulatedFilterPortTable {
  static constexpr auto kPortLayout = ModulatedFilterPorts(nullptr, 0);
  VDSP_INPUTS(kPortLayout, Drive, Mode, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPortLayout, Out)
};

}  // namespace VDSP
