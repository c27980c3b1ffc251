#include "plugin/velmorin_editor_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "dsp/engine/node.h"
#include "dsp/machine/graph_root.h"
#include "platform/interaction.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {

static_assert(IEditorHost::kVoiceCapacity == VDSP::VDSPGraphRoot::kVoiceCapacity,
              "the editor offers every voice the engine holds");

void VelmorinEditorHost::AttachEditor(vst::AEffEditor* editor, IEditorView* view) {
  m_synth.AttachEditor(editor, view);
}

std::string VelmorinEditorHost::GetResourcesFolder() { return m_synth.GetResourcesFolder(); }
std::string VelmorinEditorHost::GetPresetsFolder() { return m_synth.GetPresetsFolder(); }
int32_t VelmorinEditorHost::GetEditorOffsetX() { return m_synth.GetEditorOffsetX(); }
int32_t VelmorinEditorHost::GetEditorOffsetY() { return m_synth.GetEditorOffsetY(); }

std::string VelmorinEditorHost::GetProductName() {
  ISynthInfo* info = GetSynthInfo();
  return info != nullptr ? info->GetProductName() : ProductName();
}

// --- parameters ---

int32_t VelmorinEditorHost::GetNumParameters() { return m_synth.GetNumParameters(); }

ParameterHandle& VelmorinEditorHost::GetParameter(int32_t i) {
  ParameterHandle* handle = m_synth.GetParameterHandle(i);
  return handle != nullptr ? *handle : m_noParameter;
}

uint32_t VelmorinEditorHost::GetDirtyMarks() { return m_synth.GetParameterDirtyMarks(); }

void VelmorinEditorHost::SetParameterAutomated(int32_t i, float value) {
  // As the host's setParameterAutomated: the value set, then the host told.
  m_synth.setParameter(i, value);
  TellHost(vst::audioMasterAutomate, i, value);
}

void VelmorinEditorHost::CaptureParameterValues() { m_synth.ReadStateFromEngine(false); }
void VelmorinEditorHost::RestoreParameterValues() { m_synth.WriteStateToEngine(); }

// --- modulation ---

int32_t VelmorinEditorHost::GetNumModulationParameters() { return m_synth.GetModSlotCount(); }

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

std::string VelmorinEditorHost::GetModSourceMenuName(int32_t row, int32_t slot, int32_t source) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  if (root == nullptr) return {};
  char name[IEditorHost::kTextSize] = {};
  root->GetModSourceMenuName(row, slot, source, name, static_cast<int32_t>(sizeof name));
  name[sizeof name - 1] = '\0';
  return name;
}

int32_t VelmorinEditorHost::GetModSource(int32_t row, int32_t slot) {
  return m_synth.GetEngine().GetModAssignment(row, slot);
}

void VelmorinEditorHost::SetModSource(int32_t row, int32_t slot, int32_t source) {
  m_synth.GetEngine().SetModAssignment(row, slot, source);
}

void VelmorinEditorHost::ApplyModAssignments() { m_synth.GetEngine().ApplyModAssignments(); }

void VelmorinEditorHost::StartMidiLearn(int32_t row, int32_t slot) {
  // A block reads the armed slot under the engine lock: it is armed under it too (the
  // set-up lock first, in the order every set-up takes them).
  VDSP::VDSPAdaptor& engine = m_synth.GetEngine();
  const VDSP::VDSPAdaptor::EngineHold hold(engine);
  if (VDSP::VDSPGraphRoot* root = engine.GetRoot()) root->StartMidiLearn(row, slot);
}

bool VelmorinEditorHost::SaveDefaultModSources() {
  m_synth.RefreshModSources();
  if (m_synth.SaveDefaultModSources()) return true;
  platform::CurrentInteraction().Alert(
      "Alert", "The modulation defaults could not be saved in \"" + m_synth.GetSettingsFolder() +
                   "/defaultmodsources.xml\": the folder cannot be written. The defaults saved "
                   "before are kept.");
  return false;
}

void VelmorinEditorHost::LoadDefaultModSources() { m_synth.LoadDefaultModSources(); }

void VelmorinEditorHost::LoadFactoryDefaultModSources() { m_synth.LoadFactoryDefaultModSources(); }

// --- the state as a whole ---

platform::SetupLock* VelmorinEditorHost::GetStateLock() {
  return &m_synth.GetEngine().GetSetupLock();
}

// The editor closes: of what waits, only the end of each gesture the host heard begin is left
// (once), for the window's thread to send; every other call is dropped with the gesture it
// belongs to (a begin the host has not heard drops its gesture's end too).
void VelmorinEditorHost::EndEditorCalls(std::thread::id windowThread) {
  m_synth.GetEngine().GetSetupLock().EditKept([&](std::deque<platform::SetupLock::Call>& kept) {
    std::vector<bool> open = m_begun;
    std::vector<bool> unheard(open.size(), false);
    std::deque<platform::SetupLock::Call> ends;
    for (const platform::SetupLock::Call& call : kept) {
      const auto p = static_cast<size_t>(call.index);
      if (static_cast<Kind>(call.kind) != Kind::kHost || p >= open.size()) continue;
      if (call.code == vst::audioMasterBeginEdit) unheard[p] = true;
      if (call.code != vst::audioMasterEndEdit) continue;
      if (unheard[p]) {
        unheard[p] = false;
      } else if (open[p]) {
        open[p] = false;
        ends.push_back(call);
      }
    }
    for (size_t p = 0; p < open.size(); ++p) {
      if (!open[p]) continue;
      platform::SetupLock::Call end;
      end.kind = static_cast<int32_t>(Kind::kHost);
      end.code = vst::audioMasterEndEdit;
      end.index = static_cast<int32_t>(p);
      ends.push_back(end);
    }
    for (platform::SetupLock::Call& end : ends) end.thread = windowThread;
    kept.swap(ends);
  });
}

void VelmorinEditorHost::Taken(const platform::SetupLock::Call& call) {
  if (static_cast<Kind>(call.kind) != Kind::kHost || call.index < 0) return;
  if (call.code != vst::audioMasterBeginEdit && call.code != vst::audioMasterEndEdit) return;
  const auto p = static_cast<size_t>(call.index);
  if (p >= m_begun.size()) m_begun.resize(p + 1, false);
  m_begun[p] = call.code == vst::audioMasterBeginEdit;
}

bool VelmorinEditorHost::Send(const platform::SetupLock::Call& call) {
  switch (static_cast<Kind>(call.kind)) {
    case Kind::kHost:
      switch (call.code) {
        case vst::audioMasterBeginEdit:
          return m_synth.beginEdit(call.index);
        case vst::audioMasterEndEdit:
          return m_synth.endEdit(call.index);
        case vst::audioMasterUpdateDisplay:
          return m_synth.updateDisplay();
        default:
          return m_synth.TellHostNow(call.code, call.index, call.value);
      }
    case Kind::kNoteOn:
    case Kind::kNoteOff: {
      VMusic::VNote note(0.0, 1.0, call.key, call.value);
      note.type = call.code;
      return static_cast<Kind>(call.kind) == Kind::kNoteOn ? m_synth.NoteOn(&note, call.time)
                                                           : m_synth.NoteOff(&note, call.time);
    }
    case Kind::kPitchBend:
      return m_synth.SendPitchBend(call.value, 0.0);
    case Kind::kController:
      return m_synth.SendController(call.code, call.value, 0.0);
  }
  return false;
}

void VelmorinEditorHost::TellHost(int32_t opcode, int32_t index, float value) {
  platform::SetupLock::Call call;
  call.kind = static_cast<int32_t>(Kind::kHost);
  call.code = opcode;
  call.index = index;
  call.value = value;
  m_synth.GetEngine().GetSetupLock().Tell(call);
}

// --- voices ---

int32_t VelmorinEditorHost::GetVoiceCount() { return m_synth.GetVoiceCount(); }
int32_t VelmorinEditorHost::GetUnisonCount() { return m_synth.GetUnisonCount(); }
void VelmorinEditorHost::SetVoiceCount(int32_t count) { m_synth.SetVoiceCount(count); }
void VelmorinEditorHost::SetUnisonCount(int32_t count) { m_synth.SetUnisonCount(count); }

// --- presets ---

std::string VelmorinEditorHost::GetPresetName() { return m_synth.GetPresetName(); }

bool VelmorinEditorHost::SetPresetName(const std::string& name) {
  return m_synth.SetPresetName(name.c_str());
}

bool VelmorinEditorHost::IsModified() { return m_synth.IsModified(); }
uint64_t VelmorinEditorHost::GetStateLoads() { return m_synth.GetStateLoads(); }
void VelmorinEditorHost::SetModified(bool modified) { m_synth.SetModified(modified); }

bool VelmorinEditorHost::SelectPreset(bool forward, std::string* name, std::string* path) {
  if (m_synth.GetBank().GetPresetPathAt(0) == nullptr) {
    m_synth.ScanPresetFolder(m_synth.GetPresetsFolder().c_str());
  }
  std::string selected;
  std::string selectedPath;
  const bool found = forward ? m_synth.SelectNextPreset(&selected, &selectedPath)
                             : m_synth.SelectPreviousPreset(&selected, &selectedPath);
  if (!found) return false;
  if (name != nullptr) *name = selected;
  if (path != nullptr) *path = selectedPath;
  return true;
}

bool VelmorinEditorHost::ScanPresetFolder(const std::string& path) {
  return m_synth.ScanPresetFolder(path.c_str());
}

bool VelmorinEditorHost::LoadPresetFile(const std::string& path) {
  // A file chosen in a dialog may be anything: the state code refuses what is not a whole
  // preset document and leaves the sound as it was.
  const std::vector<float> before = ParameterValues();
  if (m_synth.LoadPresetFile(path.c_str(), false)) {
    TellHostOfPick(before);
    return true;
  }
  platform::CurrentInteraction().Alert(
      "Alert", "The preset \"" + std::filesystem::path(path).filename().string() +
                   "\" could not be loaded: the file cannot be read or is not a preset. The "
                   "sound is left as it was.");
  return false;
}

std::vector<float> VelmorinEditorHost::ParameterValues() {
  std::vector<float> values(static_cast<size_t>(std::max(GetNumParameters(), 0)));
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = GetParameter(static_cast<int32_t>(i)).GetValue();
  }
  return values;
}

// A preset the user picked is the host's news as much as a knob turned: every parameter it
// moved is told at its new value, so the host's copy follows and its project counts as
// changed, then the display as a whole (the program's name). A chunk or program the host sets
// goes another way and tells it nothing.
void VelmorinEditorHost::TellHostOfPick(const std::vector<float>& before) {
  const std::vector<float> after = ParameterValues();
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= before.size() || after[i] != before[i]) {
      TellHost(vst::audioMasterAutomate, static_cast<int32_t>(i), after[i]);
    }
  }
  TellHost(vst::audioMasterUpdateDisplay, 0, 0.0f);
}

bool VelmorinEditorHost::SavePresetFile(const std::string& path) {
  if (m_synth.SavePresetFile(path.c_str(), false)) return true;
  platform::CurrentInteraction().Alert(
      "Alert", "The preset could not be saved as \"" + path +
                   "\": the folder cannot be written. A file that was there is kept.");
  return false;
}

bool VelmorinEditorHost::GetLoadFilename(const char* title, const char* typeDescription,
                                         const char* extension, std::string* name,
                                         std::string* path) {
  return m_synth.GetLoadFilename(title, typeDescription, extension, nullptr, name, path);
}

bool VelmorinEditorHost::GetSaveFilename(const char* title, const char* typeDescription,
                                         const char* extension, std::string* name,
                                         std::string* path) {
  return m_synth.GetSaveFilename(title, typeDescription, extension, nullptr, name, path);
}

VApplication::VPreferenceManager* VelmorinEditorHost::GetPreferenceManager() {
  return m_synth.GetPreferenceManager();
}

// --- lamps and displays ---

bool VelmorinEditorHost::IsAudioRunning() { return m_synth.IsAudioRunning(); }

void VelmorinEditorHost::PostMonitorNotifications() {
  m_synth.GetEngine().PostMonitorNotifications();
}

VMusic::VMIDIPartState* VelmorinEditorHost::GetPartState(int32_t channel) {
  VMusic::VMIDIPartState* live = m_synth.GetPartState(channel);
  if (live == nullptr) return nullptr;
  VFoundation::VObjectRef<VMusic::VMIDIPartState>& copy = m_partCopies[channel];
  if (copy.Get() == nullptr) copy.Attach(new VMusic::VMIDIPartState());
  copy->CopyChangesFrom(*live);
  return copy.Get();
}

int32_t VelmorinEditorHost::GetControlOutCount() {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  return root != nullptr ? root->GetControlOutCount() : 0;
}

std::string VelmorinEditorHost::GetControlOutName(int32_t i) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  VDSP::VDSPNode* node = root != nullptr ? root->GetControlOutNode(i) : nullptr;
  const char* name = node != nullptr ? node->GetDisplayName() : nullptr;
  return name != nullptr ? name : std::string();
}

bool VelmorinEditorHost::GetControlOutLevel(int32_t i, float* level) {
  VDSP::VDSPGraphRoot* root = m_synth.GetEngine().GetRoot();
  const float* live = root != nullptr ? root->GetControlOutValue(0, i) : nullptr;
  if (live == nullptr || level == nullptr) return live != nullptr;
  // The audio thread writes the float while this reads it: one relaxed load, never torn.
  *level = std::atomic_ref<float>(*const_cast<float*>(live)).load(std::memory_order_relaxed);
  return true;
}

bool VelmorinEditorHost::HasCurve(int32_t parameter) {
  return m_synth.GetGraphNode(parameter) != nullptr;
}

bool VelmorinEditorHost::RenderCurve(int32_t parameter, int32_t points, float* x, float* y) {
  if (x == nullptr || y == nullptr || !UpdateCurve(parameter, points)) return false;
  std::copy_n(&m_curve(0, 0), points, x);
  std::copy_n(&m_curve(1, 0), points, y);
  return true;
}

bool VelmorinEditorHost::RenderCurveSince(int32_t parameter, int32_t points, float* x, float* y,
                                          uint64_t* drawing) {
  if (x == nullptr || y == nullptr || drawing == nullptr || !UpdateCurve(parameter, points)) {
    return false;
  }
  if (*drawing == m_curveDrawing) return true;  // the caller holds these points
  std::copy_n(&m_curve(0, 0), points, x);
  std::copy_n(&m_curve(1, 0), points, y);
  *drawing = m_curveDrawing;
  return true;
}

bool VelmorinEditorHost::UpdateCurve(int32_t parameter, int32_t points) {
  // The node draws from its plot values as the last block copied them (the engine's plot
  // copy), never from the inputs a block writes, and writes only the points it is given: the
  // audio thread is never held up by a drawing. The set-up lock keeps the machine and its
  // voices as they are meanwhile (the editor's idle holds it already).
  VDSP::VDSPAdaptor& engine = m_synth.GetEngine();
  const std::lock_guard<platform::SetupLock> setup(engine.GetSetupLock());
  VDSP::VDSPNode* node = m_synth.GetGraphNode(parameter);
  if (node == nullptr || points <= 0 || !node->HasPlot()) return false;
  // While the host renders, the knob's value reaches the curve's inputs with the next block;
  // while it does not, it is given to them here.
  engine.ApplyStoredValuesWhileIdle();
  // No copy of this node yet: the next block makes one, and the next refresh draws it.
  if (!engine.ReadPlotValues(node, &m_valuesNow)) return false;
  const bool ofValues = node->IsPlotOfValues();
  // The values are compared bit for bit: a NaN or a signed zero is a change as well.
  const bool same = ofValues && m_curveKept && m_curveNode == node &&
                    m_curveClass == node->GetObjectClass() && m_curve.GetRows() == 2 &&
                    m_curve.GetColumns() == points && m_valuesNow.size() == m_curveValues.size() &&
                    std::memcmp(m_valuesNow.data(), m_curveValues.data(),
                                m_valuesNow.size() * sizeof(float)) == 0;
  if (!same) {
    m_curveKept = false;
    if (m_curve.GetRows() != 2 || m_curve.GetColumns() != points) m_curve.SetSize(2, points);
    // A drawing that fails leaves m_curve unknown: its number is not handed again.
    ++m_curveDrawing;
    if (!node->RenderPlotOfValues(m_valuesNow, &m_curve)) return false;
    m_curveNode = node;
    m_curveClass = node->GetObjectClass();
    m_curveKept = ofValues;
    if (ofValues) m_curveValues.swap(m_valuesNow);
  }
  return true;
}

// --- keyboard and wheels ---

// The editor plays while it holds the state (the keyboard's press is one of its window's
// events): the append, which waits for the instrument lock that a block holds while it asks the
// host for the time, comes once the thread holds no set-up lock. The notes' own checks (their
// kind, their key) are the instrument's then; a kept note answers true.
VMusic::ISequencerNoteTarget* VelmorinEditorHost::GetNoteTarget() { return &m_notes; }

platform::SetupLock::Call VelmorinEditorHost::Notes::NoteCall(Kind kind, const VMusic::VNote& note,
                                                              double time) {
  platform::SetupLock::Call call;
  call.kind = static_cast<int32_t>(kind);
  call.code = note.type;
  call.key = note.key;
  call.value = note.velocity;
  call.time = time;
  return call;
}

bool VelmorinEditorHost::Notes::NoteOn(VMusic::VNote* note, double time) {
  if (note == nullptr) return false;
  return m_host.m_synth.GetEngine().GetSetupLock().Tell(NoteCall(Kind::kNoteOn, *note, time));
}

bool VelmorinEditorHost::Notes::NoteOff(VMusic::VNote* note, double time) {
  if (note == nullptr) return false;
  return m_host.m_synth.GetEngine().GetSetupLock().Tell(NoteCall(Kind::kNoteOff, *note, time));
}

bool VelmorinEditorHost::SendPitchBend(float value) {
  platform::SetupLock::Call call;
  call.kind = static_cast<int32_t>(Kind::kPitchBend);
  call.value = value;
  return m_synth.GetEngine().GetSetupLock().Tell(call);
}

bool VelmorinEditorHost::SendController(int32_t controller, float value) {
  platform::SetupLock::Call call;
  call.kind = static_cast<int32_t>(Kind::kController);
  call.code = controller;
  call.value = value;
  return m_synth.GetEngine().GetSetupLock().Tell(call);
}

}  // namespace VPlugin
