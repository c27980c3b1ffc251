// VFilterCrossover4 ("A-Crossover4"): a two-band split at one frequency with fourth-order
// Linkwitz-Riley slopes: each band is two Butterworth sections (Q 1/sqrt 2) of the
// double-precision cookbook section in series, so the two outputs are in phase and sum to a
// flat magnitude. From half the processing rate up the input goes to "LowOut" unfiltered and
// "HighOut" is silent.
#pragma once

#include <cstdint>

#include "dsp/engine/eq_section.h"
#include "dsp/engine/module.h"

namespace VDSP {

class VFilterCrossover4 : public VDSPModule<VFilterCrossover4> {
  VDECLARE_CLASS(VFilterCrossover4)

  static constexpr const char* kClassID = "Tevrand/Filter/A-Crossover4";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 8000.0f, 20.0f, 20500.0f, Shared<SharedConverter::kFrequency>),
      AudioIn("In"),
      AudioOut("LowOut"),
      AudioOut("HighOut"),
  };
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kLowOut = OutIndex(kPorts, "LowOut");
  static constexpr int32_t kHighOut = OutIndex(kPorts, "HighOut");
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

  VFilterCrossover4() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
