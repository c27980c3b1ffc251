// The four-band console EQ: a low band that is a shelf or a bell, two parametric mid bands
// (frequency, gain, Q) and a high band that is a shelf or a bell, four double-precision
// sections in series designed by the console designs of dsp/core/console_eq.h. A band is
// redesigned only in a block in which one of its knobs changed. A-SSLEq is mono (VSSLEq) or
// stereo (VSSLEqS, both channels on the same coefficients); the stereo one draws its
// response for the editor from a snapshot of the coefficients that the audio thread publishes
// after each redesign.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/core/console_eq.h"
#include "dsp/engine/eq_section.h"
#include "dsp/engine/module.h"
#include "dsp/engine/published.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The twenty coefficients of the four bands (b0, b1, b2, a1, a2 per band, in signal order) as
// the editor reads them: the audio thread publishes a new set after each redesign without
// waiting, a reader copies a whole set.
using VEQCoefficientSnapshot = VPublishedValues<double, 20>;

namespace ssleq {

enum Band : int32_t { kLF, kLMF, kHMF, kHF, kBandCount };

// A band's off/on bell switch, and a gain or Q knob from -100% to 100%, centred.
constexpr PortSpec BellSwitch(const char* name) {
  return ControlInText(name, "Off", "Off", "On", Shared<SharedConverter::kSwitch>);
}
constexpr PortSpec PercentKnob(const char* name) {
  return ControlInText(name, "0%", "-100%", "100%", Shared<SharedConverter::kPercentage>);
}

// The control inputs of both modules, then the audio ports of the channel count.
template <int32_t kChannels>
constexpr auto Ports() {
  constexpr auto kFreq = Shared<SharedConverter::kFrequencyLog>;
  std::array<PortSpec, 12 + 2 * kChannels> ports = {
      BellSwitch("LF-Bell"),
      ControlInText("LF-Freq", "200hz", "40hz", "600hz", kFreq),
      PercentKnob("LF-Gain"),
      ControlInText("LMF-Freq", "0.8khz", "0.2khz", "2khz", kFreq),
      PercentKnob("LMF-Gain"),
      PercentKnob("LMF-Q"),
      ControlInText("HMF-Freq", "2.5khz", "0.6khz", "7khz", kFreq),
      PercentKnob("HMF-Gain"),
      PercentKnob("HMF-Q"),
      BellSwitch("HF-Bell"),
      ControlInText("HF-Freq", "4khz", "0.6khz", "14khz", kFreq),
      PercentKnob("HF-Gain"),
  };
  if constexpr (kChannels == 1) {
    ports[12] = port::kIn;
    ports[13] = port::kOut;
  } else {
    ports[12] = port::kIn1;
    ports[13] = port::kIn2;
    ports[14] = port::kOut1;
    ports[15] = port::kOut2;
  }
  return ports;
}

// One voice: the four sections (their second-channel memories serve the stereo module), the
// knob values each band was last designed from, and the editor's snapshot.
struct State {
  VFilterEQCommon bands[kBandCount];
  bool needsDesign = true;
  bool lowBell = false;
  bool highBell = false;
  // Per band: frequency, gain and (mid bands) Q control values of the last design.
  float remembered[kBandCount][3] = {};
  uint32_t designs = 0;  // band designs so far
  VEQCoefficientSnapshot snapshot;
};

// A reset clears the sections (a voice is reset only when it is made, so there is nothing
// to carry on) and designs every band again in the next block.
inline void ResetState(State& state) noexcept {
  for (VFilterEQCommon& band : state.bands) band = VFilterEQCommon{};
  state.needsDesign = true;
}

template <int32_t kChannels>
void Render(State& state, const VDSPBlock& block) noexcept;

// Fills the editor's two rows from the twenty coefficients of a voice's snapshot (null: none
// designed yet) and the sample period in seconds: x from 0 (20 Hz) towards 1 (20 kHz) on a
// logarithmic axis, the level 0.5 + dB / 40 limited to [-0.5, 1.5]; -0.5 everywhere before the
// voice's first block (or without a voice).
bool ResponseCurve(const double* coefficients, float period, VFoundation::VArray2<float>* plot);

}  // namespace ssleq

// What both modules share: the table of their channel count, the state and its hooks.
template <class Self, int32_t kChannels>
class VSSLEqModule : public VDSPModule<Self>, public VSSLEqDesigns {
 public:
  static constexpr auto kPorts = ssleq::Ports<kChannels>();

  using State = ssleq::State;
  static void ResetState(State& state) noexcept { ssleq::ResetState(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept {
    ssleq::Render<kChannels>(state, block);
  }

 protected:
  using ModuleBase = VSSLEqModule;
  using VDSPModule<Self>::VDSPModule;
};

class VSSLEq : public VSSLEqModule<VSSLEq, 1> {
  VDSP_MODULE(VSSLEq, "Tevrand/Filter/A-SSLEq")
};

class VSSLEqS : public VSSLEqModule<VSSLEqS, 2> {
  VDSP_MODULE(VSSLEqS, "Tevrand/Filter/A-SSLEq")

  // The response of the voice of the most recent note (voice 0 when there is none or the
  // node is monophonic), from its snapshot as a block copies it with the plot values.
  bool HasPlot() override { return true; }
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;

 protected:
  // The plot state: whether the voice is designed yet, the sample period and the snapshot's
  // coefficients.
  static constexpr int32_t kPlotState = 2 + VEQCoefficientSnapshot::kValues;
  int32_t GetPlotStateCount() const override { return kPlotState; }
  void WritePlotState(int32_t voice, float* values) const override;
};

}  // namespace VDSP
