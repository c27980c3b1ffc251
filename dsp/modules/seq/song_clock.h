// The song clock: turns the engine's transport and tempo into control signals (beats per
// second and its reciprocal, the phase within the beat, bar and song, square gates high in the
// first half of each beat and bar, and the running flag), and writes its "BPM" input into the
// song info as the tempo whenever that input changes, so the engine's next block runs at it.
// It is monophonic and stays in the processing order without edges, so every machine that
// holds one gets its tempo.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"

namespace VDSP {

// The outputs of one block.
struct SongClockOutputs {
  float bps = 0.0f;
  float bpsInv = 0.0f;
  float beatPhase = 0.0f;
  float barPhase = 0.0f;
  float songPhase = 0.0f;
  float beatGate = 0.0f;
  float barGate = 0.0f;
  float songGate = 0.0f;
};

// Writes `bpm` as the tempo (at least 1e-8) when it differs from `lastBpm`, remembering it;
// a value that is not finite is ignored and leaves the tempo alone. Then answers the outputs
// for the record's position and tempo.
SongClockOutputs StepSongClock(float& lastBpm, float bpm, SongInfo& info) noexcept;

class VSongClock : public VDSPModule<VSongClock> {
  VDSP_MODULE(VSongClock, "Tevrand/Seq/C-SongClock")

  static constexpr uint32_t kCapabilities = kCapMono | kCapAlwaysKeep;
  static constexpr PortSpec kPorts[] = {
      ControlIn("BPM", 136.0f, 0.0f, 260.0f),
      ControlOut("BPS"),
      ControlOut("BPSInv"),
      ControlOut("BeatPhase"),
      ControlOut("BarPhase"),
      ControlOut("SongPhase"),
      ControlOut("BeatGate"),
      ControlOut("BarGate"),
      ControlOut("SongGate"),
  };
  VDSP_INPUTS(kPorts, BPM)

  // The "BPM" seen last; 0 after creation and reset, so the first block writes the tempo.
  struct State {
    float lastBpm = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
