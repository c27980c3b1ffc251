#include "dsp/engine/control_in_port_mod.h"

#include <cmath>

#include "dsp/engine/shared_converters.h"
#include "platform/fp_guard.h"

using VFoundation::VClass;
using VFoundation::VObject;

namespace VDSP {
namespace {

// The slot inputs' names, written out: every parameter of a machine makes these 24 ports.
constexpr const char* kSlotInputNames[3][VControlInPortMod::kSlots] = {
    {"Mod1", "Mod2", "Mod3", "Mod4", "Mod5", "Mod6", "Mod7", "Mod8"},
    {"Depth1", "Depth2", "Depth3", "Depth4", "Depth5", "Depth6", "Depth7", "Depth8"},
    {"Scale1", "Scale2", "Scale3", "Scale4", "Scale5", "Scale6", "Scale7", "Scale8"},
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
  copy->m_base = base;
  return copy;
}

void VControlInPortMod::Init() {
  VDSPNode::Init();
  m_base.Attach(new VDSPPortControlInProxy("Base", nullptr));
  AddControlIn(kBaseInput, m_base.Get(), false);
  VDSPPortConvert* converter = GetSharedPortConverter(SharedConverter::kFloat);
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (int32_t k = 0; k < kSlots; ++k) {
      auto* port = new VDSPPortControlIn(kSlotInputNames[kind][k], 0.0f, 0.0f, 1.0f, converter);
      AddControlIn(1 + kind * kSlots + k, port, true);
    }
  }
  AddControlOut(0, new VDSPPortControlOut("Out"), true);
  m_active = false;
  m_baseValue = 0.0f;
  m_baseNormalised = 0.0f;
  m_targetValues.fill(0.0f);
  m_targetNormalised.fill(0.0f);
  m_offsets.fill(0.0f);
}

void VControlInPortMod::SetTarget(VDSPPortControlIn* parameter) {
  if (m_base.Get() != nullptr) m_base->SetTarget(parameter);
}

void VControlInPortMod::Refresh() {
  VDSPPortControlIn* base = GetControlIn(kBaseInput);
  m_baseValue = base ? base->GetValue() : 0.0f;
  m_baseNormalised = base ? base->GetNormalised() : 0.0f;
  for (int32_t k = 0; k < kSlots; ++k) {
    VDSPPortControlIn* target = GetControlIn(kFirstTargetInput + k);
    m_targetValues[k] = target ? target->GetValue() : 0.0f;
    m_targetNormalised[k] = target ? target->GetNormalised() : 0.0f;
    m_offsets[k] = m_targetValues[k] - m_baseValue;
  }
  UpdateActive();
}

void VControlInPortMod::UpdateActive() {
  m_active = false;
  for (float offset : m_offsets) {
    if (std::fabs(static_cast<double>(offset)) > 0.001) m_active = true;
  }
  if (m_active) return;
  for (int32_t v = 0; v < GetVoiceCount(); ++v) {
    VDSPVoice* voice = GetVoice(v);
    if (voice->GetControlOutputCount() > 0) *voice->GetControlOutput(0) = m_baseValue;
  }
}

void VControlInPortMod::SetBaseNormalised(float normalised) {
  m_baseNormalised = normalised;
  if (VDSPPortControlIn* base = GetControlIn(kBaseInput)) {
    base->SetNormalised(normalised);
    m_baseValue = base->GetValue();
  }
  for (int32_t k = 0; k < kSlots; ++k) m_offsets[k] = m_targetValues[k] - m_baseValue;
  UpdateActive();
}

void VControlInPortMod::SetTargetNormalised(int32_t slot, float normalised) {
  if (slot < 0 || slot >= kSlots) return;
  m_targetNormalised[slot] = normalised;
  if (VDSPPortControlIn* target = GetControlIn(kFirstTargetInput + slot)) {
    target->SetNormalised(normalised);
    m_targetValues[slot] = target->GetValue();
  }
  m_offsets[slot] = m_targetValues[slot] - m_baseValue;
  UpdateActive();
}

void VControlInPortMod::MoveBaseNormalised(float normalised) {
  for (int32_t k = 0; k < kSlots; ++k) {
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
  const int32_t count = GetVoiceCount();
  for (int32_t l = 0; l < voices.count; ++l) {
    const int32_t v = voices.indices[l];
    if (v < 0 || v >= count) continue;
    VDSPVoice* voice = GetVoice(v);
    if (voice->GetControlInputCount() <= kFirstScaleInput + kSlots - 1 ||
        voice->GetControlOutputCount() < 1) {
      continue;
    }
    float out = m_baseValue;
    for (int32_t k = 0; k < kSlots; ++k) {
      out += *voice->GetControlInput(kFirstDepthInput + k) *
             *voice->GetControlInput(kFirstScaleInput + k) * m_offsets[k];
    }
    // Runaway or undefined modulation must not reach the parameter.
    if (!(std::fabs(out) <= kLimit)) out = 0.0f;
    *voice->GetControlOutput(0) = out;
  }
}

}  // namespace VDSP
