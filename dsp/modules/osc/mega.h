// Mega oscillator ("A-OscMega"): up to nine detuned copies of one phase read as a double saw,
// a pulse at the pitch and a sub pulse one octave below, all hard-synced to a master phase,
// with pulse-width, frequency and phase modulation from "ModIn" (applied one sample late).
// Shares the HyperSaw's unison gains, overlap buffer of band-limited step residuals, 10 Hz
// offset tracker and output average.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/module.h"
#include "dsp/kernels/unison_blep.h"
#include "dsp/modules/osc/unison_voice.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VOscMega : public VDSPModule<VOscMega> {
  VDSP_MODULE(VOscMega, "Tevrand/Osc/A-OscMega")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-4.0f, 4.0f),
      ControlIn("SyncPitch", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Pwm", 0.5f, 0.0f, 1.0f),
      ControlIn("SubPwm", 0.5f, 0.0f, 1.0f),
      ControlIn("Saw:Sqr", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlIn("Osc:Sub", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlInText("Spread", "0.4st", "0st", "12st", Shared<SharedConverter::kPitchCube>),
      ControlIn("Unison", 1.0f, 1.0f, 9.0f),
      ControlIn("ModPwm", 0.0f, 0.0f, 1.0f),
      ControlIn("ModFM", 0.0f, 0.0f, 1.0f),
      ControlIn("ModPM", 0.0f, 0.0f, 1.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kModIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Pitch, SyncPitch, Pwm, SubPwm)
  static constexpr int32_t kSawSqr = InIndex(kPorts, "Saw:Sqr");
  static constexpr int32_t kOscSub = InIndex(kPorts, "Osc:Sub");
  VDSP_INPUTS(kPorts, Spread, Unison, ModPwm, ModFM, ModPM, Amp)

  struct State : VUnisonVoiceState {
    float phase[kUnisonMax] = {};
    float masterPhase[kUnisonMax] = {};
    float pulse[kUnisonMax] = {};
    float saw[kUnisonMax] = {};
    float sub[kUnisonMax] = {};
    float previousPhaseModulation = 0.0f;
    float width = 0.5f, subWidth = 0.5f;
    float sawWeight = 0.0f, pulseWeight = 0.0f, subWeight = 0.0f;
    float previousModulation = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
