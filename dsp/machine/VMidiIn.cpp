/*
 * Wires the graph to the MIDI root at prepare time, so no values are copied per block. The node's
 * Prepare aims each input proxy at the root input of the same index, and each voice's Prepare
 * points its outputs into the root voice of the same index. The root must therefore be set before
 * Prepare runs. Without one, Process does nothing.
 */
#include "dsp/machine/VMidiIn.h"

#include <strings.h>

#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/machine/VMidiInRoot.h"

namespace VDSP {

VIMPLEMENT_CLASS(VMidiIn, VDSPNode)

namespace {

constexpr const char* kInputNames[VMidiIn::kInputCount] = {
    "Tune",       "Sustain",   "AutoSus", "BendUp",    "BendDn",    "VelGlide",
    "PitchGlide", "GlideMode", "Legato",  "Retrigger", "StealMode", "PriorityMode"};
constexpr const char* kOutputNames[VMidiIn::kOutputCount] = {"Gate", "Pitch", "OnVel", "OffVel"};
// Indexed by this module's Output order and holding the root's own output numbers, so both tables
// and the enum must stay in the same order: entry 2 is OnVel in each.
constexpr int32_t kRootOutputs[VMidiIn::kOutputCount] = {
    VMidiInRoot::kGate, VMidiInRoot::kPitch, VMidiInRoot::kOnVel, VMidiInRoot::kOffVel};

}  // namespace

VMidiIn::VMidiIn() : VDSPNode(GetClass()) { Init(); }

void VMidiIn::Init() {
  VDSPNode::Init();
  for (int32_t i = 0; i < kInputCount; ++i) {
    // Prepare casts every one of these inputs to the proxy type without a check, so no other port
    // type may be added here.
    AddControlIn(i, new VDSPPortControlInProxy(kInputNames[i]), true);
  }
  for (int32_t i = 0; i < kOutputCount; ++i) {
    AddControlOut(i, new VDSPPortControlOut(kOutputNames[i]), true);
  }
}

VMidiInRoot* VMidiIn::GetRoot() const {
  VDSPNode* root = GetMidiRoot();
  // A root of another class counts as none, which makes the static cast below valid; callers must
  // handle null.
  if (root == nullptr || !root->IsKindOfClass(VMidiInRoot::GetClass())) return nullptr;
  return static_cast<VMidiInRoot*>(root);
}

VDSPPortID VMidiIn::FindOutputPort(const char* name) const {
  if (name != nullptr) {
    // Accepts VelOn and VelOff, in any letter case, as further names for OnVel and OffVel.
    if (strcasecmp(name, "VelOn") == 0) return VDSPPortID(kPortControlOut, kOnVel);
    if (strcasecmp(name, "VelOff") == 0) return VDSPPortID(kPortControlOut, kOffVel);
  }
  return VDSPNode::FindOutputPort(name);
}

void VMidiIn::Prepare(SongInfo* context) {
  VMidiInRoot* root = GetRoot();
  for (int32_t i = 0; i < kInputCount && i < GetControlInCount(); ++i) {
    auto* proxy = static_cast<VDSPPortControlInProxy*>(GetControlIn(i));
    // An input the root lacks gets a null target, replacing whatever an earlier Prepare set.
    VDSPPortControlIn* target =
        root != nullptr && i < root->GetControlInCount() ? root->GetControlIn(i) : nullptr;
    proxy->SetTarget(target);
  }
  VDSPNode::Prepare(context);
}

void VMidiIn::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (VMidiInRoot* root = GetRoot()) root->Process(context, voices);
}

VFoundation::VObject* VMidiIn::Copy() {
  auto* copy = new VMidiIn();
  copy->AssignFrom(this);
  // The copy refers to the same root, not to a duplicate.
  copy->SetMidiRoot(GetMidiRoot());
  return copy;
}

void VMidiIn::Voice::Prepare(SongInfo* context) {
  VDSPVoice::Prepare(context);
  BindRootOutputs();
}

void VMidiIn::Voice::BindRootOutputs() {
  VMidiInRoot* root = GetModule()->GetRoot();
  VMidiInRoot::Voice* rootVoice = root ? root->GetRootVoice(m_index) : nullptr;
  if (rootVoice == nullptr) return;
  for (int32_t i = 0; i < kOutputCount && i < GetControlOutputCount(); ++i) {
    SetControlOutput(i, rootVoice->Output(kRootOutputs[i]));
  }
}

void VMidiIn::Voice::SetControlInput(int32_t index, const float* value) {
  VDSPVoice::SetControlInput(index, value);
  VMidiInRoot* root = GetModule()->GetRoot();
  VMidiInRoot::Voice* rootVoice = root ? root->GetRootVoice(m_index) : nullptr;
  // The root voice may have fewer inputs than this one; an index past its count stays local.
  if (rootVoice != nullptr && index < rootVoice->GetControlInputCount()) {
    rootVoice->SetControlInput(index, value);
  }
}

}  // namespace VDSP
