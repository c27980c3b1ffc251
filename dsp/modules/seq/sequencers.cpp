/*
 * Plays a shared pattern store in three row layouts, block by block. Each constructor shapes the
 * store once; each Render then moves the clock to the song position, reads the rows at the
 * resulting step, posts a step change and writes the control outputs. The clock, pattern position
 * and gate countdowns belong to the node and not to a voice, so the helpers let one voice act for
 * the block and the others reuse its result. Advancing has to come before reading values or gates,
 * or a new step would sound one block late.
 */
#include "dsp/modules/seq/sequencers.h"

#include <cmath>

#include "dsp/engine/value_lists.h"
#include "foundation/containers/notification.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {
constexpr const char* kUpdate = "Update";
constexpr int32_t kPatterns = 32;
constexpr int32_t kSteps = 32;
constexpr float kMaxPattern = kPatterns - 1;
}  // namespace

SequencerShared::SequencerShared()
    : store(new VSeqCommon()),
      update(new VFoundation::VNotification(kUpdate, nullptr)),
      listenToPatternInput(1, true) {}

// The sender is set by BuildSequencerStore; without one there is no record to remove. The removal
// reads it from the notification, so it precedes the releases.
SequencerShared::~SequencerShared() {
  // The centre keeps a record per (name, sender) once posted: take it out with the node.
  if (update->GetObject() != nullptr) {
    VFoundation::VNotificationCenter::DefaultCenter()->RemoveAllObservers(kUpdate,
                                                                          update->GetObject());
  }
  update->Release();
  store->Release();
}

void AdvanceSequencer(SequencerShared& shared, const VDSPBlock& block, float division,
                      float pattern, float maxPattern) noexcept {
  const SongInfo& c = *block.context;
  VSeqCommon& s = *shared.store;
  // Clamps to 0 .. maxPattern without branches. With a maximum of 31, 40 gives (40 + 31 - 9) / 2 =
  // 31, -3 gives (3 + 31 - 34) / 2 = 0, and 2.5 stays 2.5.
  const float p = (std::fabs(pattern) + maxPattern - std::fabs(pattern - maxPattern)) * 0.5f;
  if (c.tempo != s.tempo) {
    s.tempo = c.tempo;
    s.UpdateTiming();
  }
  if (c.rate != s.sampleRate) {
    s.sampleRate = c.rate;
    s.UpdateTiming();
  }
  // A Division of 0, the port's default, keeps the step length already in use, 0.25 beats in a new
  // store.
  if (division != s.stepLength && division > 0.0f) {
    s.stepLength = division;
    s.UpdateTiming();
  }
  // Only the latest note's voice may set the position; otherwise voices with different Pattern
  // inputs would overwrite each other within a block.
  if (c.lastVoice == block.voiceIndex && shared.listenToPatternInput[0]) {
    s.SetPatternPosition(p);
    shared.patternPosition = p;
  }
  s.AdvanceToTime(c.songPosition);
}

void CountSequencerGatesDown(SequencerShared& shared, int32_t frames) noexcept {
  VSeqCommon& s = *shared.store;
  shared.gateTaken = true;
  for (int32_t r = 0; r < s.rows && r < SequencerShared::kMaxRows; ++r) {
    if (!s.isGateRow[r]) continue;
    int32_t& countdown = s.gateCountdown[r];
    // The gate is decided before the subtraction, so it lasts whole blocks, rounded up: a
    // countdown of 100 with 64 frames is open at 100 and at 36, then closed at -28. A closed gate
    // is not counted further down.
    shared.gateOpen[r] = countdown > 0;
    if (shared.gateOpen[r]) countdown -= frames;
  }
}

void BuildSequencerStore(SequencerShared& shared, const SequencerLayout& layout, VDSPNode* node) {
  VSeqCommon& s = *shared.store;
  // Setup resets gate rows, swing row, ranges and gate unit, so it must run before the layout is
  // applied.
  s.Setup(kPatterns, layout.rows, kSteps);
  for (int32_t r = 0; r < layout.rows; ++r) {
    if ((layout.gateRows >> r) & 1u) s.isGateRow[r] = true;
  }
  if (layout.gateUnit > 0) s.gateUnit = layout.gateUnit;
  s.swingRow = layout.swingRow;
  s.rowMin[layout.swingRow] = layout.swingMin;
  s.rowMax[layout.swingRow] = layout.swingMax;
  for (int32_t r = 0; r < layout.rows; ++r) {
    if (r != layout.swingRow || layout.clampSwing) s.ClampRow(r);
  }
  shared.update->SetObject(node);
  // Setup leaves every row length at 31, one short of the grid; this makes rows repeat after all
  // 32 steps.
  s.SetPatternLength(kSteps);
}

void PostSequencerStep(SequencerShared& shared) noexcept {
  if (!shared.store->stepChanged) return;
  // The flag is shared, so clearing it lets the first voice post the step and keeps the others
  // from repeating it.
  shared.store->stepChanged = false;
  VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(shared.update);
}

void SerializeSequencer(SequencerShared& shared, VFoundation::VXMLFile* file) {
  if (file == nullptr) return;
  SerializeBoolVector("listenToPatternInput", shared.listenToPatternInput, *file, true);
  file->SerializeObject("seq", shared.store);
}

VSequencer::VSequencer() : VSequencerModule(GetClass()) {
  Init();
  BuildSequencerStore(GetShared(), {4, 2, -0.5f, 0.5f, true, 1u << kGateRow, 20000}, this);
}

void VSequencer::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  AdvanceSequencer(shared, block, block.Control(kDivision), block.Control(kPattern), kMaxPattern);
  VSeqCommon& s = *shared.store;
  for (int32_t r = 0; r < kGateRow; ++r) state.values[r] = s.RowValue(shared.patternPosition, r);
  state.values[kGateRow] = TakeSequencerGate(shared, kGateRow, block.frames) ? 1.0f : 0.0f;
  PostSequencerStep(shared);
  for (int32_t r = 0; r < kRows; ++r) block.SetControlOut(r, state.values[r]);
  block.SetControlOut(kRows, static_cast<float>(s.stepCounter));
}

VSequencer4::VSequencer4() : VSequencerModule(GetClass()) {
  Init();
  // The swing row keeps the store's 0 .. 1 and is not clamped; the gate unit stays 1024.
  BuildSequencerStore(GetShared(), {5, 4, 0.0f, 1.0f, false, 0u, 0}, this);
}

void VSequencer4::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  AdvanceSequencer(shared, block, block.Control(kDivision), block.Control(kPattern), kMaxPattern);
  VSeqCommon& s = *shared.store;
  for (int32_t r = 0; r < kRows; ++r) state.values[r] = s.RowValue(shared.patternPosition, r);
  PostSequencerStep(shared);
  for (int32_t r = 0; r < kRows; ++r) block.SetControlOut(r, state.values[r]);
  block.SetControlOut(kRows, static_cast<float>(s.stepCounter));
}

VSequencer8::VSequencer8() : VSequencerModule(GetClass()) {
  Init();
  // The mask sets bits 1, 3, 5 and 7, the odd rows that Render reads as gates.
  BuildSequencerStore(GetShared(), {kRows, kSwingRow, -0.5f, 0.5f, true, 0b10101010u, 20000}, this);
}

void VSequencer8::SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
  if (file != nullptr) file->SerializeObject("seq", shared.store);
}

void VSequencer8::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  // A change of the pattern position is posted at once, besides each new step.
  const float before = shared.patternPosition;
  AdvanceSequencer(shared, block, block.Control(kDivision), block.Control(kPattern), kMaxPattern);
  // A block that both moves the position and begins a step posts twice, here and in
  // PostSequencerStep.
  if (shared.patternPosition != before) {
    VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(shared.update);
  }
  VSeqCommon& s = *shared.store;
  for (int32_t lane = 0; lane < 4; ++lane) {
    const int32_t r = 2 * lane;
    state.values[r] = s.RowValue(shared.patternPosition, r);
    state.values[r + 1] = TakeSequencerGate(shared, r + 1, block.frames) ? 1.0f : 0.0f;
  }
  state.values[kSwingRow] = s.RowValue(shared.patternPosition, kSwingRow);
  PostSequencerStep(shared);
  for (int32_t r = 0; r < kRows; ++r) block.SetControlOut(r, state.values[r]);
}

}  // namespace VDSP
