// The step sequencers: control-rate modules that play a pattern store (seq_store.h) in time
// with the song position.
//
// VSequencer plays 32 patterns x 4 rows x 32 steps: rows 0 to 2 are values on "1" to "3"
// (row 2 also swings the step boundaries), row 3 is a gate on "4-G", and "Steppos" counts the
// steps. "Pattern" (followed while the pattern-input flag is set, taken by the voice of the
// latest note) chooses and morphs the pattern; "Division", when above 0, is the step length in
// beats. Each new step posts the notification "Update" (object: the node) on the processing
// thread, for editors that show the playing step.
#pragma once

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
  bool gateTaken = false;  // a voice has read and counted down the gates in this block
  bool gateOpen = false;
};

// What every sequencer does per block before reading its rows: takes tempo, rate and
// Division into the store's timing, takes the pattern position (clamped to 0 .. `maxPattern`)
// when this voice started the latest note and the flag is set, and moves the clock to the
// song position.
void AdvanceSequencer(SequencerShared& shared, const VDSPBlock& block, float division,
                      float pattern, float maxPattern) noexcept;
// Whether the gate of `row` is open in this block; the first call of a block decides and
// counts the shared countdown down by the block's frames, later calls repeat the answer.
bool TakeSequencerGate(SequencerShared& shared, int32_t row, int32_t frames) noexcept;
// Posts "Update" when the clock began a new step since the last post.
void PostSequencerStep(SequencerShared& shared) noexcept;
// Saves the pattern-input flag and the store (node part first, by the module template).
void SerializeSequencer(SequencerShared& shared, VFoundation::VXMLFile* file);
// A copied node plays the same patterns, row lengths and flag.
void CopySequencer(const SequencerShared& from, SequencerShared& to);

class VSequencer : public VDSPModule<VSequencer> {
  VDECLARE_CLASS(VSequencer)

  static constexpr const char* kClassID = "Tevrand/Seq/C-Sequencer";
  static constexpr PortSpec kPorts[] = {
      ControlIn("SongPhase", 0.0f, 0.0f, 20000.0f),
      ControlIn("Division", 0.0f, 0.0f, 20.0f),
      ControlIn("Offset", 0.0f, 0.0f, 31.0f),
      ControlIn("Pattern", 0.0f, 0.0f, 15.0f),
      ControlIn("StepPos", 0.0f, 0.0f, 31.0f),
      ControlOut("1"),
      ControlOut("2"),
      ControlOut("3"),
      ControlOut("4-G"),
      ControlOut("Steppos"),
  };
  static constexpr int32_t kDivision = InIndex(kPorts, "Division");
  static constexpr int32_t kPattern = InIndex(kPorts, "Pattern");
  static constexpr int32_t kPatterns = 32;
  static constexpr int32_t kRows = 4;
  static constexpr int32_t kSteps = 32;
  static constexpr int32_t kGateRow = 3;
  static constexpr int32_t kSwingRow = 2;

  using Shared = SequencerShared;
  struct State {
    float values[kRows] = {};
  };
  static void CopyShared(const Shared& from, Shared& to) { CopySequencer(from, to); }
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
    SerializeSequencer(shared, file);
  }
  static void BeginBlock(Shared& shared, const SongInfo&) noexcept { shared.gateTaken = false; }
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VSequencer();

  VSeqCommon& GetStore() { return *GetShared().store; }
};

}  // namespace VDSP
