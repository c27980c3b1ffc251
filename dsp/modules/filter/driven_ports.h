// The port table of the driven filters (the single-response ladders, A-SVF4, A-MS20): input
// drive, response, pitch, resonance, output drive and the cutoff modulation, one input and
// one output. The members differ only in their response list, its default item and the
// drive range.
#pragma once

#include <array>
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

}  // namespace VDSP
