// The helpers every DSP module is written with.
//
// A module declares its ports as a constant table, keeps its per-voice state in a plain
// struct and does its per-block work in one function:
//
//   class VGain : public VDSPModule<VGain> {
//     VDECLARE_CLASS(VGain)
//     static constexpr const char* kClassID = "Tevrand/Util/A-Gain";
//     static constexpr PortSpec kPorts[] = {
//         ControlIn("Gain", 1.0f, 0.0f, 2.0f),
//         ControlInText("Atk", "1ms", "0ms", "10s", Shared<SharedConverter::kTimeCube>),
//         EnumIn("Mode", 0, SharedOf<ConvertMode>),
//         AudioIn("In"),
//         AudioOut("Out"),
//     };
//     struct State { float gain = 0.0f; };
//     static void Render(State& state, const VDSPBlock& block) noexcept;
//     VGain() : VDSPModule(GetClass()) { Init(); }
//   };
//
// BuildPorts turns the table into the node's port arrays; the port array's XML routine
// reads and writes every module's knob values; VDSPKernelVoice owns one State per voice,
// builds the block's view of the voice's bindings and calls Render.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "dsp/core/math.h"
#include "dsp/engine/node.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

enum class PortKind : uint8_t { ControlIn, EnumIn, AudioIn, ControlOut, AudioOut };

// A getter of one of the shared converters (null: the default float converter).
using ConverterGetter = VDSPPortConvert* (*)();

// Getters for port tables: Shared<SharedConverter::kTimeCube> for a member of the shared set,
// SharedOf<VEnvADSR::ConvertMode> for a module's mode list (its GetShared()).
template <SharedConverter kWhich>
VDSPPortConvert* Shared() {
  return GetSharedPortConverter(kWhich);
}
template <class Converter>
VDSPPortConvert* SharedOf() {
  return Converter::GetShared();
}

// One port of a module's declaration. Control inputs give their range either as numbers or
// as texts in display units ("1ms", "-oo dB"), which the converter parses when the ports
// are built. An enumerated input gives its default item and its item list.
struct PortSpec {
  const char* name = "";
  PortKind kind = PortKind::ControlIn;
  float defaultValue = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;
  ConverterGetter converter = nullptr;
  const char* defaultText = nullptr;
  const char* minimumText = nullptr;
  const char* maximumText = nullptr;
};

constexpr PortSpec ControlIn(const char* name, float defaultValue = 0.0f, float minimum = 0.0f,
                             float maximum = 1.0f, ConverterGetter converter = nullptr) {
  return {name, PortKind::ControlIn, defaultValue, minimum, maximum, converter};
}
constexpr PortSpec ControlInText(const char* name, const char* defaultText, const char* minimumText,
                                 const char* maximumText, ConverterGetter converter) {
  return {name,      PortKind::ControlIn, 0.0f,        0.0f,       1.0f,
          converter, defaultText,         minimumText, maximumText};
}
constexpr PortSpec EnumIn(const char* name, int32_t defaultItem, ConverterGetter items) {
  return {name, PortKind::EnumIn, static_cast<float>(defaultItem), 0.0f, 0.0f, items};
}
constexpr PortSpec AudioIn(const char* name) { return {name, PortKind::AudioIn}; }
constexpr PortSpec AudioOut(const char* name) { return {name, PortKind::AudioOut}; }
constexpr PortSpec ControlOut(const char* name) { return {name, PortKind::ControlOut}; }

// Removes the node's ports and declares the table's, each kind indexed from 0 in table order.
void BuildPorts(VDSPPortArray* node, std::span<const PortSpec> ports);

// What a voice's Render sees of one block: its bindings and the block length. Control
// inputs are read once per block through Control(i), which turns NaN and infinities (a
// broken upstream value) into 0, so no module state is poisoned by them.
struct VDSPBlock {
  const SongInfo* context = nullptr;
  int32_t frames = 0;
  float framesInv = 0.0f;
  const float* const* controlIn = nullptr;
  const float* const* audioIn = nullptr;
  float* const* controlOut = nullptr;
  float* const* audioOut = nullptr;
  int32_t voiceIndex = 0;

  float Control(int32_t i) const { return FiniteOr(*controlIn[i], 0.0f); }
  const float* In(int32_t i) const { return audioIn[i]; }
  float* Out(int32_t i) const { return audioOut[i]; }
  void SetControlOut(int32_t i, float value) const { *controlOut[i] = value; }
};

// Optional hooks of a module: PrepareState (per-voice constants from the context) and
// ResetState (a reset that keeps some of the state). Without them the state is rebuilt
// from its defaults.
template <class M>
concept HasPrepareState = requires(typename M::State& s, const SongInfo& c) {
  M::PrepareState(s, c);
};
template <class M>
concept HasResetState = requires(typename M::State& s) {
  M::ResetState(s);
};

// A voice that owns one kernel state and hands each block to the module's Render.
template <class Module>
class VDSPKernelVoice : public VDSPNode::VDSPVoiceTmpl<Module> {
 public:
  using Base = VDSPNode::VDSPVoiceTmpl<Module>;
  VDSPKernelVoice(Module* node, int32_t index) : Base(node, index) {}

  void Prepare(SongInfo* context) override {
    Base::Prepare(context);  // ends with Reset
    if constexpr (HasPrepareState<Module>) {
      if (context) Module::PrepareState(m_state, *context);
    }
  }
  void Reset() override {
    if constexpr (HasResetState<Module>) {
      Module::ResetState(m_state);
    } else {
      m_state = typename Module::State{};
    }
  }
  void Process(SongInfo* context) override {
    VDSPBlock block;
    block.context = context;
    // A block never runs past the buffers sized at Prepare.
    const int32_t frames = context->blockFrames;
    const int32_t room = this->GetBufferFrames();
    block.frames = frames < 0 ? 0 : (frames > room ? room : frames);
    block.framesInv = block.frames == frames ? context->blockFramesInv
                                             : (block.frames > 0 ? 1.0f / block.frames : 0.0f);
    block.controlIn = this->m_controlIns.GetData();
    block.audioIn = this->m_audioIns.GetData();
    block.controlOut = this->m_controlOuts.GetData();
    block.audioOut = this->m_audioOuts.GetData();
    block.voiceIndex = this->m_index;
    Module::Render(m_state, block);
  }

  typename Module::State& GetState() { return m_state; }

 private:
  typename Module::State m_state{};
};

// The node side of a module: ports from Module::kPorts, voices of VDSPKernelVoice<Module>,
// the class identifier Module::kClassID and, when given, the capability bits
// Module::kCapabilities. Voices are not reset from note to note (ResetVoices does nothing).
template <class Module>
class VDSPModule : public VDSPNode {
 public:
  explicit VDSPModule(VFoundation::VClass* cls) : VDSPNode(cls) {}

  void Init() override {
    VDSPNode::Init();
    BuildPorts(this, Module::kPorts);
  }
  VDSPVoice* CreateVoice(int32_t index) override {
    return new VDSPKernelVoice<Module>(static_cast<Module*>(this), index);
  }
  // A fresh module with this one's ports, values, texts and, when prepared, its own voices.
  VFoundation::VObject* Copy() override {
    auto* copy = new Module();
    copy->AssignFrom(this);
    return copy;
  }
  const char* GetClassID() const override { return Module::kClassID; }
  uint32_t GetCapabilities() const override {
    if constexpr (requires { Module::kCapabilities; }) {
      return Module::kCapabilities;
    } else {
      return kCapMono | kCapPoly;
    }
  }
  void ResetVoices() override {}

  VDSPKernelVoice<Module>* GetKernelVoice(int32_t index) const {
    return static_cast<VDSPKernelVoice<Module>*>(GetVoice(index));
  }
};

}  // namespace VDSP
