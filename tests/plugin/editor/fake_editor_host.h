// A small instrument for editor tests: named parameters with display texts and units (the
// store behind their handles, which hold the dirty marks), control outputs with their levels,
// the visualiser's curves, the first channel's MIDI state and a Resources folder the tests
// write skins into ("<folder>/TestSynth.skin"). It is every part of the editor seam, as the
// instrument's adapter is, and records what the editor asks of it (edits, wheels, voice
// counts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/music/midi_part_state.h"
#include "plugin/editor_host.h"

namespace VPlugin::editortest {

struct FakeParameter {
  std::string name;
  float value = 0.5f;
  std::string display = "0.5";
  std::string unit;
};

// A curve of the visualiser: a line rising or falling corner to corner, or none drawn; it
// counts the times it was drawn.
struct FakeCurve {
  bool rising = true;
  bool draws = true;
  int32_t renders = 0;
};

class FakeEditorHost : public IEditorHost,
                       public IParameterStore,
                       public IEditorParameters,
                       public IEditorModulation,
                       public IEditorPresets,
                       public IEditorLiveView,
                       public IEditorPerformance {
 public:
  explicit FakeEditorHost(std::filesystem::path resources);
  ~FakeEditorHost() override;

  // Parameters named in order; their values 0.5, their handles not dirty.
  void SetParameters(const std::vector<std::string>& names);
  // A control output of that display name, with its level.
  void AddControlOutput(const std::string& displayName, float value);
  // Writes the skin file: the styles-free body goes inside <root> as it stands.
  void WriteSkin(const std::string& body) const;
  void RemoveSkin() const;

  std::vector<FakeParameter> parameters;
  std::vector<std::string> outputNames;
  std::vector<float> outputValues;
  // The editor's edits the host heard of (a handle's Edit).
  std::vector<std::pair<int32_t, float>> edits;
  std::vector<float> pitchBends;
  // What reached the host: "automate p v", "begin p", "end p", in order.
  std::vector<std::string> hostCalls;
  // Modulation sources: their count and names ("Source N" unless named here).
  int32_t modSourceCount = 0;
  int32_t modAssignments[2][8] = {};
  int32_t defaultAssignments[2][8] = {};
  std::vector<std::pair<int32_t, int32_t>> learns;
  int32_t savedDefaults = 0;
  struct ModulationEdit {
    int32_t parameter;
    int32_t slot;
    float value;
  };
  std::vector<ModulationEdit> modulationEdits;
  vst::AEffEditor* attached = nullptr;
  IEditorView* view = nullptr;
  // The visualiser's curves (not owned): per parameter, and the default one.
  std::vector<FakeCurve*> curves;
  FakeCurve* defaultCurve = nullptr;
  bool audioRunning = false;
  int32_t monitorPosts = 0;  // PostMonitorNotifications calls
  // The skin is "<resources>/<productName>.skin".
  std::string productName = "TestSynth";
  int32_t voiceCount = 1;
  int32_t editorOffsetX = 0;
  int32_t editorOffsetY = 0;
  int32_t unisonCount = 1;

  IEditorParameters& GetParameters() override { return *this; }
  IEditorModulation& GetModulation() override { return *this; }
  IEditorPresets& GetPresets() override { return *this; }
  IEditorLiveView& GetLiveView() override { return *this; }
  IEditorPerformance& GetPerformance() override { return *this; }

  void AttachEditor(vst::AEffEditor* editor, IEditorView* editorView) override {
    attached = editor;
    view = editorView;
  }
  std::string GetResourcesFolder() override { return m_resources.string(); }
  std::string GetPresetsFolder() override { return (m_resources / "Presets").string(); }
  std::string GetProductName() override { return productName; }
  int32_t GetEditorOffsetX() override { return editorOffsetX; }
  int32_t GetEditorOffsetY() override { return editorOffsetY; }
  int32_t GetNumParameters() override { return static_cast<int32_t>(parameters.size()); }
  ParameterHandle& GetParameter(int32_t i) override;
  uint32_t GetDirtyMarks() override { return DirtyMarks(); }
  void SetParameterAutomated(int32_t i, float value) override;
  void CaptureParameterValues() override {}
  void RestoreParameterValues() override {}

  // The store: every slot's target is the parameter's value; typed texts are plain numbers
  // from 0 to 1 only.
  bool HasInput(int32_t i, int32_t) const override { return Has(i); }
  float GetValue(int32_t i, int32_t) const override { return Has(i) ? parameters[i].value : 0.0f; }
  bool SetValue(int32_t i, float value) override;
  float GetHeldSlotTarget(int32_t i, int32_t slot) const override { return GetValue(i, slot); }
  void SetSlotTarget(int32_t i, int32_t slot, float value) override {
    modulationEdits.push_back({i, slot, value});
  }
  void Stage(int32_t, int32_t, float) override {}
  void StageHeldSlot(int32_t, int32_t, float) override {}
  void GetName(int32_t i, int32_t, char* text) const override;
  void GetDisplay(int32_t i, int32_t, char* text) const override;
  void GetLabel(int32_t i, char* text) const override;
  bool FormatValue(int32_t, int32_t, float, char*) const override { return false; }
  float ReadText(int32_t, int32_t, const char*) const override { return 0.0f; }
  bool ParseTypedText(int32_t i, int32_t slot, const char* text, float* value) const override;
  void BeginEdit(int32_t i) override;
  void Automate(int32_t i, float value) override;
  void EndEdit(int32_t i) override;

  int32_t GetNumModulationParameters() override { return 8; }
  bool IsModulationChanged() override { return false; }
  void ClearModulationChanged() override {}
  int32_t GetModSourceCount() override { return modSourceCount; }
  std::string GetModSourceName(int32_t source) override {
    return "Source " + std::to_string(source);
  }
  std::string GetModSourceMenuName(int32_t row, int32_t slot, int32_t source) override;
  int32_t GetModSource(int32_t row, int32_t slot) override { return modAssignments[row][slot]; }
  void SetModSource(int32_t row, int32_t slot, int32_t source) override {
    modAssignments[row][slot] = source;
  }
  void ApplyModAssignments() override {}
  void StartMidiLearn(int32_t row, int32_t slot) override { learns.emplace_back(row, slot); }
  bool SaveDefaultModSources() override;
  void LoadDefaultModSources() override {}
  void LoadFactoryDefaultModSources() override {}
  int32_t GetVoiceCount() override { return voiceCount; }
  int32_t GetUnisonCount() override { return unisonCount; }
  void SetVoiceCount(int32_t count) override { voiceCount = count; }
  void SetUnisonCount(int32_t count) override { unisonCount = count; }
  std::string GetPresetName() override { return "Init"; }
  bool SetPresetName(const std::string&) override { return true; }
  bool IsModified() override { return false; }
  void SetModified(bool) override {}
  bool SelectPreset(bool, std::string*, std::string*) override { return false; }
  bool ScanPresetFolder(const std::string&) override { return false; }
  bool LoadPresetFile(const std::string&) override { return false; }
  bool SavePresetFile(const std::string&) override { return false; }
  bool GetLoadFilename(const char*, const char*, const char*, std::string*, std::string*) override {
    return false;
  }
  bool GetSaveFilename(const char*, const char*, const char*, std::string*, std::string*) override {
    return false;
  }
  VApplication::VPreferenceManager* GetPreferenceManager() override { return nullptr; }
  bool IsAudioRunning() override { return audioRunning; }
  VMusic::VMIDIPartState* GetPartState(int32_t channel) override {
    return channel == 0 ? m_partState.Get() : nullptr;
  }
  int32_t GetControlOutCount() override { return static_cast<int32_t>(outputNames.size()); }
  std::string GetControlOutName(int32_t i) override;
  bool GetControlOutLevel(int32_t i, float* level) override;
  bool HasCurve(int32_t parameter) override { return CurveOf(parameter) != nullptr; }
  // 128 points alone, as the instrument's curves.
  bool RenderCurve(int32_t parameter, int32_t points, float* x, float* y) override;
  void PostMonitorNotifications() override { ++monitorPosts; }
  VMusic::ISequencerNoteTarget* GetNoteTarget() override { return nullptr; }
  bool SendPitchBend(float value) override {
    pitchBends.push_back(value);
    return true;
  }
  bool SendController(int32_t, float) override { return true; }

 private:
  FakeCurve* CurveOf(int32_t parameter) const;
  bool Has(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(parameters.size()); }

  std::vector<ParameterHandle> m_handles;
  ParameterHandle m_noParameter;

  std::filesystem::path m_resources;
  VFoundation::VObjectRef<VMusic::VMIDIPartState> m_partState;
};

}  // namespace VPlugin::editortest
