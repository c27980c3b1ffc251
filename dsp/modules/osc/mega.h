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
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kSyncPitch = InIndex(kPorts, "SyncPitch");
  static constexpr int32_t kPwm = InIndex(kPorts, "Pwm");
  static constexpr int32_t kSubPwm = InIndex(kPorts, "SubPwm");
  static constexpr int32_t kSawSqr = InIndex(kPorts, "Saw:Sqr");
  static constexpr int32_t kOscSub = InIndex(kPorts, "Osc:Sub");
  static constexpr int32_t kSpread = InIndex(kPorts, "Spread");
  static constexpr int32_t kUnison = InIndex(kPorts, "Unison");
  static constexpr int32_t kModPwm = InIndex(kPorts, "ModPwm");
  static constexpr int32_t kModFM = InIndex(kPorts, "ModFM");
  static constexpr int32_t kModPM = InIndex(kPorts, "ModPM");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");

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

  VOscMega() : VDSPModule(GetClass()) { Init(); }
};

}  // namespace VDSP
