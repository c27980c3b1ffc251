// A-MixMatrix88: eight audio inputs onto eight audio outputs through an 8 x 8 table of linear
// gains (row: input, column: output). The routing has no knobs: it comes from the two tables
// stored with the machine, "levelTable" (kept for the editor, not used for sound) and
// "levelTableScaled" (the gains). Each voice glides its gains to the table across a block,
// so a new table never clicks; a module whose tables were never loaded is silent.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"
#include "foundation/containers/array.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

class VMatrixMixer88 : public VDSPModule<VMatrixMixer88> {
  VDSP_MODULE(VMatrixMixer88, "Tevrand/Mixer/A-MixMatrix88")
  static constexpr int32_t kSize = 8;
  static constexpr PortSpec kPorts[] = {
      port::kIn1,       port::kIn2,       AudioIn("In3"),   AudioIn("In4"),
      AudioIn("In5"),   AudioIn("In6"),   AudioIn("In7"),   AudioIn("In8"),
      port::kOut1,      port::kOut2,      AudioOut("Out3"), AudioOut("Out4"),
      AudioOut("Out5"), AudioOut("Out6"), AudioOut("Out7"), AudioOut("Out8")};

  // The two stored tables, 8 x 8 each, zeros until loaded. A copy starts with zero tables.
  struct Shared {
    Shared();
    VFoundation::VArray2<float> levelTable;
    VFoundation::VArray2<float> levelTableScaled;
  };
  struct State {
    // [input][output], gliding to levelTableScaled; each keeps the value its glide reached.
    float gains[kSize][kSize] = {};
  };

  // Writes or reads both tables; false when "levelTableScaled" is missing (or not written).
  static bool SerializeTables(Shared& shared, VFoundation::VXMLFile& file);
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;

  // The module's element holds the two tables only (no display texts, no port data): the
  // answer is that of "levelTableScaled".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override {
    return file != nullptr && SerializeTables(GetShared(), *file);
  }
};

}  // namespace VDSP
