// The low-frequency oscillators: the free-running LFO with a gate restart (VLFO), the LFO
// locked to the song position (VLFOPhase), the swing LFO whose cycles come in swung pairs with
// an asymmetry bend (VLFOSwing) and its variant with delay, rise, a mono mode, history shapes
// and a plot (VLFOSwingDR). Each writes one value per block and voice; the arithmetic lives in
// dsp/kernels/VLFOCore.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/lfo_core.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// A module whose rate or time inputs show and read their values in the mode that its "Sync"
// input selects: those inputs take the "Sync" value as their converter's source value, bound
// again whenever the ports are rebuilt or copied (a copied port would still point at the
// original node's "Sync").
template <class Module>
class VSyncedModule : public VDSPModule<Module> {
 public:
  using ModuleBase = VSyncedModule;
  using VDSPModule<Module>::VDSPModule;

  void Init() override {
    VDSPModule<Module>::Init();
    BindSyncSources();
  }
  VFoundation::VObject* Copy() override {
    auto* copy = static_cast<Module*>(VDSPModule<Module>::Copy());
    copy->BindSyncSources();
    return copy;
  }
  void BindSyncSources() {
    VDSPPortControlIn* sync = this->GetControlIn(Module::kSync);
    if (sync == nullptr) return;
    for (const int32_t i : Module::kSyncedInputs) {
      if (VDSPPortControlIn* in = this->GetControlIn(i)) in->SetValueSource(sync->GetValuePtr());
    }
  }
};

// An LFO over its kernel state: the periodic shapes read the shared wave tables, built before
// the first module exists, and a host's resume restarts every voice's phase (ResetVoices).
template <class Module, class KernelState, void (*kReset)(KernelState&) noexcept>
class VLFOModule : public VSyncedModule<Module> {
 public:
  static constexpr bool kResetsVoices = true;
  using State = KernelState;
  static void ResetState(State& state) noexcept { kReset(state); }

 protected:
  using ModuleBase = VLFOModule;
  explicit VLFOModule(VFoundation::VClass* cls) : VSyncedModule<Module>(cls) { InitSharedTables(); }
};

// Fifteen shapes: nine periodic ones (0 to 1 at the output), three held and three ramped random
// values; a rising "Gate" restarts the phase at "Phase".
class VLFO : public VLFOModule<VLFO, LFOState, &ResetLFO> {
  VDSP_MODULE(VLFO, "Tevrand/LFO/C-LFO")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      port::kMode<ConvertMode>,
      ControlIn("Freq", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      port::kPhase,
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Gate, Mode, Freq, Sync, Phase)
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static void Render(State& state, const VDSPBlock& block) noexcept;

  bool HasPlot() override { return true; }
  // Two cycles of the shape of the most recently started voice, from its start phase; the
  // random shapes as a fixed run of held or ramped values.
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
  bool IsPlotOfValues() const override { return true; }
};

// The LFO's shapes with the phase taken from the song position: no gate, no running phase.
class VLFOPhase : public VLFOModule<VLFOPhase, LFOPhaseState, &ResetLFOPhase> {
  VDSP_MODULE(VLFOPhase, "Tevrand/LFO/C-LFOPhase")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      ControlIn("Freq", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      port::kPhase,
      port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, Freq, Sync, Phase)
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Cycles in swung pairs ("Swing") bent by an asymmetry curve ("Asym"); "GateOut" is high in
// the first half of every bent cycle.
class VLFOSwing : public VLFOModule<VLFOSwing, LFOSwingState, &ResetLFOSwing> {
  VDSP_MODULE(VLFOSwing, "Tevrand/LFO/C-LFOSwing")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      port::kMode<ConvertMode>,
      ControlInText("Freq", "1/4 note", "16 note", "1/128 note",
                    Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Swing", 0.0f, -1.0f, 1.0f),
      ControlIn("Asym", 0.0f, -1.0f, 1.0f),
      port::kPhase,
      port::kControlOut,
      ControlOut("GateOut"),
  };
  VDSP_INPUTS(kPorts, Gate, Mode, Freq, Sync, Swing, Asym, Phase)
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The swing LFO with a delay and a fade-in after each restart, bipolar and unipolar outputs,
// history shapes, a gate from the note (or, with "Mono", from the host's transport) while
// "Gate" is not connected, a mono mode in which voice 0 drives every voice, and a plot.
class VLFOSwingDR : public VLFOModule<VLFOSwingDR, LFOSwingDRState, &ResetLFOSwingDR> {
  VDSP_MODULE(VLFOSwingDR, "Tevrand/LFO/C-LFOSwing")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      ControlInText("Mono", "off", "off", "on", Shared<SharedConverter::kSwitch>),
      port::kMode<ConvertMode>,
      ControlInText("Freq", "1/4 note", "16 note", "1/128 note",
                    Shared<SharedConverter::kFrequencyBeat>),
      ControlInText("Delay", "1/2048 note", "1/2048 note", "16 note",
                    Shared<SharedConverter::kTimeBeat>),
      ControlInText("Rise", "1/2048 note", "1/2048 note", "16 note",
                    Shared<SharedConverter::kTimeBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Swing", 0.0f, -1.0f, 1.0f),
      ControlIn("Asym", 0.0f, -1.0f, 1.0f),
      port::kPhase,
      port::kControlOut,
      ControlOut("OutUni"),
      ControlOut("GateOut"),
  };
  VDSP_INPUTS(kPorts, Gate, Mono, Mode, Freq, Delay, Rise, Sync, Swing, Asym, Phase)
  VDSP_OUTPUTS(kPorts, Out, OutUni, GateOut)
  static constexpr int32_t kOutputs = kGateOut + 1;
  static constexpr int32_t kSyncedInputs[] = {kFreq, kDelay, kRise};

  // Voice 0 drives every voice while its "Mono" is on.
  static constexpr int32_t kMonoInput = kMono;

  // Links found at Prepare: the "Gate" knob's own value, whose binding means "not
  // connected", and each voice's note gate (the MIDI root's gate of the same voice).
  struct Shared {
    const float* ownGate = nullptr;
    std::vector<const float*> noteGates;
  };
  static void PrepareShared(Shared& shared, const SongInfo& context, const VLFOSwingDR& node);
  // Links are found again when the copy is prepared.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  // A prepared voice also forgets its history.
  static void PrepareState(State& state, const SongInfo&) noexcept {
    for (float& h : state.history) h = 0.0f;
  }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
  bool HasPlot() override { return true; }
  // Two pairs of cycles (four cycles) of the most recent note's voice (voice 0 when that
  // voice does not exist) into row 0 (x) and row 1 (y), both 0..1; false without voices or
  // without room for two rows. The held and stepped shapes show the voice's history, which a
  // block copies with the plot values (its plot state).
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;

 protected:
  int32_t GetPlotStateCount() const override { return kLFOSwingDRHistory; }
  void WritePlotState(int32_t voice, float* values) const override;
};

}  // namespace VDSP
