// The low-frequency oscillators: the free-running LFO with a gate restart (VLFO), the LFO
// locked to the song position (VLFOPhase), the swing LFO whose cycles come in swung pairs with
// an asymmetry bend (VLFOSwing) and its variant with delay, rise, a mono mode, history shapes
// and a plot (VLFOSwingDR). Each writes one value per block and voice; the arithmetic lives in
// dsp/kernels/VLFOCore.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/lfo_core.h"

namespace VDSP {

// A module whose rate or time inputs show and read their values in the mode that its "Sync"
// input selects: those inputs take the "Sync" value as their converter's source value, bound
// again whenever the ports are rebuilt or copied (a copied port would still point at the
// original node's "Sync").
template <class Module>
class VSyncedModule : public VDSPModule<Module> {
 public:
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

// Fifteen shapes: nine periodic ones (0 to 1 at the output), three held and three ramped random
// values; a rising "Gate" restarts the phase at "Phase".
class VLFO : public VSyncedModule<VLFO> {
  VDECLARE_CLASS(VLFO)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/LFO/C-LFO";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Freq", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Phase", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>),
      ControlOut("Out"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kPhase = InIndex(kPorts, "Phase");
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static constexpr bool kResetsVoices = true;
  using State = LFOState;
  static void ResetState(State& state) noexcept { ResetLFO(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VLFO();
};

// The LFO's shapes with the phase taken from the song position: no gate, no running phase.
class VLFOPhase : public VSyncedModule<VLFOPhase> {
  VDECLARE_CLASS(VLFOPhase)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/LFO/C-LFOPhase";
  static constexpr PortSpec kPorts[] = {
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlIn("Freq", 0.0f, -6.0f, 6.0f, Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Phase", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>),
      ControlOut("Out"),
  };
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kPhase = InIndex(kPorts, "Phase");
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static constexpr bool kResetsVoices = true;
  using State = LFOPhaseState;
  static void ResetState(State& state) noexcept { ResetLFOPhase(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VLFOPhase();
};

// Cycles in swung pairs ("Swing") bent by an asymmetry curve ("Asym"); "GateOut" is high in
// the first half of every bent cycle.
class VLFOSwing : public VSyncedModule<VLFOSwing> {
  VDECLARE_CLASS(VLFOSwing)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/LFO/C-LFOSwing";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlInText("Freq", "1/4 note", "16 note", "1/128 note",
                    Shared<SharedConverter::kFrequencyBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Swing", 0.0f, -1.0f, 1.0f),
      ControlIn("Asym", 0.0f, -1.0f, 1.0f),
      ControlIn("Phase", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>),
      ControlOut("Out"),
      ControlOut("GateOut"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kSwing = InIndex(kPorts, "Swing");
  static constexpr int32_t kAsym = InIndex(kPorts, "Asym");
  static constexpr int32_t kPhase = InIndex(kPorts, "Phase");
  static constexpr int32_t kSyncedInputs[] = {kFreq};

  static constexpr bool kResetsVoices = true;
  using State = LFOSwingState;
  static void ResetState(State& state) noexcept { ResetLFOSwing(state); }
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VLFOSwing();
};

// The swing LFO with a delay and a fade-in after each restart, bipolar and unipolar outputs,
// history shapes, a gate from the note (or, with "Mono", from the host's transport) while
// "Gate" is not connected, a mono mode in which voice 0 drives every voice, and a plot.
class VLFOSwingDR : public VSyncedModule<VLFOSwingDR> {
  VDECLARE_CLASS(VLFOSwingDR)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/LFO/C-LFOSwing";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlInText("Mono", "off", "off", "on", Shared<SharedConverter::kSwitch>),
      EnumIn("Mode", 0, SharedOf<ConvertMode>),
      ControlInText("Freq", "1/4 note", "16 note", "1/128 note",
                    Shared<SharedConverter::kFrequencyBeat>),
      ControlInText("Delay", "1/2048 note", "1/2048 note", "16 note",
                    Shared<SharedConverter::kTimeBeat>),
      ControlInText("Rise", "1/2048 note", "1/2048 note", "16 note",
                    Shared<SharedConverter::kTimeBeat>),
      EnumIn("Sync", 1, SharedOf<VConvertFrequencyBeat::ConvertMode>),
      ControlIn("Swing", 0.0f, -1.0f, 1.0f),
      ControlIn("Asym", 0.0f, -1.0f, 1.0f),
      ControlIn("Phase", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kAngle>),
      ControlOut("Out"),
      ControlOut("OutUni"),
      ControlOut("GateOut"),
  };
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kMono = InIndex(kPorts, "Mono");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kFreq = InIndex(kPorts, "Freq");
  static constexpr int32_t kDelay = InIndex(kPorts, "Delay");
  static constexpr int32_t kRise = InIndex(kPorts, "Rise");
  static constexpr int32_t kSync = InIndex(kPorts, "Sync");
  static constexpr int32_t kSwing = InIndex(kPorts, "Swing");
  static constexpr int32_t kAsym = InIndex(kPorts, "Asym");
  static constexpr int32_t kPhase = InIndex(kPorts, "Phase");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  static constexpr int32_t kOutUni = OutIndex(kPorts, "OutUni");
  static constexpr int32_t kGateOut = OutIndex(kPorts, "GateOut");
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
  static constexpr bool kResetsVoices = true;
  using State = LFOSwingDRState;
  static void PrepareShared(Shared& shared, const SongInfo& context, const VLFOSwingDR& node);
  // Links are found again when the copy is prepared.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  // A prepared voice also forgets its history.
  static void PrepareState(State& state, const SongInfo&) noexcept {
    for (float& h : state.history) h = 0.0f;
  }
  static void ResetState(State& state) noexcept { ResetLFOSwingDR(state); }
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VLFOSwingDR();
  bool HasPlot() override { return true; }
  // Two pairs of cycles (four cycles) of the most recent note's voice (voice 0 when that
  // voice does not exist) into row 0 (x) and row 1 (y), both 0..1; false without voices or
  // without room for two rows.
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
};

}  // namespace VDSP
