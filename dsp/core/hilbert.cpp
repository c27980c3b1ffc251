/*
 * Clears the detector's memory, either entirely or just chain A's tiny residues.
 */
#include "dsp/core/hilbert.h"

#include <cmath>

#include "dsp/core/dynamics.h"

namespace VDSP {

void HilbertTransformFlt::Reset() {
  m_phase = true;
  m_held = 0.0f;
  m_energy = 0.0f;
  for (auto& level : m_states) level[0] = level[1] = 0.0f;
}

void HilbertTransformFlt::FlushHilbertState() {
  // Starts at 1 because level 0 holds plain input, not fed-back output.
  for (int k = 1; k <= kSections; ++k) m_states[k][0] = FlushBelowOffset(m_states[k][0]);
}

}  // namespace VDSP
