// VAudioTransformer "Tevrand/Shaper/A-Transformer": the low-frequency saturation of an audio
// transformer. The driven input is low-passed at "Hz", bent by two diodes in series with a
// resistor (each solved by Newton's method for every sample), high-passed at "Hz2" and scaled
// by the output gain; both gains glide linearly across each block.
#pragma once

#include <cstdint>

#include "dsp/core/cached_value.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/modules/port_vocabulary.h"
#include "dsp/modules/shaper/tanh.h"

namespace VDSP {

class VAudioTransformer : public VDSPModule<VAudioTransformer> {
  VDSP_MODULE(VAudioTransformer, "Tevrand/Shaper/A-Transformer")
  // The default corners ("1 hz") lie below the range, so the ports start at 10 Hz.
  static constexpr PortSpec kPorts[] = {
      ControlInText("Drive", "0 dB", "-10 dB", "30 dB", Shared<SharedConverter::kAmp>),
      ControlInText("Amp", "-6 dB", "-10 dB", "0 dB", Shared<SharedConverter::kAmp>),
      ControlInText("Hz", "1 hz", "10 hz", "100 hz", Shared<SharedConverter::kFrequencyLog>),
      ControlInText("Hz2", "1 hz", "10 hz", "100 hz", Shared<SharedConverter::kFrequencyLog>),
      ControlInText("Dc", "0", "0.0f", "0.1f"),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Drive, Amp, Hz, Hz2)

  struct State {
    float s1 = 0.0f;  // low-pass state
    float s2 = 0.0f;  // high-pass state
    DriveAmpGains gains;
    DenormalOffset offset;  // added to both states once per block, its sign flipping
    // The filters' coefficients, kept while their corner and the sample period stay.
    VCachedValue<float, 2> k1;
    VCachedValue<float, 2> k2;
  };
  static void ResetState(State& state) noexcept {
    state.s1 = 0.0f;
    state.s2 = 0.0f;
    state.gains = {};
    state.offset = {};
    state.k1.Invalidate();
    state.k2.Invalidate();
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The voltage across a diode (saturation current `is`, slope factor `a`, `logTerm` =
// a ln(is)) in series with the transformer's 4077.67 ohm resistance, driven by u: at most five
// Newton steps on R I + a ln(I + is) - a ln(is) = u from I = 1e-12, I kept above 1e-13 - is.
float TransformerDiodeVoltage(float u, float is, float a, float logTerm) noexcept;

}  // namespace VDSP
