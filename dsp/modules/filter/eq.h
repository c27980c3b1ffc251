// The equalisers built on the double-precision cookbook section (dsp/engine/eq_section.h):
//   - VFilterEQ2 ("A-EQ2"): one section whose shape, frequency, Q and gain are controls;
//   - VEqCutting ("A-EQCutting"): high-pass, two bells and low-pass in series;
//   - VEqShelving ("A-EQShelving"): low shelf, bell and high shelf in series.
// Frequencies are pitch values v standing for 400 * 2^(v + 1) Hz. Sections are designed at
// most once per block and only when their own controls change; voices are not reset from
// note to note (ResetVoices does nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/eq_section.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The mode labels pair with the section's shapes by position, as saved machines store the
// number: "High" is the 0 dB band-pass, "Notch" the high-pass and "Allpass" the notch.
class VFilterEQ2 : public VDSPModule<VFilterEQ2> {
  VDSP_MODULE(VFilterEQ2, "Tevrand/Filter/A-EQ2")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Freq", 0.0f, -4.0f, 6.0f, Shared<SharedConverter::kFrequencyPitch>),
      // Declared below its minimum: the port starts at 0.5.
      ControlIn("Q", 0.25f, 0.5f, 4.0f, Shared<SharedConverter::kDoubleLog>),
      ControlIn("Gain", 0.0f, -15.0f, 15.0f, Shared<SharedConverter::kDecibel>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Freq, Q, Gain, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    VFilterEQCommon section;
  };
  static void ResetState(State& state) noexcept;
  // Back to the state Prepare left: no design, the offset's first sign.
  static void RestartState(State& state) noexcept { state = State{}; }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// One band of a fixed equaliser: its section's shape, the inputs of its frequency, Q and
// gain (-1: the fixed value), the fixed Q and gain.
struct EqBand {
  int32_t shape;
  int32_t freqInput;
  int32_t qInput;
  int32_t gainInput;
  float fixedQ;
  float fixedGain;
};

// The input index of the knob "<band>-<knob>" in a fixed equaliser's table, or -1 where the
// table has none.
template <size_t N>
constexpr int32_t BandKnob(const PortSpec (&ports)[N], std::string_view band,
                           std::string_view knob) {
  int32_t index = 0;
  for (const PortSpec& port : ports) {
    if (detail::KindGroup(port.kind) != 0) continue;
    const std::string_view name = port.name;
    if (name.size() == band.size() + 1 + knob.size() && name.starts_with(band) &&
        name[band.size()] == '-' && name.ends_with(knob)) {
      return index;
    }
    ++index;
  }
  return -1;
}

// The band "<band>" of a fixed equaliser's table: the section's shape and the knobs
// "<band>-Freq", "<band>-Q" and "<band>-Gain" (a band without a Q knob uses fixedQ, one
// without a gain knob 0 dB). A band whose table has no "<band>-Freq" does not compile.
template <size_t N>
consteval EqBand BandOf(const PortSpec (&ports)[N], int32_t shape, std::string_view band,
                        float fixedQ = 0.0f) {
  const int32_t freq = BandKnob(ports, band, "Freq");
  if (freq < 0) detail::PortNameNotInTable();
  return {shape, freq, BandKnob(ports, band, "Q"), BandKnob(ports, band, "Gain"), fixedQ, 0.0f};
}

// The voice of a fixed equaliser of kBands sections over kInputs controls.
template <int32_t kBands, int32_t kInputs>
// The compiler's implicit copy of the sections' array names its own loop variable (__i0).
struct EqChainState {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  VFilterEQCommon sections[kBands];
  bool update = true;        // the next block designs every band
  float last[kInputs] = {};  // the control values of each band's last design
};

// A fixed equaliser of kBandCount sections over kInputCount knobs: the voice and its hooks. A
// member gives its table, the indices kIn and kOut, and its bands (kBands).
template <class Self, int32_t kBandCount, int32_t kInputCount>
class VFixedEq : public VDSPModule<Self> {
 public:
  using State = EqChainState<kBandCount, kInputCount>;
  // Designs every band at the next block; the sections keep their designs.
  static void ResetState(State& state) noexcept;
  // Back to the state Prepare left: no designs, no history.
  static void RestartState(State& state) noexcept { state = State{}; }
  static void Render(State& state, const VDSPBlock& block) noexcept;

 protected:
  using ModuleBase = VFixedEq;
  using VDSPModule<Self>::VDSPModule;
};

class VEqCutting : public VFixedEq<VEqCutting, 4, 8> {
  VDSP_MODULE(VEqCutting, "Tevrand/Filter/A-EQCutting")

  static constexpr PortSpec kPorts[] = {
      ControlIn("HP-Freq", -5.322f, -5.322f, -0.7983661f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("LMid-Freq", 1.0f, -4.32f, 3.0001f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("LMid-Q", 1.0f, 0.5f, 5.0f),
      ControlIn("LMid-Gain", 0.0f, -12.0f, 12.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("HMid-Freq", 1.0f, -2.7369657f, 4.492f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("HMid-Q", 1.0f, 0.5f, 5.0f),
      ControlIn("HMid-Gain", 0.0f, -12.0f, 12.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("LP-Freq", 4.0f, -3.0f, 4.492f, Shared<SharedConverter::kFrequencyPitch>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, In)
  VDSP_OUTPUTS(kPorts, Out)
  static constexpr EqBand kBands[] = {
      BandOf(kPorts, VFilterEQCommon::kHighPass, "HP", 0.5f),
      BandOf(kPorts, VFilterEQCommon::kPeaking, "LMid"),
      BandOf(kPorts, VFilterEQCommon::kPeaking, "HMid"),
      BandOf(kPorts, VFilterEQCommon::kLowPass, "LP", 0.5f),
  };
};

// "Mid-Q" is shown and parsed in decibels, as saved machines have it; its value is the Q.
class VEqShelving : public VFixedEq<VEqShelving, 3, 7> {
  VDSP_MODULE(VEqShelving, "Tevrand/Filter/A-EQShelving")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Low-Freq", -2.0f, -4.599f, -0.7983661f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("Low-Gain", 0.0f, -15.0f, 15.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("Mid-Freq", 1.0f, -4.599f, 4.492f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("Mid-Q", 1.0f, 0.5f, 5.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("Mid-Gain", 0.0f, -12.0f, 12.0f, Shared<SharedConverter::kDecibel>),
      ControlIn("High-Freq", 4.0f, 2.044394f, 4.492f, Shared<SharedConverter::kFrequencyPitch>),
      ControlIn("High-Gain", 0.0f, -15.0f, 15.0f, Shared<SharedConverter::kDecibel>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, In)
  VDSP_OUTPUTS(kPorts, Out)
  static constexpr EqBand kBands[] = {
      BandOf(kPorts, VFilterEQCommon::kLowShelf, "Low", 0.5f),
      BandOf(kPorts, VFilterEQCommon::kPeaking, "Mid"),
      BandOf(kPorts, VFilterEQCommon::kHighShelf, "High", 0.5f),
  };
};

}  // namespace VDSP
