// The stereo modulation effects:
//   - VChorusS ("A-ChorusS"): four taps on one line fed with the mono sum of both inputs,
//     moved by a sine/cosine LFO plus four slowly drifting random offsets, half dry and
//     half wet;
//   - VFlangerS ("A-FlangerS"): one line per channel read at a cosine-swept delay with a
//     phase offset between the channels, fed back through a soft saturator and a 40 Hz DC
//     blocker, with a wet polarity switch.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/core/random.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// Both effects work out their sweeps frame by frame, in chunks of this many frames whose taps
// are then mixed together.
inline constexpr int32_t kChunk = 32;

class VChorusS : public VDSPModule<VChorusS> {
  VDSP_MODULE(VChorusS, "Tevrand/FX/A-ChorusS")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 0.1f, 0.0f, 5.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Depth", 0.5f, 0.0f, 1.0f),
      ControlIn("Spread", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kIn1,
      port::kIn2,
      port::kOut1,
      port::kOut2,
  };
  VDSP_INPUTS(kPorts, Freq, Depth, Spread, In1, In2)
  VDSP_OUTPUTS(kPorts, Out1, Out2)

  struct State {
    VBufferPow2 line;  // the mono input
    uint32_t writeIndex = 0;
    float centre = 2.0f;  // C, samples
    float depth = 0.0f;   // smoothed depth, samples
    float depthCoef = 0.0f;
    // (1 - depthCoef)^n for n = 1 .. 4: what remains of the depth's distance to its target
    // after n frames.
    float depthKeep[4] = {};
    float phase = 0.0f;       // LFO, turns
    float driftPhase = 0.0f;  // a third of the LFO's speed, turns
    float drift[4] = {};
    float target[4] = {};
    float slope[4] = {};  // kept through resets
    float lastIncrement = 0.0f;
    // The drift values are drawn from `random`, seeded from the clock when the voice is built
    // and running on through resets (tests set their own).
    uint32_t random = rng::SeedFromClock();
    // The seed the voice was built with, for a restart.
    uint32_t startSeed = random;
    float denormalOffset = 1e-8f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  // The state Prepare left: the line cleared, the drift drawn again from the first seed.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VFlangerS : public VDSPModule<VFlangerS> {
  VDSP_MODULE(VFlangerS, "Tevrand/FX/A-FlangerS")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      ControlIn("Freq", 0.1f, 0.0f, 5.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Depth", 0.2f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Pos", 0.0f, 0.0f, 0.015f, Shared<SharedConverter::kTime>),
      ControlIn("Feedback", 0.2f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Spread", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Phase", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>),
      port::kMode<ConvertMode>,
      port::kIn1,
      port::kIn2,
      port::kOut1,
      port::kOut2,
  };
  VDSP_INPUTS(kPorts, Freq, Depth, Pos, Feedback, Spread, Phase, Mode, In1, In2)
  VDSP_OUTPUTS(kPorts, Out1, Out2)

  struct State {
    VBufferPow2 left;
    VBufferPow2 right;
    uint32_t writeIndex = 0;
    float maxDelay = 2.0f;  // D, samples
    float delayL = 0.0f;    // smoothed delays, samples
    float delayR = 0.0f;
    float lowL = 0.0f;  // DC-blocker states
    float lowR = 0.0f;
    float phase = 0.0f;  // LFO, turns; kept through resets
    float highPassCoef = 0.0f;
    float denormalOffset = 1e-8f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  // The state a fresh voice starts from: a reset with the LFO and the denormal offset back
  // at their starts.
  static void RestartState(State& state) noexcept {
    state.phase = 0.0f;
    state.denormalOffset = 1e-8f;
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
