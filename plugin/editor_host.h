// The seam between the instrument and its editor, split by what the editor asks about:
//
//   IEditorParameters   the parameters: their count and each one's handle (value, texts, typed
//                       texts, slot targets, dirty mark, the editor's edit: begin, set, end),
//                       the host's automated path, capture and restore around a voice change;
//   IEditorModulation   the modulation slots' count, sources and scales;
//   IEditorPresets      the preset's name and modified mark, the bank, files and dialogs;
//   IEditorLiveView     what the lamps and displays show: audio running, the control
//                       outputs' names and levels, the visualiser's curves as points;
//   IEditorPerformance  the keyboard's notes and the wheels;
//
// and IEditorHost, the editor's place in the instrument (attach, folders, product name,
// window offset, voice counts, preferences), which hands out the five parts. IEditorView is
// everything the instrument tells its editor (the activity lamps and "refresh when you can").
// The editor and its tests depend on these interfaces alone, not on the instrument class nor
// on the engine: the seam hands data (texts, values, copied levels, curve points), never the
// engine's nodes or memory the audio thread writes, and of its locks only the instrument's
// set-up lock (of the platform layer's type), so the tests can run on a small fake as well as
// on the real instrument.
//
// Threads: the editor calls the seam on the host's window thread. The instrument calls
// IEditorView from the audio thread (MidiIndicatorOn, ShowMidiStatus) and from the host's resume,
// suspend and state calls (the others): an editor only stores what it is told and shows it at idle.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "plugin/parameter_handle.h"

namespace vst {
class AEffEditor;
}
namespace VMusic {
class ISequencerNoteTarget;
class VMIDIPartState;
}  // namespace VMusic
namespace VApplication {
class VPreferenceManager;
}
namespace platform {
class SetupLock;
}

namespace VPlugin {

// Texts the editor reads through the seam are at most this long, terminator included.
constexpr int32_t kEditorTextSize = 64;
static_assert(kEditorTextSize == IParameterStore::kTextSize, "a handle's texts fit the editor's");

// What the editor shows of one parameter: its name, its value text (of the parameter or of
// one modulation slot) and its normalised value; index -1 when a control stands for none.
struct EditorParameterInfo {
  int32_t index = -1;
  char name[kEditorTextSize] = {};
  char text[kEditorTextSize] = {};
  float value = 0.0f;
};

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
  // A MIDI message the instrument received that makes a status text (plugin/midi_status_text.h),
  // as its three bytes: the editor keeps the last one and shows its text at its next idle or
  // animation tick. Called on the audio thread: it only stores the bytes.
  virtual void ShowMidiStatus(uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

// The parameters (index 0 to count - 1, values normalised 0 to 1).
class IEditorParameters {
 public:
  virtual ~IEditorParameters() = default;
  virtual int32_t GetNumParameters() = 0;
  // Parameter i's handle: its value, name, display text and unit, typed texts and slot targets;
  // the dirty mark host changes set, which the editor polls and clears once its control shows
  // the value; and the editor's edit (BeginEdit, Edit: the instrument takes the value and the
  // host hears of it, EndEdit). Outside 0 to count - 1 a handle that reaches nothing.
  virtual ParameterHandle& GetParameter(int32_t i) = 0;
  // The count of dirty marks set on the handles so far (IParameterStore::DirtyMarks): while it
  // stands, no handle got a new mark.
  virtual uint32_t GetDirtyMarks() = 0;
  // The host's own automated path (setParameterAutomated): the value is set as the host sets
  // it and the host hears of it.
  virtual void SetParameterAutomated(int32_t i, float value) = 0;
  // Reads every parameter's value from the engine, and writes the values read back (which
  // clears the modified mark); a voice or unison change between them keeps the sound.
  virtual void CaptureParameterValues() = 0;
  virtual void RestoreParameterValues() = 0;
};

// The modulation slots (0 to slot count - 1) and their sources.
class IEditorModulation {
 public:
  virtual ~IEditorModulation() = default;
  // The slots' count; a parameter's value in a slot is its handle's slot target.
  virtual int32_t GetNumModulationParameters() = 0;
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
};

// The preset: its name and modified mark, the bank, its files and the instrument's dialogs.
class IEditorPresets {
 public:
  virtual ~IEditorPresets() = default;
  virtual std::string GetPresetName() = 0;
  virtual bool SetPresetName(const std::string& name) = 0;
  virtual bool IsModified() = 0;
  virtual void SetModified(bool modified) = 0;
  // How many loads of the whole state there were so far (a host's chunk or program among them):
  // a count that moved replaced what was read before it.
  virtual uint64_t GetStateLoads() { return 0; }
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
};

// What the lamps and displays show, as copies taken when the editor asks: nothing of it
// points into memory the audio thread writes.
class IEditorLiveView {
 public:
  virtual ~IEditorLiveView() = default;
  // Set between the host's resume and suspend.
  virtual bool IsAudioRunning() = 0;
  // The machine's control outputs: the display name of output i (empty when it has none)
  // and its level in voice 0 as the audio thread last wrote it (false when it has none).
  virtual int32_t GetControlOutCount() = 0;
  virtual std::string GetControlOutName(int32_t i) = 0;
  virtual bool GetControlOutLevel(int32_t i, float* level) = 0;
  // Whether the visualiser has a curve of its own to show while parameter p is edited
  // (negative: the default curve).
  virtual bool HasCurve(int32_t parameter) = 0;
  // That curve, `points` points with both axes from 0 to 1, into the editor's x and y
  // buffers; false, with the buffers untouched, when it draws none.
  virtual bool RenderCurve(int32_t parameter, int32_t points, float* x, float* y) = 0;
  // RenderCurve for a caller that holds the points of an earlier drawing, numbered *drawing
  // (0: none): while the curve is still that drawing's, true with the buffers untouched;
  // otherwise as RenderCurve, with *drawing set to the new drawing's number. By default every
  // curve handed is a new drawing.
  virtual bool RenderCurveSince(int32_t parameter, int32_t points, float* x, float* y,
                                uint64_t* drawing) {
    if (!RenderCurve(parameter, points, x, y)) return false;
    ++*drawing;
    return true;
  }
  // Posts the notifications of the machine's monitors for what they published since the last
  // call; their observers run on the calling thread (the editor's idle) and read the copy.
  virtual void PostMonitorNotifications() = 0;
};

// What the editor plays: the keyboard's notes and state, the wheels.
class IEditorPerformance {
 public:
  virtual ~IEditorPerformance() = default;
  // The channel's MIDI state (held notes, wheels) as a copy of the editor's own, brought up
  // to date by each call: the editor reads it and clears its changed marks, and no other
  // thread touches it. The same copy for every call on a channel (a keyboard may keep it
  // and sees what the last call copied); null outside 0 to 15.
  virtual VMusic::VMIDIPartState* GetPartState(int32_t channel) = 0;
  virtual VMusic::ISequencerNoteTarget* GetNoteTarget() = 0;
  virtual bool SendPitchBend(float value) = 0;
  virtual bool SendController(int32_t controller, float value) = 0;
};

// The editor's place in the instrument, and the parts of the seam.
class IEditorHost {
 public:
  // Texts the editor reads are at most this long, terminator included.
  static constexpr int32_t kTextSize = kEditorTextSize;
  // The most voices the instrument can play (the polyphony box's top).
  static constexpr int32_t kVoiceCapacity = 64;

  virtual ~IEditorHost() = default;

  // --- the parts ---
  virtual IEditorParameters& GetParameters() = 0;
  virtual IEditorModulation& GetModulation() = 0;
  virtual IEditorPresets& GetPresets() = 0;
  virtual IEditorLiveView& GetLiveView() = 0;
  virtual IEditorPerformance& GetPerformance() = 0;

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
  // The instrument's preferences (null when it has none).
  virtual VApplication::VPreferenceManager* GetPreferenceManager() = 0;

  // --- the instrument's state as a whole ---
  // A load (a chunk, a program, a preset) changes the instrument's state as a whole on the
  // thread that asks for it, rebuilding the voices the displays read: the editor reads the
  // state only while it holds the instrument's set-up lock (platform/setup_lock.h), which it
  // holds around its work and gives its window, so that every pump holds it around the window's
  // events, timers and paints. While its thread holds it, what the instrument would tell the
  // host (an edit's begin, values and end, a picked preset's values) and the notes and wheels the
  // editor plays are kept, in their order, until the thread holds no set-up lock, and go out
  // then from that thread. The lock ends (and a wait on the user under it: a modal dialog) when
  // the instrument is closed. Null: nothing to hold.
  virtual platform::SetupLock* GetStateLock() { return nullptr; }
  // The editor closes: of the calls that wait, only the end of each gesture whose begin the host
  // heard is left, once, and goes from `windowThread` (the thread that pumps the editor's window).
  virtual void EndEditorCalls(std::thread::id /*windowThread*/) {}

  // --- voices ---
  virtual int32_t GetVoiceCount() = 0;
  virtual int32_t GetUnisonCount() = 0;
  virtual void SetVoiceCount(int32_t count) = 0;
  virtual void SetUnisonCount(int32_t count) = 0;
};

}  // namespace VPlugin
