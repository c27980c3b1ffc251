// The record scratch A-Scratch: a rising "Gate" starts a gesture of two equal phases of
// "Speed" seconds each. The forward phase records the input and plays it back while the
// speed slides from 1 toward 1 - "PitchSweep"; the backward phase plays the recording in
// reverse while the speed slides back. Fades of 120 samples hide the turning point and the
// end. Outside a gesture the input passes unchanged.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VScratch : public VDSPModule<VScratch> {
  VDSP_MODULE(VScratch, "Tevrand/FX/A-Scratch")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("Speed", 0.5f, 0.0f, 2.0f, Shared<SharedConverter::kTime>),
      ControlIn("PitchSweep", 0.5f, 0.0f, 1.0f),
      port::kIn1,
      port::kOut1,
  };
  VDSP_INPUTS(kPorts, Gate, Speed, PitchSweep)
  static constexpr int32_t kIn = InIndex(kPorts, "In1");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out1");

  static constexpr int32_t kFadeLength = 120;
  static constexpr float kFadeStep = 0.008333334f;  // 1 / 120
  static constexpr float kLineSeconds = 4.0f;

  struct State {
    VBufferPow2 line;
    int32_t lineLength = 1;  // the write index wraps here
    // The read position in samples, in double precision: a float keeps only 1/32 sample near
    // 2^19, and each frame's step of less than a sample would be rounded to that grid.
    double readPosition = 0.0;
    int32_t writeIndex = 0;
    bool backward = true;  // idle: the end of a backward phase
    int32_t counter = 0;   // frames since the phase began
    float ramp = 0.0f;     // the sweep, 0 .. 1
    float rampStep = 0.0f;
    int32_t phaseLength = 0;
    int32_t fadeStart = 0;
    float gain = 1.0f;
    float wet = 0.0f;
    float previousGate = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
