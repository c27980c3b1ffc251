// The frequency shifter A-FreqShifter: moves every partial of its input by the same number
// of hertz, 440 (2^Pitch - 1), by single-sideband modulation at twice the frame rate. The
// input, every second frame inverted (which moves the spectrum by half the frame rate), is
// interpolated by a polyphase allpass half-band filter, multiplied by the cosine and the sine
// of an oscillator running half a turn per frame faster than the shift, and each product is
// brought back to the frame rate by a second half-band filter; the two are added.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VFreqShifter : public VDSPModule<VFreqShifter> {
  VDSP_MODULE(VFreqShifter, "Tevrand/FX/A-FreqShifter")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, Amp, In)
  VDSP_OUTPUTS(kPorts, Out)

  // The half-band filters run side by side in the lanes of float vectors, each lane a chain
  // of four first-order allpass sections (a branch of three uses the first three).
  struct AllpassLanes {
    typedef float Floats __attribute__((vector_size(16)));
    Floats input = {};      // each lane's previous input
    Floats output[4] = {};  // each section's previous output
  };
  struct State {
    // The interpolator of the zero-stuffed input: lane 0 the branch of four sections on the
    // frame (the later sample of each pair), lane 1 the branch of three on the frame before
    // (the earlier sample); the other two branches only ever see zeros.
    AllpassLanes interpolator;
    // The two decimators: lanes 0 and 1 the branches of four of the cosine and the sine path
    // (the later samples), lanes 2 and 3 their branches of three (the earlier samples).
    AllpassLanes decimators;
    float phase = 0.0f;  // turns
    float gain = 0.0f;
    // The sign of the next frame's input. It alternates over every frame, across blocks of
    // any length, so that the inversion stays in step with the oscillator's extra half turn.
    float sign = 1.0f;
    // The oscillator's turn per frame as a rotation, for the step it was computed for.
    float rotationStep = -1.0f;
    float rotationCos = 1.0f;
    float rotationSin = 0.0f;
  };
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
