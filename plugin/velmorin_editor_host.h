// The instrument's side of the editor seam: Velmorin answers the editor's questions through
// this adapter (one per instrument, owned by it), which is every part of the seam at once, so
// the instrument class keeps its own names and the editor sees the seam's interfaces alone.
// The live view copies what the audio thread writes and draws the visualiser's curves here,
// so no node, lock or pointer of the engine reaches the editor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/array.h"
#include "foundation/core/object.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/music/score.h"
#include "platform/setup_lock.h"
#include "plugin/editor_host.h"

namespace VPlugin {

class Velmorin;

class VelmorinEditorHost : public IEditorHost,
                           public IEditorParameters,
                           public IEditorModulation,
                           public IEditorPresets,
                           public IEditorLiveView,
                           public IEditorPerformance {
 public:
  explicit VelmorinEditorHost(Velmorin& synth) : m_synth(synth) {}

  IEditorParameters& GetParameters() override { return *this; }
  IEditorModulation& GetModulation() override { return *this; }
  IEditorPresets& GetPresets() override { return *this; }
  IEditorLiveView& GetLiveView() override { return *this; }
  IEditorPerformance& GetPerformance() override { return *this; }

  void AttachEditor(vst::AEffEditor* editor, IEditorView* view) override;
  std::string GetResourcesFolder() override;
  std::string GetPresetsFolder() override;
  int32_t GetEditorOffsetX() override;
  int32_t GetEditorOffsetY() override;
  std::string GetProductName() override;

  int32_t GetNumParameters() override;
  ParameterHandle& GetParameter(int32_t i) override;
  uint32_t GetDirtyMarks() override;
  void SetParameterAutomated(int32_t i, float value) override;
  void CaptureParameterValues() override;
  void RestoreParameterValues() override;

  int32_t GetNumModulationParameters() override;
  bool IsModulationChanged() override;
  void ClearModulationChanged() override;
  int32_t GetModSourceCount() override;
  std::string GetModSourceName(int32_t source) override;
  std::string GetModSourceMenuName(int32_t row, int32_t slot, int32_t source) override;
  int32_t GetModSource(int32_t row, int32_t slot) override;
  void SetModSource(int32_t row, int32_t slot, int32_t source) override;
  void ApplyModAssignments() override;
  void StartMidiLearn(int32_t row, int32_t slot) override;
  bool SaveDefaultModSources() override;
  void LoadDefaultModSources() override;
  void LoadFactoryDefaultModSources() override;

  // The engine's set-up lock, which every load holds from its start to its end: the editor holds
  // it around its work and gives it to its window; it keeps back what the editor's thread would
  // tell the host, and plays, until that thread holds no set-up lock (TellHost, the notes).
  platform::SetupLock* GetStateLock() override;
  void EndEditorCalls(std::thread::id windowThread) override;

  // Tells the host of an edit or a new display (audioMasterBeginEdit, audioMasterAutomate,
  // audioMasterEndEdit, audioMasterUpdateDisplay): at once, or, when the calling thread holds
  // a set-up lock, once it holds none (platform::SetupLock::Tell). The instrument's parameter
  // store sends its edits here.
  void TellHost(int32_t opcode, int32_t index, float value);
  // What the set-up lock makes of a call it kept or was told: the call itself (no set-up lock
  // held), and the mark of a gesture the host heard begin, as the call is taken.
  bool Send(const platform::SetupLock::Call& call);
  void Taken(const platform::SetupLock::Call& call);

  int32_t GetVoiceCount() override;
  int32_t GetUnisonCount() override;
  void SetVoiceCount(int32_t count) override;
  void SetUnisonCount(int32_t count) override;

  std::string GetPresetName() override;
  bool SetPresetName(const std::string& name) override;
  bool IsModified() override;
  void SetModified(bool modified) override;
  uint64_t GetStateLoads() override;
  bool SelectPreset(bool forward, std::string* name, std::string* path) override;
  bool ScanPresetFolder(const std::string& path) override;
  bool LoadPresetFile(const std::string& path) override;
  bool SavePresetFile(const std::string& path) override;
  bool GetLoadFilename(const char* title, const char* typeDescription, const char* extension,
                       std::string* name, std::string* path) override;
  bool GetSaveFilename(const char* title, const char* typeDescription, const char* extension,
                       std::string* name, std::string* path) override;
  VApplication::VPreferenceManager* GetPreferenceManager() override;

  bool IsAudioRunning() override;
  VMusic::VMIDIPartState* GetPartState(int32_t channel) override;
  int32_t GetControlOutCount() override;
  std::string GetControlOutName(int32_t i) override;
  bool GetControlOutLevel(int32_t i, float* level) override;
  bool HasCurve(int32_t parameter) override;
  bool RenderCurve(int32_t parameter, int32_t points, float* x, float* y) override;
  bool RenderCurveSince(int32_t parameter, int32_t points, float* x, float* y,
                        uint64_t* drawing) override;
  void PostMonitorNotifications() override;

  VMusic::ISequencerNoteTarget* GetNoteTarget() override;
  bool SendPitchBend(float value) override;
  bool SendController(int32_t controller, float value) override;

 private:
  Velmorin& m_synth;
  // The handle of an index outside the parameters: it reaches nothing.
  ParameterHandle m_noParameter;
  // The visualiser's points as the curve's node draws them (two rows: x, then y), sized at
  // the first curve the editor asks for.
  VFoundation::VArray2<float> m_curve;
  // The node m_curve was drawn from (and its class, should a new machine's node take its
  // place) and, when its plot is drawn from its plot values alone, those values
  // (m_curveKept): the curve is handed again, undrawn, while they stay the same.
  const void* m_curveNode = nullptr;
  const void* m_curveClass = nullptr;
  bool m_curveKept = false;
  std::vector<float> m_curveValues;
  std::vector<float> m_valuesNow;
  // The number of m_curve's drawing, raised at every drawing (0: none yet).
  uint64_t m_curveDrawing = 0;
  // m_curve as the parameter's curve is now (drawn again unless kept); false when it draws
  // none.
  bool UpdateCurve(int32_t parameter, int32_t points);
  // The editor's copies of the channels' MIDI states, made at the first request on the
  // window thread and brought up to date at each: the audio thread writes only the
  // instrument's own.
  std::array<VFoundation::VObjectRef<VMusic::VMIDIPartState>, 16> m_partCopies;

  // --- what waits for the thread's last hold ---
  // The kinds of call the set-up lock keeps back: a call to the host, or one of the editor's own
  // events (a note, a bend, a controller: their append waits for the instrument lock).
  enum class Kind : int32_t { kHost, kNoteOn, kNoteOff, kPitchBend, kController };
  // Every parameter's value, and what a pick changed of them told to the host.
  std::vector<float> ParameterValues();
  void TellHostOfPick(const std::vector<float>& before);
  // The keyboard's notes: kept as the wheels are.
  class Notes : public VMusic::ISequencerNoteTarget {
   public:
    explicit Notes(VelmorinEditorHost& host) : m_host(host) {}
    bool NoteOn(VMusic::VNote* note, double time) override;
    bool NoteOff(VMusic::VNote* note, double time) override;

   private:
    static platform::SetupLock::Call NoteCall(Kind kind, const VMusic::VNote& note, double time);
    VelmorinEditorHost& m_host;
  };
  Notes m_notes{*this};
  // The parameters whose gesture the host heard begin and not yet end (written as the set-up
  // lock takes their calls, under its kept calls' lock).
  std::vector<bool> m_begun;
};

}  // namespace VPlugin
