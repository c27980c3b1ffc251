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

namespace VDSP {

// What every delay voice keeps: its line, its write position and its longest delay.
struct DelayLineState {
  VBufferPow2 line;
  int32_t writeIndex = 0;
  float maxDelay = 0.0f;
  DelayTimeCache time;
};

// Sizes and clears the line for two seconds at the context's rate.
void PrepareDelayLine(DelayLineState& state, const SongInfo& context);

class VDelay : public VTimeSyncedDelay<VDelay> {
  VDECLARE_CLASS(VDelay)

  static constexpr const char* kClassID = "Tevrand/Delay/A-Delay";
  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kTime = InIndex(kPorts, "Time");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

  struct State : DelayLineState {
    int32_t delay = 5;  // whole samples
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelay() : VTimeSyncedDelay(GetClass()) { Init(); }
};

class VDelayFeed : public VTimeSyncedDelay<VDelayFeed> {
  VDECLARE_CLASS(VDelayFeed)

  static constexpr const char* kClassID = "Tevrand/Delay/A-DelayFeed";
  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kTime = InIndex(kPorts, "Time");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kFeed = InIndex(kPorts, "Feed");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

  using State = VDelay::State;
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept { VDelay::ResetState(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelayFeed() : VTimeSyncedDelay(GetClass()) { Init(); }
};

class VDelayFeedComp : public VTimeSyncedDelay<VDelayFeedComp> {
  VDECLARE_CLASS(VDelayFeedComp)

  static constexpr const char* kClassID = "Tevrand/Delay/A-DelayFeedComp";
  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("CompFreq", 0.0f, -8.0f, 8.0f, Shared<SharedConverter::kFrequencyLog>),
      AudioIn("In"),
      AudioOut("Out"),
  };
  static constexpr int32_t kTime = InIndex(kPorts, "Time");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kFeed = InIndex(kPorts, "Feed");
  static constexpr int32_t kCompFreq = InIndex(kPorts, "CompFreq");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");

  struct State : VDelay::State {
    float inEnvelope = 0.0f;
    float outEnvelope = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelayFeedComp() : VTimeSyncedDelay(GetClass()) { Init(); }
};

class VDelayExt : public VTimeSyncedDelay<VDelayExt> {
  VDECLARE_CLASS(VDelayExt)

  static constexpr const char* kClassID = "Tevrand/Delay/A-DelayExt";
  static constexpr PortSpec kPorts[] = {
      kDelayTimePort,
      kDelaySyncPort,
      ControlIn("Feed", 0.2f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Smooth", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kFrequencyLog>),
      ControlIn("Dry", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Wet", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      AudioIn("In"),
      AudioIn("InFeed"),
      AudioOut("Out"),
      AudioOut("OutFeed"),
  };
  static constexpr int32_t kTime = InIndex(kPorts, "Time");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kFeed = InIndex(kPorts, "Feed");
  static constexpr int32_t kSmooth = InIndex(kPorts, "Smooth");
  static constexpr int32_t kDry = InIndex(kPorts, "Dry");
  static constexpr int32_t kWet = InIndex(kPorts, "Wet");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kInFeed = InIndex(kPorts, "InFeed");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  static constexpr int32_t kOutFeed = OutIndex(kPorts, "OutFeed");

  struct State : DelayLineState {
    BlockGlide delay;  // samples, fractional
    BlockGlide dryGain;
    BlockGlide wetGain;
  };
  static void PrepareState(State& state, const SongInfo& context) {
    PrepareDelayLine(state, context);
  }
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VDelayExt() : VTimeSyncedDelay(GetClass()) { Init(); }
};

// The delay time of a block in samples, limited to shortest .. the voice's longest delay.
float BlockDelaySamples(DelayLineState& state, const VDSPBlock& block, float time, float sync,
                        float shortest) noexcept;
// The shortest delay of the modules whose feedback runs outside: one longest block and two
// samples, so a loop through the graph (one block late) never reads ahead of the line.
float ExternalLoopShortest(const SongInfo& context, float maxDelay) noexcept;

}  // namespace VDSP
