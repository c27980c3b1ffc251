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

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/envelope.h"
#include "dsp/modules/env/env_common.h"
#include "dsp/modules/env/env_cursor.h"

namespace VDSP {

// Control-rate ADSR.
class VEnvADSR : public VDSPModule<VEnvADSR> {
  VDECLARE_CLASS(VEnvADSR)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Env/C-ADSR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      EnumIn("Mode", env::kModeLinExp, SharedOf<ConvertMode>),
      ControlInText("Atk", "1ms", "1ms", "10sec", Shared<SharedConverter::kTimeCube>),
      ControlInText("Dec", "500ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Sus", 1.0f, 0.0f, 1.0f),
      ControlInText("Rel", "10ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("Repeat", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t { kGate, kMode, kAtk, kDec, kSus, kRel, kMod, kModDepth, kRepeat, kIn };

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvADSR() : VDSPModule(GetClass()) { Init(); }
};

// Audio-rate ADSR; "Sus" is an amplitude (its cube is the linear level).
class VEnvADSRAmp : public VDSPModule<VEnvADSRAmp> {
  VDECLARE_CLASS(VEnvADSRAmp)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Env/A-ADSR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      EnumIn("Mode", env::kModeLinExp, SharedOf<ConvertMode>),
      ControlInText("Atk", "1ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlInText("Dec", "500ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlInText("Sus", "0dB", "-oodB", "0dB", Shared<SharedConverter::kAmp>),
      ControlInText("Rel", "10ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      AudioIn("In"),
      AudioOut("Out"),
      AudioOut("EnvOut"),
  };
  enum : int32_t { kGate, kMode, kAtk, kDec, kSus, kRel, kMod, kModDepth };

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvADSRAmp() : VDSPModule(GetClass()) { Init(); }
};

// Control-rate attack-release envelope, triggered by rising gates.
class VEnvAR : public VDSPModule<VEnvAR> {
  VDECLARE_CLASS(VEnvAR)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Env/C-AR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      EnumIn("Mode", env::kModeLinExp, SharedOf<ConvertMode>),
      ControlInText("Atk", "1ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlInText("Rel", "500ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t { kGate, kMode, kAtk, kRel, kMod, kModDepth, kIn };

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvAR() : VDSPModule(GetClass()) { Init(); }
};

// Audio-rate attack-release envelope.
class VEnvARAmp : public VDSPModule<VEnvARAmp> {
  VDECLARE_CLASS(VEnvARAmp)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Env/A-AR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      EnumIn("Mode", env::kModeLinExp, SharedOf<ConvertMode>),
      ControlInText("Atk", "1ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlInText("Rel", "500ms", "1ms", "10s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      AudioIn("In"),
      AudioOut("Out"),
      AudioOut("EnvOut"),
  };
  enum : int32_t { kGate, kMode, kAtk, kRel, kMod, kModDepth };

  using State = VEnvStageState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvARAmp() : VDSPModule(GetClass()) { Init(); }
};

// Control-rate SH-style ADSR with a preview of its shape.
class VEnvSHADSR : public VDSPModule<VEnvSHADSR> {
  VDECLARE_CLASS(VEnvSHADSR)

  static constexpr const char* kClassID = "Tevrand/Env/C-SHADSR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlInText("Atk", "1.95313ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlInText("Dec", "500ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlIn("Sus", 1.0f, 0.0f, 1.0f),
      ControlInText("Rel", "500ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlIn("Repeat", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t { kGate, kAtk, kDec, kSus, kRel, kRepeat, kIn };

  using State = VEnvSHState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvSHADSR() : VDSPModule(GetClass()) { Init(); }

  bool HasPlot() override { return true; }
  // A stylised picture of the shape (not real time) in the band 0.25 to 0.75, drawn from the
  // knobs of the most recently started voice (voice 0 when the context names none).
  bool RenderPlot(VFoundation::VArray2<float>* plot) override;
};

// Audio-rate SH-style ADSR; "Sus" is an amplitude.
class VEnvSHADSRAmp : public VDSPModule<VEnvSHADSRAmp> {
  VDECLARE_CLASS(VEnvSHADSRAmp)

  static constexpr const char* kClassID = "Tevrand/Env/A-SHADSR";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlInText("Atk", "1.95313ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlInText("Dec", "500ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlInText("Sus", "0dB", "-oodB", "0dB", Shared<SharedConverter::kAmp>),
      ControlInText("Rel", "10ms", "1.95313ms", "32s", Shared<SharedConverter::kTimeLog>),
      ControlIn("Repeat", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>),
      AudioIn("In"),
      AudioOut("Out"),
      AudioOut("EnvOut"),
  };
  enum : int32_t { kGate, kAtk, kDec, kSus, kRel, kRepeat };

  using State = VEnvSHState;
  static void ResetState(State& state) noexcept;
  static void Render(State& state, const VDSPBlock& block) noexcept;

  VEnvSHADSRAmp() : VDSPModule(GetClass()) { Init(); }
};

// The node side shared by the breakpoint-curve envelopes: ports from the module's table,
// voices kept from note to note.
template <class Module>
class VEnvCurveNode : public VDSPNode {
 public:
  explicit VEnvCurveNode(VFoundation::VClass* cls) : VDSPNode(cls) {}
  void Init() override {
    VDSPNode::Init();
    BuildPorts(this, Module::kPorts);
  }
  const char* GetClassID() const override { return Module::kClassID; }
  void ResetVoices() override {}
};

// Control-rate ADSR with curved segments: each voice plays a three-point curve of its own
// (attack to 1, decay to the sustain level held by a sustain loop, release to 0).
class VEnvADSRCurved : public VEnvCurveNode<VEnvADSRCurved> {
  VDECLARE_CLASS(VEnvADSRCurved)

  static constexpr const char* kClassID = "Tevrand/Env/C-ADSRCrv";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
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
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t {
    kGate,
    kAtk,
    kAtkCurve,
    kDec,
    kDecCurve,
    kSus,
    kRel,
    kRelCurve,
    kMod,
    kModDepth,
    kIn
  };

  class Voice : public VDSPVoiceTmpl<VEnvADSRCurved> {
   public:
    Voice(VEnvADSRCurved* node, int32_t index);
    ~Voice() override;
    void Prepare(SongInfo* context) override;
    // Rebuilds the three points and the sustain loop; the cursor's position stays.
    void Reset() override;
    void Process(SongInfo* context) override;

    VEnvCommon* GetCurve() const { return m_curve; }
    const VEnvCursor& GetCursor() const { return m_cursor; }

   private:
    VEnvCommon* m_curve;
    VEnvCursor m_cursor;
  };

  VEnvADSRCurved() : VEnvCurveNode(GetClass()) { Init(); }
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  VFoundation::VObject* Copy() override;
};

// Control-rate multistage envelope playing the node's curve.
class VEnvMultistage : public VEnvCurveNode<VEnvMultistage> {
  VDECLARE_CLASS(VEnvMultistage)

  static constexpr const char* kClassID = "Tevrand/Env/C-EnvMulti";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      ControlIn("TimeScale", 1.0f, 0.0f, 2.0f),
      ControlIn("Start", 0.0f, 0.0f, 1.0f),
      ControlIn("LoopStart", 0.0f, 0.0f, 1.0f),
      ControlIn("LoopLength", 0.0f, 0.0f, 1.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t { kGate, kTimeScale, kStart, kLoopStart, kLoopLength, kMod, kModDepth, kIn };

  class Voice : public VDSPVoiceTmpl<VEnvMultistage> {
   public:
    Voice(VEnvMultistage* node, int32_t index);
    void Reset() override { m_cursor.Reset(); }
    void Process(SongInfo* context) override;
    const VEnvCursor& GetCursor() const { return m_cursor; }

   private:
    VEnvCursor m_cursor;
  };

  VEnvMultistage();
  ~VEnvMultistage() override;
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  VFoundation::VObject* Copy() override;
  void Prepare(SongInfo* context) override;
  // The node's part, then the curve as the child object "env".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  VEnvCommon* GetCurve() const { return m_curve; }

 protected:
  VEnvMultistage(VFoundation::VClass* cls, bool sequence);
  VEnvCommon* m_curve;
};

// Control-rate step sequencer: each "GateStep" edge plays the next point of the node's curve.
class VEnvSequence : public VEnvMultistage {
  VDECLARE_CLASS(VEnvSequence)

  static constexpr const char* kClassID = "Tevrand/Env/C-EnvSeq";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, 0.0f, 1.0f),
      ControlIn("GateStep", 0.0f, 0.0f, 1.0f),
      ControlIn("TimeScale", 1.0f, 0.0f, 2.0f),
      ControlIn("Mod", 0.0f, 0.0f, 1.0f),
      ControlIn("ModDepth", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      ControlIn("In", 0.0f, 0.0f, 1.0f),
      ControlOut("Out"),
      ControlOut("EnvOut"),
  };
  enum : int32_t { kGate, kGateStep, kTimeScale, kMod, kModDepth, kIn };

  class Voice : public VDSPVoiceTmpl<VEnvSequence> {
   public:
    Voice(VEnvSequence* node, int32_t index);
    // The cursor, the step and the previous gates as in a new voice (voices are reset only
    // when they are built and prepared).
    void Reset() override;
    void Process(SongInfo* context) override;
    int32_t GetStepIndex() const { return m_stepIndex; }

   private:
    VEnvCursor m_cursor;
    int32_t m_stepIndex = 0;
    float m_previousGate = 0.0f;
    float m_previousGateStep = 0.0f;
  };

  VEnvSequence();
  void Init() override {
    VDSPNode::Init();
    BuildPorts(this, kPorts);
  }
  const char* GetClassID() const override { return kClassID; }
  VDSPVoice* CreateVoice(int32_t index) override { return new Voice(this, index); }
  VFoundation::VObject* Copy() override;
};

}  // namespace VDSP
