/*
 * Computes, per listed voice and block, a parameter's base value plus depth times scale times the
 * distance from base to target for every slot. Refresh and the setters bring port values into a
 * cache of values, positions and offsets; Process reads that cache and the per-voice signal
 * pointers, not the ports. A slot is held as a plain value and position until its port is built,
 * and by the port from then on, so code that touches a slot looks for the port first. Prepare
 * resets pointers and outputs, so the signals are set and the cache refreshed after it.
 */
#include "dsp/engine/control_in_port_mod.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/core/note_division.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "platform/fp_guard.h"

using VFoundation::VClass;
using VFoundation::VObject;

namespace VDSP {
namespace {

// A target's port, built when a caller first asks for it: the shared format's range,
// converter and value source with the value and position the slot held until then, taken
// as they are (SetValue would limit the value and compute its position again).
class TargetPort final : public VDSPPortControlIn {
 public:
  TargetPort() : VDSPPortControlIn("", VDSPPortControlIn::GetClass()) {}
  void Restore(VDSPPortControlIn* format, const char* name, float value, float normalised) {
    // CopyFrom comes first because it also brings the format's own value; the assignments below
    // then put the slot's value and position in its place.
    CopyFrom(format);
    SetName(name);
    m_value = value;
    m_normalised = normalised;
  }
};

}  // namespace

VIMPLEMENT_CLASS(VControlInPortMod, VDSPNode)

VControlInPortMod::VControlInPortMod(VClass* cls) : VDSPNode(cls ? cls : GetClass()) { Init(); }

VControlInPortMod::~VControlInPortMod() = default;

VObject* VControlInPortMod::Copy() {
  auto* copy = new VControlInPortMod();
  copy->AssignFrom(this);
  // The copied "Base" would forward to this node's parameter: the copy starts unattached.
  auto* base = dynamic_cast<VDSPPortControlInProxy*>(copy->GetControlIn(kBaseInput));
  if (base != nullptr) base->SetTarget(nullptr);
  // Taken from the copy's port list after AssignFrom, so that SetTarget and
  // GetControlIn(kBaseInput) act on the same proxy.
  copy->m_base = base;
  copy->m_format.Attach(static_cast<VDSPPortControlIn*>(m_format->Copy()));
  copy->m_targetPrefix = m_targetPrefix;
  for (int32_t k = 0; k < kSlots; ++k) {
    if (m_targetPorts[k].Get() != nullptr) {
      copy->m_targetPorts[k].Attach(static_cast<VDSPPortControlIn*>(m_targetPorts[k]->Copy()));
      continue;
    }
    // As a copied port takes the value: limited to the range, its position computed again.
    TargetState& state = copy->m_targetStates[k];
    state.value = m_targetStates[k].value;
    m_format->Clamp(state.value, state.normalised);
  }
  return copy;
}

void VControlInPortMod::Init() {
  VDSPNode::Init();
  m_base.Attach(new VDSPPortControlInProxy("Base", nullptr));
  AddControlIn(kBaseInput, m_base.Get(), false);
  AddControlOut(0, new VDSPPortControlOut("Out"), true);
  m_format.Attach(
      new VDSPPortControlIn("", 0.0f, 0.0f, 1.0f, GetSharedPortConverter(SharedConverter::kFloat)));
  m_targetPrefix.clear();
  for (auto& port : m_targetPorts) port = nullptr;
  // Reads m_format, so it has to follow the creation of the 0 to 1 default format above.
  ResetTargetStates();
  m_active = false;
  m_baseValue = 0.0f;
  m_baseNormalised = 0.0f;
  m_targetValues.fill(0.0f);
  m_targetNormalised.fill(0.0f);
  m_offsets.fill(0.0f);
}

// Puts every slot at the format's own value. When the base holds that same value, the next Refresh
// finds offsets of 0 and the node idles. Slots with a built port do not read these states.
void VControlInPortMod::ResetTargetStates() {
  for (TargetState& state : m_targetStates) {
    state.value = m_format->GetValue();
    state.normalised = m_format->GetNormalised();
  }
}

void VControlInPortMod::Prepare(SongInfo* context) {
  m_prepared = true;
  m_context = context;
  if (context) EnsureSilenceLength(context->bufferFrames);
  const int32_t voices = context ? context->voiceCount : 1;
  VoiceState cleared{};
  // Unset signals point at a shared zero instead of null, because Process dereferences all eight
  // pairs without a check. An unconnected slot therefore adds 0.
  cleared.depth.fill(ZeroControlValue());
  cleared.scale.fill(ZeroControlValue());
  cleared.output = 0.0f;
  // A block of the same size is refilled in place: a machine reset again keeps it.
  m_voiceStates.assign(static_cast<size_t>(IsPoly() ? std::max(voices, 0) : 1), cleared);
  m_voicesCreated = true;
}

void VControlInPortMod::SetTarget(VDSPPortControlIn* parameter) {
  if (m_base.Get() != nullptr) m_base->SetTarget(parameter);
}

void VControlInPortMod::SetupTargets(VDSPPortControlIn* parameter, const char* name) {
  if (name == nullptr) name = "";
  if (VDSPPortControlIn* base = GetControlIn(kBaseInput)) base->SetName(name);
  m_targetPrefix = name;
  // The format is replaced before the ports are visited, and the slots without a port restart from
  // it. The cached values and offsets stay as they were until Refresh.
  if (parameter != nullptr) {
    m_format->CopyFrom(parameter);
    ResetTargetStates();
  }
  for (int32_t k = 0; k < kSlots; ++k) {
    VDSPPortControlIn* port = m_targetPorts[k].Get();
    if (port == nullptr) continue;
    // A built port no longer follows m_format, so it needs the parameter's settings copied into it
    // separately.
    if (parameter != nullptr) port->CopyFrom(parameter);
    port->SetName(PrefixedName(k).c_str());
  }
}

VDSPPortControlIn* VControlInPortMod::GetTargetPort(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  if (m_targetPorts[slot].Get() == nullptr) {
    auto* port = new TargetPort();
    // Hands over the state the slot has now, so building the port changes neither its value nor
    // the cached offset. From here on the port is what counts and m_targetStates[slot] is no
    // longer read for this slot.
    port->Restore(m_format.Get(), PrefixedName(slot).c_str(), m_targetStates[slot].value,
                  m_targetStates[slot].normalised);
    m_targetPorts[slot].Attach(port);
  }
  return m_targetPorts[slot].Get();
}

bool VControlInPortMod::IsTargetPortBuilt(int32_t slot) const {
  return slot >= 0 && slot < kSlots && m_targetPorts[slot].Get() != nullptr;
}

VDSPPortControlIn* VControlInPortMod::GetTargetFormat(int32_t slot) const {
  if (slot < 0 || slot >= kSlots) return nullptr;
  if (VDSPPortControlIn* port = m_targetPorts[slot].Get()) return port;
  return m_format.Get();
}

std::string VControlInPortMod::PrefixedName(int32_t slot) const {
  return m_targetPrefix + "Mod" + std::to_string(slot + 1);
}

void VControlInPortMod::GetTargetName(int32_t slot, char* buffer, int32_t size) const {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  if (slot < 0 || slot >= kSlots) return;
  if (VDSPPortControlIn* port = m_targetPorts[slot].Get()) {
    CopyConvertText(buffer, size, port->GetName());
    return;
  }
  // "<prefix>Mod<slot + 1>", cut to the buffer as a formatted print would cut it (the names of
  // every slot of every parameter are asked for when a preset is applied).
  int32_t length = 0;
  // Stops at size - 1 characters to leave room for the terminator. With prefix "Cutoff", slot 0
  // and size 8 the result is "CutoffM"; with enough room it is "CutoffMod1".
  const auto append = [&](const char* text) {
    for (; *text != '\0' && length < size - 1; ++text) buffer[length++] = *text;
  };
  append(m_targetPrefix.c_str());
  append("Mod");
  static_assert(kSlots <= 9, "a slot's number is one digit");
  const char digit[] = {static_cast<char>('1' + slot), '\0'};
  append(digit);
  buffer[length] = '\0';
}

// Needed after a port or the parameter was changed directly, since Process works from the cached
// copies and would go on using the old offsets.
void VControlInPortMod::Refresh() {
  VDSPPortControlIn* base = GetControlIn(kBaseInput);
  m_baseValue = base ? base->GetValue() : 0.0f;
  m_baseNormalised = base ? base->GetNormalised() : 0.0f;
  for (int32_t k = 0; k < kSlots; ++k) {
    if (VDSPPortControlIn* target = m_targetPorts[k].Get()) {
      m_targetValues[k] = target->GetValue();
      m_targetNormalised[k] = target->GetNormalised();
    } else {
      m_targetValues[k] = m_targetStates[k].value;
      m_targetNormalised[k] = m_targetStates[k].normalised;
    }
    m_offsets[k] = m_targetValues[k] - m_baseValue;
  }
  UpdateActive();
}

// Decides whether Process has work to do. An offset of 0.0005 counts as none, and one slot above
// 0.001 is enough to activate the node, after which all eight offsets contribute.
void VControlInPortMod::UpdateActive() {
  m_active = false;
  for (float offset : m_offsets) {
    if (std::fabs(static_cast<double>(offset)) > 0.001) m_active = true;
  }
  if (m_active) return;
  // Process returns early while the node is idle, so the base value is written here for every
  // voice, listed or not. Otherwise the outputs would keep their last modulated value.
  for (VoiceState& state : m_voiceStates) state.output = m_baseValue;
}

void VControlInPortMod::SetBaseNormalised(float normalised) {
  m_baseNormalised = normalised;
  if (VDSPPortControlIn* base = GetControlIn(kBaseInput)) {
    base->SetNormalised(normalised);
    // Read back from the port, since offsets are differences of real values and not of positions.
    m_baseValue = base->GetValue();
  }
  // A new base changes every distance: with a target value of 0.7, moving the base from 0.2 to 0.3
  // shrinks the offset from 0.5 to 0.4.
  for (int32_t k = 0; k < kSlots; ++k) m_offsets[k] = m_targetValues[k] - m_baseValue;
  UpdateActive();
}

void VControlInPortMod::SetTargetNormalised(int32_t slot, float normalised) {
  if (slot < 0 || slot >= kSlots) return;
  // The position is cached as given, before any limiting. MoveBaseNormalised relies on this to
  // restore a distance after a target was pushed past the end of the range.
  m_targetNormalised[slot] = normalised;
  if (VDSPPortControlIn* target = m_targetPorts[slot].Get()) {
    target->SetNormalised(normalised);
    m_targetValues[slot] = target->GetValue();
  } else {
    // What SetNormalised does to a port of the format's range.
    TargetState& state = m_targetStates[slot];
    VDSPPortControlIn::MoveToNormalised(m_format->GetMinimum(), m_format->GetMaximum(),
                                        VDSPPortControlIn::LimitNormalised(normalised), state.value,
                                        state.normalised);
    m_targetValues[slot] = state.value;
  }
  m_offsets[slot] = m_targetValues[slot] - m_baseValue;
  UpdateActive();
}

void VControlInPortMod::MoveBaseNormalised(float normalised) {
  for (int32_t k = 0; k < kSlots; ++k) {
    // The targets move first because the shift needs the old m_baseNormalised, which
    // SetBaseNormalised overwrites. With base 0.5 and target 0.9, a move to 0.8 caches the target
    // position as 1.2, and moving back to 0.5 returns it to 0.9.
    SetTargetNormalised(k, m_targetNormalised[k] - m_baseNormalised + normalised);
  }
  SetBaseNormalised(normalised);
}

float VControlInPortMod::GetTargetNormalised(int32_t slot) const {
  return slot >= 0 && slot < kSlots ? m_targetNormalised[slot] : 0.0f;
}

void VControlInPortMod::Process(SongInfo*, const VDSPVoiceList& voices) {
  if (!m_active) return;
  const platform::ScopedDenormalGuard denormals;
  const int32_t count = GetModVoiceCount();
  for (int32_t l = 0; l < voices.count; ++l) {
    const int32_t v = voices.indices[l];
    // Indices outside the prepared block are skipped, so a voice list longer than the block cannot
    // write past it.
    if (v < 0 || v >= count) continue;
    VoiceState& state = m_voiceStates[static_cast<size_t>(v)];
    float out = m_baseValue;
    for (int32_t k = 0; k < kSlots; ++k) {
      // Only the first value behind each pointer is used, once per block. Base 0.2, offset 0.5,
      // depth 0.5 and scale 1 give 0.45 when the other slots add 0.
      out += *state.depth[k] * *state.scale[k] * m_offsets[k];
    }
    // Runaway or undefined modulation must not reach the parameter.
    if (!(std::fabs(out) <= kLimit)) out = 0.0f;
    state.output = out;
  }
}

}  // namespace VDSP
