// The helpers every DSP module is written with.
//
// A module declares its ports as a constant table, keeps its per-voice state in a plain
// struct and does its per-block work in one function. Port indices come from the table by
// name at compile time, so a misspelt name does not compile and no enum repeats the table:
//
//   class VGain : public VDSPModule<VGain> {
//     VDSP_MODULE(VGain, "Tevrand/Util/A-Gain")
//     static constexpr PortSpec kPorts[] = {
//         ControlIn("Gain", 1.0f, 0.0f, 2.0f),
//         ControlInText("Atk", "1ms", "0ms", "10s", Shared<SharedConverter::kTimeCube>),
//         EnumIn("Mode", 0, SharedOf<ConvertMode>),
//         AudioIn("In"),
//         AudioOut("Out"),
//     };
//     VDSP_INPUTS(kPorts, Gain, Mode)  // kGain = 0, kMode = 2
//     VDSP_OUTPUTS(kPorts, Out)        // kOut = 0
//     struct State { float gain = 0.0f; };
//     static void Render(State& state, const VDSPBlock& block) noexcept;
//   };
//
// VDSP_MODULE is the whole class stanza: the class record (registered under the class's own
// name, with VDSPNode as parent), the identifier kClassID and the constructor that builds the
// ports. A plain float input names no converter: the input's default is the float converter.
// Ports that several modules share live in a table type that carries its indices
// (dsp/modules/port_vocabulary.h holds the common rows); a module inherits the type.
//
// The second form is for modules that keep one thing for the whole node besides the
// per-voice state (a loaded file, a drawn curve, a pattern store, a buffer shared by the
// voices, a lock an editor takes). They declare a `Shared` struct and render with it:
//
//     struct Shared { CurveTable curve; };
//     struct State { float phase = 0.0f; };
//     static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
//
// The node owns one Shared (GetShared()); optional static hooks, each with a default, read
// and write it with the machine's XML (SerializeShared), copy it into a copied node
// (CopyShared, default: assignment), load it from a file (LoadShared, for LoadFromFile),
// fit it to the context (PrepareShared, at Prepare; it may also take the node, as its last
// argument, for links to other nodes such as the MIDI root's voices), reset it with the
// voices (ResetShared) and run once per block before the voices (BeginBlock). Render may
// take `Shared&` instead of `const Shared&` where the voices write to it (a routing all
// voices step through). In this form the per-voice hooks may take the Shared first:
// ResetState(const Shared&, State&) and PrepareState(const Shared&, State&, const SongInfo&),
// for voices that point into it (a cursor on the node's curve or sound).
//
// Either form may name an input that switches a mono mode (kMonoInput): while voice 0 reads
// it at 0.5 or more in a polyphonic node, voice 0 renders alone, every block, and each
// listed voice gets its control outputs.
//
// A C- and an A- variant of one module are one table and one render through a rate
// parameter: the table is made by a constant function of the rate (a std::array, looked up
// by InIndex and OutIndex as well) and the render branches on the rate at compile time
// (dsp/modules/env/envelopes.h).
//
// BuildPorts turns the table into the node's port arrays; the port array's XML routine
// reads and writes every module's knob values; VDSPKernelVoice owns one State per voice,
// builds the block's view of the voice's bindings and calls Render.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "dsp/core/math.h"
#include "dsp/core/tables.h"
#include "dsp/engine/node.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/song_info.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

enum class PortKind : uint8_t { kControlIn, kEnumIn, kAudioIn, kControlOut, kAudioOut };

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
  PortKind kind = PortKind::kControlIn;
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
  return {name, PortKind::kControlIn, defaultValue, minimum, maximum, converter};
}
constexpr PortSpec ControlInText(const char* name, const char* defaultText, const char* minimumText,
                                 const char* maximumText, ConverterGetter converter = nullptr) {
  return {name,      PortKind::kControlIn, 0.0f,        0.0f,       1.0f,
          converter, defaultText,          minimumText, maximumText};
}
constexpr PortSpec EnumIn(const char* name, int32_t defaultItem, ConverterGetter items) {
  return {name, PortKind::kEnumIn, static_cast<float>(defaultItem), 0.0f, 0.0f, items};
}
constexpr PortSpec AudioIn(const char* name) { return {name, PortKind::kAudioIn}; }
constexpr PortSpec AudioOut(const char* name) { return {name, PortKind::kAudioOut}; }
constexpr PortSpec ControlOut(const char* name) { return {name, PortKind::kControlOut}; }

// Removes the node's ports and declares the table's, each kind indexed from 0 in table order.
void BuildPorts(VDSPPortArray* node, std::span<const PortSpec> ports);

namespace detail {
constexpr bool IsInputKind(PortKind kind) {
  return kind == PortKind::kControlIn || kind == PortKind::kEnumIn || kind == PortKind::kAudioIn;
}
// Control and enumerated inputs share one index sequence; audio inputs, control outputs
// and audio outputs have one each.
constexpr int32_t KindGroup(PortKind kind) {
  switch (kind) {
    case PortKind::kControlIn:
    case PortKind::kEnumIn:
      return 0;
    case PortKind::kAudioIn:
      return 1;
    case PortKind::kControlOut:
      return 2;
    case PortKind::kAudioOut:
      return 3;
  }
  return -1;
}
// Throwing in a constant evaluation is a compile error: the message names the fault.
inline void PortNameNotInTable() {}
consteval int32_t PortIndex(const PortSpec* ports, size_t count, std::string_view name,
                            bool input) {
  int32_t counts[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    const int32_t group = KindGroup(ports[i].kind);
    if (IsInputKind(ports[i].kind) == input && std::string_view(ports[i].name) == name) {
      return counts[group];
    }
    ++counts[group];
  }
  PortNameNotInTable();  // not a constant expression: a wrong name does not compile
  return -1;
}
}  // namespace detail

// The index constants of a table's ports, one `k<Name>` for each port called "<Name>":
//   VDSP_INPUTS(kPorts, Drive, Pitch, In)   // kDrive, kPitch, kIn
//   VDSP_OUTPUTS(kPorts, Out)               // kOut
// A port whose name is not an identifier ("Out 1") gets its index from InIndex or OutIndex.
#define VDSP_INPUTS(table, ...) VDSP_PORT_FOR_EACH_(VDSP_INPUT_INDEX_, table, __VA_ARGS__)
#define VDSP_OUTPUTS(table, ...) VDSP_PORT_FOR_EACH_(VDSP_OUTPUT_INDEX_, table, __VA_ARGS__)

#define VDSP_INPUT_INDEX_(table, name) \
  static constexpr int32_t k##name = ::VDSP::InIndex(table, #name);
#define VDSP_OUTPUT_INDEX_(table, name) \
  static constexpr int32_t k##name = ::VDSP::OutIndex(table, #name);
// Applies `macro(table, name)` to each name (up to 64 names).
#define VDSP_PORT_PARENS_ ()
#define VDSP_PORT_EXPAND_(...) \
  VDSP_PORT_EXPAND3_(VDSP_PORT_EXPAND3_(VDSP_PORT_EXPAND3_(VDSP_PORT_EXPAND3_(__VA_ARGS__))))
#define VDSP_PORT_EXPAND3_(...) \
  VDSP_PORT_EXPAND2_(VDSP_PORT_EXPAND2_(VDSP_PORT_EXPAND2_(VDSP_PORT_EXPAND2_(__VA_ARGS__))))
#define VDSP_PORT_EXPAND2_(...) \
  VDSP_PORT_EXPAND1_(VDSP_PORT_EXPAND1_(VDSP_PORT_EXPAND1_(VDSP_PORT_EXPAND1_(__VA_ARGS__))))
#define VDSP_PORT_EXPAND1_(...) __VA_ARGS__
#define VDSP_PORT_FOR_EACH_(macro, table, ...) \
  __VA_OPT__(VDSP_PORT_EXPAND_(VDSP_PORT_FOR_EACH_STEP_(macro, table, __VA_ARGS__)))
#define VDSP_PORT_FOR_EACH_STEP_(macro, table, name, ...) \
  macro(table, name)                                      \
      __VA_OPT__(VDSP_PORT_FOR_EACH_AGAIN_ VDSP_PORT_PARENS_(macro, table, __VA_ARGS__))
#define VDSP_PORT_FOR_EACH_AGAIN_() VDSP_PORT_FOR_EACH_STEP_

// The index of the input called `name` among the inputs of its kind (control and
// enumerated inputs counted together, audio inputs apart), found in the table when the
// module compiles.
template <size_t N>
consteval int32_t InIndex(const PortSpec (&ports)[N], std::string_view name) {
  return detail::PortIndex(ports, N, name, true);
}
// The index of the output called `name` among the outputs of its kind.
template <size_t N>
consteval int32_t OutIndex(const PortSpec (&ports)[N], std::string_view name) {
  return detail::PortIndex(ports, N, name, false);
}
// The same lookups in a table made by a constant function (a family's table at one rate).
template <size_t N>
consteval int32_t InIndex(const std::array<PortSpec, N>& ports, std::string_view name) {
  return detail::PortIndex(ports.data(), N, name, true);
}
template <size_t N>
consteval int32_t OutIndex(const std::array<PortSpec, N>& ports, std::string_view name) {
  return detail::PortIndex(ports.data(), N, name, false);
}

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
// The second form's variants, given the node's Shared.
template <class M>
concept HasSharedPrepareState = requires(const typename M::Shared& h, typename M::State& s,
                                         const SongInfo& c) {
  M::PrepareState(h, s, c);
};
template <class M>
concept HasSharedResetState = requires(const typename M::Shared& h, typename M::State& s) {
  M::ResetState(h, s);
};

// A module whose reset keeps part of its sound running by design (a free-running drift, a
// line that keeps its samples) names RestartState: the state Prepare left, restored without
// allocating. Without it a restart is the voice's reset.
template <class M>
concept HasRestartState = requires(typename M::State& s) {
  M::RestartState(s);
};

// The second form: a module with one Shared struct for the whole node.
template <class M>
concept HasShared = requires {
  typename M::Shared;
};

// A voice that owns one kernel state and hands each block to the module's Render.
template <class Module>
class VDSPKernelVoice : public VDSPNode::VDSPVoiceTmpl<Module> {
 public:
  using Base = VDSPNode::VDSPVoiceTmpl<Module>;
  VDSPKernelVoice(Module* node, int32_t index) : Base(node, index) {}

  void Prepare(SongInfo* context) override {
    Base::Prepare(context);  // ends with Reset
    if constexpr (HasSharedPrepareState<Module>) {
      if (context) Module::PrepareState(this->GetModule()->GetShared(), m_state, *context);
    } else if constexpr (HasPrepareState<Module>) {
      if (context) Module::PrepareState(m_state, *context);
    }
  }
  void Reset() override {
    if constexpr (HasSharedResetState<Module>) {
      Module::ResetState(this->GetModule()->GetShared(), m_state);
    } else if constexpr (HasResetState<Module>) {
      Module::ResetState(m_state);
    } else {
      m_state = typename Module::State{};
    }
  }
  void Restart() override {
    if constexpr (HasRestartState<Module>) {
      Module::RestartState(m_state);
    } else {
      Reset();
    }
  }
  void Process(SongInfo* context) override {
    const VDSPBlock block = MakeBlock(context);
    if constexpr (HasShared<Module>) {
      Module::Render(this->GetModule()->GetShared(), m_state, block);
    } else {
      Module::Render(m_state, block);
    }
  }

  // The view of this voice's bindings for one block of the context.
  VDSPBlock MakeBlock(SongInfo* context) const {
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
    return block;
  }

  typename Module::State& GetState() { return m_state; }
  const typename Module::State& GetState() const { return m_state; }

 private:
  typename Module::State m_state{};
};

// Modules that render their voices side by side (dsp/kernels/voice_lanes.h) split their
// Render in two: BeginLanes does a voice's per-block part (controls, resets, designs, kept
// in its State) and answers a key naming the sample loop the block runs; RenderLanes runs
// that loop for a group of voices with the same key. Render (one voice alone) stays, and a
// voice renders the same either way.
template <class M>
concept HasLanes = requires(typename M::State& s, const VDSPBlock& b,
                            lanes::LaneVoices<typename M::State>& group) {
  { M::BeginLanes(s, b) } -> std::same_as<int32_t>;
  M::RenderLanes(int32_t{}, group, int32_t{});
};
// A module with lanes may also run one voice of a key on its own (RenderLane, the loop on
// plain floats): the same bits as in a group, without the work of the unused lanes.
template <class M>
concept HasOneLane = HasLanes<M> && requires(typename M::State& s, const VDSPBlock& b) {
  M::RenderLane(int32_t{}, s, b);
};
// A module with lanes may also run wide groups (lanes::kWideLaneWidth voices, on processors
// with AVX2): RenderWideLanes runs the loop of a key for such a group.
template <class M>
concept HasWideLanes = HasLanes<M> &&
    requires(lanes::LaneVoices<typename M::State, lanes::kWideLaneWidth>& group) {
  M::RenderWideLanes(int32_t{}, group, int32_t{});
};

// The three renders of a module with lanes, over one loop type: `Loop{}(key, voices, frames)`
// runs the loop of a key for a voice access V (lanes::ScalarVoice or lanes::LaneVoices):
//   VDSP_DECLARE_LANE_RENDERS(State);            // in the class: the four functions
//   VDSP_IMPLEMENT_LANE_RENDERS(VModule, Loop);  // in the .cpp: all but BeginLanes
// Render (one voice alone) runs BeginLanes and the loop on that voice; RenderWideLanes runs
// the loop compiled for AVX2 (lanes::kWideLaneWidth voices).
#define VDSP_DECLARE_LANE_RENDERS(State)                                                           \
  static int32_t BeginLanes(State& state, const VDSPBlock& block) noexcept;                        \
  static void RenderLanes(int32_t key, lanes::LaneVoices<State>& group, int32_t frames) noexcept;  \
  static void RenderWideLanes(int32_t key, lanes::LaneVoices<State, lanes::kWideLaneWidth>& group, \
                              int32_t frames) noexcept;                                            \
  static void RenderLane(int32_t key, State& state, const VDSPBlock& block) noexcept;              \
  static void Render(State& state, const VDSPBlock& block) noexcept

// The same with the two per-voice hooks most modules with lanes have: PrepareState (constants
// from the context) and ResetState.
#define VDSP_DECLARE_LANE_HOOKS(State)                                      \
  static void PrepareState(State& state, const SongInfo& context) noexcept; \
  static void ResetState(State& state) noexcept;                            \
  VDSP_DECLARE_LANE_RENDERS(State)

#define VDSP_IMPLEMENT_LANE_RENDERS(Module, ...)                                          \
  void Module::RenderLanes(int32_t key, lanes::LaneVoices<State>& group,                  \
                           int32_t frames) noexcept {                                     \
    __VA_ARGS__{}(key, group, frames);                                                    \
  }                                                                                       \
  void Module::RenderWideLanes(int32_t key,                                               \
                               lanes::LaneVoices<State, lanes::kWideLaneWidth>& group,    \
                               int32_t frames) noexcept {                                 \
    ::VDSP::lanes::RenderWide(__VA_ARGS__{}, key, group, frames);                         \
  }                                                                                       \
  void Module::RenderLane(int32_t key, State& state, const VDSPBlock& block) noexcept {   \
    const ::VDSP::lanes::ScalarVoice<State> voice{&state, block.audioIn, block.audioOut}; \
    __VA_ARGS__{}(key, voice, block.frames);                                              \
  }                                                                                       \
  void Module::Render(State& state, const VDSPBlock& block) noexcept {                    \
    ::VDSP::lanes::RenderAlone<Module>(state, block, __VA_ARGS__{});                      \
  }

namespace lanes {
// The loop of BeginLanes' key for one voice alone, through the same code as a group.
template <class Module, class Loop>
void RenderAlone(typename Module::State& state, const VDSPBlock& block, Loop loop) noexcept {
  const int32_t key = Module::BeginLanes(state, block);
  const ScalarVoice<typename Module::State> voice{&state, block.audioIn, block.audioOut};
  loop(key, voice, block.frames);
}
// The loop of `key` for a wide group, compiled for AVX2 with the whole loop inlined (a loop
// type of a file's own unnamed namespace keeps this instance to that file).
template <class Loop, class Group>
VELMORIN_WIDE_LANES void RenderWide(Loop loop, int32_t key, const Group& group,
                                    int32_t frames) noexcept {
  loop(key, group, frames);
}
}  // namespace lanes

// The mono mode of a module that names a kMonoInput: when the node is polyphonic and voice 0
// reads that input at 0.5 or more, renders voice 0 alone, copies its control outputs to every
// other listed voice and answers true; otherwise does nothing and answers false.
bool ProcessMonoLead(VDSPNode* node, SongInfo* context, const VDSPVoiceList& voices,
                     int32_t monoInput);

// The class stanza of a module, first in its class body: the class record (the class's own
// name, VDSPNode as parent, a create function), kClassID and the constructor, which hands the
// record to the module's base (ModuleBase: VDSPModule, or a family's template that names
// itself so) and builds the ports. VDSP_MODULE_RECORD is the stanza without the constructor,
// for a module that constructs members of its own.
#define VDSP_MODULE_RECORD(ClassName, ClassID)                                                     \
 public:                                                                                           \
  static constexpr const char* kClassID = ClassID;                                                 \
  static inline ::VFoundation::VClass* sm_vclassRecord = nullptr;                                  \
  static ::VFoundation::VObject* Create() { return new ClassName(); }                              \
  static ::VFoundation::VClass* GetClass() {                                                       \
    if (sm_vclassRecord == nullptr) {                                                              \
      ::VFoundation::VClass::BuildClassRecord(                                                     \
          &sm_vclassRecord, #ClassName, ::VDSP::VDSPNode::GetClass(), &ClassName::Create, nullptr, \
          nullptr, static_cast<int32_t>(sizeof(ClassName)));                                       \
    }                                                                                              \
    return sm_vclassRecord;                                                                        \
  }                                                                                                \
                                                                                                   \
 public:
#define VDSP_MODULE(ClassName, ClassID)            \
  VDSP_MODULE_RECORD(ClassName, ClassID)           \
  ClassName() : ModuleBase(GetClass()) { Init(); } \
                                                   \
 public:

// The node side of a module: ports from Module::kPorts, voices of VDSPKernelVoice<Module>,
// the class identifier Module::kClassID and, when given, the capability bits
// Module::kCapabilities. Voices are not reset from note to note (ResetVoices does nothing
// unless the module names kResetsVoices).
template <class Module>
class VDSPModule : public VDSPNode {
 public:
  // The base a module's constructor names (a family's template names itself instead).
  using ModuleBase = VDSPModule;

  explicit VDSPModule(VFoundation::VClass* cls) : VDSPNode(cls) {}

  ~VDSPModule() override {
    if (m_deleteShared) {
      DeleteVoices();  // voices may point into the Shared
      m_deleteShared(m_shared);
    }
  }

  void Init() override {
    VDSPNode::Init();
    BuildPorts(this, Module::kPorts);
    // The module is a complete type here (its constructor calls Init), so the second form's
    // Shared part is made now, never while rendering.
    if constexpr (HasShared<Module>) {
      if (m_shared == nullptr) {
        m_shared = new typename Module::Shared();
        m_deleteShared = [](void* shared) { delete static_cast<typename Module::Shared*>(shared); };
      }
    }
  }
  // The ports come from the module's table: a module made by its class has them as Init
  // declares them.
  bool DeclaresFixedPorts() const override { return true; }
  VDSPVoice* CreateVoice(int32_t index) override {
    return new VDSPKernelVoice<Module>(static_cast<Module*>(this), index);
  }
  // A fresh module with this one's ports, values, texts and, when prepared, its own voices.
  VFoundation::VObject* Copy() override {
    auto* copy = new Module();
    if constexpr (HasShared<Module>) {
      // The shared part first, so that a copy prepared by AssignFrom renders with it.
      if constexpr (requires(const typename Module::Shared& a, typename Module::Shared& b) {
                      Module::CopyShared(a, b);
                    }) {
        Module::CopyShared(GetShared(), copy->GetShared());
      } else {
        copy->GetShared() = GetShared();
      }
    }
    copy->AssignFrom(this);
    return copy;
  }
  const char* GetClassID() const override { return Module::kClassID; }
  // A module whose voices are kernel voices with an empty state and no shared part, no
  // per-block hook and no lanes renders each block from that block's inputs alone (the
  // boundary modules make voices of their own and keep their bindings: never).
  bool KeepsNoState() const override {
    if constexpr (std::is_empty_v<typename Module::State> && !HasShared<Module> &&
                  !HasLanes<Module> && !requires { Module::kMonoInput; }) {
      return GetVoiceCount() > 0 &&
             dynamic_cast<const VDSPKernelVoice<Module>*>(GetVoice(0)) != nullptr;
    } else {
      return false;
    }
  }
  uint32_t GetCapabilities() const override {
    if constexpr (requires { Module::kCapabilities; }) {
      return Module::kCapabilities;
    } else {
      return kCapMono | kCapPoly;
    }
  }
  // A module that names kResetsVoices (the LFOs, the vector oscillators) resets each voice
  // here as well, so a host's resume starts its phases again; the others reset voices only
  // at Prepare.
  void ResetVoices() override {
    if constexpr (requires { Module::kResetsVoices; }) {
      if constexpr (Module::kResetsVoices) VDSPNode::ResetVoices();
    }
    if constexpr (requires(Module & m) { Module::ResetShared(m.GetShared()); }) {
      Module::ResetShared(static_cast<Module*>(this)->GetShared());
    }
  }

  // The second form's hooks, each used only when the module declares it.
  void Prepare(SongInfo* context) override {
    // Every module may read the shared wave, step and device-curve tables: they are built here
    // (once, on the preparing thread), never by a voice's first render.
    InitSharedTables();
    auto* self = static_cast<Module*>(this);
    if constexpr (requires(Module & m, const SongInfo& c) {
                    Module::PrepareShared(m.GetShared(), c, m);
                  }) {
      if (context) Module::PrepareShared(self->GetShared(), *context, *self);
    } else if constexpr (requires(Module & m, const SongInfo& c) {
                           Module::PrepareShared(m.GetShared(), c);
                         }) {
      if (context) Module::PrepareShared(self->GetShared(), *context);
    }
    VDSPNode::Prepare(context);
  }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override {
    if constexpr (requires(Module & m, const SongInfo& c) {
                    Module::BeginBlock(m.GetShared(), c);
                  }) {
      if (context) Module::BeginBlock(static_cast<Module*>(this)->GetShared(), *context);
    }
    if constexpr (requires { Module::kMonoInput; }) {
      if (ProcessMonoLead(this, context, voices, Module::kMonoInput)) return;
    }
    if constexpr (HasLanes<Module>) {
      if (IsPoly()) {
        if constexpr (HasWideLanes<Module>) {
          if (lanes::WideLanesEnabled()) {
            ProcessLanes<lanes::kWideLaneWidth>(context, voices);
            return;
          }
        }
        ProcessLanes<lanes::kLaneWidth>(context, voices);
        return;
      }
    }
    VDSPNode::Process(context, voices);
  }
  bool SerializeAsXML(VFoundation::VXMLFile* file) override {
    const bool reading = VDSPNode::SerializeAsXML(file);
    if constexpr (requires(Module & m, VFoundation::VXMLFile * f) {
                    Module::SerializeShared(m.GetShared(), f);
                  }) {
      Module::SerializeShared(static_cast<Module*>(this)->GetShared(), file);
    }
    return reading;
  }
  bool LoadFromFile(const char* path) override {
    if constexpr (requires(Module & m, const char* p) { Module::LoadShared(m.GetShared(), p); }) {
      return Module::LoadShared(static_cast<Module*>(this)->GetShared(), path);
    } else {
      return VDSPNode::LoadFromFile(path);
    }
  }

  // The node's one Shared (second form only).
  template <class M = Module>
  requires HasShared<M>
  typename M::Shared& GetShared() { return *static_cast<typename M::Shared*>(m_shared); }
  template <class M = Module>
  requires HasShared<M>
  const typename M::Shared& GetShared() const {
    return *static_cast<const typename M::Shared*>(m_shared);
  }

  VDSPKernelVoice<Module>* GetKernelVoice(int32_t index) const {
    return static_cast<VDSPKernelVoice<Module>*>(GetVoice(index));
  }

  // The listed voices in chunks: each voice's per-block part, then runs of at most kMost
  // voices with the same loop key (in list order), handed to
  // render(key, run, count, states, blocks), run holding indices into states and blocks.
  template <int32_t kMost, class Render>
  void ForEachLaneRun(SongInfo* context, const VDSPVoiceList& voices, Render&& render) {
    using State = typename Module::State;
    constexpr int32_t kChunk = 32;
    State* states[kChunk];
    VDSPBlock blocks[kChunk];
    int32_t keys[kChunk];
    const int32_t voiceCount = GetVoiceCount();
    int32_t next = 0;
    while (next < voices.count) {
      int32_t n = 0;
      for (; n < kChunk && next < voices.count; ++next) {
        const int32_t v = voices.indices[next];
        if (v < 0 || v >= voiceCount) continue;
        VDSPKernelVoice<Module>* voice = GetKernelVoice(v);
        blocks[n] = voice->MakeBlock(context);
        states[n] = &voice->GetState();
        keys[n] = Module::BeginLanes(*states[n], blocks[n]);
        ++n;
      }
      bool done[kChunk] = {};
      for (int32_t a = 0; a < n; ++a) {
        if (done[a]) continue;
        int32_t run[kMost];
        int32_t count = 0;
        for (int32_t b = a; b < n && count < kMost; ++b) {
          if (done[b] || keys[b] != keys[a]) continue;
          run[count++] = b;
          done[b] = true;
        }
        render(keys[a], run, count, states, blocks);
      }
    }
  }

 private:
  // The listed voices rendered side by side, kWidth voices at most in a group.
  template <int32_t kWidth>
  void ProcessLanes(SongInfo* context, const VDSPVoiceList& voices) {
    using State = typename Module::State;
    ForEachLaneRun<kWidth>(
        context, voices,
        [](int32_t key, const int32_t* run, int32_t count, State* const* states,
           const VDSPBlock* blocks) {
          // A run as narrow as its voices allow: one voice on plain floats, up to four in a
          // group of 4, more in a wide group.
          const bool fit = lanes::NarrowLanesEnabled();
          if constexpr (HasOneLane<Module>) {
            if (count == 1 && fit) {
              Module::RenderLane(key, *states[run[0]], blocks[run[0]]);
              return;
            }
          }
          if (kWidth == lanes::kLaneWidth || (count <= lanes::kLaneWidth && fit)) {
            RenderGroup<lanes::kLaneWidth>(key, run, count, states, blocks);
          } else {
            RenderGroup<kWidth>(key, run, count, states, blocks);
          }
        });
  }

  // One run of at most kWidth voices as a group of kWidth lanes.
  template <int32_t kWidth, class State>
  static void RenderGroup(int32_t key, const int32_t* run, int32_t count, State* const* states,
                          const VDSPBlock* blocks) {
    lanes::LaneVoices<State, kWidth> group;
    for (int32_t i = 0; i < count; ++i) {
      const VDSPBlock& block = blocks[run[i]];
      group.Add(states[run[i]], block.audioIn, block.audioOut);
    }
    group.Seal();
    const int32_t frames = blocks[run[0]].frames;
    if constexpr (kWidth == lanes::kLaneWidth) {
      Module::RenderLanes(key, group, frames);
    } else {
      Module::RenderWideLanes(key, group, frames);
    }
  }

  // The second form's node-wide part (null for per-voice modules). It is held by address
  // because the module's own type is still incomplete where this template is laid out.
  void* m_shared = nullptr;
  void (*m_deleteShared)(void*) = nullptr;
};

}  // namespace VDSP
