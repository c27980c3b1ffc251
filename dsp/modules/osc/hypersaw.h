// HyperSaw ("A-OscHyperSaw"): up to nine detuned copies of a saw hard-synced to a master one
// octave below it, each blended with a square sub-oscillator that toggles on the saw's wraps
// and restarts with the master. Every discontinuity adds a band-limited step residual into an
// overlap buffer, so the naive signal is written 4 samples late and 7 samples of corrections
// carry into the next block. A 10 Hz offset tracker removes the mean and a two-tap average
// smooths the output.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/module.h"
#include "dsp/kernels/unison_blep.h"
#include "dsp/modules/osc/unison_voice.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VOscHyperSaw : public VDSPModule<VOscHyperSaw> {
  VDSP_MODULE(VOscHyperSaw, "Tevrand/Osc/A-OscHyperSaw")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-4.0f, 4.0f),
      ControlIn("SyncPitch", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Saw:Sub", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlInText("Spread", "0.4st", "0st", "12st", Shared<SharedConverter::kPitchCube>),
      ControlIn("Unison", 1.0f, 1.0f, 9.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, SyncPitch)
  static constexpr int32_t kSawSub = InIndex(kPorts, "Saw:Sub");
  VDSP_INPUTS(kPorts, Spread, Unison, Amp)

  struct State : VUnisonVoiceState {
    float sawPhase[kUnisonMax] = {};
    float masterPhase[kUnisonMax] = {};
    float sub[kUnisonMax] = {};
    std::vector<float> sawIncrements, masterIncrements, subMixes;
    float subMix = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
