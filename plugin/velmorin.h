// The instrument: SynthBase is the generic synthesizer plug-in on the VST 2 effect (parameter
// records, per-channel MIDI state, the host's events into the engine's queue, the data
// folders); Velmorin adds the DSP engine with the machine loaded from the resources folder,
// the MIDI map, the plug-in's own event block and the preferences.
//
// The host's events: processEvents copies each list once into the engine's lock-free queue
// (dsp/machine/event_queue.h, 128 lists a block), which hands them to the machine at their
// frames, and keeps a pointer to the host's list in the instrument's own queue (1024 lists a
// block), from which the block hands every event, in time order and read in place, to
// HandleMidiEvent (channel states, the editor's status text, mapped controllers) before it
// renders. One signature, HandleMidiEvent(bytes, length, deltaFrames), serves both.
//
// Threads: processEvents, processReplacing and process come on the host's audio thread and
// never wait: the instrument lock, which guards the own event block against the editor's
// appends, is only tried there; a block that finds it taken leaves the own events for the
// next block. The engine's locks are only tried there as well (dsp/machine/adaptor.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/preference_manager.h"
#include "dsp/machine/adaptor.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/music/score.h"
#include "platform/resident_memory.h"
#include "plugin/editor_host.h"
#include "plugin/engine_parameter_store.h"
#include "plugin/midi_map.h"
#include "plugin/parameter_handle.h"
#include "plugin/synth_preset.h"
#include "plugin/velmorin_editor_host.h"
#include "plugin/vst/audio_effect.h"

namespace VPlugin {

// One host parameter's record: its handle, which reaches its value, slot targets and texts in
// the engine's parameter store and holds the dirty mark for pollers (set whenever the value is
// written). A record copies by value.
struct SynthParam {
  ParameterHandle handle;
};

class SynthBase : public vst::AudioEffectX, public VDSP::VDSPMidiHandler {
 public:
  static constexpr int32_t kChannels = 16;
  static constexpr int32_t kPitchBendIndex = 131;
  static constexpr int32_t kChannelPressureIndex = 132;

  SynthBase(vst::HostCallback host, int32_t numPrograms, int32_t numParams);
  ~SynthBase() override;

  // Folders: the folder named like the library beside it when it exists, else the library's
  // own folder; then its "Resources", "Presets" and "Settings" folders.
  std::string GetDataFolder();
  std::string GetResourcesFolder() { return GetDataFolder() + "/Resources"; }
  std::string GetPresetsFolder() { return GetDataFolder() + "/Presets"; }
  std::string GetSettingsFolder() { return GetDataFolder() + "/Settings"; }

  // The instrument's own queue of the host's lists, each read in place until its block ends.
  static constexpr int32_t kMaxQueuedLists = 1024;
  // Copies the list's events into the engine's queue (the one copy; a null event ends the
  // list; lists beyond 128 waiting are dropped there), then queues the list itself for the
  // instrument (lists beyond kMaxQueuedLists are dropped); answers 1. The host's list must
  // live until the end of the next block (as the host keeps it until its process call ends).
  int32_t processEvents(vst::VstEvents* events) override;
  // Dispatches the queued lists' MIDI events to HandleMidiEvent in time order (ties in the
  // order of the lists, then of the events; events at or past the frame count never) and
  // empties the queue; answers whether any was dispatched.
  bool DispatchEvents(int32_t frames);
  int32_t GetQueuedListCount() const { return m_queuedCount; }
  // Updates the channel's part state. Null bytes or an empty event are ignored.
  void HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames) override;
  // The queue the host's events go to.
  virtual VDSP::VDSPEventQueue& GetEventQueue() = 0;

  virtual int32_t GetNumParameters() { return getNumParams(); }
  bool IsParameterDirty(int32_t i) const;
  void SetParameterDirty(int32_t i, bool dirty);
  virtual void SetParameterInternal(int32_t i, float value, bool fromEditor,
                                    int32_t deltaFrames) = 0;
  virtual void SetParameterFromEditor(int32_t i, float value);
  virtual float GetDefaultParameterValue(int32_t i) = 0;
  const SynthParam* GetParameterRecord(int32_t i) const;
  // Parameter i's handle; null outside 0 to n - 1.
  ParameterHandle* GetParameterHandle(int32_t i);
  const ParameterHandle* GetParameterHandle(int32_t i) const;
  // The handles' store's count of dirty marks (IParameterStore::DirtyMarks); 0 while the
  // handles reach no store (they are never dirty then).
  uint32_t GetParameterDirtyMarks() const {
    return m_handleStore != nullptr ? m_handleStore->DirtyMarks() : 0;
  }

  // The preset's name; Velmorin reads and writes it under the engine's set-up lock, as the
  // rest of the state a load writes.
  virtual std::string GetPresetName() const { return m_presetName; }
  virtual bool SetPresetName(const char* name);
  // The host's thread, the editor's and the audio thread (a mapped controller) set the mark.
  void SetModified(bool modified) { m_modified.store(modified, std::memory_order_relaxed); }
  bool IsModified() const { return m_modified.load(std::memory_order_relaxed); }
  bool IsAudioRunning() const { return m_audioRunning.load(std::memory_order_relaxed); }
  const VMusic::VMIDIPartState* GetPartState(int32_t channel) const;
  // The channel's state itself, which the audio thread writes: for the editor's host, which
  // copies it for the editor (taking its changed marks).
  VMusic::VMIDIPartState* GetPartState(int32_t channel);

  void suspend() override;
  void resume() override;

  // --- the editor ---
  // Installs the editor and the view the instrument tells (null for both: none). An editor
  // installed here is the instrument's: it is destroyed with the instrument.
  void AttachEditor(vst::AEffEditor* editor, IEditorView* view);
  // The view of the installed editor, or null; any thread.
  IEditorView* GetEditorView() const { return m_editorView.load(std::memory_order_acquire); }
  // Removes and destroys the installed editor.
  void DestroyEditor();
  // What makes an instrument's editor: the plug-in file sets it before the first instrument
  // is made (the instrument library itself knows no editor); null (the default): no editor.
  using EditorFactory = void (*)(IEditorHost& host);
  static void SetEditorFactory(EditorFactory factory);
  static EditorFactory GetEditorFactory();

  // The save and open file dialogs for presets and banks (PresetDialogs.cpp). The dialog
  // starts at the file last chosen under the registry value name (when one is given) or at
  // the given path, and lists files of the extension. Name and path are read and written:
  // the chosen path always ends in "." + extension, name is its file name without it. False
  // when the user cancels or no registry store exists.
  bool GetSaveFilename(const char* title, const char* typeDescription, const char* extension,
                       const char* registryValueName, std::string* name, std::string* path);
  bool GetLoadFilename(const char* title, const char* typeDescription, const char* extension,
                       const char* registryValueName, std::string* name, std::string* path);

 protected:
  // One record per parameter, its handle on the store (null: handles that reach nothing).
  void SizeParameterRecords(int32_t count, IParameterStore* store = nullptr);

  std::vector<SynthParam> m_params;
  IParameterStore* m_handleStore = nullptr;  // the handles' store
  std::string m_presetName;
  std::atomic<bool> m_audioRunning{false};
  std::atomic<bool> m_modified{false};

 private:
  std::atomic<IEditorView*> m_editorView{nullptr};
  std::string m_dataFolder;
  std::array<VFoundation::VObjectRef<VMusic::VMIDIPartState>, kChannels> m_partStates;
  // The instrument's queue (audio thread): the host's lists with the count of their events
  // and the cursor of the next one, kMaxQueuedLists entries sized at construction, their pages
  // resident from then on: the audio thread writes them.
  struct QueuedList {
    const vst::VstEvents* events;
    int32_t count;
    int32_t cursor;
  };
  platform::ResidentArray<QueuedList> m_queuedLists;
  int32_t m_queuedCount = 0;
  // Set by suspend and resume (the host's other thread): lists queued before are dropped by
  // the audio thread before it queues or dispatches again, never read after their block.
  std::atomic<bool> m_dropQueuedLists{false};
};

class Velmorin : public SynthBase,
                 public VMusic::ISequencerNoteTarget,
                 public VApplication::IVPreferenceDelegate,
                 private platform::SetupLock::Owner {
 public:
  static constexpr int32_t kOwnEventCapacity = 4096;
  // The effect flags: programs are chunks, synthesizer, processReplacing provided.
  static constexpr int32_t kFlags =
      vst::kEffFlagsProgramChunks | vst::kEffFlagsIsSynth | vst::kEffFlagsCanReplacing;

  // Loads the machine of the resources folder (an "Alert" names the expected path when it is
  // missing; the instrument then has no parameters and renders silence). Throws the text of
  // a machine that cannot be read, or "Synth failed to initialize." for any other failure.
  explicit Velmorin(vst::HostCallback host);
  ~Velmorin() override;

  // --- audio ---
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void process(float** inputs, float** outputs, int32_t frames) override;
  // The part state, then a controller the MIDI map assigns sets its parameter.
  void HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames) override;
  VDSP::VDSPEventQueue& GetEventQueue() override { return m_engine.GetEventQueue(); }
  void SyncToHostTime();

  // --- own events (the editor's keyboard, wheel and controllers) ---
  bool AddMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);
  bool SendPitchBend(float value, double time);
  bool SendController(int32_t controller, float value, double time);
  // The editor's keyboard and the music views: a timed note or a note-on starts its key
  // (velocity 0 ends it), a note-off ends it, on channel 1 at the time in beats from the next
  // block's start. False for another kind of note, a key outside 0 to 127 or a full block.
  bool NoteOn(VMusic::VNote* note, double time) override;
  bool NoteOff(VMusic::VNote* note, double time) override;
  int32_t GetOwnEventCount() const { return m_ownEvents->numEvents; }
  // Guards the own event block; the editor may hold it, a block only tries it.
  VFoundation::VCriticalSection& GetInstrumentLock() { return m_instrumentLock; }

  // --- parameters ---
  int32_t GetNumParameters() override { return m_engine.GetControlCount(); }
  // A value equal to the one held (HoldsValue) is no change.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void SetParameterInternal(int32_t i, float value, bool fromEditor, int32_t deltaFrames) override;
  float GetDefaultParameterValue(int32_t /*i*/) override { return ParameterHandle::kDefault; }
  void getParameterName(int32_t index, char* text) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* label) override;
  // The first parameter whose name equals the text without regard to letter case, or -1.
  int32_t FindParameter(const char* name) const;
  // The modulation-slot operations the editor calls: the parameter's host value (a slot's own
  // value is its handle's GetSlotTarget), nothing (the editor sets slots through the handle),
  // whether the parameter is modulated, and the engine's slot count.
  float GetModSlotParameter(int32_t i, int32_t slot);
  void SetModSlotParameter(int32_t /*i*/, int32_t /*slot*/, float /*value*/) {}
  bool IsModSlotParameter(int32_t i) const { return m_engine.IsParameterModulated(i); }
  int32_t GetModSlotCount() const { return m_engine.GetModSlotCount(); }
  // The per-slot value of parameter i (normalised; a slot within 0.001 of its parameter holds
  // the parameter's value); 0 outside.
  float GetSlotValue(int32_t i, int32_t slot) const;
  // Marks every parameter changed for the editor and reads the voice counts back from the
  // engine; the editor is asked to show them unless it is the editor that reads.
  void ReadStateFromEngine(bool tellEditor = true);
  // Rebuilds the engine for the cached voice counts, keeping every value (each slot within
  // 0.001 of its parameter on it), and gives the values to the rebuilt machine.
  void WriteStateToEngine();
  // Gives the machine's inputs the values staged in the engine's store (the engine lock held).
  void WriteValuesToEngine();

  // --- voices ---
  void SetVoiceCount(int32_t count);
  void SetUnisonCount(int32_t count);
  int32_t GetVoiceCount() const { return m_voiceCount; }
  int32_t GetUnisonCount() const { return m_unisonCount; }

  // --- host requests ---
  // Every request is a use of the instance (platform::SetupLock::EnterUse): effClose ends it
  // (nothing of it calls the host from then on, a modal dialog of its editor ends as if
  // cancelled) and the instance goes with its last use, this request's unless another thread is
  // inside it (a load, the window thread's idle or dialog, a host callback under way), whose
  // use then ends it; effClose waits for no such use, only for the set-up step under way.
  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
  void suspend() override;
  void resume() override;
  void setSampleRate(float sampleRate) override;
  void setBlockSize(int32_t blockSize) override;
  void setBlockSizeAndSampleRate(int32_t blockSize, float sampleRate) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  int32_t getNumCategories() override { return 0; }
  bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 0x1000001; }
  intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
  int32_t canDo(char* text) override;
  int32_t getVstVersion() override;

  // --- state: presets, banks, the chunk and the modulation sources (VelmorinState.cpp) ---
  std::string GetPresetName() const override;
  bool SetPresetName(const char* name) override;
  // With bracket lookup (chunks) a source text "[X]" names the source X; without it (files)
  // it stands for the machine's default source of that slot.
  void StoreStateToPreset(SynthPreset* preset, bool bracketLookup);
  void ApplyPreset(const SynthPreset& preset, bool bracketLookup);
  // Applies the preset (null: none), writes the state to the engine and reads it back.
  void UsePreset(const SynthPreset* preset, bool bracketLookup);
  std::string WritePreset(bool bracketLookup);
  std::string WriteBank(bool bracketLookup);
  // Apply a document's (first) preset and update the engine; false, with nothing changed
  // (and a line in the runtime log), for bytes that are not a document of that kind: a
  // program needs a preset element, a bank a bank element.
  bool ReadPreset(const void* bytes, size_t length, bool bracketLookup);
  bool ReadBank(const void* bytes, size_t length, bool bracketLookup);
  bool SavePresetFile(const char* path, bool bracketLookup);
  bool LoadPresetFile(const char* path, bool bracketLookup);
  bool SaveBankFile(const char* path, bool bracketLookup);
  bool LoadBankFile(const char* path, bool bracketLookup);
  // Without a machine no chunk can be read into a state: the chunk the host gives (a preset or
  // bank document) is held as it came and handed back unchanged, so that a session saved
  // again keeps the sound it held. The bytes handed to a thread are its own: they stay whole
  // and alive until that thread's next getChunk or the instrument's end, whatever other threads
  // get meanwhile.
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
  bool HasMachine() const { return m_engine.GetRoot() != nullptr; }
  // How many loads of the whole state (a chunk, a program, a preset file) there were so far.
  uint64_t GetStateLoads() const { return m_stateLoads.load(std::memory_order_acquire); }
  // One call of the host now (audioMasterAutomate for the editor's edits).
  bool TellHostNow(int32_t opcode, int32_t index, float value) {
    return CallHost(opcode, index, 0, nullptr, value) != 0;
  }
  // The held chunk as a document of the kind asked for; empty when none is held.
  std::string HeldChunkAs(bool isPreset) const;
  // How many threads' chunks the instrument keeps (those of threads that ended go at the next
  // getChunk).
  size_t GetChunkBufferCount() const;

  std::string GetPresetDirectory() const { return m_bank.GetPath(); }
  bool ScanPresetFolder(const char* path);
  bool GetCurrentPreset(std::string* name, std::string* path) const;
  bool SelectNextPreset(std::string* name, std::string* path);
  bool SelectPreviousPreset(std::string* name, std::string* path);
  const SynthBank& GetBank() const { return m_bank; }

  // Reads the assignments of a file of the settings folder into the table and applies them.
  void LoadModSources(const char* fileName) { LoadModSources(fileName, true); }
  // False when the file cannot be written (a file that was there is kept).
  bool SaveModSources(const char* fileName);
  void LoadDefaultModSources() { LoadModSources("defaultmodsources.xml"); }
  void LoadFactoryDefaultModSources() { LoadModSources("factorydefaultmodsources.xml"); }
  bool SaveDefaultModSources() { return SaveModSources("defaultmodsources.xml"); }
  void RefreshModSources();
  bool GetAnimate() const { return m_animate; }
  // The node the editor shows while the parameter is edited ("settings.xml" visualiser
  // groups); for a negative index the default node. Null when none is set.
  VDSP::VDSPNode* GetGraphNode(int32_t parameter) const;

  // --- the preference delegate ignores what it gets ---
  void PreferenceChanged(VApplication::VPreference* preference) override;

  VDSP::VDSPAdaptor& GetEngine() { return m_engine; }
  // The editor's place, with the instrument's own side of it (what it tells the host).
  VelmorinEditorHost& GetEditorHost() { return m_editorHost; }
  const MidiMap& GetMidiMap() const { return m_midiMap; }
  bool IsEngineSettingsChanged() const { return m_engineSettingsChanged; }
  VApplication::VPreferenceManager* GetPreferenceManager() const { return m_preferences.get(); }
  int32_t GetEditorOffsetX() const { return m_editorOffsetX; }
  int32_t GetEditorOffsetY() const { return m_editorOffsetY; }

 protected:
  // A debug build fails the run when a host callback is made under the set-up lock.
  void BeforeHostCall(int32_t opcode) override;

 private:
  // --- the set-up lock's owner: the calls it kept, and the instance's end ---
  bool Send(const platform::SetupLock::Call& call) override { return m_editorHost.Send(call); }
  void Taken(const platform::SetupLock::Call& call) override { m_editorHost.Taken(call); }
  // The instance ended and its last use ended: it goes.
  void End() override { delete this; }

  void StartUp();
  // As LoadModSources; `apply` false leaves applying the table to a later write to the engine.
  void LoadModSources(const char* fileName, bool apply);
  void ConfigureEngine();
  // Gives the engine the voice count (`voices`) or the unison count and rebuilds it with
  // ConfigureEngine; the notes the machine held (keys down and notes the sustain keeps) start
  // again in the rebuilt voices, with their velocities and on their channels. The set-up and
  // engine locks held.
  void SetEngineCount(bool voices, int32_t count);
  void ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacing);
  // Names of the 9 x n positions a preset entry is searched in: the n parameters, then each
  // parameter's 8 slots.
  std::vector<std::string> PositionNames() const;
  // m_positionNames when it is of the parameters loaded, else PositionNames() kept in scratch.
  const std::vector<std::string>& KnownPositionNames(std::vector<std::string>* scratch) const;
  void ApplyEntry(const SynthParamTuple& entry, bool bracketLookup,
                  const std::vector<std::string>& positions);
  // Stages parameter i's value and its slots' (slot kWholeParameter), or one slot's.
  void StageValue(int32_t i, int32_t slot, float value);
  // Applies the exact values of the entries the last preset set (each where it still shows
  // as its entry's text, else the text's value), in the entries' order; false, with nothing
  // changed, when no entry had one.
  bool ApplyExactValues();
  // Whether parameter i holds the host value already, as the store limits it.
  bool HoldsValue(int32_t index, float value) const;
  // A time in beats from the next block's start as frames at the current tempo and rate.
  int32_t BeatsToFrames(double time) const;
  void LoadSettings();
  // The voice and unison counts the preset asks for.
  void PresetVoiceCounts(const SynthPreset& preset, int32_t* voices, int32_t* unison) const;
  // Reads the presets folder's current preset (the first after a scan) and its name without
  // applying it; false when there is none or it cannot be read.
  bool ReadFirstPreset(std::shared_ptr<const SynthPreset>* preset, std::string* name);
  // Applies the preset read by ReadFirstPreset (null: none) as a loaded preset file.
  void LoadFirstPreset(const SynthPreset* preset, const std::string& name);

  int32_t m_voiceCount = 1;
  int32_t m_unisonCount = 1;
  // The counts the machine itself asks for, which a preset without counts gets.
  int32_t m_machineVoiceCount = 1;
  int32_t m_machineUnisonCount = 1;
  bool m_engineSettingsChanged = false;
  int32_t m_editorOffsetX = 0;
  int32_t m_editorOffsetY = 0;
  // The machine's own values before any preset, which every preset starts from: per parameter
  // and, parameter-major (kModSlots apiece), per modulation slot.
  std::vector<float> m_defaultValues;
  // PositionNames of the machine loaded, taken once it is set up: the names do not change
  // while it is loaded, and FindParameter and every preset read them here rather than asking
  // the store for every name again.
  std::vector<std::string> m_positionNames;
  std::vector<float> m_defaultSlotValues;
  static constexpr int32_t kModRows = 2;
  static constexpr int32_t kModSlots = IParameterStore::kSlots;
  static_assert(kModSlots == VDSP::VDSPAdaptor::kSlots);
  static constexpr float kSlotTolerance = ParameterHandle::kSlotTolerance;
  int32_t m_defaultModSources[kModRows][kModSlots] = {};
  int32_t m_searchCursor = -1;
  // The parameter and slot entries the last preset set, in order: the parameter and its slot
  // (kWholeParameter: the parameter itself), the value its text gave, the text and the exact
  // value beside it.
  struct AppliedValue {
    int32_t index;
    int32_t slot;
    float textValue;
    std::string text;
    std::string exact;
  };
  std::vector<AppliedValue> m_appliedValues;
  SynthBank m_bank;
  // The bytes last handed to each thread that got a chunk, by the thread's mark (a token each
  // thread makes at its first getChunk and lets go of as it ends); read and written under the
  // set-up lock. A host with one thread has one buffer, used again at every getChunk; a list,
  // so that no buffer moves while its thread reads it.
  struct ChunkBuffer {
    std::weak_ptr<const void> thread;
    std::string bytes;
  };
  std::list<ChunkBuffer> m_chunks;
  // The calling thread's buffer; the buffers of threads that ended are let go of first, and one
  // of them is used again for a thread that has none.
  std::string& ChunkBufferOfThisThread();
  // The last chunk the host gave while no machine is loaded, and whether it is a program.
  std::string m_heldChunk;
  bool m_heldChunkIsPreset = false;
  bool m_animate = false;
  std::atomic<uint64_t> m_stateLoads{0};
  std::vector<VDSP::VDSPNode*> m_visualiserNodes;  // nodes of the installed machine's graph
  VDSP::VDSPNode* m_defaultVisualiserNode = nullptr;
  VDSP::VDSPAdaptor m_engine;
  EngineParameterStore m_parameterStore{m_engine, *this};
  MidiMap m_midiMap;
  // A VstEvents block with room for the own events, and the records they point at. Their
  // memory is mapped only where the editor first writes an event (a block reads only events
  // written before it), so an instance whose editor sends nothing maps one page of them.
  platform::UntouchedArray<char> m_ownEventStorage;
  vst::VstEvents* m_ownEvents = nullptr;
  platform::UntouchedArray<vst::VstMidiEvent> m_ownRecords;
  std::unique_ptr<VApplication::VPreferenceManager> m_preferences;
  VFoundation::VCriticalSection m_instrumentLock;
  VelmorinEditorHost m_editorHost{*this};
};

}  // namespace VPlugin
