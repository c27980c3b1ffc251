// A machine: its DSP graph, its MIDI input root, its process context, its voice, unison and
// oversampling settings, its parameter and modulation-source lists and the two 2 x 8 tables of
// modulation assignments (row 0 a slot's source, row 1 its scale source).
//
// MIDI enters through HandleMidiEvent; ProcessBlock renders one internal block. The root has
// no lock of its own: the engine adaptor calls it under its engine lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/engine/control_in_port_mod.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in_root.h"
#include "foundation/core/object.h"

namespace VDSP {

class VDSPGraphRoot : public VFoundation::VObject, public IDSPGraphRoot {
  VDECLARE_CLASS(VDSPGraphRoot)

  // The most voices a machine plays: the voice counts a preset may ask for, and every one of
  // them gets a voice of the pool.
  static constexpr int32_t kVoiceCapacity = VVoiceIndexPool::kMaxVoices;
  static constexpr int32_t kRows = 2;
  static constexpr int32_t kSlots = 8;
  // The most notes remembered with the voices they started (as many as the pool can hold).
  static constexpr int32_t kMaxStartedNotes = VVoiceIndexPool::kMaxNotes;

  explicit VDSPGraphRoot(VFoundation::VClass* cls = nullptr);
  ~VDSPGraphRoot() override;
  VDSPGraphRoot(const VDSPGraphRoot&) = delete;
  VDSPGraphRoot& operator=(const VDSPGraphRoot&) = delete;

  VFoundation::VObject* Copy() override;
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  // The context and the MIDI root's node state; graph, lists and tables are not copied.
  virtual VDSPGraphRoot* CopyFrom(VDSPGraphRoot* other);
  // A new machine with this one's definition, as reading the same file again makes it: its
  // own copy of every node (each module with its ports, values and texts) and edge (linked to
  // the copies), of the MIDI root's ports, the context and the voice and oversampling
  // settings. Made from a root that has not been prepared (one just read); the caller owns it.
  VDSPGraphRoot* Duplicate();

  // --- IDSPGraphRoot ---
  SongInfo* GetContext() override { return &m_songInfo; }
  VDSPNode* GetMidiRootNode() override { return m_midiRoot.Get(); }

  VDSPGraph* GetGraph() const { return m_graph.Get(); }
  VMidiInRoot* GetMidiRoot() const { return m_midiRoot.Get(); }
  SongInfo* GetSongInfo() { return &m_songInfo; }

  int32_t GetVoices() const { return m_songInfo.voiceCount; }
  int32_t GetUnisonVoices() const { return m_songInfo.unisonCount; }
  // The counts asked for last, before a preparation limits them: right after a machine is
  // read, the machine's own.
  int32_t GetRequestedVoices() const { return m_voices; }
  int32_t GetRequestedUnisonVoices() const { return m_unisonVoices; }
  void SetVoices(int32_t n);
  void SetUnisonVoices(int32_t n);
  int32_t GetOversampleRealtime() const { return m_oversampleRealtime; }
  int32_t GetOversampleRender() const { return m_oversampleRender; }
  void SetModMatrixEnabled(bool enabled) { m_modMatrixEnabled = enabled; }
  bool IsModMatrixEnabled() const { return m_modMatrixEnabled; }
  void ResetVoices();

  // Rebuilds the parameter and source lists, the voice pool size, prepares and compiles.
  void Reset();
  // Renders one internal block; answers false when the graph was being edited and rendered
  // nothing (its voices are kept for the next block). An idle machine rests: once no voice has
  // been active, the audio inputs and outputs have stayed below kQuietLevel and nothing woke it
  // for kRestSeconds, a block writes exact zeros to the outputs until a MIDI event, a
  // parameter, an edit, a tempo change, the transport starting or input sound wakes it. An idle
  // block that renders and leaves every output below kQuietLevel writes exact zeros too.
  //
  // While the transport plays, a resting block runs what has no audio (VDSPGraph::Rest, the
  // MIDI root, the modulation nodes): LFOs, control arithmetic and song positions go on as if
  // every block had rendered, while the nodes that render audio stand where the rest found
  // them and go on from there when the machine wakes (voice 0's free-running oscillators,
  // noise and sweeps then stand at other phases than rendering would have taken them to). A
  // machine with a node that starts sound from the transport alone
  // (VDSPGraph::HasTransportSound) does not rest while the transport plays.
  //
  // While the transport stands, a rest starts by restarting the voices of the graph and of the
  // MIDI root (VDSPNode::RestartVoices) and then leaves graph, MIDI root and modulation nodes
  // untouched: the blocks after it render as those of a machine just prepared that has the
  // same controller, bend and pressure values and the same voice pool, whatever the rest
  // lasted. A rest that began while the transport played and goes on after it stops becomes
  // this one.
  bool ProcessBlock();
  // Ends a rest at the next block and starts the quiet time again (a changed parameter).
  void Wake() { m_quietFrames = 0; }
  // Whether the machine may rest (on by default; off renders every block, for comparisons).
  void SetRestAllowed(bool allowed) {
    m_restAllowed = allowed;
    Wake();
  }
  // Whether the machine may rest while the transport plays (on by default; off keeps it
  // awake while the transport plays, rendering every block). The rest while the transport
  // stands does not depend on it.
  void SetRestWhilePlaying(bool allowed) {
    m_restWhilePlaying = allowed;
    Wake();
  }
  bool IsRestWhilePlaying() const { return m_restWhilePlaying; }
  // Whether the last block rested.
  bool IsResting() const { return m_resting; }
  static constexpr float kRestSeconds = 5.0f;
  // Below the smallest step of 24-bit audio (2^-24): what the modules' alternating
  // anti-denormal offsets leave of a decayed tail lies far below it.
  static constexpr float kQuietLevel = 1.0f / 16777216.0f;

  // Host parameters: the control inputs the machine's parameter modules drive (with
  // modulation routing, the base input of each parameter's modulation node).
  int32_t GetHostControlCount() const { return static_cast<int32_t>(m_controlInputs.size()); }
  VDSPPortControlIn* GetHostControl(int32_t i) const;
  // Parameter i's modulation node (null without modulation routing or outside the list) and
  // the target input of its slot k (0..7), built when first asked for (on the set-up thread).
  VControlInPortMod* GetModNode(int32_t i) const;
  VDSPPortControlIn* GetModTargetPort(int32_t i, int32_t k) const;
  int32_t GetControlOutCount() const { return static_cast<int32_t>(m_controlOutputs.size()); }
  VDSPNode* GetControlOutNode(int32_t index) const;
  const float* GetControlOutValue(int32_t voice, int32_t index) const;

  // --- MIDI ---
  void HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t deltaFrames);
  void NoteOn(int32_t channel, int32_t key, int32_t velocity);
  void NoteOff(int32_t channel, int32_t key, int32_t velocity);
  void HandlePolyPressure(int32_t channel, int32_t key, int32_t value);
  void HandleControlChange(int32_t channel, int32_t controller, int32_t value);
  void AllNotesOff();
  // Ignored for a row or slot outside the table.
  void StartMidiLearn(int32_t row, int32_t slot);
  bool IsMidiLearnArmed() const { return m_midiLearnArmed; }

  // --- modulation sources and assignments ---
  int32_t GetModSourceCount() const { return m_midiRoot->GetModSourceCount(); }
  void GetModSourceName(int32_t source, char* buffer, int32_t size) const;
  bool FindModSource(const char* name, int32_t* source) const;
  // Rows and slots outside the 2 x 8 table read 0 and write nothing. The table and its
  // changed mark are read and written a cell at a time, atomically: a block writes a cell
  // (MIDI learn) while the editor reads the table, and a load writes it while a block applies
  // it.
  int32_t GetModAssignment(int32_t row, int32_t slot) const;
  void SetModAssignment(int32_t row, int32_t slot, int32_t source);
  int32_t GetDefaultModAssignment(int32_t row, int32_t slot) const;
  void SetDefaultModAssignment(int32_t row, int32_t slot, int32_t source);
  void GetModSourceMenuName(int32_t row, int32_t slot, int32_t source, char* buffer,
                            int32_t size) const;
  void ApplyModAssignments();
  bool GetModAssignmentsChanged() const {
    return m_modAssignmentsChanged.load(std::memory_order_relaxed);
  }
  void SetModAssignmentsChanged(bool changed) {
    m_modAssignmentsChanged.store(changed, std::memory_order_relaxed);
  }

  // Alternating spread of position i among n (n > 1): neighbours fall on alternate sides.
  static float AltSpread(int32_t i, int32_t n);

 private:
  static bool ValidCell(int32_t row, int32_t slot) {
    return row >= 0 && row < kRows && slot >= 0 && slot < kSlots;
  }
  // A cell of the assignment table (m_current) or of its defaults, a valid one.
  using Table = int32_t[kRows][kSlots];
  static int32_t Cell(const Table& table, int32_t row, int32_t slot) {
    // A relaxed load changes nothing: the cell stays as const as the table.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(table[row][slot]))
        .load(std::memory_order_relaxed);
  }
  static void SetCell(Table& table, int32_t row, int32_t slot, int32_t source) {
    std::atomic_ref<int32_t>(table[row][slot]).store(source, std::memory_order_relaxed);
  }
  // Whether every audio input (and output) of the last block stayed below kQuietLevel.
  bool InputsQuiet() const;
  bool BoundariesQuiet() const;
  // The frames of a boundary voice's buffer that the block uses.
  int32_t BoundaryFrames(VDSPNode::VDSPVoice* voice) const;
  // Writes zeros to the audio outputs for a resting block.
  void SilenceOutputs();
  // What a block runs before the graph, rendered or resting: no voice marked active yet, the
  // MIDI root not yet processed, the parameters' modulation.
  void StartBlock(const VDSPVoiceList& list);
  // The same for a resting block, which runs only the modulation that nodes running at rest
  // read.
  void StartRestingBlock(const VDSPVoiceList& list);

  // A held note and the voices its note-on started, so that its note-off releases exactly
  // those however the unison count changed meanwhile.
  struct StartedNote {
    int32_t channel = -1;
    int32_t key = -1;
    int32_t count = 0;  // note-ons the pool was given for it (one per unison voice)
  };

  VFoundation::VObjectRef<VDSPGraph> m_graph;
  SongInfo m_songInfo;
  SongInfoSetter m_songInfoSetter;
  VFoundation::VObjectRef<VMidiInRoot> m_midiRoot;
  bool m_modMatrixEnabled = true;
  bool m_midiLearnArmed = false;
  int32_t m_midiLearnRow = 0;
  int32_t m_midiLearnSlot = 0;
  std::atomic<bool> m_modAssignmentsChanged{true};
  Table m_current = {};
  Table m_defaults = {};
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_controlInputs;
  std::vector<VFoundation::VObjectRef<VDSPNode>> m_controlOutputs;
  std::vector<VFoundation::VObjectRef<VControlInPortMod>> m_modNodes;
  // The modulation nodes a resting block runs, as found for the graph's steps of that
  // generation (not retained: m_modNodes holds them).
  std::vector<VControlInPortMod*> m_restMods;
  uint32_t m_restModsGeneration = 0;
  int32_t m_voices = 1;
  int32_t m_unisonVoices = 1;
  int32_t m_oversampleRealtime = 0;
  int32_t m_oversampleRender = 0;
  StartedNote m_started[kMaxStartedNotes];
  int32_t m_startedCount = 0;
  // The audio boundary modules, for the rest test; the quiet time in frames since anything
  // could have changed what the machine renders.
  std::vector<VFoundation::VObjectRef<VAudioInPort>> m_audioInputs;
  std::vector<VFoundation::VObjectRef<VAudioOutPort>> m_audioOutputs;
  int64_t m_quietFrames = 0;
  // Tempo, reference frequency, time signature and transport at the last block.
  float m_settings[5] = {};
  bool m_resting = false;
  bool m_restAllowed = true;
  bool m_restWhilePlaying = true;
  // The graph's voices have been restarted by a rest and have not rendered since.
  bool m_graphRestarted = false;
};

}  // namespace VDSP
