// VFilterMS20 ("A-MS20"): a two-pole filter of two saturating integrators in a loop. The
// second integrator's value, bent through the diode curve, feeds back as resonance: into the
// first integrator negatively (a blend of this sample's and the last sample's value) and
// into the second positively. The mode chooses where the input enters and whether the dry
// input joins the output (low-, high-, band-pass, notch); the output goes through the
// slightly mismatched transistor-pair curve and a 10 Hz DC blocker.
//
// Gains and the integrator coefficient glide over each block to their targets. A change of
// the mode keeps the states. "PM", "FM" and "ModIn" are there for machines to connect to;
// the filter does not read them.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/filter/driven_ports.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VFilterMS20 : public VDSPModule<VFilterMS20>, public DrivenFilterPortTable {
  VDSP_MODULE(VFilterMS20, "Tevrand/Filter/A-MS20")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = DrivenFilterPorts(SharedOf<ConvertMode>, 0, 0.5f, 2.0f);
  // L2, H2, B2, N2.
  static constexpr int32_t kModeCount = 4;
  // Drive controls are held at or below this value (a gain of 2048 or 8192), so no cube
  // overflows.
  static constexpr float kMaxDrive = 16.0f;

  // The block's targets from the controls.
  struct Design {
    float normFreq;    // w, the cutoff in cycles per sample, in [0, 1]
    float freqTarget;  // the integrator coefficient, G + G^2/2 + G^3/3 + G^4/4 of
                       // G = 1 - e^(-2 pi w), at most 1
    float res;         // k = 2 sqrt(Res), at most 16
    float shareNew;    // the weight of this sample's fed-back value, min(k / 4, 1)
    float inTarget;    // 0.5 drive^3
    float outTarget;   // 2 outDrive^3
  };
  static Design Plan(float drive, float pitch, float res, float outDrive, float reference,
                     float period) noexcept;

  struct State {
    float integ1 = 0.0f;
    float integ2 = 0.0f;
    float sat = 0.0f;  // the diode curve of integ2, fed back as resonance
    float shareNew = 0.0f;
    float shareOld = 0.0f;
    float dcCoefficient = 0.0f;
    float dcState = 0.0f;
    float freq = 0.0f;
    float inGain = 0.0f;
    float outGain = 0.0f;
    float denormalOffset = 1e-8f;  // added to the integrators and the DC state, its sign
                                   // flipped every block
    // The block's resonance k and the ramps' steps per sample.
    float res = 0.0f;
    float inStep = 0.0f;
    float outStep = 0.0f;
    float freqStep = 0.0f;
  };
  // The block's design and mode (the key: 0 to 3), then the loop of the mode for one voice
  // or for voices side by side (dsp/kernels/voice_lanes.h).
  VDSP_DECLARE_LANE_HOOKS(State);
};

}  // namespace VDSP
