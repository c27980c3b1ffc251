// VFilterLadder4 ("A-MGF4"): a four-pole transistor ladder. The input and the resonance
// feedback pass a polynomial soft clipper; four identical one-pole stages, each with a zero,
// follow (dsp/kernels/mgf4.h); the seven responses are taps and sums of the ladder's nodes.
// The cutoff glides per sample and the stage coefficients follow it every sample, so "ModIn"
// can modulate the cutoff at audio rate: "PM" adds the change of the modulation signal,
// "FM" scales the cutoff by it. Every response but H1 passes a 5 Hz DC blocker.
//
// A change of the mode takes effect at the next block and keeps the ladder's memory.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/mgf4.h"
#include "dsp/modules/filter/driven_ports.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VFilterLadder4 : public VDSPModule<VFilterLadder4>, public ModulatedFilterPortTable {
  VDSP_MODULE(VFilterLadder4, "Tevrand/Filter/A-MGF4")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr auto kPorts = ModulatedFilterPorts(SharedOf<ConvertMode>, 3);
  // L1, L2, L3, L4, B2, N2, H1.
  static constexpr int32_t kModeCount = 7;
  // Connected "Res" values are held at the knob's top, and "Drive" within +-kMaxDrive, so
  // the feedback and the input gain stay finite.
  static constexpr float kMaxRes = 1.01f;
  static constexpr float kMaxDrive = 16.0f;

  struct State {
    Ladder4Regs<> ladder;
    float feedback = 0.0f;  // k = 4.05 Res
    float dcCoefficient = 0.0f;
    float dcState = 0.0f;
    float cutoff = 0.0f;  // the normalised cutoff 2 fc / fs, gliding per sample
    float cutoffStep = 0.0f;
    float pmPrev = 0.0f;           // the phase-modulation term of the last sample
    float denormalOffset = 1e-8f;  // added to the stages and the DC state, its sign flipped
                                   // every block
    float doublePeriod = 0.0f;     // 2 / rate
    // The current block's input gain and modulation depths.
    float inGain = 0.0f;
    float pmDepth = 0.0f;
    float fmDepth = 0.0f;
  };
  // The block's settings and the key of its loop (the mode times 2, plus 1 on the modulated
  // path), then the loop for one voice or for voices side by side.
  VDSP_DECLARE_LANE_HOOKS(State);
};

}  // namespace VDSP
