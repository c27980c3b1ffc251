// C-XYPad: sixteen stored presets of four points on an XY pad; the outputs are the four points'
// coordinates. "Preset" selects a preset, and a fractional value morphs each coordinate along
// a straight line between the two neighbouring presets. The presets ("xy_presets") and the
// editor's current points ("xy_values", not used for sound) are stored with the machine.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "foundation/containers/array.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

class VXY : public VDSPModule<VXY> {
  VDSP_MODULE(VXY, "Tevrand/Shaper/C-XYPad")
  static constexpr int32_t kPresetCount = 16;
  static constexpr int32_t kPointCount = 4;
  static constexpr PortSpec kPorts[] = {ControlIn("Preset", 0.0f, 0.0f, 15.0f),
                                        ControlOut("X1"),
                                        ControlOut("Y1"),
                                        ControlOut("X2"),
                                        ControlOut("Y2"),
                                        ControlOut("X3"),
                                        ControlOut("Y3"),
                                        ControlOut("X4"),
                                        ControlOut("Y4")};
  VDSP_INPUTS(kPorts, Preset)

  // Zeros until loaded; a copy starts with zeros.
  struct Shared {
    Shared();
    VFoundation::VArray3<float> presets;  // [preset][point][x, y]
    VFoundation::VArray2<float> values;   // [point][x, y]
  };
  struct State {};

  // Writes or reads both arrays; false when "xy_values" is missing (or not written).
  static bool SerializeArrays(Shared& shared, VFoundation::VXMLFile& file);
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;

  // The module's element holds the two arrays only (no display texts, no port data): the
  // answer is that of "xy_values".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override {
    return file != nullptr && SerializeArrays(GetShared(), *file);
  }
};

}  // namespace VDSP
