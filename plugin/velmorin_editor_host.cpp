#include "plugin/velmorin_editor_host.h"

#include <algorithm>
#include <cstdio>

#include "dsp/machine/graph_root.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {

void VelmorinEditorHost::AttachEditor(vst::AEffEditor* editor, IEditorView* view) {
  m_synth.AttachEditor(editor, view);
}

std::string VelmorinEditorHost::GetResourcesFolder() { return m_synth.GetResourcesFolder(); }
std::string VelmorinEditorHost::GetPresetsFolder() { return m_synth.GetPresetsFolder(); }

std::string VelmorinEditorHost::GetProductName() {
  ISynthInfo* info = GetSynthInfo();
  return info != nullptr ? info->GetProductName() : ProductName();
}

// --- parameters ---

int32_t VelmorinEditorHost::GetNumParameters() { return m_synth.GetNumParameters(); }
float VelmorinEditorHost::GetParameterValue(int32_t i) { return m_synth.getParameter(i); }

float VelmorinEditorHost::GetDefaultParameterValue(int32_t i) {
  return m_synth.GetDefaultParameterValue(i);
}

void VelmorinEditorHost::GetParameterName(int32_t i, char* text) {
  m_synth.getParameterName(i, text);
}

void VelmorinEditorHost::GetParameterDisplay(int32_t i, char* text) {
  m_synth.getParameterDisplay(i, text);
}

void VelmorinEditorHost::GetParameterLabel(int32_t i, char* text) {
  m_synth.getParameterLabel(i, text);
}

bool VelmorinEditorHost::IsParameterDirty(int32_t i) { return m_synth.IsParameterDirty(i); }

void VelmorinEditorHost::SetParameterDirty(int32_t i, bool dirty) {
  m_synth.SetParameterDirty(i, dirty);
}

void VelmorinEditorHost::SetParameterFromEditor(int32_t i, float value) {
  m_synth.SetParameterFromEditor(i, value);
}

// --- modulation ---

int32_t VelmorinEditorHost::GetNumModulationParameters() { return m_synth.GetModSlotCount(); }

float VelmorinEditorHost::GetParameterModulation(int32_t i, int32_t slot) {
  return m_synth.GetEngine().GetModTarget(i, slot);
}

void VelmorinEditorHost::SetParameterModulation(int32_t i, int32_t slot, float value) {
  m_synth.GetEngine().SetModTarget(i, slot, value);
}

bool VelmorinEditorHost::IsModulationChanged() {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  return root != nullptr && root->GetModAssignmentsChanged();
}

void VelmorinEditorHost::ClearModulationChanged() {
  if (VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot()) {
    root->SetModAssignmentsChanged(false);
  }
}

int32_t VelmorinEditorHost::GetModSourceCount() { return m_synth.GetEngine().GetModSourceCount(); }

std::string VelmorinEditorHost::GetModSourceName(int32_t source) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  if (root == nullptr) return {};
  char name[IEditorHost::kTextSize] = {};
  root->GetModSourceName(source, name, static_cast<int32_t>(sizeof name));
  return name;
}

int32_t VelmorinEditorHost::GetModSource(int32_t row, int32_t slot) {
  return m_synth.GetEngine().GetModAssignment(row, slot);
}

void VelmorinEditorHost::SetModSource(int32_t row, int32_t slot, int32_t source) {
  m_synth.GetEngine().SetModAssignment(row, slot, source);
}

// --- voices ---

int32_t VelmorinEditorHost::GetVoiceCount() { return m_synth.GetVoiceCount(); }
int32_t VelmorinEditorHost::GetUnisonCount() { return m_synth.GetUnisonCount(); }
void VelmorinEditorHost::SetVoiceCount(int32_t count) { m_synth.SetVoiceCount(count); }
void VelmorinEditorHost::SetUnisonCount(int32_t count) { m_synth.SetUnisonCount(count); }

// --- presets ---

std::string VelmorinEditorHost::GetPresetName() { return m_synth.GetPresetName(); }

void VelmorinEditorHost::SetPresetName(const std::string& name) {
  m_synth.SetPresetName(name.c_str());
}

bool VelmorinEditorHost::StepPreset(bool forward, std::string* name) {
  if (m_synth.GetBank().GetPresetPathAt(0) == nullptr) {
    m_synth.ScanPresetFolder(m_synth.GetPresetsFolder().c_str());
  }
  std::string stepped;
  std::string path;
  const bool found = forward ? m_synth.SelectNextPreset(&stepped, &path)
                             : m_synth.SelectPreviousPreset(&stepped, &path);
  if (!found || !m_synth.LoadPresetFile(path.c_str(), false)) return false;
  m_synth.SetPresetName(stepped.c_str());
  if (name != nullptr) *name = stepped;
  return true;
}

bool VelmorinEditorHost::LoadPresetFile(const std::string& path) {
  return m_synth.LoadPresetFile(path.c_str(), false);
}

bool VelmorinEditorHost::SavePresetFile(const std::string& path) {
  return m_synth.SavePresetFile(path.c_str(), false);
}

// --- lamps and displays ---

bool VelmorinEditorHost::IsAudioRunning() { return m_synth.IsAudioRunning(); }

VMusic::VMIDIPartState* VelmorinEditorHost::GetPartState(int32_t channel) {
  return const_cast<VMusic::VMIDIPartState*>(m_synth.GetPartState(channel));
}

int32_t VelmorinEditorHost::GetControlOutCount() {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  return root != nullptr ? root->GetControlOutCount() : 0;
}

VDSP::VDSPNode* VelmorinEditorHost::GetControlOutNode(int32_t i) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  return root != nullptr ? root->GetControlOutNode(i) : nullptr;
}

const float* VelmorinEditorHost::GetControlOutValue(int32_t i) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  return root != nullptr ? root->GetControlOutValue(0, i) : nullptr;
}

VDSP::VDSPNode* VelmorinEditorHost::GetGraphNode(int32_t parameter) {
  return m_synth.GetGraphNode(parameter);
}

// --- keyboard and wheels ---

VMusic::ISequencerNoteTarget* VelmorinEditorHost::GetNoteTarget() { return &m_synth; }

bool VelmorinEditorHost::SendPitchBend(float value) { return m_synth.SendPitchBend(value, 0.0); }

bool VelmorinEditorHost::SendControlChange(int32_t controller, float value) {
  return m_synth.SendControlChange(controller, value, 0.0);
}

VFoundation::VCriticalSection& VelmorinEditorHost::GetInstrumentLock() {
  return m_synth.GetInstrumentLock();
}

}  // namespace VPlugin
