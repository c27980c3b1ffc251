// VFilterCrossover4 ("A-Crossover4"): a two-band split at one frequency with fourth-order
// Linkwitz-Riley slopes: each band is two Butterworth sections (Q 1/sqrt 2) of the
// double-precision cookbook section in series, so the two outputs are in phase and sum to a
// flat magnitude. From half the processing rate up the input goes to "LowOut" unfiltered and
// "HighOut" is silent.
#pragma once

#include <cstdint>

#include "dsp/engine/eq_section.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VFilterCrossover4 : public VDSPModule<VFilterCrossover4> {
  VDSP_MODULE(VFilterCrossover4, "Tevrand/Filter/A-Crossover4")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 8000.0f, 20.0f, 20500.0f, Shared<SharedConverter::kFrequency>),
      port::kIn,
      AudioOut("LowOut"),
      AudioOut("HighOut"),
  };
  VDSP_INPUTS(kPorts, Freq, In)
  VDSP_OUTPUTS(kPorts, LowOut, HighOut)
  static constexpr float kButterworthQ = 0.70710677f;

  struct State {
    float lastFreq = -1.0f;  // "Freq" of the last design; -1 asks for a design
    VFilterEQCommon low1, low2;
    VFilterEQCommon high1, high2;
  };
  // Asks for a design at the next block (the sections keep their designs) and clears the
  // history, so that a reset voice renders the same again.
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
