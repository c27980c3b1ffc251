/*
 * Ties a graph node to the machine's shared MIDI root by redirecting pointers. The node's Prepare
 * aims each proxy input at the root input of the same index, and the voice's Prepare aims the four
 * outputs into the root voice of the same index. Process then runs the root, which refreshes what
 * those pointers show. Without a root the proxies get no target and the outputs are not rebound.
 */
#include "dsp/modules/inout/midi_in.h"

#include <strings.h>

#include "dsp/engine/port.h"
#include "dsp/engine/port_control_in.h"

namespace VDSP {

namespace {
constexpr const char* kInputNames[VMidiInRoot::kInputCount] = {
    "Tune",       "Sustain",   "AutoSus", "BendUp",    "BendDn",    "VelGlide",
    "PitchGlide", "GlideMode", "Legato",  "Retrigger", "StealMode", "PriorityMode"};
constexpr const char* kOutputNames[4] = {"Gate", "Pitch", "OnVel", "OffVel"};
// Parallel to kOutputNames: output i shows the root voice's output kRootOutputs[i], so both lists
// must keep one order.
constexpr int32_t kRootOutputs[4] = {VMidiInRoot::kGate, VMidiInRoot::kPitch, VMidiInRoot::kOnVel,
                                     VMidiInRoot::kOffVel};
}  // namespace

VMidiIn::VMidiIn() : VDSPNode(GetClass()) {
  Init();
  SetDefaultDisplayName();
}

void VMidiIn::Init() {
  VDSPNode::Init();
  for (int32_t i = 0; i < VMidiInRoot::kInputCount; ++i) {
    AddControlIn(i, new VDSPPortControlInProxy(kInputNames[i]), true);
  }
  for (int32_t i = 0; i < 4; ++i) AddControlOut(i, new VDSPPortControlOut(kOutputNames[i]), true);
  SetPoly(true);
}

VFoundation::VObject* VMidiIn::Copy() {
  auto* copy = new VMidiIn();
  copy->SetMidiRoot(GetMidiRoot());
  copy->AssignFrom(this);
  return copy;
}

VDSPPortID VMidiIn::FindOutputPort(const char* name) const {
  if (name && strcasecmp(name, "VelOn") == 0) return VDSPPortID(kPortControlOut, 2);
  if (name && strcasecmp(name, "VelOff") == 0) return VDSPPortID(kPortControlOut, 3);
  return VDSPNode::FindOutputPort(name);
}

void VMidiIn::Prepare(SongInfo* context) {
  VMidiInRoot* root = GetRoot();
  for (int32_t i = 0; i < GetControlInCount(); ++i) {
    auto* proxy = dynamic_cast<VDSPPortControlInProxy*>(GetControlIn(i));
    if (proxy == nullptr) continue;
    // Set again at each Prepare, so a proxy does not keep the input of a root that has since been
    // replaced.
    proxy->SetTarget(root && i < root->GetControlInCount() ? root->GetControlIn(i) : nullptr);
  }
  VDSPNode::Prepare(context);
}

void VMidiIn::Process(SongInfo* context, const VDSPVoiceList& voices) {
  // Two of these nodes in a graph still compute the root once, as its Process returns early when
  // it has already run.
  if (VMidiInRoot* root = GetRoot()) root->Process(context, voices);
}

void VMidiIn::Voice::Prepare(SongInfo* context) {
  VDSPVoiceTmpl::Prepare(context);
  BindRootOutputs();
}

void VMidiIn::Voice::SetControlInput(int32_t index, const float* value) {
  VDSPVoiceTmpl::SetControlInput(index, value);
  VMidiInRoot* root = GetModule()->GetRoot();
  // A voice numbered beyond the root's voices keeps just its own input pointer.
  if (root == nullptr || m_index >= root->GetVoiceCount()) return;
  VDSPVoice* rootVoice = root->GetVoice(m_index);
  if (index >= 0 && index < rootVoice->GetControlInputCount()) {
    rootVoice->SetControlInput(index, value);
  }
}

void VMidiIn::Voice::BindRootOutputs() {
  VMidiInRoot* root = GetModule()->GetRoot();
  VMidiInRoot::Voice* rootVoice = root ? root->GetRootVoice(m_index) : nullptr;
  if (rootVoice == nullptr) return;
  for (int32_t i = 0; i < 4 && i < GetControlOutputCount(); ++i) {
    SetControlOutput(i, rootVoice->Output(kRootOutputs[i]));
  }
}

}  // namespace VDSP
