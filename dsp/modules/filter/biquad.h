// VFilterBiquad4 ("A-Biquad4"): a multimode filter of single-precision biquad sections: low-,
// high-, band-pass, notch and all-pass, of one section (12 dB per octave) or two in series
// (24 dB). The resonance sets section A's damping from Q 0.5 to about 39.5 (section B of the
// 24 dB modes stays between Q 0.5 and 1) and lowers the gain of the low-, high- and band-pass
// responses by about 1/(1 + 4 res). Coefficients are designed once per block, and only when
// the mode, cutoff or resonance changes; a mode change restarts the filter from silence.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// One direct-form section of the multimode filter: coefficients b0, b1, b2, a1, a2 (divided
// by a0), the last two inputs and outputs, and an anti-denormal offset whose sign flips every
// sample and which enters only the stored input.
struct BiquadSection {
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f;
  float y1 = 0.0f, y2 = 0.0f;
  float offset = 1e-8f;

  // Zeroes coefficients and history; the offset keeps its sign.
  void Clear() noexcept {
    const float keep = offset;
    *this = BiquadSection{};
    offset = keep;
  }
  void Store(float x, float y) noexcept {
    x2 = x1;
    y2 = y1;
    offset = -offset;
    x1 = x + offset;
    y1 = y;
  }
};

class VFilterBiquad4 : public VDSPModule<VFilterBiquad4> {
  VDSP_MODULE(VFilterBiquad4, "Tevrand/Filter/A-Biquad4")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Freq", 0.0f, -5.0f, 5.0f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("Res", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Freq, Res, In)
  VDSP_OUTPUTS(kPorts, Out)
  // L12, L24, H12, H24, B12, B24, N12, N24, A12, A24: odd modes run section B, then A.
  static constexpr int32_t kModeCount = 10;

  struct State {
    BiquadSection a;  // every mode
    BiquadSection b;  // the 24 dB modes, before section A
    float lastFreq = 0.0f;
    float lastRes = 0.0f;
    int32_t lastMode = -1;
  };
  // Zeroes both sections and forgets the design; the offsets keep alternating.
  static void ResetState(State& state) noexcept;
  // Back to the state Prepare left: the offsets at their first sign as well.
  static void RestartState(State& state) noexcept { state = State{}; }
  // Designs the sections for a mode, a "Freq" and a "Res" value (a new mode clears first).
  static void DesignSections(State& state, int32_t mode, float freq, float res,
                             const SongInfo& context) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
