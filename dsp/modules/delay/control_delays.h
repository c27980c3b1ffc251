// The control-rate delays: a plain delay of a control value on a grid of about one
// millisecond, up to 2000 steps, time in seconds or as a tempo division (C-Delay), and a
// feedback delay of a control value with one line entry per block, a smoothed delay
// length, a cubic read and a low-pass and a high-pass in the feedback path (C-DelayFeed).
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/modules/delay/time_synced.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VControlDelay : public VTimeSyncedDelay<VControlDelay> {
  VDSP_MODULE(VControlDelay, "Tevrand/Delay/C-Delay")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Time", 0.0f, -8.0f, 2.0f, Shared<SharedConverter::kTimeBeat>),
      kDelaySyncPort,
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Time, Sync, In)
  VDSP_OUTPUTS(kPorts, Out)

  // The longest delay in steps.
  static constexpr float kMaxSteps = 2000.0f;

  struct State {
    VBufferPow2 line;
    int32_t writeIndex = 0;
    int32_t sampleCount = 0;  // samples gathered towards the next step
    int32_t stepLength = 1;   // samples per step, at least 1
    float stepsPerSample = 1.0f;
    float out = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept { state.writeIndex = 0; }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VControlDelayFeed : public VDSPModule<VControlDelayFeed> {
  VDSP_MODULE(VControlDelayFeed, "Tevrand/Delay/C-DelayFeed")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Time", 0.2f, 0.0f, 2.0f, Shared<SharedConverter::kTime>),
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("LowCut", 0.1f, 0.0f, 1.0f),
      ControlIn("HighCut", 0.8f, 0.0f, 1.0f),
      ControlIn("Smooth", 10.0f, 0.0f, 10.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Dry", 1.0f, 0.0f, 1.0f),
      ControlIn("Wet", 0.6f, 0.0f, 1.0f),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Time, Feed, LowCut, HighCut, Smooth, Dry, Wet, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    VBufferPow2 line;  // one entry per block
    int32_t writeIndex = 0;
    float delay = 5.0f;  // entries, smoothed
    float maxDelay = 0.0f;
    float denormalOffset = 1e-8f;
    float highCutCoef = 0.0f;
    float lowCutCoef = 0.0f;
    float lowState = 0.0f;
    float highState = 0.0f;
    float highOut = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
