// The seam between the instrument and its editor. IEditorHost is everything the editor asks
// of the instrument (parameter info and texts, edits from the editor, modulation slots and
// sources, voice and unison counts, preset commands, the lamps' and displays' sources, the
// keyboard's note target and the instrument lock); IEditorView is everything the instrument
// tells its editor (the activity lamps and "refresh when you can"). The editor and its tests
// depend on these two interfaces, not on the instrument class, so the tests can run on a
// small fake as well as on the real instrument.
//
// Threads: the editor calls IEditorHost on the host's window thread. The instrument calls
// IEditorView from the audio thread (MidiIndicatorOn) and from the host's resume, suspend and
// state calls (the others): an editor only stores what it is told and shows it at idle.
#pragma once

#include <cstdint>
#include <string>

namespace vst {
class AEffEditor;
}
namespace VFoundation {
class VCriticalSection;
}
namespace VMusic {
class ISequencerNoteTarget;
class VMIDIPartState;
}  // namespace VMusic
namespace VDSP {
class VDSPNode;
}
namespace VApplication {
class VPreferenceManager;
}

namespace VPlugin {

class IEditorView {
 public:
  virtual ~IEditorView() = default;
  // The MIDI lamp lights (a block dispatched MIDI); any thread, never waits.
  virtual void MidiIndicatorOn() = 0;
  // The audio lamp lights (the host resumed) or both lamps go dark (it suspended).
  virtual void AudioIndicatorOn() = 0;
  virtual void IndicatorsOff() = 0;
  // The instrument's values changed as a whole (a preset, a chunk): the editor refreshes its
  // controls at its next idle.
  virtual void RequestRefresh() = 0;
};

class IEditorHost {
 public:
  // Texts the editor reads are at most this long, terminator included.
  static constexpr int32_t kTextSize = 64;

  virtual ~IEditorHost() = default;

  // --- the editor's place ---
  // Installs the editor (the host sees the has-editor flag) and the view the instrument
  // tells; null for both removes it. The instrument releases an installed editor.
  virtual void AttachEditor(vst::AEffEditor* editor, IEditorView* view) = 0;
  virtual std::string GetResourcesFolder() = 0;
  virtual std::string GetPresetsFolder() = 0;
  // The product's name: the skin file is named after it.
  virtual std::string GetProductName() = 0;
  // Where the host asked the editor's window to stand inside its own (its vendor-specific
  // call); 0, 0 until it asks.
  virtual int32_t GetEditorOffsetX() = 0;
  virtual int32_t GetEditorOffsetY() = 0;

  // --- parameters (index 0 to count - 1, values normalised 0 to 1) ---
  virtual int32_t GetNumParameters() = 0;
  virtual float GetParameterValue(int32_t i) = 0;
  virtual float GetDefaultParameterValue(int32_t i) = 0;
  // Name, value text and unit into buffers of kTextSize bytes.
  virtual void GetParameterName(int32_t i, char* text) = 0;
  virtual void GetParameterDisplay(int32_t i, char* text) = 0;
  virtual void GetParameterLabel(int32_t i, char* text) = 0;
  // Host changes mark a parameter dirty; the editor copies it into its control at idle.
  virtual bool IsParameterDirty(int32_t i) = 0;
  virtual void SetParameterDirty(int32_t i, bool dirty) = 0;
  // An edit of the editor: the instrument takes the value and tells the host (automation).
  virtual void SetParameterFromEditor(int32_t i, float value) = 0;
  // The host's own automated path (setParameterAutomated): the value is set as the host sets
  // it and the host hears of it.
  virtual void SetParameterAutomated(int32_t i, float value) = 0;
  // The instrument stores the value as its own (marked dirty and modified) without telling
  // the host.
  virtual void SetParameterInternal(int32_t i, float value) = 0;
  // A gesture on parameter i starts or ends (the host groups the automation between them).
  virtual void BeginParameterEdit(int32_t i) = 0;
  virtual void EndParameterEdit(int32_t i) = 0;
  // The value text of parameter i in slot `slot` (-1: the parameter itself) into a buffer of
  // kTextSize bytes.
  virtual void GetSlotParameterDisplay(int32_t i, int32_t slot, char* text) = 0;
  // Reads a typed text in the parameter's units (slot -1: the parameter itself, else that
  // slot's value) into the normalised value it stands for. False, with *value untouched,
  // when the text names no value the parameter can take: no number and no item name of the
  // parameter, a number that is not finite, or a text of kTextSize bytes or more.
  virtual bool ParseParameterText(int32_t i, int32_t slot, const char* text, float* value) = 0;
  // Reads every parameter's value from the engine, and writes the values read back (which
  // clears the modified mark); a voice or unison change between them keeps the sound.
  virtual void CaptureParameterValues() = 0;
  virtual void RestoreParameterValues() = 0;

  // --- modulation slots and sources ---
  virtual int32_t GetNumModulationParameters() = 0;
  // Parameter i's value in slot `slot` (0 to slot count - 1).
  virtual float GetParameterModulation(int32_t i, int32_t slot) = 0;
  virtual void SetParameterModulation(int32_t i, int32_t slot, float value) = 0;
  // Set when the slots' assignments changed since the editor last showed them.
  virtual bool IsModulationChanged() = 0;
  virtual void ClearModulationChanged() = 0;
  virtual int32_t GetModSourceCount() = 0;
  virtual std::string GetModSourceName(int32_t source) = 0;
  // The source's name as a menu of (row, slot) lists it: bracketed "[...]" when it is that
  // assignment's default.
  virtual std::string GetModSourceMenuName(int32_t row, int32_t slot, int32_t source) = 0;
  // The source of a slot (row 0 the source, row 1 the scale; slot 0 to 7).
  virtual int32_t GetModSource(int32_t row, int32_t slot) = 0;
  virtual void SetModSource(int32_t row, int32_t slot, int32_t source) = 0;
  // The table of assignments reaches the machine.
  virtual void ApplyModAssignments() = 0;
  // The next MIDI control change becomes the source of (row, slot).
  virtual void StartMidiLearn(int32_t row, int32_t slot) = 0;
  // The current assignments become the defaults and are saved ("defaultmodsources.xml");
  // false, after telling the user why, when the file cannot be written (the old file stays).
  virtual bool SaveDefaultModSources() = 0;
  virtual void LoadDefaultModSources() = 0;
  virtual void LoadFactoryDefaultModSources() = 0;

  // --- voices ---
  virtual int32_t GetVoiceCount() = 0;
  virtual int32_t GetUnisonCount() = 0;
  virtual void SetVoiceCount(int32_t count) = 0;
  virtual void SetUnisonCount(int32_t count) = 0;

  // --- presets ---
  virtual std::string GetPresetName() = 0;
  virtual bool SetPresetName(const std::string& name) = 0;
  virtual bool IsModified() = 0;
  virtual void SetModified(bool modified) = 0;
  // Selects the bank's next or previous preset (wrapping; the presets folder is read when
  // the bank is empty) and gives its name and path without loading it; false when there is
  // none.
  virtual bool SelectPreset(bool forward, std::string* name, std::string* path) = 0;
  // The bank becomes the presets of the path's folder.
  virtual bool ScanPresetFolder(const std::string& path) = 0;
  // False, after telling the user why, when the file cannot be read or is no preset: the
  // sound is left as it was.
  virtual bool LoadPresetFile(const std::string& path) = 0;
  // False, after telling the user why, when the file cannot be written.
  virtual bool SavePresetFile(const std::string& path) = 0;
  // The instrument's open and save dialogs: name and path in (the default name, where the
  // dialog starts) and out (the chosen file's name without folder and extension, its path);
  // false when the user cancels.
  virtual bool GetLoadFilename(const char* title, const char* typeDescription,
                               const char* extension, std::string* name, std::string* path) = 0;
  virtual bool GetSaveFilename(const char* title, const char* typeDescription,
                               const char* extension, std::string* name, std::string* path) = 0;
  // The instrument's preferences (null when it has none).
  virtual VApplication::VPreferenceManager* GetPreferenceManager() = 0;

  // --- lamps and displays ---
  // Set between the host's resume and suspend.
  virtual bool IsAudioRunning() = 0;
  // The channel's MIDI state (held notes, wheels); null outside 0 to 15.
  virtual VMusic::VMIDIPartState* GetPartState(int32_t channel) = 0;
  // The machine's control outputs: their nodes (display names) and the live value of output
  // i in voice 0, written by the audio thread (null when there is none).
  virtual int32_t GetControlOutCount() = 0;
  virtual VDSP::VDSPNode* GetControlOutNode(int32_t i) = 0;
  virtual const float* GetControlOutValue(int32_t i) = 0;
  // The node whose curve the visualiser shows while parameter p is edited (negative: the
  // default node); null when there is none.
  virtual VDSP::VDSPNode* GetGraphNode(int32_t parameter) = 0;

  // --- the keyboard and the wheels ---
  virtual VMusic::ISequencerNoteTarget* GetNoteTarget() = 0;
  virtual bool SendPitchBend(float value) = 0;
  virtual bool SendController(int32_t controller, float value) = 0;

  // --- the instrument lock: an editing path holds it; a block only tries it ---
  virtual VFoundation::VCriticalSection& GetInstrumentLock() = 0;
};

}  // namespace VPlugin
