// The engine object a plug-in embeds: loads and installs a machine, forwards the host's rate,
// block sizes, tempo, time signature and transport into it, maps host parameters onto the
// machine's parameter ports, queues the host's MIDI and renders host blocks in fixed internal
// blocks (through oversampling chains when the machine runs above the host rate).
//
// Threads: Process runs on the audio thread and never waits: it tries the engine lock once
// and renders silence when loading or another locked set-up holds it or waits for it. Set-up
// operations (preparation, loading, installation, port collection, voice counts) first take
// the set-up lock, then wait for the engine lock (EngineHold), so they never overlap a
// rendered block or each other.
// Parameter and host-setting calls never wait: they try the set-up lock once (holding it,
// they never see a half-installed machine; when another thread holds it, as an editor may
// while a block renders, they use atomics alone) and hand their values to the audio thread
// through atomics. A parameter write only stores its value: the next block gives it to the
// machine's input (only the audio thread and the set-up operations touch the ports), so a
// host automating on another thread never costs a block. Host settings are applied at once
// when the engine lock is free, else by the next block. MIDI is copied once into a lock-free
// queue when it is queued (event_queue.h), so nothing refers to the host's event memory
// afterwards; a block reads it in place and delivers each event at its frame to the MIDI
// handler, then to the machine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/core/resampler2_fir.h"
#include "dsp/machine/event_queue.h"
#include "dsp/machine/graph_root.h"
#include "foundation/core/critical_section.h"
#include "platform/fp_guard.h"
#include "platform/resident_memory.h"
#include "platform/setup_lock.h"

namespace VDSP {

// What the host side asks about a parameter.
struct VDSPParameterInfo {
  char name[64] = {};
  char text[64] = {};
  int32_t index = 0;
  float value = 0.0f;
};

// A machine that could not be loaded; the text is one of the loader's messages.
class VMachineLoadError : public std::runtime_error {
 public:
  explicit VMachineLoadError(const std::string& text) : std::runtime_error(text) {}
};

class VDSPAdaptor {
 public:
  static constexpr int32_t kMaxQueuedLists = VDSPEventQueue::kMaxLists;
  static constexpr int32_t kMaxQueuedEvents = VDSPEventQueue::kMaxEvents;
  static constexpr int32_t kMaxOversampleShift = 4;
  // Block sizes beyond this are taken as this (every buffer is sized by them).
  static constexpr int32_t kMaxBlockSize = 1 << 16;
  // Host parameters beyond this count are not offered.
  static constexpr int32_t kMaxParameters = 4096;
  // Modulation slots of every parameter.
  static constexpr int32_t kSlots = VControlInPortMod::kSlots;

  VDSPAdaptor();
  virtual ~VDSPAdaptor();
  VDSPAdaptor(const VDSPAdaptor&) = delete;
  VDSPAdaptor& operator=(const VDSPAdaptor&) = delete;

  // Receives every MIDI event at its frame, before the machine does (tests and monitors).
  void SetMidiHandler(VDSPMidiHandler* handler) { m_midiHandler = handler; }
  VFoundation::VCriticalSection& GetLock() { return m_engineLock; }
  // Holds a set-up (never on the audio thread): the set-up lock, then the engine lock, with the
  // denormal guard. While it waits for a block under way it claims the engine lock: a block that
  // starts meanwhile finds it busy, as while the set-up holds it, instead of taking it again
  // first, so that blocks rendered back to back make a set-up wait for one block at most.
  // Re-entrant for the thread that holds the locks.
  class EngineHold {
   public:
    explicit EngineHold(const VDSPAdaptor& engine);
    ~EngineHold();
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;

   private:
    const VDSPAdaptor& m_engine;
    std::lock_guard<platform::SetupLock> m_setup;
    platform::ScopedDenormalGuard m_guard;
  };
  // The installed machine and its context; the caller holds the set-up lock (or knows no
  // other thread changes the machine) while it uses them.
  virtual VDSPGraphRoot* GetRoot() const { return m_root.Get(); }
  virtual SongInfo* GetSongInfo() const { return m_songInfo; }
  // The set-up lock. Every set-up and every load holds it from its start to its end, the editor
  // while it reads the instrument, and every whole-state read (a chunk, a preset saved, the
  // preset's name) from its start to its end, so that such a read sees one whole state. The
  // rule of every thread: no thread waits, for a lock, for the host or for the user, while it
  // holds the set-up lock (no host callback, dialog or menu runs under it, and the instrument
  // lock is never waited for under it). The one wait allowed under it is for the engine lock,
  // which is innermost: whoever holds the engine lock calls out to nothing and waits on nothing
  // (a block only tries the graph's lock; under it a set-up takes only locks whose holders take
  // no other lock and call out to nothing: the graph's, the machine cache's, the log's), so
  // that wait ends with the block or the set-up step under way. Every read of the instrument off
  // the audio thread holds the set-up lock or reads a copy that a load or a block publishes whole
  // (the store's values, the plot values, the monitors' captures). The audio thread never waits and
  // never takes it (the parameter and host-setting calls only try it): it tries the instrument
  // lock, asks the host for the time under it, then tries the engine lock. A host that answers the
  // time request with a chunk or a value's text has the audio thread wait for the set-up lock's
  // holder alone, who never waits on the audio thread (which holds no engine lock while it asks).
  // The lock's type (platform/setup_lock.h) counts its holder's depth, keeps back the calls its
  // holders would make out until they hold none, and lets its owner end with its last use.
  platform::SetupLock& GetSetupLock() const { return *m_setupLock; }

  // --- set-up ---
  virtual void Prepare(float sampleRate, float tempo, int32_t numerator, int32_t denominator,
                       int32_t blockSize, int32_t oversampleShift, int32_t inputs, int32_t outputs,
                       bool modMatrix);
  virtual void SetSampleRate(float rate);
  virtual float GetSampleRate() const { return m_sampleRate; }
  virtual void SetHostBlockSize(int32_t n);
  virtual void SetProcessBlockSize(int32_t m);
  void SetOversampleShift(int32_t shift);
  virtual void SetTimeSignature(int32_t numerator, int32_t denominator);
  virtual void SetTempo(float bpm);
  virtual float GetTempo() const;
  virtual void SetSongPosition(double beats);
  virtual double GetSongPosition() const;
  virtual void SetTransportValue(float value);
  virtual float GetTransportValue() const;
  virtual void SetProcessLevel(int32_t level);
  virtual void Reset();
  virtual void ResetFull() { Reset(); }
  // Whether the installed machine is still as the last Reset left it: no audio processed since,
  // and the same machine, sample rate, voice count, block size, oversampling and modulation
  // routing. A set-up that changed none of these needs no new Reset; CollectPorts alone makes
  // the engine render again.
  bool IsResetCurrent() const;

  // --- machine ---
  // Throws VMachineLoadError; the machine installed before stays installed, not prepared.
  virtual void LoadMachine(const char* path);
  virtual void SetRoot(VDSPGraphRoot* root);
  virtual void Unload();
  void CollectPorts();
  bool IsPrepared() const { return m_prepared.load(); }
  // Posts, on the calling thread, "NewAudioBuffer" and "NewValue" of the machine's monitors
  // (hosted graphs included, as the last CollectPorts found them) that published a new capture
  // or value set since their last post; observers run here and read the monitor's published
  // copy. For the editor's idle and the set-up thread, never the audio thread, which only
  // publishes; the graph's lock is not taken, so a block never waits for it. Answers how many
  // were posted; none while another set-up holds the machine (the next call posts them).
  int32_t PostMonitorNotifications();

  // --- audio ---
  virtual void Process(const float* const* inputs, float* const* outputs, int32_t frames,
                       bool replacing);

  // --- parameters ---
  // The adaptor keeps the one value of every host parameter and of its slots' targets, which
  // the host, the editor, the presets and the MIDI map all read and write here. A value set
  // here is limited to 0..1 (NaN changes nothing) and read back at once by every getter (the
  // value texts included); the machine's input takes it at the start of the next block, or at
  // the next set-up operation that gives the machine its values (CollectPorts, SetModTarget,
  // ApplyStagedValues). Never waits and never takes the engine lock. False when it took none
  // (NaN, an index outside, no machine).
  virtual bool SetParameter(int32_t i, float value);
  virtual float GetParameter(int32_t i) const;
  virtual void GetParameterInfo(VDSPParameterInfo* info) const;
  // Only the name GetParameterInfo gives (the value's text is not formatted): for searches
  // by name, which need no texts.
  void GetParameterName(VDSPParameterInfo* info) const;
  virtual void ParseParameterText(VDSPParameterInfo* info) const;
  // The value parameter i's texts and its slots' are formatted and read with (the value
  // source's value as the store holds it, VDSPPortControlIn::FormatValueWith).
  float GetTextSourceValue(int32_t i) const;
  virtual int32_t GetControlCount() const { return m_controlCount.load(); }
  virtual int32_t GetModSlotCount() const { return kSlots; }
  VDSPPortControlIn* GetControlInput(int32_t i) const;
  // Modulation targets (slot k 0..7), the per-slot values of a parameter, exist only with
  // modulation routing. Setting one waits for the engine; reading one never waits (it reads
  // the values handed over, as GetParameter does). A parameter's targets move with it.
  virtual void SetModTarget(int32_t i, int32_t k, float value);
  virtual float GetModTarget(int32_t i, int32_t k) const;
  // The target as the row holds it, not limited to 0..1: a parameter moved after its slot
  // carries the slot with it, past the range's end when the slot lay further from it than the
  // parameter's way to that end (a state saved with it gives the slot back where it was).
  float GetHeldModTarget(int32_t i, int32_t k) const;
  // How far a held target can lie outside 0..1: a slot is at most the whole range from its
  // parameter, which lies within 0..1.
  static constexpr float kHeldTargetMinimum = -1.0f;
  static constexpr float kHeldTargetMaximum = 2.0f;
  virtual bool IsParameterModulated(int32_t i) const;
  virtual void GetModTargetInfo(int32_t k, VDSPParameterInfo* info) const;
  // Only the name GetModTargetInfo gives; "-" also without modulation routing.
  void GetModTargetName(int32_t k, VDSPParameterInfo* info) const;
  // The names GetParameterName gives of parameters 0 to count - 1 (names[i]) and those
  // GetModTargetName gives of their slots (slotNames[i * kSlots + k]), read under one lock
  // and without a record for each: a preset's load searches them all.
  void GetParameterNames(int32_t count, std::string* names, std::string* slotNames) const;
  virtual void ParseModTargetText(int32_t k, VDSPParameterInfo* info) const;
  // Staging, for a set-up that gives the machine a whole state (a preset, the state written
  // again after a rebuild): the values are written to the parameter's row and marked staged,
  // without reaching the machine's inputs; blocks, CollectPorts and ResetKeepingValues leave a
  // staged row as it is, and ApplyStagedValues gives it to the inputs (the base, then each
  // slot's target). A host value for a staged row stays staged with it. Values are limited to
  // 0..1; NaN changes nothing. StageParameter sets the parameter and each of its slots;
  // StageHeldModTarget stages a target as GetHeldModTarget gave it (within the held range).
  void StageParameter(int32_t i, float value);
  void StageModTarget(int32_t i, int32_t k, float value);
  void StageHeldModTarget(int32_t i, int32_t k, float value);
  // Stages every row not staged yet with the values it holds, each slot's target as held (past
  // the range's end where its parameter carried it, within the held range) and each slot within
  // `tolerance` of its parameter taking the parameter's value.
  void StageCurrentValues(float tolerance);
  void ApplyStagedValues();
  // For a thread that reads the machine's inputs (a display drawing a module's curve): gives
  // them the values stored since the last block, but only while no block has started for
  // kIdleNanos (the host stopped rendering, or has not started): the engine lock is then only
  // tried, so a stream of blocks is never held up. With nothing stored it takes no lock.
  static constexpr int64_t kIdleNanos = 1000000000;
  void ApplyStoredValuesWhileIdle();
  // --- the plot a display draws ---
  // A display draws a node's curve on its own thread while blocks write the node's inputs and
  // voices: it draws from the node's plot values (VDSPNode::WritePlotValues lays them out) as
  // copied by the audio thread at the end of every block (and by the set-up operations that
  // write the inputs), never from the inputs or the voices themselves. The copy holds at most
  // kMaxPlotValues values: a node that has more is never copied, and its display draws nothing.
  static constexpr int32_t kMaxPlotValues = 64;
  // The node whose plot values are copied (null: none); a node of the installed machine.
  void SetPlotNode(VDSPNode* node);
  // The plot values of `node` as last copied, making it the node copied from now on; while no
  // block runs (kIdleNanos), a node not copied yet is copied here, the engine lock tried once.
  // False when no copy of that node is at hand yet (the next block makes one), or ever (it
  // has more than kMaxPlotValues values). For the display's thread, which holds the set-up
  // lock (so that the machine stays as it is).
  bool ReadPlotValues(VDSPNode* node, std::vector<float>* values);
  // Reset, then CollectPorts, keeping every parameter's value and its slots' targets (a reset
  // returns the targets to their parameter); a machine whose control count changed keeps
  // nothing.
  void ResetKeepingValues();

  // Whether parameter i has a target k: GetModTargetInput would give one.
  bool HasModTarget(int32_t i, int32_t k) const;
  // The target's input, built when first asked for (the records, names and texts above need
  // none).
  VDSPPortControlIn* GetModTargetInput(int32_t i, int32_t k) const;

  // --- voices, modulation and MIDI forwarders ---
  virtual void SetVoices(int32_t n);
  virtual int32_t GetVoices() const;
  virtual void SetUnisonVoices(int32_t n);
  virtual int32_t GetUnisonVoices() const;
  int32_t GetModSourceCount() const;
  bool FindModSource(const char* name, int32_t* source) const;
  void SetModAssignment(int32_t row, int32_t slot, int32_t source);
  int32_t GetModAssignment(int32_t row, int32_t slot) const;
  void ApplyModAssignments();
  void AllNotesOff();

  // --- event queue ---
  // Copies the list's events; lists beyond 128 per block, and events beyond the queue's
  // capacity, are dropped. Called by the thread that renders (event_queue.h); never waits.
  void QueueMidiEvent(const VDSPHostEvent* events, int32_t count);
  VDSPEventQueue& GetEventQueue() { return m_events; }
  void ClearEventQueue();
  void ClearEventsAndResetVoices();
  // Every voice of the machine starts again (no note sounds); the queued events stay.
  void ResetVoices();
  virtual int32_t GetQueuedEventListCount() const;

  // Read access for tests and the instrument.
  int32_t GetBlockFill() const { return m_blockFill; }
  int32_t GetBlockHostFrames() const { return m_blockHostFrames; }
  int32_t GetProcessBlockRounded() const { return m_processBlockRounded; }
  int32_t GetOversampleShift() const { return m_oversampleShift; }
  int32_t GetBoundInputs() const { return m_boundInputs; }
  int32_t GetBoundOutputs() const { return m_boundOutputs; }

 private:
  void RecomputeBlocks();
  void ApplyBlockFields();
  // The record's text is the stored value's, read with the parameter's source value.
  void FillInfo(VDSPPortControlIn* port, int32_t i, VDSPParameterInfo* info) const;
  static void FillName(VDSPPortControlIn* port, VDSPParameterInfo* info);
  static void FillTargetName(const VControlInPortMod* mod, int32_t k, VDSPParameterInfo* info);
  void ParseText(VDSPPortControlIn* port, int32_t i, VDSPParameterInfo* info) const;
  // Finds, for each parameter, the parameter whose input its texts follow (CollectPorts).
  void FindSourceRows();
  VControlInPortMod* ModNode(int32_t i) const;
  // The value parameter i's texts are formatted and read with: the value of the input its
  // converter follows (a time-or-beat input's mode). When a parameter moves that input, the
  // value comes from that parameter's stored value, so no text reads a port the audio thread
  // writes. The set-up lock held.
  float SourceValueOf(int32_t i, const VDSPPortControlIn* port) const;
  void StageTarget(int32_t i, int32_t k, float value, float minimum, float maximum);
  void SilenceOutputs(float* const* outputs, int32_t frames) const;
  // Under the engine lock: the host settings and parameter values handed over since the last
  // block reach the machine.
  void ApplyHostSettings();
  void ApplyParameters();
  void ApplyParameterValues();
  void ApplyModTargets();
  // Gives parameter i's input `value`, the value its row holds (the targets move with it); the
  // engine lock held, a machine installed.
  void MoveBase(int32_t i, float value);
  // CollectPorts; with `keepTargets` the slots' targets of each row are given back to the
  // machine's inputs instead of read from them.
  void CollectPortsKeeping(bool keepTargets);
  void ClearMarks();
  void SetTempoLocked(float bpm);
  void SetTimeSignatureLocked(int32_t numerator, int32_t denominator);
  void DeliverEvents(int32_t end);
  // Copies the plot node's values (the engine lock held); ForgetPlotNode drops the node when
  // the machine goes.
  void PublishPlotValues();
  void ForgetPlotNode();

  VDSPMidiHandler* m_midiHandler = nullptr;
  mutable VFoundation::VCriticalSection m_engineLock;
  // Set-ups waiting for the engine lock (EngineHold): a block that finds one renders silence.
  mutable std::atomic<int32_t> m_engineClaims{0};

  // The host's events, queued without locks.
  VDSPEventQueue m_events;

  // Set-up operations and the machine's lifetime; never taken by Process. Shared: it outlives
  // the adaptor while a thread that was inside its owner lets go of it.
  std::shared_ptr<platform::SetupLock> m_setupLock;

  // Values handed from any thread to the next block (NaN: nothing pending).
  std::atomic<float> m_pendingTempo;
  std::atomic<float> m_pendingTransport;
  std::atomic<bool> m_pendingPositionSet{false};
  std::atomic<double> m_pendingPosition{0.0};
  std::atomic<int32_t> m_pendingNumerator{0};
  std::atomic<int32_t> m_pendingDenominator{0};
  std::atomic<bool> m_pendingTimeSignature{false};
  std::atomic<bool> m_parametersPending{false};
  // Raised after a slot's target is stored and marked, for the next block to take.
  std::atomic<bool> m_targetsPending{false};
  // The parameter store: the tables below have room for kMaxParameters rows but are read and
  // written only below the control count, through atomic references. Their memory is left
  // unmapped until written: an instance maps only the rows its machine has, which CollectPorts
  // writes at set-up, before any block or host call uses them.
  using FloatTable = platform::UntouchedArray<float>;
  using MarkTable = platform::UntouchedArray<uint8_t>;
  static std::atomic_ref<float> At(const FloatTable& table, int32_t i) {
    return std::atomic_ref<float>(table[static_cast<size_t>(i)]);
  }
  static std::atomic_ref<uint8_t> MarkAt(const MarkTable& table, int32_t i) {
    return std::atomic_ref<uint8_t>(table[static_cast<size_t>(i)]);
  }
  // Per parameter, what the machine's input still lacks of its row: nothing, the value (for
  // the next block, which moves the targets with it) or the staged row.
  enum Mark : uint8_t { kInPorts = 0, kPending = 1, kStaged = 2 };
  MarkTable m_marks;
  // The values: the last set, staged or read from a new machine.
  FloatTable m_parameterValues;
  // Per parameter, its slots' targets (normalised, not limited), kSlots apiece: each the
  // target as it was stored and the parameter's value it was stored at (its anchor), in one
  // word that one atomic access reads or writes whole. A parameter write touches no target: a
  // target reads as stored while its parameter holds the anchor, and otherwise moved by the
  // way the parameter went since (target - anchor + value), so any interleaving of writes to
  // a parameter leaves its targets where the last write puts them, and a parameter set back
  // to its anchor gives them back bit for bit.
  using TargetTable = platform::UntouchedArray<uint64_t>;
  TargetTable m_targets;
  static std::atomic_ref<uint64_t> TargetAt(const TargetTable& table, int32_t i, int32_t k) {
    return std::atomic_ref<uint64_t>(table[static_cast<size_t>(i) * kSlots + k]);
  }
  // Slot k of row i stored as `target` with its parameter at `anchor`.
  void StoreTarget(int32_t i, int32_t k, float target, float anchor);
  // The target of slot k of row i with the parameter at `value`, as it is held (not limited).
  float HeldTarget(int32_t i, int32_t k, float value) const;
  // The same with the parameter's stored value.
  float HeldTarget(int32_t i, int32_t k) const {
    return HeldTarget(i, k, At(m_parameterValues, i).load());
  }
  // What a rebuild keeps of the target (the parameter at `value`): the target as held, within
  // the range a staged or set target is held in.
  float KeptTarget(int32_t i, int32_t k, float value) const;
  // Per slot, whether its stored target still waits for a block (kPending) or is in the
  // machine (kInPorts).
  MarkTable m_targetMarks;
  // Per parameter, the parameter whose input is its value source, or -1 (set-up only).
  std::vector<int32_t> m_sourceRows;
  std::atomic<float> m_tempoValue{0.0f};
  std::atomic<float> m_transportValue{1.0f};
  std::atomic<double> m_positionValue{0.0};

  float m_tempo = 0.0f;
  float m_sampleRate = 0.0f;
  std::atomic<int32_t> m_controlCount{0};
  int32_t m_oversampleShift = 0;
  int32_t m_oversampleRealtime = 0;
  int32_t m_oversampleRender = 0;
  int32_t m_timeSigNumerator = 0;
  int32_t m_timeSigDenominator = 0;
  int32_t m_hostBlockSize = 0;
  int32_t m_hostBlockShifted = 1;
  int32_t m_processBlockSize = 0;
  int32_t m_processBlockRounded = 1;
  int32_t m_blockHostFrames = 1;
  int32_t m_inputChannels = 0;
  // Read by a block that finds the engine busy, to clear the offered outputs.
  std::atomic<int32_t> m_outputChannels{0};
  int32_t m_boundInputs = 0;
  int32_t m_boundOutputs = 0;
  int32_t m_blockFill = 0;
  int32_t m_processLevel = 2;
  std::atomic<bool> m_prepared{false};
  bool m_modMatrixEnabled = false;
  SongInfo* m_songInfo = nullptr;
  SongInfoSetter m_songInfoSetter;

  std::vector<std::vector<float>> m_inputBuffers;
  std::vector<std::vector<float>> m_outputBuffers;
  std::vector<std::vector<float>> m_inputStaging;
  std::vector<std::vector<float>> m_outputStaging;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_audioInNodes;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_audioOutNodes;
  VFoundation::VObjectRef<VDSPGraphRoot> m_root;
  // The machine's monitors (hosted graphs included), found by CollectPorts (set-up only).
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_monitors;
  // Raised whenever another machine (or none) is installed or its monitors are found anew
  // (under the set-up lock).
  std::atomic<uint64_t> m_monitorLists{0};
  // That count and the process's publication count at the last post of monitor notifications
  // (written under the set-up lock, read before it).
  std::atomic<uint64_t> m_postedLists{0};
  std::atomic<uint64_t> m_postedPublications{0};
  std::vector<ResamplerChainFIR> m_upsamplers;
  std::vector<ResamplerChainFIR> m_downsamplers;

  // What the last Reset prepared the machine for (no machine: none since the last install).
  struct ResetRecord {
    const VDSPGraphRoot* root = nullptr;
    float sampleRate = 0.0f;
    int32_t voices = 0;
    int32_t blockSize = 0;
    int32_t oversampleShift = 0;
    bool modMatrix = false;
  };
  ResetRecord m_lastReset;
  // When the last block started (platform::MonotonicNanos; 0: none yet).
  std::atomic<int64_t> m_lastBlockNanos{0};
  // Set by the first block processed after a Reset (the machine's state is no longer fresh).
  std::atomic<bool> m_processedSinceReset{false};
  // The plot's copy: the node to copy, the node copied, the count and the values, written by
  // PublishPlotValues under a sequence count (odd while a copy is written).
  std::atomic<VDSPNode*> m_plotNode{nullptr};
  std::atomic<const VDSPNode*> m_plotPublished{nullptr};
  std::atomic<uint32_t> m_plotSequence{0};
  std::atomic<int32_t> m_plotCount{0};
  std::atomic<float> m_plotValues[kMaxPlotValues] = {};
  // Where the plot values are laid out before they are copied (the engine lock held).
  std::array<float, kMaxPlotValues> m_plotScratch = {};
};

}  // namespace VDSP
