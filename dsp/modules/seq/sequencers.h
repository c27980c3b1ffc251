// The step sequencers: control-rate modules that play a pattern store (seq_store.h) in time
// with the song position. All three have the same five inputs and a grid of 32 patterns x 32
// steps; they differ in their rows:
//
//   VSequencer  (C-Sequencer)        rows 0-2 values, row 3 gate, row 2 swings; "Steppos"
//   VSequencer4 (C-Sequencer4-Ctrl)  rows 0-3 values, hidden row 4 swings; "Steppos"
//   VSequencer8 (C-Sequencer8)       four lanes of a value row and a gate row, row 8 swings
//                                    and is output as "T"
//
// VSequencer plays 32 patterns x 4 rows x 32 steps: rows 0 to 2 are values on "1" to "3"
// (row 2 also swings the step boundaries), row 3 is a gate on "4-G", and "Steppos" counts the
// steps. "Pattern" (followed while the pattern-input flag is set, taken by the voice of the
// latest note) chooses and morphs the pattern; "Division", when above 0, is the step length in
// beats. Each new step posts the notification "Update" (object: the node) on the processing
// thread, for editors that show the playing step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/seq/seq_store.h"
#include "foundation/containers/array.h"

namespace VFoundation {
class VNotification;
}

namespace VDSP {

// The node-wide part of a sequencer: its store, its "Update" notification, the pattern-input
// flag and the pattern position last taken. The gate row's countdown is shared, so it is
// counted down once per block, whatever the number of voices playing.
struct SequencerShared {
  SequencerShared();
  ~SequencerShared();
  SequencerShared(const SequencerShared&) = delete;
  SequencerShared& operator=(const SequencerShared&) = delete;

  VSeqCommon* store = nullptr;                   // one reference
  VFoundation::VNotification* update = nullptr;  // one reference
  VFoundation::VArray1<bool> listenToPatternInput;
  float patternPosition = 0.0f;
  static constexpr int32_t kMaxRows = 16;
  bool gateTaken = false;  // a voice has read and counted down the gates in this block
  bool gateOpen[kMaxRows] = {};
};

// The inputs every sequencer declares, followed by its outputs.
template <size_t N>
constexpr std::array<PortSpec, 5 + N> SequencerPorts(const char* const (&outputs)[N]) {
  std::array<PortSpec, 5 + N> ports{
      ControlIn("SongPhase", 0.0f, 0.0f, 20000.0f), ControlIn("Division", 0.0f, 0.0f, 20.0f),
      ControlIn("Offset", 0.0f, 0.0f, 31.0f),       ControlIn("Pattern", 0.0f, 0.0f, 15.0f),
      ControlIn("StepPos", 0.0f, 0.0f, 31.0f),
  };
  for (size_t i = 0; i < N; ++i) ports[5 + i] = ControlOut(outputs[i]);
  return ports;
}

// The store of a sequencer as built: 32 patterns x `rows` x 32 steps, every row length 32,
// value rows 0 .. 1, the swing row and its range, the gate rows and the gate unit.
struct SequencerLayout {
  int32_t rows;
  int32_t swingRow;
  float swingMin;
  float swingMax;
  bool clampSwing;
  uint32_t gateRows;  // bit r: row r is a gate row
  int32_t gateUnit;   // 0: the store's own
};
void BuildSequencerStore(SequencerShared& shared, const SequencerLayout& layout, VDSPNode* node);

// What every sequencer does per block before reading its rows: takes tempo, rate and
// Division into the store's timing, takes the pattern position (clamped to 0 .. `maxPattern`)
// when this voice started the latest note and the flag is set, and moves the clock to the
// song position.
void AdvanceSequencer(SequencerShared& shared, const VDSPBlock& block, float division,
                      float pattern, float maxPattern) noexcept;
// The first gate request of a block: decides every gate row's gate and counts the shared
// countdowns down by the block's frames.
void CountSequencerGatesDown(SequencerShared& shared, int32_t frames) noexcept;
// Whether the gate of `row` is open in this block. The first call of a block decides for every
// gate row and counts the shared countdowns down by the block's frames; later calls (other
// voices) repeat the answers.
inline bool TakeSequencerGate(SequencerShared& shared, int32_t row, int32_t frames) noexcept {
  if (!shared.gateTaken) CountSequencerGatesDown(shared, frames);
  return row >= 0 && row < SequencerShared::kMaxRows && shared.gateOpen[row];
}
// Posts "Update" when the clock began a new step since the last post.
void PostSequencerStep(SequencerShared& shared) noexcept;
// Saves the pattern-input flag and the store (node part first, by the module template).
void SerializeSequencer(SequencerShared& shared, VFoundation::VXMLFile* file);

// What the three sequencers share: the node-wide store and its hooks, and one value per
// output row in each voice.
template <class Module, int32_t kRowCount>
class VSequencerModule : public VDSPModule<Module> {
 public:
  using Shared = SequencerShared;
  struct State {
    float values[kRowCount] = {};
  };
  // A copied node keeps its freshly built store: it plays all-zero patterns, with the
  // pattern input followed, until it reads saved data. Only the node part (ports, values,
  // names) is copied.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
    SerializeSequencer(shared, file);
  }
  static void BeginBlock(Shared& shared, const SongInfo&) noexcept { shared.gateTaken = false; }

  explicit VSequencerModule(VFoundation::VClass* cls) : VDSPModule<Module>(cls) {}

  VSeqCommon& GetStore() { return *this->GetShared().store; }
};

class VSequencer : public VSequencerModule<VSequencer, 4> {
  VDSP_MODULE_RECORD(VSequencer, "Tevrand/Seq/C-Sequencer")

  static constexpr auto kPorts = SequencerPorts({"1", "2", "3", "4-G", "Steppos"});
  VDSP_INPUTS(kPorts, Division, Pattern)
  static constexpr int32_t kRows = 4;
  static constexpr int32_t kGateRow = 3;

  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VSequencer();
};

class VSequencer4 : public VSequencerModule<VSequencer4, 4> {
  VDSP_MODULE_RECORD(VSequencer4, "Tevrand/Seq/C-Sequencer4-Ctrl")

  static constexpr auto kPorts = SequencerPorts({"1", "2", "3", "4", "Steppos"});
  VDSP_INPUTS(kPorts, Division, Pattern)
  static constexpr int32_t kRows = 4;  // output rows; the store's fifth row swings

  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VSequencer4();
};

class VSequencer8 : public VSequencerModule<VSequencer8, 9> {
  VDSP_MODULE_RECORD(VSequencer8, "Tevrand/Seq/C-Sequencer8")

  static constexpr auto kPorts =
      SequencerPorts({"C-1", "G-1", "C-2", "G-2", "C-3", "G-3", "C-4", "G-4", "T"});
  VDSP_INPUTS(kPorts, Division, Pattern)
  static constexpr int32_t kRows = 9;
  static constexpr int32_t kSwingRow = 8;

  // Only the store is saved; the pattern-input flag is the node's own, always set.
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file);
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VSequencer8();
};

}  // namespace VDSP
