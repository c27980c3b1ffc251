// The ring modulator A-RingMod: a softly saturated input multiplied by an internal carrier,
// the house oscillator core with seven waveforms chosen by "Mode". The carrier's pitch is
// set in octaves relative to the reference A, it can be frequency- and phase-modulated by
// "ModIn" (one frame late), and its cycle starts go out on "SyncOut". "Mix" fades from the
// saturated input alone to the full product. "Drive" is a knob without effect.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/osc_core.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VRingMod : public VDSPModule<VRingMod> {
  VDSP_MODULE(VRingMod, "Tevrand/FX/A-RingMod")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::Drive(0.0f, 3.0f),
      port::kMode<ConvertMode>,
      port::Pitch(-4.0f, 6.0f),
      ControlIn("Mix", 0.0f, 0.0f, 1.0f),
      port::kPM,
      port::kFM,
      port::kIn,
      port::kModIn,
      port::kOut,
      port::kSyncOut,
  };
  VDSP_INPUTS(kPorts, Mode, Pitch, Mix, PM, FM, In, ModIn)
  VDSP_OUTPUTS(kPorts, Out, SyncOut)
  enum Mode : int32_t { kSin = 0, kTri, kSaw, kSqr, kPrb, kWhite, kPink, kModeCount };
  // The carrier's waveform for each mode.
  static constexpr int32_t kWaveform[kModeCount] = {
      VOscCore::kSine, VOscCore::kTriangle, VOscCore::kSaw,  VOscCore::kSquare,
      VOscCore::kPrb,  VOscCore::kWhite,    VOscCore::kPink,
  };

  struct State {
    VOscCore carrier;
    int32_t mode = -1;
    float frequency = 0.0f;  // smoothed, cycles per sample
    float width = 0.0f;      // pulse width ("Sqr")
    bool modeChanged = true;
    float previousModulation = 0.0f;
    // The carrier's random start phases come from this seed, which every reset restores (a
    // clock seed taken when the voice is built; tests set their own).
    uint32_t seed = carrier.m_noise.GetSeed();
  };
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
