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
  return port::Join(
      {
          port::Drive(driveMin, driveMax),
          EnumIn("Mode", defaultMode, modes),
          port::Pitch(-6.0f, 6.0f),
          port::kRes,
          port::OutDrive(driveMin, driveMax),
      },
      port::kModulatedFilter);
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
  const auto ports = port::Join(
      {
          port::Drive(0.0f, 3.0f),
          EnumIn("Mode", defaultMode, modes),
          port::Pitch(-4.0f, 6.0f),
          port::kResUnity,
      },
      port::kModulatedFilter);
  if constexpr (kFeedOutput) {
    return port::Join(ports, std::array{AudioOut("OutFeed")});
  } else {
    return ports;
  }
}

struct ModulatedFilterPortTable {
  static constexpr auto kPortLayout = ModulatedFilterPorts(nullptr, 0);
  VDSP_INPUTS(kPortLayout, Drive, Mode, Pitch, Res, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPortLayout, Out)
};

}  // namespace VDSP
