#include "plugin/velmorin.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "app/application.h"
#include "app/registry.h"
#include "dsp/engine/voice_index_pool.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/music/midi_status.h"
#include "plugin/midi_status_text.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin_preferences.h"

namespace VPlugin {

namespace {

constexpr const char* kFailedText = "Synth failed to initialize.";

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path without its extension: everything from the last point of the last component on,
// unless that point begins the component.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return path;
  return path.substr(0, dot);
}

// A log that drops every line: used when the runtime log file cannot be written, so that a
// plug-in in a read-only folder prints nothing.
class VSilentLog : public VFoundation::VLog {
 public:
  void WriteString(const char* /*line*/) override {}
  void WriteSeparator() override {}
  bool WritesToStandardError() const override { return false; }
};

void OpenRuntimeLog(const std::string& path) {
  // A later instance starts the same file afresh: the process's open log file is emptied and
  // begun again, which costs less than closing it and opening it anew.
  if (VFoundation::VLogFile::RestartShared(path.c_str())) {
    VFoundation::VLog::StartLogging();
    return;
  }
  VFoundation::VObjectRef<VFoundation::VLogFile> file;
  file.Attach(new VFoundation::VLogFile(path.c_str()));
  if (file->IsOpen()) {
    file->SetFlushAfterEachLine(true);
    VFoundation::VLog::SetSharedLog(file.Get());
  } else {
    VFoundation::VObjectRef<VFoundation::VLog> silent;
    silent.Attach(new VSilentLog());
    VFoundation::VLog::SetSharedLog(silent.Get());
  }
  VFoundation::VLog::StartLogging();
}

// Instruments alive in the process: the last one gone after the library stopped says so.
std::atomic<int32_t> g_liveInstruments{0};

// A controller value 0..127 as a parameter value: (value - 1) / 126, never below 0.
float ControllerToParameter(int32_t data) {
  return std::max(0.0f, static_cast<float>(data - 1) / 126.0f);
}

}  // namespace

// --- SynthBase ---------------------------------------------------------------------------------

SynthBase::SynthBase(vst::HostCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffectX(host, numPrograms, numParams) {
  OpenRuntimeLog(FolderOf(VApplication::GetModuleFilePath().CString()) + "/" + ProductName() +
                 "_runtime.log");
  for (auto& state : m_partStates) state.Attach(new VMusic::VMIDIPartState());
  m_queuedLists = platform::MakeResidentArray<QueuedList>(kMaxQueuedLists);
  SizeParameterRecords(numParams);
  g_liveInstruments.fetch_add(1);
}

SynthBase::~SynthBase() {
  try {
    VFoundation::VLog::Printf("SynthBase [Destructor] START\n");
    VFoundation::VLog::IncreaseIndent();
    for (auto& state : m_partStates) state = nullptr;
    // The instrument keeps no voice records of its own (the engine's pool holds its voices)
    // and no preset library: these lines mark the steps of the tear-down.
    VFoundation::VLog::Printf("SynthBase - releasing voices\n");
    VFoundation::VLog::Printf("SynthBase - releasing presetLibrary\n");
    if (getEditor() != nullptr) {
      VFoundation::VLog::Printf("SynthBase - releasing editor\n");
      DestroyEditor();
    }
    VFoundation::VLog::Printf("SynthBase - releasing preset\n");
    VFoundation::VLog::Printf("SynthBase - releasing bank\n");
    const bool last = g_liveInstruments.fetch_sub(1) == 1;
    if (GetSynthInfo() != nullptr) {
      VFoundation::VLog::DecreaseIndent();
      VFoundation::VLog::Printf("SynthBase [Destructor] END\n");
    } else if (last) {
      // The library has stopped already and released the framework's shared objects.
      VFoundation::VLog::Printf("SynthBase - CLASS Destruction\n");
      VFoundation::VLog::DecreaseIndent();
      VFoundation::VLog::Printf("SynthBase [Destructor] END - logfile closing.\n");
    }
  } catch (VFoundation::VException&) {
    std::fputs("~SynthBase - Detected an exception\n", stderr);
  } catch (...) {
  }
}

std::string SynthBase::GetDataFolder() {
  if (m_dataFolder.empty()) {
    const std::string library = VApplication::GetModuleFilePath().CString();
    const std::string named = WithoutExtension(library);
    m_dataFolder = IsFolder(named) ? named : FolderOf(library);
  }
  return m_dataFolder;
}

void SynthBase::SizeParameterRecords(int32_t count, IParameterStore* store) {
  m_handleStore = store;
  m_params.clear();
  m_params.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) m_params.push_back(SynthParam{ParameterHandle(store, i)});
}

bool SynthBase::IsParameterDirty(int32_t i) const {
  const ParameterHandle* handle = GetParameterHandle(i);
  return handle != nullptr && handle->IsDirty();
}

void SynthBase::SetParameterDirty(int32_t i, bool dirty) {
  if (ParameterHandle* handle = GetParameterHandle(i)) handle->SetDirty(dirty);
}

const SynthParam* SynthBase::GetParameterRecord(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(m_params.size()) ? &m_params[i] : nullptr;
}

ParameterHandle* SynthBase::GetParameterHandle(int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(m_params.size()) ? &m_params[i].handle : nullptr;
}

const ParameterHandle* SynthBase::GetParameterHandle(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(m_params.size()) ? &m_params[i].handle : nullptr;
}

void SynthBase::SetParameterFromEditor(int32_t i, float value) {
  if (ParameterHandle* handle = GetParameterHandle(i)) handle->Edit(value);
}

bool SynthBase::SetPresetName(const char* name) {
  m_presetName = name ? name : "";
  return true;
}

const VMusic::VMIDIPartState* SynthBase::GetPartState(int32_t channel) const {
  return channel >= 0 && channel < kChannels ? m_partStates[channel].Get() : nullptr;
}

VMusic::VMIDIPartState* SynthBase::GetPartState(int32_t channel) {
  return channel >= 0 && channel < kChannels ? m_partStates[channel].Get() : nullptr;
}

int32_t SynthBase::processEvents(vst::VstEvents* events) {
  if (events == nullptr) return 1;
  int32_t count = 0;
  while (count < events->numEvents && events->events[count] != nullptr) ++count;
  if (m_dropQueuedLists.exchange(false, std::memory_order_acquire)) m_queuedCount = 0;
  if (m_queuedCount < kMaxQueuedLists) m_queuedLists[m_queuedCount++] = {events, count, 0};
  GetEventQueue().QueueList(count, [events](int32_t i, VDSP::VDSPHostEvent& copy) {
    const vst::VstEvent* event = events->events[i];
    copy.type = event->type;
    copy.deltaFrames = event->deltaFrames;
    if (event->type == vst::kVstMidiType) {
      std::memcpy(copy.midiData, reinterpret_cast<const vst::VstMidiEvent*>(event)->midiData, 4);
    } else {
      std::memset(copy.midiData, 0, sizeof copy.midiData);
    }
  });
  return 1;
}

// A merge of the queued lists by their events' frames: each pass hands, list by list, every
// event due at the time t and moves t to the earliest event left.
bool SynthBase::DispatchEvents(int32_t frames) {
  if (m_dropQueuedLists.exchange(false, std::memory_order_acquire)) m_queuedCount = 0;
  bool any = false;
  for (int32_t t = 0; t < frames && m_queuedCount > 0;) {
    int32_t next = frames;
    for (int32_t l = 0; l < m_queuedCount; ++l) {
      QueuedList& list = m_queuedLists[l];
      for (; list.cursor < list.count; ++list.cursor) {
        const vst::VstEvent* event = list.events->events[list.cursor];
        if (event->deltaFrames > t) break;
        if (event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        uint8_t bytes[3];
        std::memcpy(bytes, midi->midiData, sizeof bytes);
        HandleMidiEvent(bytes, 3, event->deltaFrames);
        any = true;
      }
      if (list.cursor < list.count)
        next = std::min(next, list.events->events[list.cursor]->deltaFrames);
    }
    t = next;
  }
  m_queuedCount = 0;
  return any;
}

void SynthBase::HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t /*deltaFrames*/) {
  const VMusic::MidiMessage message = VMusic::DecodeMidiMessage(bytes, length);
  if (!message.IsChannelMessage()) return;
  const uint8_t data1 = message.data1;
  const uint8_t data2 = message.data2;
  VMusic::VMIDIPartState* state = m_partStates[message.channel].Get();
  switch (message.kind) {
    case VMusic::MidiKind::kNoteOff:
      state->SetNoteDown(data1 & 0x7F, 0);
      break;
    case VMusic::MidiKind::kNoteOn:
      state->SetNoteDown(data1, (data2 & 0x7F) > 0 ? 1 : 0);  // 128 and above change nothing
      break;
    case VMusic::MidiKind::kControlChange:
      if ((data1 & 0x7F) != 123) state->SetController(data1 & 0x7F, data2 & 0x7F);
      break;
    case VMusic::MidiKind::kChannelPressure:
      state->SetController(kChannelPressureIndex, data1 & 0x7F);
      break;
    case VMusic::MidiKind::kPitchBend:
      state->SetController(kPitchBendIndex, static_cast<uint16_t>(message.PitchBend()));
      break;
    default:
      break;
  }
}

void SynthBase::suspend() {
  m_dropQueuedLists.store(true, std::memory_order_release);
  m_audioRunning.store(false, std::memory_order_relaxed);
  if (IEditorView* view = GetEditorView()) view->IndicatorsOff();
}

void SynthBase::resume() {
  m_dropQueuedLists.store(true, std::memory_order_release);
  wantEvents(1);
  m_audioRunning.store(true, std::memory_order_relaxed);
  if (IEditorView* view = GetEditorView()) view->AudioIndicatorOn();
}

// --- the editor --------------------------------------------------------------------------------

namespace {

SynthBase::EditorFactory& InstalledEditorFactory() {
  static SynthBase::EditorFactory factory = nullptr;
  return factory;
}

}  // namespace

void SynthBase::SetEditorFactory(EditorFactory factory) { InstalledEditorFactory() = factory; }
SynthBase::EditorFactory SynthBase::GetEditorFactory() { return InstalledEditorFactory(); }

void SynthBase::AttachEditor(vst::AEffEditor* editor, IEditorView* view) {
  m_editorView.store(editor != nullptr ? view : nullptr, std::memory_order_release);
  setEditor(editor);
}

void SynthBase::DestroyEditor() {
  vst::AEffEditor* editor = getEditor();
  AttachEditor(nullptr, nullptr);
  delete editor;
}

// --- Velmorin: construction --------------------------------------------------------------------

Velmorin::Velmorin(vst::HostCallback host) : SynthBase(host, 1, 1) {
  m_engine.GetSetupLock().SetOwner(this);
  m_ownEventStorage = platform::MakeUntouchedArray<char>(
      offsetof(vst::VstEvents, events) +
      sizeof(vst::VstEvent*) * static_cast<size_t>(kOwnEventCapacity));
  m_ownEvents = reinterpret_cast<vst::VstEvents*>(m_ownEventStorage.get());
  // Written here, so that the page a block reads the count from is mapped before any block.
  m_ownEvents->numEvents = 0;
  m_ownEvents->reserved = 0;
  m_ownRecords = platform::MakeUntouchedArray<vst::VstMidiEvent>(kOwnEventCapacity);
  try {
    StartUp();
  } catch (const VDSP::VMachineLoadError&) {
    throw;  // the loader's text reaches the creator unchanged
  } catch (const char*) {
    throw;
  } catch (...) {
    VFoundation::VLog::Printf("Exception in Velmorin::Velmorin\n");
    throw kFailedText;
  }
  // The editor is made with the instrument and lives as long as it; the host opens and
  // closes its window any number of times in between.
  // An editor that cannot be made leaves the instrument without one.
  VFoundation::VLog::Printf("Creating VelmorinEditor...\n");
  VFoundation::VLog::IncreaseIndent();
  if (EditorFactory factory = GetEditorFactory()) {
    try {
      factory(m_editorHost);
    } catch (...) {
      VFoundation::VLog::Printf("Velmorin: the editor could not be made\n");
      DestroyEditor();
    }
  }
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("Setting VelmorinEditor...\n");
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("[ Velmorin - Constructor END ]\n\n");
}

void Velmorin::StartUp() {
  const char* product = ProductName();
  if (VApplication::VRegistry::GetGlobal() == nullptr) VApplication::VRegistry::CreateGlobal();
  VFoundation::VLog::Printf("\n[ Velmorin - Constructor START ]\n");
  VFoundation::VLog::IncreaseIndent();
  m_engineSettingsChanged = false;
  m_preferences.reset(SetupPreferences(product, this));

  programsAreChunks(true);
  isSynth(true);
  // Linux hosts call only processReplacing, and some refuse an instrument without the flag.
  canProcessReplacing(true);
  setNumInputs(0);
  setNumOutputs(2);
  setUniqueID(MakeFourLetterID(HashProductName(product)));

  VFoundation::VLog::Printf("Initializing Adaptor...\n");
  m_voiceCount = m_unisonCount = 1;
  m_engine.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);

  VFoundation::VLog::Printf("Loading Graph...\n");
  // A data folder without its folders was not installed beside the library (or the library
  // was moved without it): the log says where they were looked for.
  for (const std::string& folder :
       {GetResourcesFolder(), GetPresetsFolder(), GetSettingsFolder()}) {
    if (!IsFolder(folder)) VFoundation::VLog::Printf("Data folder not found: %s\n", folder.c_str());
  }
  // The first preset is read before the machine is prepared, so that the machine is prepared
  // once, for the voices that preset asks for: applying it then rebuilds nothing.
  std::shared_ptr<const SynthPreset> firstPreset;
  std::string firstPresetName;
  const bool haveFirstPreset = ReadFirstPreset(&firstPreset, &firstPresetName);
  const std::string machine = GetResourcesFolder() + "/" + product + ".qor";
  struct stat info {};
  if (stat(machine.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    m_engine.LoadMachine(machine.c_str());
    if (const VDSP::VDSPGraphRoot* root = m_engine.GetRoot()) {
      m_machineVoiceCount = root->GetRequestedVoices();
      m_machineUnisonCount = root->GetRequestedUnisonVoices();
    }
    int32_t voices = 1;
    int32_t unison = 1;
    if (haveFirstPreset) PresetVoiceCounts(*firstPreset, &voices, &unison);
    m_engine.SetVoices(voices);
    m_engine.SetUnisonVoices(unison);
    ConfigureEngine();
  } else {
    VFoundation::VLog::Printf("QOR definition not found: %s\n", machine.c_str());
    VApplication::Alert(
        "QOR definition not found: %s\nThis is probably because the resources have not been "
        "copied with the plugin whilst installing, or the plugin has been moved without also "
        "moving the resources.",
        machine.c_str());
  }

  VFoundation::VLog::Printf("Setting up preset...\n");
  const int32_t n = m_engine.GetControlCount();
  setNumParams(n);
  SetPresetName("Unnamed Preset");
  SizeParameterRecords(n, &m_parameterStore);
  m_positionNames = PositionNames();
  ReadStateFromEngine();
  // The machine's own values, which every preset starts from.
  m_defaultValues.assign(static_cast<size_t>(n), 0.0f);
  m_defaultSlotValues.assign(static_cast<size_t>(n) * kModSlots, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const ParameterHandle& handle = m_params[static_cast<size_t>(i)].handle;
    m_defaultValues[static_cast<size_t>(i)] = handle.GetValue();
    for (int32_t j = 0; j < kModSlots; ++j) {
      m_defaultSlotValues[static_cast<size_t>(i) * kModSlots + j] = handle.GetSlotValue(j);
    }
  }

  m_midiMap.SetSize(MidiMap::kSize);
  m_midiMap.Load((GetSettingsFolder() + "/midimap.xml").c_str(),
                 [this](const char* name) { return FindParameter(name); });
  LoadSettings();
  // A first preset's write to the engine applies the assignment table (from these defaults
  // and the preset's own entries): applying it here as well would route every slot twice.
  LoadModSources("defaultmodsources.xml", !haveFirstPreset);
  RefreshModSources();
  for (int32_t row = 0; row < kModRows; ++row) {
    for (int32_t j = 0; j < kModSlots; ++j) {
      m_defaultModSources[row][j] = m_engine.GetModAssignment(row, j);
    }
  }
  m_searchCursor = -1;
  LoadFirstPreset(haveFirstPreset ? firstPreset.get() : nullptr, firstPresetName);
  SetModified(false);
}

Velmorin::~Velmorin() {
  VFoundation::VLog::Printf("\n[ Velmorin - Destructor START ]\n");
  VFoundation::VLog::IncreaseIndent();
  if (getEditor() != nullptr) {
    VFoundation::VLog::Printf("Releasing Editor...\n");
    VFoundation::VLog::IncreaseIndent();
    DestroyEditor();
    VFoundation::VLog::DecreaseIndent();
  }
  m_engine.Unload();
  m_preferences.reset();
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("[ Velmorin - Destructor END ]\n\n");
}

namespace {

// A note the machine holds (its key down, or lifted while the sustain keeps it) and how many
// note-ons started it: each started as many pool notes as the unison count then asked for.
struct HeldNote {
  uint8_t channel = 0;
  uint8_t key = 0;
  uint8_t velocity = 0;
  bool sustained = false;
  int32_t poolNotes = 0;
};

struct HeldNotes {
  std::array<HeldNote, VDSP::VVoiceIndexPool::kMaxNotes> notes;
  int32_t count = 0;
};

// The pool's held notes, one entry for each channel, key and sustain mark, in the order they
// were first held.
void ReadHeldNotes(const VDSP::VVoiceIndexPool& pool, HeldNotes* held) {
  held->count = 0;
  for (int32_t i = 0; i < pool.GetNoteCount(); ++i) {
    const VDSP::VVoiceNoteRecord& record = pool.GetNote(i);
    if (record.channel < 0 || record.channel > 15 || record.key < 0 || record.key > 127) continue;
    HeldNote* note = nullptr;
    for (int32_t j = 0; j < held->count && note == nullptr; ++j) {
      HeldNote& n = held->notes[static_cast<size_t>(j)];
      if (n.channel == record.channel && n.key == record.key &&
          n.sustained == record.releasedUnderSustain) {
        note = &n;
      }
    }
    if (note == nullptr) {
      note = &held->notes[static_cast<size_t>(held->count++)];
      *note = HeldNote{static_cast<uint8_t>(record.channel), static_cast<uint8_t>(record.key),
                       static_cast<uint8_t>(std::clamp(record.velocity, 1, 127)),
                       record.releasedUnderSustain, 0};
    }
    ++note->poolNotes;
  }
}

}  // namespace

// The held notes are read from the machine itself, not from the channel states: those see a
// host block's events before it renders, and a block that finds the engine busy leaves its
// events queued for the machine after the channel states took them.
void Velmorin::SetEngineCount(bool voices, int32_t count) {
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  HeldNotes held;
  int32_t startedUnison = 1;
  if (root != nullptr) {
    ReadHeldNotes(root->GetMidiRoot()->GetPool(), &held);
    startedUnison = std::max(root->GetUnisonVoices(), 1);
  }
  if (voices) {
    m_engine.SetVoices(count);
  } else {
    m_engine.SetUnisonVoices(count);
  }
  ConfigureEngine();
  root = m_engine.GetRoot();
  if (root == nullptr || held.count == 0) return;
  // A pool of the same size keeps its notes through a reset while its voices no longer play
  // them: it starts empty, with its sustain as it was.
  root->AllNotesOff();
  for (int32_t i = 0; i < held.count; ++i) {
    const HeldNote& note = held.notes[static_cast<size_t>(i)];
    const uint8_t on[3] = {static_cast<uint8_t>(0x90 | note.channel), note.key, note.velocity};
    const uint8_t off[3] = {static_cast<uint8_t>(0x80 | note.channel), note.key, 0};
    for (int32_t n = 0; n < (note.poolNotes + startedUnison - 1) / startedUnison; ++n) {
      root->HandleMidiEvent(on, 3, 0);
      // Under the sustain a lifted key's note-off only marks its note again.
      if (note.sustained) root->HandleMidiEvent(off, 3, 0);
    }
  }
}

// A reset rebuilds the modulation routing with every slot at its parameter's value: the
// slots' values are carried across it, so a voice-count change keeps them.
void Velmorin::ConfigureEngine() { m_engine.ResetKeepingValues(); }

// --- Velmorin: audio ---------------------------------------------------------------------------

void Velmorin::processReplacing(float** inputs, float** outputs, int32_t frames) {
  ProcessBlock(inputs, outputs, frames, true);
}

void Velmorin::process(float** inputs, float** outputs, int32_t frames) {
  ProcessBlock(inputs, outputs, frames, false);
}

void Velmorin::ProcessBlock(float** inputs, float** outputs, int32_t frames, bool replacing) {
  if (frames < 0) frames = 0;
  // The audio thread never waits: while the editor appends an own event, those events wait
  // for the next block.
  const bool locked = m_instrumentLock.TryEnter(0);
  if (locked && m_ownEvents->numEvents > 0) processEvents(m_ownEvents);
  m_audioRunning.store(true, std::memory_order_relaxed);
  if (DispatchEvents(frames)) {
    if (IEditorView* view = GetEditorView()) view->MidiIndicatorOn();
  }
  SyncToHostTime();
  m_engine.Process(inputs, outputs, frames, replacing);
  if (locked) {
    m_ownEvents->numEvents = 0;
    m_instrumentLock.Leave();
  }
}

void Velmorin::HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames) {
  if (bytes == nullptr || length < 1) return;
  SynthBase::HandleMidiEvent(bytes, length, deltaFrames);
  // The editor formats the status text on its own thread: here only the bytes are handed.
  const uint8_t data1 = length > 1 ? bytes[1] : 0;
  const uint8_t data2 = length > 2 ? bytes[2] : 0;
  if (MakesMidiStatusText(bytes[0], data2)) {
    if (IEditorView* view = GetEditorView()) view->ShowMidiStatus(bytes[0], data1, data2);
  }
  const VMusic::MidiMessage message = VMusic::DecodeMidiMessage(bytes, length);
  if (message.kind == VMusic::MidiKind::kControlChange && message.dataCount == 2) {
    const uint8_t controller = message.data1;
    const uint8_t value = message.data2;
    if (controller < 128) {
      const int32_t parameter = m_midiMap.ParameterOf(controller);
      // Data bytes are 7-bit: a larger value byte is taken as 127.
      if (parameter >= 0) {
        SetParameterInternal(parameter, ControllerToParameter(std::min<int32_t>(value, 127)), false,
                             deltaFrames);
      }
    }
  }
}

void Velmorin::SyncToHostTime() {
  const vst::VstTimeInfo* time = getTimeInfo(0x2E03);
  if (time == nullptr) return;
  if ((time->flags & vst::kVstTimeSigValid) != 0) {
    m_engine.SetTimeSignature(time->timeSigNumerator, time->timeSigDenominator);
  }
  const bool playing = (time->flags & vst::kVstTransportPlaying) != 0;
  m_engine.SetTransportValue(playing ? 1.0f : 0.0f);
  if (playing) m_engine.SetSongPosition(time->ppqPos);
  if ((time->flags & vst::kVstTempoValid) != 0) {
    const auto tempo = static_cast<float>(time->tempo);
    if (std::isfinite(tempo) && tempo > 0.0f && tempo != m_engine.GetTempo()) {
      m_engine.SetTempo(tempo);
    }
  }
}

// --- Velmorin: own events ----------------------------------------------------------------------

bool Velmorin::AddMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
  VFoundation::VScopedLock hold(&m_instrumentLock);
  if (m_ownEvents->numEvents >= kOwnEventCapacity) return false;
  const int32_t i = m_ownEvents->numEvents;
  vst::VstMidiEvent& record = m_ownRecords[i];
  record = vst::VstMidiEvent{};
  record.type = vst::kVstMidiType;
  record.byteSize = vst::kVstMidiEventByteSize;
  record.deltaFrames = std::max(deltaFrames, 0);
  record.midiData[0] = static_cast<char>(status);
  record.midiData[1] = static_cast<char>(data1);
  record.midiData[2] = static_cast<char>(data2);
  m_ownEvents->events[i] = reinterpret_cast<vst::VstEvent*>(&record);
  m_ownEvents->numEvents = i + 1;
  return true;
}

int32_t Velmorin::BeatsToFrames(double time) const {
  // The editor's events come at the next block's start: nothing of the engine is read for them
  // (they are appended with no lock held, while a block may set the tempo).
  if (time == 0.0) return 0;
  const VDSP::SongInfo* song = m_engine.GetSongInfo();
  const double secondsPerBeat = song ? 1.0 / std::max<double>(song->beatsPerSecond, 1e-8) : 0.5;
  const double frames = secondsPerBeat * time * getSampleRate();
  return static_cast<int32_t>(std::isfinite(frames) ? std::clamp(frames, 0.0, 2147483647.0) : 0.0);
}

bool Velmorin::SendPitchBend(float value, double time) {
  const float x = std::clamp(std::isfinite(value) ? value : 0.5f, 0.0f, 1.0f);
  const auto v = static_cast<int32_t>(x * 16382.0f + 1.0f);
  const int32_t msb = std::min(v / 128, 127);
  const int32_t lsb = std::min(v - msb * 128, 127);
  return AddMidiEvent(BeatsToFrames(time), 0xE0, static_cast<uint8_t>(lsb),
                      static_cast<uint8_t>(msb));
}

bool Velmorin::SendController(int32_t controller, float value, double time) {
  if (controller < 0 || controller > 127) return false;
  const float x = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
  return AddMidiEvent(BeatsToFrames(time), 0xB0, static_cast<uint8_t>(controller),
                      static_cast<uint8_t>(x * 126.0f + 1.0f));
}

namespace {

// The note's key and velocity as MIDI data bytes; false for a key outside 0 to 127 (a byte
// cut from it would play another key). Velocities are limited to 0 to 127.
bool NoteBytes(const VMusic::VNote& note, uint8_t* key, uint8_t* velocity) {
  const int32_t index = VMusic::MidiKeyIndex(note.key);
  if (index < 0) return false;
  const float v = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0f, 127.0f) : 0.0f;
  *key = static_cast<uint8_t>(index);
  *velocity = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

bool Velmorin::NoteOn(VMusic::VNote* note, double time) {
  if (note == nullptr ||
      (note->type != VMusic::VNote::noteDur && note->type != VMusic::VNote::noteOn)) {
    return false;
  }
  uint8_t key = 0;
  uint8_t velocity = 0;
  if (!NoteBytes(*note, &key, &velocity)) return false;
  VFoundation::VLog::Printf(velocity != 0 ? "NoteOn :%03d\n" : "NoteOff:%03d\n", key);
  return AddMidiEvent(BeatsToFrames(time), 0x90, key, velocity);
}

bool Velmorin::NoteOff(VMusic::VNote* note, double time) {
  if (note == nullptr || note->type != VMusic::VNote::noteOff) return false;
  uint8_t key = 0;
  uint8_t velocity = 0;
  if (!NoteBytes(*note, &key, &velocity)) return false;
  VFoundation::VLog::Printf("NoteOff:%03d\n", key);
  return AddMidiEvent(BeatsToFrames(time), 0x80, key, velocity);
}

// --- Velmorin: parameters ----------------------------------------------------------------------

void Velmorin::setParameter(int32_t index, float value) {
  // NaN: the parameter keeps the value it has. The store marks the sound modified when it takes
  // the value.
  if (std::isnan(value) || HoldsValue(index, value)) return;
  SetParameterInternal(index, value, false, 0);
}

// A host that writes back the value it was told (a preset picked in the editor, its automation
// lane played back) changes nothing: the value as the store would limit it is compared with the
// one held, so the preset stays unmodified. Never waits (the host's audio thread calls this).
bool Velmorin::HoldsValue(int32_t index, float value) const {
  const ParameterHandle* handle = GetParameterHandle(index);
  return handle != nullptr && std::clamp(value, 0.0f, 1.0f) == handle->GetValue();
}

float Velmorin::getParameter(int32_t index) {
  const ParameterHandle* handle = GetParameterHandle(index);
  return handle != nullptr ? handle->GetValue() : 0.0f;
}

// The handle's store limits the value (NaN: no change), holds it for every reader and marks the
// sound modified; the slots move with it there, and the handle is marked dirty. Never waits: a
// mapped controller calls this on the audio thread.
void Velmorin::SetParameterInternal(int32_t i, float value, bool /*fromEditor*/,
                                    int32_t /*deltaFrames*/) {
  if (ParameterHandle* handle = GetParameterHandle(i)) handle->SetValue(value);
}

float Velmorin::GetModSlotParameter(int32_t i, int32_t /*slot*/) {
  const ParameterHandle* handle = GetParameterHandle(i);
  return handle != nullptr ? handle->GetValue() : 0.0f;
}

float Velmorin::GetSlotValue(int32_t i, int32_t slot) const {
  const ParameterHandle* handle = GetParameterHandle(i);
  return handle != nullptr ? handle->GetSlotValue(slot) : 0.0f;
}

namespace {

// The handle's text for the host: empty where the machine has no input.
void HostText(const ParameterHandle* handle, bool display, char* text) {
  char shown[IParameterStore::kTextSize] = {};
  if (handle != nullptr && display) handle->GetShownDisplay(shown);
  if (handle != nullptr && !display) handle->GetShownName(shown);
  vst::CopyHostString(text, shown, IParameterStore::kTextSize);
}

}  // namespace

void Velmorin::getParameterName(int32_t index, char* text) {
  HostText(GetParameterHandle(index), false, text);
}

void Velmorin::getParameterDisplay(int32_t index, char* text) {
  HostText(GetParameterHandle(index), true, text);
}

void Velmorin::getParameterLabel(int32_t index, char* label) {
  char text[IParameterStore::kTextSize] = {};
  if (const ParameterHandle* handle = GetParameterHandle(index)) handle->GetLabel(text);
  vst::CopyHostString(label, text, 8);
}

int32_t Velmorin::FindParameter(const char* name) const {
  if (name == nullptr) return -1;
  // The parameters' own names come first among the positions.
  if (m_positionNames.size() == m_params.size() * (1 + kModSlots)) {
    for (size_t i = 0; i < m_params.size(); ++i) {
      if (strcasecmp(m_positionNames[i].c_str(), name) == 0) return m_params[i].handle.GetIndex();
    }
    return -1;
  }
  for (const SynthParam& record : m_params) {
    char shown[IParameterStore::kTextSize] = {};
    record.handle.GetName(shown);
    if (strcasecmp(shown, name) == 0) return record.handle.GetIndex();
  }
  return -1;
}

void Velmorin::ReadStateFromEngine(bool tellEditor) {
  // The values live in the engine's store, where every reader finds them: only the editor's
  // flags are set.
  for (SynthParam& record : m_params) record.handle.SetDirty(true);
  m_voiceCount = m_engine.GetVoices();
  m_unisonCount = m_engine.GetUnisonVoices();
  // The editor shows the new state at its next idle (this may run on any thread).
  if (IEditorView* view = GetEditorView(); view != nullptr && tellEditor) view->RequestRefresh();
}

void Velmorin::WriteStateToEngine() {
  {
    // The set-up lock before the engine lock, in the order every engine set-up takes them.
    const VDSP::VDSPAdaptor::EngineHold hold(m_engine);
    // The values outlive the rebuild staged in the store (a preset's are staged already), a
    // slot within 0.001 of its parameter on the parameter's value.
    m_engine.StageCurrentValues(kSlotTolerance);
    m_engine.SetVoices(m_voiceCount);
    m_engine.SetUnisonVoices(m_unisonCount);
    if (m_engine.IsResetCurrent()) {
      // The machine is still as its last reset left it, for these settings (the first
      // preset of the voice count it was prepared for, a host repeating the sample rate
      // before the first block): nothing needs rebuilding; the values below are written
      // either way.
      m_engine.ResetVoices();
      m_engine.CollectPorts();
    } else {
      ConfigureEngine();
    }
    m_engine.ApplyModAssignments();
    WriteValuesToEngine();
  }
  SetModified(false);
}

void Velmorin::WriteValuesToEngine() { m_engine.ApplyStagedValues(); }

// The counts are part of the state a load writes: read and written under the set-up lock.
void Velmorin::SetVoiceCount(int32_t count) {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  // The same count keeps the engine and the notes it plays.
  if (count == m_voiceCount) return;
  m_voiceCount = count;
  {
    // The engine lock after the set-up lock, in the order every engine set-up takes them.
    const VDSP::VDSPAdaptor::EngineHold hold(m_engine);
    SetEngineCount(true, count);
  }
  m_voiceCount = m_engine.GetVoices();
  m_unisonCount = m_engine.GetUnisonVoices();
}

void Velmorin::SetUnisonCount(int32_t count) {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  if (count == m_unisonCount) return;
  m_unisonCount = count;
  {
    // The engine lock after the set-up lock, in the order every engine set-up takes them.
    const VDSP::VDSPAdaptor::EngineHold hold(m_engine);
    SetEngineCount(false, count);
  }
  m_voiceCount = m_engine.GetVoices();
  m_unisonCount = m_engine.GetUnisonVoices();
}

// --- Velmorin: host requests -------------------------------------------------------------------

intptr_t Velmorin::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  platform::SetupLock& lock = m_engine.GetSetupLock();
  lock.EnterUse();
  if (opcode == vst::effClose) {
    close();
    lock.End();
    // The instance may go here: nothing of it is touched after.
    lock.LeaveUse();
    return 1;
  }
  const intptr_t answer = SynthBase::dispatcher(opcode, index, value, ptr, opt);
  lock.LeaveUse();
  return answer;
}

void Velmorin::BeforeHostCall(int32_t /*opcode*/) { m_engine.GetSetupLock().CheckCallOut(); }

void Velmorin::suspend() {
  SynthBase::suspend();
  m_engine.AllNotesOff();
}

void Velmorin::resume() {
  SynthBase::resume();
  if (m_engineSettingsChanged) {
    m_engineSettingsChanged = false;
    WriteStateToEngine();
    SetModified(false);
  }
  m_engine.ClearEventsAndResetVoices();
}

void Velmorin::setSampleRate(float sampleRate) {
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0f) return;
  SynthBase::setSampleRate(sampleRate);
  m_engine.SetSampleRate(sampleRate);
  m_engineSettingsChanged = true;
}

void Velmorin::setBlockSize(int32_t blockSize) {
  if (blockSize <= 0) return;
  SynthBase::setBlockSize(blockSize);
  m_engineSettingsChanged = true;
}

void Velmorin::setBlockSizeAndSampleRate(int32_t blockSize, float sampleRate) {
  // Both changes reach the engine, as if the host had asked for each on its own.
  setSampleRate(sampleRate);
  setBlockSize(blockSize);
}

void Velmorin::getProgramName(char* name) { vst::CopyHostString(name, ProductName(), 24); }

bool Velmorin::getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* text) {
  vst::CopyHostString(text, ProductName(), 24);
  return true;
}

bool Velmorin::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
  if (properties == nullptr || index < 0 || index > 1) return false;
  VFoundation::VSPrintf(properties->label, sizeof properties->label, "Out%1d", index + 1);
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

bool Velmorin::getEffectName(char* name) {
  vst::CopyHostString(name, ProductName(), vst::kVstMaxEffectNameLen);
  return true;
}

bool Velmorin::getVendorString(char* text) {
  vst::CopyHostString(text, "Tevrand", vst::kVstMaxVendorStrLen);
  return true;
}

bool Velmorin::getProductString(char* text) {
  vst::CopyHostString(text, ProductName(), vst::kVstMaxProductStrLen);
  return true;
}

intptr_t Velmorin::vendorSpecific(int32_t index, intptr_t value, void* /*ptr*/, float opt) {
  constexpr int32_t kSelector = vst::FourCharCode('T', 'V', 'R', 'D');
  constexpr intptr_t kOffsetX = 0x4F666658;
  if (index != kSelector || !std::isfinite(opt)) return 0;
  const auto offset = static_cast<int32_t>(std::clamp(opt, -1.0e6f, 1.0e6f));
  if (value == kOffsetX) m_editorOffsetX = offset;
  if (value == kOffsetX + 1) m_editorOffsetY = offset;
  return 0;
}

int32_t Velmorin::canDo(char* text) {
  if (text == nullptr) return -1;
  for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                          "plugAsChannelInsert", "plugAsSend", "2in2out"}) {
    if (std::strcmp(text, can) == 0) return 1;
  }
  return -1;
}

int32_t Velmorin::getVstVersion() {
  ISynthInfo* info = GetSynthInfo();
  return info ? info->GetVstVersion() : 2300;
}

void Velmorin::PreferenceChanged(VApplication::VPreference* /*preference*/) {}

}  // namespace VPlugin
