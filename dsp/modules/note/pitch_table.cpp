/*
 * Gathers the note offsets, read as consecutive inputs from "C" on, and lets ProcessPitchTable
 * apply them to "Pitch".
 */
#include "dsp/modules/note/pitch_table.h"

namespace VDSP {

void VPitchTable::Render(State&, const VDSPBlock& block) noexcept {
  float offsets[kPitchTableNotes];
  for (int32_t i = 0; i < kPitchTableNotes; ++i) offsets[i] = block.Control(kFirstNote + i);
  block.SetControlOut(0, ProcessPitchTable(block.Control(kPitchIn), offsets));
}

}  // namespace VDSP
