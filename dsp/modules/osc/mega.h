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

namespace VDSP {

class VOscMega : public VDSPModule<VOscMega> {
  VDECLARE_CLASS(VOscMega)

  static constexpr const char* kClassID = "Tevrand/Osc/A-OscMega";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Pitch", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("SyncPitch", 0.0f, -4.0f, 4.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("Pwm", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("SubPwm", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Saw:Sqr", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlIn("Osc:Sub", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kMix>),
      ControlInText("Spread", "0.4st", "0st", "12st", Shared<SharedConverter::kPitchCube>),
      ControlIn("Unison", 1.0f, 1.0f, 9.0f, Shared<SharedConverter::kFloat>),
      ControlIn("ModPwm", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("ModFM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("ModPM", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      AudioIn("ModIn"),
      AudioOut("Out"),
  };
  enum ControlInput : int32_t {
    kPitch = 0,
    kSyncPitch,
    kPwm,
    kSubPwm,
    kSawSqr,
    kOscSub,
    kSpread,
    kUnison,
    kModPwm,
    kModFM,
    kModPM,
    kAmp
  };

  struct State {
    VUnisonGains unison;
    float phase[kUnisonMax] = {};
    float masterPhase[kUnisonMax] = {};
    float pulse[kUnisonMax] = {};
    float saw[kUnisonMax] = {};
    float sub[kUnisonMax] = {};
    float smoothing = 0.0f;
    float previousPhaseModulation = 0.0f;
    uint32_t random = 0;
    uint32_t startSeed = UnisonClockSeed();
    VUnisonOutput output;
    float sawIncrement = 0.1f, masterIncrement = 0.1f, width = 0.5f, subWidth = 0.5f;
    float sawWeight = 0.0f, pulseWeight = 0.0f, subWeight = 0.0f, amplitude = 0.5f;
    float previousModulation = 0.0f;
  };
  static void PrepareState(State& state, const SongInfo& context);
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VOscMega() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
