// The loop-capture effect A-AudioFreeze, driven by the song position. While "Gate" is off
// the input is recorded into a loop region "LoopLength" beats long. When "Gate" goes on the
// freeze starts at the next sixteenth-note boundary: the output glides from the dry input
// to a playback of the loop, cut into grains of "GrainLength"; after each grain the playback
// jumps to "JumpManual" grains plus a random number up to "JumpRand" grains from the loop's
// reference point, crossfading over "Smooth" times the grain. "Scratch" is the playback
// speed, "Speed" moves the reference point.
#pragma once

#include <cstdint>

#include "dsp/core/buffer_pow2.h"
#include "dsp/core/delay_time.h"
#include "dsp/core/random.h"
#include "dsp/modules/delay/time_synced.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VAudioFreeze : public VTimeSyncedDelay<VAudioFreeze> {
  VDSP_MODULE(VAudioFreeze, "Tevrand/FX/A-AudioFreeze")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),
      ControlIn("LoopLength", 4.0f, 1.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("GrainLength", 0.0f, -8.0f, 2.0f, Shared<SharedConverter::kTimeBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertTimeBeat::ConvertMode>),
      ControlIn("Smooth", 0.1f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Scratch", 1.0f, -1.0f, 1.0f),
      ControlIn("Speed", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("JumpManual", 0.0f, 0.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("JumpRand", 0.0f, 0.0f, 16.0f, Shared<SharedConverter::kInt>),
      ControlIn("Mix", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Gate, LoopLength, GrainLength)
  static constexpr int32_t kTimeInput = kGrainLength;  // the input the node's converter shows
  VDSP_INPUTS(kPorts, Sync, Smooth, Scratch, Speed, JumpManual, JumpRand, Mix, In)
  VDSP_OUTPUTS(kPorts, Out)

  struct State {
    // The jumps are drawn from `random`, which every reset starts again from `seed` (a clock
    // seed taken when the voice is built; tests set their own).
    uint32_t seed = rng::SeedFromClock();
    uint32_t random = 0;
    VBufferPow2 line;
    DelayTimeCache grainTime;
    bool gateWasOn = false;
    bool startPending = false;
    bool crossfading = false;
    bool recording = true;
    int32_t writeIndex = 0;
    int32_t recorded = 0;  // frames recorded since the freeze began
    int32_t loopFrames = 1;
    double startPosition = 0.0;  // sixteenths
    float previousInput = 0.0f;
    float lineLength = 2.0f;
    float fadeProgress = 0.0f;
    float fadeLength = 0.0f;
    float fadeStep = 1.0f;
    float loopLength = 1.0f;
    float loopLengthInv = 1.0f;
    float loopReference = 0.0f;
    float jumpCounter = 0.0f;
    float readPosition = 0.0f;
    float fadeSource = 0.0f;
    float notFrozen = 1.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
