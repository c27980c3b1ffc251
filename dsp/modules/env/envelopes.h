// The envelope family.
//
// Stage-engine envelopes (straight-or-exponential stages, dsp/kernels/envelope.h):
//   VEnvADSR "Tevrand/Env/C-ADSR", VEnvADSRAmp "Tevrand/Env/A-ADSR",
//   VEnvAR "Tevrand/Env/C-AR", VEnvARAmp "Tevrand/Env/A-AR",
//   VEnvSHADSR "Tevrand/Env/C-SHADSR" (with a shape preview), VEnvSHADSRAmp "Tevrand/Env/A-SHADSR".
// Breakpoint-curve envelopes (VEnvCommon played by a VEnvCursor per voice):
//   VEnvADSRCurved "Tevrand/Env/C-ADSRCrv" (a three-point curve per voice),
//   VEnvMultistage "Tevrand/Env/C-EnvMulti" and VEnvSequence "Tevrand/Env/C-EnvSeq" (one
//   curve per node, stored under "env").
//
// Every module gives its envelope at "EnvOut" and its input "In" times the envelope at "Out".
// "C-" modules compute one value per block, "A-" modules one per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/core/tables.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/envelope.h"
#include "dsp/modules/env/env_common.h"
#include "dsp/modules/env/env_cursor.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

// The rate a stage-engine envelope runs at: one value per block ("C-") or per sample ("A-").
// A twin pair is one port table and one render through this parameter.
enum class EnvRate { kControl, kAudio };

namespace env {

// A port list being filled in order (a twin's table at one rate).
template <size_t N>
struct PortList {
  std::array<PortSpec, N> ports{};
  size_t count = 0;
  constexpr PortList& operator<<(const PortSpec& port) {
    ports[count++] = port;  // one too many does not compile
    return *this;
  }
  // The full table; one too few does not compile either.
  constexpr std::array<PortSpec, N> Done() const {
    if (count != N) PortListNotFull();
    return ports;
  }
  static void PortListNotFull() {}
};

// "In", "Out" and "EnvOut": control ports at control rate, audio ports at audio rate.
template <EnvRate kRate, size_t N>
constexpr void AddSignalPorts(PortList<N>& list) {
  if constexpr (kRate == EnvRate::kControl) {
    list << ControlIn("In", 0.0f, 0.0f, 1.0f) << port::kControlOut << ControlOut("EnvOut");
  } else {
    list << port::kIn << port::kOut << AudioOut("EnvOut");
  }
}

constexpr PortSpec kGatePort = ControlIn("Gate", 0.0f, -1.0f, 1.0f);
constexpr PortSpec kRepeatPort =
    ControlIn("Repeat", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>);
constexpr PortSpec kModPort = ControlIn("Mod", 0.0f, 0.0f, 1.0f);
constexpr PortSpec kModDepthPort =
    ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>);
// "Sus" as a level at control rate, as an amplitude (its cube is the linear level) at audio
// rate.
template <EnvRate kRate>
constexpr PortSpec SustainPort() {
  return kRate == EnvRate::kControl
             ? ControlIn("Sus", 1.0f, 0.0f, 1.0f)
             : ControlInText("Sus", "0dB", "-oodB", "0dB", Shared<SharedConverter::kAmp>);
}
constexpr PortSpec CubeTimePort(const char* name, const char* defaultText,
                                const char* maximumText = "10s") {
  return ControlInText(name, defaultText, "1ms", maximumText, Shared<SharedConverter::kTimeCube>);
}
constexpr PortSpec LogTimePort(const char* name, const char* defaultText) {
  return ControlInText(name, defaultText, "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>);
}

// The ADSR's table; `modes` is the module's own list of the three stage modes.
template <EnvRate kRate>
constexpr auto ADSRPorts(ConverterGetter modes) {
  PortList<kRate == EnvRate::kControl ? 12 : 11> list;
  list << kGatePort << EnumIn("Mode", kModeLinExp, modes)
       << CubeTimePort("Atk", "1ms", kRate == EnvRate::kControl ? "10sec" : "10s")
       << CubeTimePort("Dec", "500ms") << SustainPort<kRate>() << CubeTimePort("Rel", "10ms")
       << kModPort << kModDepthPort;
  if constexpr (kRate == EnvRate::kControl) list << kRepeatPort;
  AddSignalPorts<kRate>(list);
  return list.Done();
}

// The attack-release envelope's table.
template <EnvRate kRate>
constexpr auto ARPorts(ConverterGetter modes) {
  PortList<9> list;
  list << kGatePort << EnumIn("Mode", kModeLinExp, modes) << CubeTimePort("Atk", "1ms")
       << CubeTimePort("Rel", "500ms") << kModPort << kModDepthPort;
  AddSignalPorts<kRate>(list);
  return list.Done();
}

// The SH-style ADSR's table.
template <EnvRate kRate>
constexpr auto SHADSRPorts() {
  PortList<9> list;
  list << kGatePort << LogTimePort("Atk", "1.95313ms") << LogTimePort("Dec", "500ms")
       << SustainPort<kRate>() << LogTimePort("Rel", kRate == EnvRate::kControl ? "500ms" : "10ms")
       << kRepeatPort;
  AddSignalPorts<kRate>(list);
  return list.Done();
}

}  // namespace env

// The ADSR at either rate; VEnvADSR and VEnvADSRAmp add their names and mode lists.
template <class Module, EnvRate kRate>
class VEnvADSRTwin : public VDSPModule<Module> {
 public:
  using ModuleBase = VEnvADSRTwin;
  using VDSPModule<Module>::VDSPModule;
  static constexpr auto kTable = env::ADSRPorts<kRate>(nullptr);
  VDSP_INPUTS(kTable, Gate, Mode, Atk, Dec, Sus, Rel, Mod, ModDepth, In)

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  bool HasPlot() override { return true; }
  // A picture of the shape (not in real time) from the knobs of the most recently started
  // voice: the attack, the decay to the sustain level, a held sustain and the release.
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
  bool IsPlotOfValues() const override { return true; }
};

// The attack-release envelope at either rate, triggered by rising gates.
template <class Module, EnvRate kRate>
class VEnvARTwin : public VDSPModule<Module> {
 public:
  using ModuleBase = VEnvARTwin;
  using VDSPModule<Module>::VDSPModule;
  static constexpr auto kTable = env::ARPorts<kRate>(nullptr);
  VDSP_INPUTS(kTable, Gate, Mode, Atk, Rel, Mod, ModDepth, In)

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The SH-style ADSR at either rate.
template <class Module, EnvRate kRate>
class VEnvSHADSRTwin : public VDSPModule<Module> {
 public:
  using ModuleBase = VEnvSHADSRTwin;
  using VDSPModule<Module>::VDSPModule;
  static constexpr auto kPorts = env::SHADSRPorts<kRate>();
  VDSP_INPUTS(kPorts, Gate, Atk, Dec, Sus, Rel, Repeat, In)

  using State = VEnvSHState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// Control-rate ADSR.
class VEnvADSR : public VEnvADSRTwin<VEnvADSR, EnvRate::kControl> {
  VDSP_MODULE(VEnvADSR, "Tevrand/Env/C-ADSR")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = env::ADSRPorts<EnvRate::kControl>(SharedOf<ConvertMode>);
  VDSP_INPUTS(kPorts, Repeat)
};

// Audio-rate ADSR; "Sus" is an amplitude (its cube is the linear level).
class VEnvADSRAmp : public VEnvADSRTwin<VEnvADSRAmp, EnvRate::kAudio> {
  VDSP_MODULE(VEnvADSRAmp, "Tevrand/Env/A-ADSR")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = env::ADSRPorts<EnvRate::kAudio>(SharedOf<ConvertMode>);
};

// Control-rate attack-release envelope.
class VEnvAR : public VEnvARTwin<VEnvAR, EnvRate::kControl> {
  VDSP_MODULE(VEnvAR, "Tevrand/Env/C-AR")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = env::ARPorts<EnvRate::kControl>(SharedOf<ConvertMode>);
};

// Audio-rate attack-release envelope.
class VEnvARAmp : public VEnvARTwin<VEnvARAmp, EnvRate::kAudio> {
  VDSP_MODULE(VEnvARAmp, "Tevrand/Env/A-AR")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr auto kPorts = env::ARPorts<EnvRate::kAudio>(SharedOf<ConvertMode>);
};

// Control-rate SH-style ADSR with a preview of its shape.
class VEnvSHADSR : public VEnvSHADSRTwin<VEnvSHADSR, EnvRate::kControl> {
  VDSP_MODULE(VEnvSHADSR, "Tevrand/Env/C-SHADSR")

  bool HasPlot() override { return true; }
  // A stylised picture of the shape (not real time) in the band 0.25 to 0.75, drawn from the
  // knobs of the most recently started voice (voice 0 when the context names none).
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
  bool IsPlotOfValues() const override { return true; }
};

// Audio-rate SH-style ADSR; "Sus" is an amplitude.
class VEnvSHADSRAmp : public VEnvSHADSRTwin<VEnvSHADSRAmp, EnvRate::kAudio> {
  VDSP_MODULE(VEnvSHADSRAmp, "Tevrand/Env/A-SHADSR")
};

// Control-rate ADSR with curved segments: each voice plays a three-point curve of its own
// (attack to 1, decay to the sustain level held by a sustain loop, release to 0).
class VEnvADSRCurved : public VDSPModule<VEnvADSRCurved> {
  VDSP_MODULE(VEnvADSRCurved, "Tevrand/Env/C-ADSRCrv")

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      ControlInText("Atk", "1ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("AtkCurve", 0.0f, -1.0f, 1.0f),
      ControlInText("Dec", "500ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("DecCurve", 0.0f, -1.0f, 1.0f),
      ControlIn("Sus", 1.0f, 0.0f, 1.0f),
      ControlInText("Rel", "10ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("RelCurve", 0.0f, -1.0f, 1.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
      ControlOut("EnvOut"),
  };
  VDSP_INPUTS(kPorts, Gate, Atk, AtkCurve, Dec, DecCurve, Sus, Rel, RelCurve, Mod, ModDepth, In)

  // The voice's own curve and the cursor that plays it.
  struct State {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    VEnvCommon* curve;
    VEnvCursor cursor;
  };
  static void PrepareState(State& state, const SongInfo& context) noexcept {
    state.curve->SetContext(&context);
  }
  // Rebuilds the three points and the sustain loop; the cursor's position stays.
  static void ResetState(State& state) noexcept;
  // The state the voice was built with: the cursor idle as well.
  static void RestartState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

// The node's curve of the multistage envelope and the sequencer, stored under "env".
struct VEnvNodeCurve {
  VEnvNodeCurve();
  ~VEnvNodeCurve();
  VEnvNodeCurve(const VEnvNodeCurve&) = delete;
  // Copies the points, loop and flags.
  VEnvNodeCurve& operator=(const VEnvNodeCurve& other);
  VEnvCommon* curve;
};

// The curve as the child object "env" of the node's XML.
void SerializeEnvNodeCurve(VEnvNodeCurve& shared, VFoundation::VXMLFile* file);

// The node side of the envelopes that play the node's curve (second form, the curve as the
// Shared part): the curve follows the context and is stored with the machine.
template <class Module>
class VEnvCurveNode : public VDSPModule<Module> {
 public:
  using ModuleBase = VEnvCurveNode;
  using VDSPModule<Module>::VDSPModule;
  static void PrepareShared(VEnvNodeCurve& shared, const SongInfo& context) noexcept {
    shared.curve->SetContext(&context);
  }
  static void SerializeShared(VEnvNodeCurve& shared, VFoundation::VXMLFile* file) {
    SerializeEnvNodeCurve(shared, file);
  }
  VEnvCommon* GetCurve() const { return this->GetShared().curve; }
};

// Control-rate multistage envelope playing the node's curve.
class VEnvMultistage : public VEnvCurveNode<VEnvMultistage> {
  VDSP_MODULE(VEnvMultistage, "Tevrand/Env/C-EnvMulti")

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("TimeScale", 1.0f, 0.0f, 2.0f),
      ControlIn("Start", 0.0f, 0.0f, 1.0f),
      ControlIn("LoopStart", 0.0f, 0.0f, 1.0f),
      ControlIn("LoopLength", 0.0f, 0.0f, 1.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
      ControlOut("EnvOut"),
  };
  VDSP_INPUTS(kPorts, Gate, TimeScale, Start, LoopStart, LoopLength, Mod, ModDepth, In)

  // A new node's curve: a tempo-synced cycle, up over a beat and down over a beat,
  // raised-cosine shaped.
  struct Shared : VEnvNodeCurve {
    Shared();
  };
  struct State {
    VEnvCursor cursor;
  };
  static void ResetState(const Shared& shared, State& state) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

// Control-rate step sequencer: each "GateStep" edge plays the next point of the node's curve.
class VEnvSequence : public VEnvCurveNode<VEnvSequence> {
  VDSP_MODULE(VEnvSequence, "Tevrand/Env/C-EnvSeq")

  static constexpr PortSpec kPorts[] = {
      port::kGate,
      ControlIn("GateStep", 0.0f, 0.0f, 1.0f),
      ControlIn("TimeScale", 1.0f, 0.0f, 2.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      port::kControlOut,
      ControlOut("EnvOut"),
  };
  VDSP_INPUTS(kPorts, Gate, GateStep, TimeScale, Mod, ModDepth, In)

  // A new node's curve: sixteen rising steps, each reached at its start, an eighth of a beat
  // long; the last step returns to 0.
  struct Shared : VEnvNodeCurve {
    Shared();
  };
  struct State {
    VEnvCursor cursor;
    int32_t stepIndex = 0;
    float previousGate = 0.0f;
    float previousGateStep = 0.0f;
  };
  // A reset returns the cursor to idle (output 0 until the next step) and keeps the step and
  // the previous gates, so the sequence goes on where it was.
  static void ResetState(const Shared& shared, State& state) noexcept;
  // A new voice starts on a one-point loop at the first point (the step sets its own loop).
  static void PrepareState(const Shared& shared, State& state, const SongInfo& context) noexcept;
  // A machine that starts to rest gives the voice back as a new one has it: the next step
  // after the rest is the first step of a fresh voice.
  static void RestartState(State& state) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
