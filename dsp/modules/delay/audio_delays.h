// The mono audio delays: a plain delay by whole samples (A-Delay), the same with feedback
// (A-DelayFeed), a feedback delay with a compander (A-DelayFeedComp: the input divided by its
// envelope, the loop soft-clipped, the output scaled by the envelope of the delayed signal)
// and a delay whose feedback path runs outside the module (A-DelayExt: "OutFeed" out,
// "InFeed" back in, a gliding fractional delay and ramped dry and wet gains). Each delays by
// up to two seconds, a time in seconds or a tempo division.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/core/delay_time.h"
#include "dsp/kernels/delay_parts.h"
#include "dsp/modules/delay/time_synced.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// What every delay voice keeps beside its line: its write position, its longest delay and
// the seconds of its last time.
struct DelayTimingState {
  int32_t writeIndex = 0;
  float maxDelay = 0.0f;
  DelayTimeCache time;
};

// A delay voice with a power-of-two line.
struct DelayLineState : DelayTimingState {
  VBufferPow2 line;
};

// Sizes and clears the line for two seconds at the context's rate.
void PrepareDelayLine(DelayLineState& state, const SongInfo& context);

class VDelay : public VTimeSyncedDelay<VDelay> {
  VDSP_MODULE(VDelay, "Tevrand/Delay/A-Delay")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Time, Sync, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State : DelayLineState {
    int32_t delay = 5;  // whole samples
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VDelayFeed : public VTimeSyncedDelay<VDelayFeed> {
  VDSP_MODULE(VDelayFeed, "Tevrand/Delay/A-DelayFeed")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Time, Sync, Feed, In)
  VDSP_OUTPUTS(kPorts, Out)

  using State = VDelay::State;
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept { VDelay::ResetState(state); }
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VDelayFeedComp : public VTimeSyncedDelay<VDelayFeedComp> {
  VDSP_MODULE(VDelayFeedComp, "Tevrand/Delay/A-DelayFeedComp")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("CompFreq", 0.0f, -8.0f, 8.0f, Shared<SharedConverter::kFrequencyLog>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Time, Sync, Feed, CompFreq, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State : VDelay::State {
    float inEnvelope = 0.0f;
    float outEnvelope = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VDelayExt : public VTimeSyncedDelay<VDelayExt> {
  VDSP_MODULE(VDelayExt, "Tevrand/Delay/A-DelayExt")

  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Smooth", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kFrequencyLog>),
      ControlIn("Dry", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Wet", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      port::kIn,
      AudioIn("InFeed"),
      port::kOut,
      AudioOut("OutFeed"),
  };
  VDSP_INPUTS(kPorts, Time, Sync, Feed, Smooth, Dry, Wet, In, InFeed)
  VDSP_OUTPUTS(kPorts, Out, OutFeed)

  struct State : DelayLineState {
    BlockGlide delay;  // samples, fractional
    BlockGlide dryGain;
    BlockGlide wetGain;
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  // A reset keeps the line's samples; a restart clears them too, as Prepare does.
  static void RestartState(State& state) noexcept {
    state.line.Clear();
    ResetState(state);
  }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The delay time of a block in samples, limited to shortest .. the voice's longest delay.
float BlockDelaySamples(DelayTimingState& state, const VDSPBlock& block, float time, float sync,
                        float shortest) noexcept;
// The shortest delay of the modules whose feedback runs outside: one longest block and two
// samples, so a loop through the graph (one block late) never reads ahead of the line.
float ExternalLoopShortest(const SongInfo& context, float maxDelay) noexcept;

}  // namespace VDSP
