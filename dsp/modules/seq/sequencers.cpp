#include "dsp/modules/seq/sequencers.h"

#include <cmath>

#include "dsp/engine/value_lists.h"
#include "foundation/containers/notification.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(VSequencer, VDSPNode)

namespace {
constexpr const char* kUpdate = "Update";
}  // namespace

SequencerShared::SequencerShared()
    : store(new VSeqCommon()),
      update(new VFoundation::VNotification(kUpdate, nullptr)),
      listenToPatternInput(1, true) {}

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
  const float p = (std::fabs(pattern) + maxPattern - std::fabs(pattern - maxPattern)) * 0.5f;
  if (c.tempo != s.tempo) {
    s.tempo = c.tempo;
    s.UpdateTiming();
  }
  if (c.rate != s.sampleRate) {
    s.sampleRate = c.rate;
    s.UpdateTiming();
  }
  if (division != s.stepLength && division > 0.0f) {
    s.stepLength = division;
    s.UpdateTiming();
  }
  if (c.lastVoice == block.voiceIndex && shared.listenToPatternInput[0]) {
    s.SetPatternPosition(p);
    shared.patternPosition = p;
  }
  s.AdvanceToTime(c.songPosition);
}

bool TakeSequencerGate(SequencerShared& shared, int32_t row, int32_t frames) noexcept {
  if (!shared.gateTaken) {
    shared.gateTaken = true;
    int32_t& countdown = shared.store->gateCountdown[row];
    shared.gateOpen = countdown > 0;
    if (shared.gateOpen) countdown -= frames;
  }
  return shared.gateOpen;
}

void PostSequencerStep(SequencerShared& shared) noexcept {
  if (!shared.store->stepChanged) return;
  shared.store->stepChanged = false;
  VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(shared.update);
}

void SerializeSequencer(SequencerShared& shared, VFoundation::VXMLFile* file) {
  if (file == nullptr) return;
  SerializeBoolVector("listenToPatternInput", shared.listenToPatternInput, *file, true);
  file->SerializeObject("seq", shared.store);
}

void CopySequencer(const SequencerShared& from, SequencerShared& to) {
  to.store->CopyGridFrom(*from.store);
  to.listenToPatternInput = from.listenToPatternInput;
}

VSequencer::VSequencer() : VDSPModule(GetClass()) {
  Init();
  Shared& shared = GetShared();
  VSeqCommon& s = *shared.store;
  s.Setup(kPatterns, kRows, kSteps);
  s.isGateRow[kGateRow] = true;
  s.gateUnit = 20000;
  s.swingRow = kSwingRow;
  s.rowMin[kSwingRow] = -0.5f;
  s.rowMax[kSwingRow] = 0.5f;
  for (int32_t r = 0; r < kRows; ++r) s.ClampRow(r);
  shared.update->SetObject(this);
  s.SetPatternLength(kSteps);
}

void VSequencer::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  AdvanceSequencer(shared, block, block.Control(kDivision), block.Control(kPattern),
                   static_cast<float>(kPatterns - 1));
  VSeqCommon& s = *shared.store;
  for (int32_t r = 0; r < kGateRow; ++r) state.values[r] = s.RowValue(shared.patternPosition, r);
  state.values[kGateRow] = TakeSequencerGate(shared, kGateRow, block.frames) ? 1.0f : 0.0f;
  PostSequencerStep(shared);
  for (int32_t r = 0; r < kRows; ++r) block.SetControlOut(r, state.values[r]);
  block.SetControlOut(kRows, static_cast<float>(s.stepCounter));
}

}  // namespace VDSP
