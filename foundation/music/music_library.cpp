/*
 * Runs a fixed table of class getters on the first start and frees the pattern and note pools on
 * the last stop. A nesting count tells which call is which. The count and the flag are plain
 * variables, so starts and stops must not overlap between threads.
 */
#include "foundation/music/music_library.h"

#include <iterator>

#include "foundation/library/foundation_library.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/music/note.h"
#include "foundation/music/pattern_processor.h"
#include "foundation/music/score.h"
#include "foundation/music/sequencer.h"

namespace VMusic {

using VFoundation::VClass;
using VFoundation::VObject;

namespace {

int32_t g_initCount = 0;
bool g_initialized = false;

// The records built at start, in this order. VTimeSignature and VMidiFile are built on
// first use.
const VFoundation::VClassGetter kClassGetters[] = {
    &VActiveNoteData::GetClass,
    &VActiveNoteQueue::GetClass,
    &VActivePattern::GetClass,
    &VDevMIDIIn::GetClass,
    &VDevMIDIOut::GetClass,
    &VGrooveTemplate::GetClass,
    &VMIDI::GetClass,
    &VMIDIPartState::GetClass,
    &VMIDIConvert::GetClass,
    &VNote::GetClass,
    &VPart::GetClass,
    &VPattern::GetClass,
    &VPendingNoteQueue::GetClass,
    &VScore::GetClass,
    &VSequencerNew::GetClass,
    &VPatternProcessor::GetClass,
    &VPatternTransposer::GetClass,
    &VNoteFilter::GetClass,
    &VNoteDurationLimiter::GetClass,
};

}  // namespace

VIMPLEMENT_CLASS_NOCREATE(VDevMIDIIn, VFoundation::VDev)
VIMPLEMENT_CLASS_NOCREATE(VDevMIDIOut, VFoundation::VDev)
VIMPLEMENT_CLASS_NOCREATE(VMIDI, VFoundation::VObject)

void InitializeLibrary() {
  // Counted before the early return, so that every nested start needs its own stop: after two
  // starts the first stop leaves 1 and frees nothing.
  ++g_initCount;
  if (g_initialized) return;
  VFoundation::RunClassGetters(kClassGetters, std::size(kClassGetters));
  g_initialized = true;
}

void UninitializeLibrary() {
  --g_initCount;
  if (g_initCount > 0) return;
  // Patterns go first: a note dropped after the note pool is gone would make PoolFor build a new
  // one.
  VPattern::ReleasePool();
  VNote::ReleasePool();
  g_initialized = false;
}

int32_t LibraryInitCount() { return g_initCount; }

bool IsLibraryInitialized() { return g_initialized; }

}  // namespace VMusic
