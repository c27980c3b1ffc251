// The oscillator family built on the oscillator core:
//   - VOscFM ("A-Osc"): eight waveforms with pitch, multiplier, detune, pulse width, blend,
//     amplitude, per-sample frequency and phase modulation and a sync output;
//   - VOscFMSync ("A-OscSync"): a saw or square slave reset by a master's sync signal;
//   - VOscPhase ("A-OscPhase"): the running phase as a bipolar ramp, with a sync output;
//   - VOscSinCos ("A-OscSinCos"): the same phase engine read as sine and cosine.
//
// Each voice embeds one VOscCore and keeps its ramps; the phase runs freely from note to note
// (ResetVoices does nothing). Control values are read once per block and glide linearly to
// their new targets over the block. Control inputs that are NaN or infinite are brought back
// to finite values before they reach a table index or a phase. A voice's preparation builds the
// shared step and wave tables the core reads: a module may be prepared before anything else
// built them.
#pragma once

#include <cstdint>

#include "dsp/core/cached_value.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/osc_core.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The voice of the phase-modulated oscillator and its hard-synced twin: the core, the
// waveform in use, the ramps and the last "ModIn" sample (applied one sample late).
struct VOscFMState {
  VOscCore core;
  int32_t mode = -1;  // the waveform in use; -1 until the first block
  float increment = 0.0f;
  float width = 0.0f;  // the pulse width and mix ramps (VOscFM only)
  float mix = 0.0f;
  float amplitude = 0.0f;
  bool restart = true;
  float previousModulation = 0.0f;
  uint32_t startSeed = core.m_noise.GetSeed();  // the seed the first start phase comes from
  // The increment from the pitch inputs, reference frequency and period, and the gain from
  // "Amp", kept while their inputs stand still: a held note skips the exponentials.
  VCachedValue<float, 5> targetIncrement;
  VCachedValue<float, 1> targetGain;

  // The ramps start again from 0 and the core restarts on the next block from the phase the
  // voice first started from (a reset voice renders as it did when new).
  void Reset() noexcept {
    core.m_noise.SetSeed(startSeed);
    mode = -1;
    restart = true;
    increment = width = mix = amplitude = 0.0f;
    previousModulation = 0.0f;
  }
};

class VOscFM : public VDSPModule<VOscFM> {
  VDSP_MODULE(VOscFM, "Tevrand/Osc/A-Osc")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      port::Pitch(-3.0f, 3.0f),
      // Given as numbers: the texts "1.0f" and the like would read as femto-units.
      ControlIn("PitchX", 1.0f, 0.5f, 2.0f),
      ControlIn("Beat", 0.0f, -10.0f, 10.0f, Shared<SharedConverter::kFrequency>),
      ControlIn("Pwm", 0.5f, 0.0f, 1.0f),
      ControlIn("Mix", 0.0f, 0.0f, 1.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kPM,
      port::kFM,
      port::kModIn,
      port::kOut,
      port::kSyncOut,
  };

  VDSP_INPUTS(kPorts, Mode, Pitch, PitchX, Beat, Pwm, Mix, Amp, PM, FM)
  enum Mode : int32_t { kSaw = 0, kSqr, kPrb, kTri, kSin, kSawSqr, kWhite, kPink, kModeCount };
  VDSP_OUTPUTS(kPorts, Out, SyncOut)

  using State = VOscFMState;
  static void ResetState(State& state) noexcept { state.Reset(); }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  // A plain (unmodulated) saw, pulse or triangle block still to render: the waveform
  // (VOscCore::kSaw, kSquare or kTriangle) and the ramps VOscCore::RenderSaw, RenderSquare
  // and RenderTriangle take (the width only for the pulse).
  struct PlainWave {
    int32_t waveform;
    float increment;
    float incrementStep;
    float gain;
    float gainStep;
    float width;
    float widthStep;
  };
  // Renders a voice's block, except a plain saw, pulse or triangle, which it only opens: then it
  // answers true with the ramps in `wave` (the voice's own ramps already at their ends).
  static bool RenderUnlessPlain(State& state, const VDSPBlock& block, PlainWave& wave) noexcept;

  // A polyphonic node renders its plain (unmodulated) saw, pulse and triangle voices side by
  // side in groups of one waveform, OscLaneWidth() voices each (dsp/modules/osc/lane_width.h,
  // dsp/kernels/osc_lanes.h), the others one by one; a voice renders the same bits either way.
  void Process(SongInfo* context, const VDSPVoiceList& voices) override;
};

class VOscFMSync : public VDSPModule<VOscFMSync> {
  VDSP_MODULE(VOscFMSync, "Tevrand/Osc/A-OscSync")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Hardness", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kPM,
      port::kFM,
      port::kModIn,
      AudioIn("SyncIn"),
      port::kOut,
      port::kSyncOut,
  };

  VDSP_INPUTS(kPorts, Mode, Pitch, Amp, Hardness, PM, FM)
  enum Mode : int32_t { kSaw = 0, kSqr, kModeCount };
  VDSP_INPUTS(kPorts, ModIn, SyncIn)
  VDSP_OUTPUTS(kPorts, Out, SyncOut)

  using State = VOscFMState;
  static void ResetState(State& state) noexcept { state.Reset(); }
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The phase engine shared by the phase and sine/cosine oscillators: the core's phase and
// phase-modulation memory, the increment and amplitude ramps and the last "ModIn" sample.
struct VOscPhaseState {
  VOscCore core;
  float increment = 0.0f;
  float amplitude = 0.0f;
  float previousModulation = 0.0f;
  float startPhase = 0.0f;  // drawn at preparation; a restarted voice starts from it again
};

class VOscPhase : public VDSPModule<VOscPhase> {
  VDSP_MODULE(VOscPhase, "Tevrand/Osc/A-OscPhase")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kPM,
      port::kFM,
      port::kModIn,
      port::kOut,
      port::kSyncOut,
  };

  VDSP_INPUTS(kPorts, Pitch, Amp, PM, FM)
  VDSP_OUTPUTS(kPorts, Out, SyncOut)

  using State = VOscPhaseState;
  // A new random start phase at every preparation. Reset leaves the phase where it is and
  // ramps the increment and level up from 0; a machine's rest restarts at the start phase.
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

class VOscSinCos : public VDSPModule<VOscSinCos> {
  VDSP_MODULE(VOscSinCos, "Tevrand/Osc/A-OscSinCos")

  static constexpr PortSpec kPorts[] = {
      port::Pitch(-3.0f, 3.0f),
      ControlIn("Amp", 0.75f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kPM,
      port::kFM,
      port::kModIn,
      AudioOut("Sin"),
      AudioOut("Cos"),
      port::kSyncOut,
  };

  VDSP_INPUTS(kPorts, Pitch, Amp, PM, FM)
  VDSP_OUTPUTS(kPorts, Sin, Cos, SyncOut)

  using State = VOscPhaseState;
  static void PrepareState(State& state, const SongInfo& context) noexcept;
  static void ResetState(State& state) noexcept;
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
