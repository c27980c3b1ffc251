/*
 * Ties the lifetime of the sequencer's records to what they refer to: a record given a pattern or
 * a note retains it and releases it when destroyed, while the sequencer creates and releases its
 * own two lists. The one search is in VActivePattern's constructor, which finds the note to start
 * from.
 */
#include "foundation/music/sequencer.h"

namespace VMusic {

using VFoundation::VObject;
using VFoundation::VScopedLock;

VIMPLEMENT_CLASS(VActivePattern, VFoundation::VObject)
VIMPLEMENT_CLASS(VActiveNoteData, VFoundation::VObject)
VIMPLEMENT_CLASS(VActiveNoteQueue, VFoundation::VObject)
VIMPLEMENT_CLASS(VPendingNoteQueue, VFoundation::VObject)
VIMPLEMENT_CLASS(VGrooveTemplate, VFoundation::VObject)
VIMPLEMENT_CLASS(VSequencerNew, VFoundation::VObject)

VActivePattern::VActivePattern(VPattern* pattern, double startTime, int32_t value, double position)
    : VObject(GetClass()),
      startTime(startTime),
      pattern(pattern),
      flag(false),
      value(value),
      position(position),
      nextNoteIndex(0) {
  if (pattern == nullptr) return;
  pattern->Retain();
  VScopedLock hold(pattern->notes->GetLock());
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    const VNote* note = pattern->notes->At(i);
    // Null entries are skipped. For note times 0, 1 and 2 and position 1.5 the index becomes 2.
    if (note != nullptr && note->time >= position) {
      nextNoteIndex = i;
      break;
    }
  }
}

VActivePattern::~VActivePattern() {
  if (pattern != nullptr) pattern->Release();
}

VActiveNoteData::VActiveNoteData(VNote* note, double keyOffset, int32_t value, double time)
    : VObject(GetClass()), note(nullptr), key(0.0), value(0), time(0.0) {
  // Without a note the other arguments are dropped and the fields keep their zeros.
  if (note == nullptr) return;
  note->Retain();
  // The parameter hides the member of the same name; without this-> the destructor would find null
  // and never release the note.
  this->note = note;
  key = note->key + keyOffset;
  this->value = value;
  this->time = time;
}

VActiveNoteData::~VActiveNoteData() {
  if (note != nullptr) note->Release();
}

VActiveNoteQueue::VActiveNoteQueue() : VObject(GetClass()) {}
VActiveNoteQueue::~VActiveNoteQueue() = default;

VPendingNoteQueue::VPendingNoteQueue() : VObject(GetClass()) {}
VPendingNoteQueue::~VPendingNoteQueue() = default;

VGrooveTemplate::VGrooveTemplate(VFoundation::VClass* cls)
    : VObject(cls != nullptr ? cls : GetClass()), name(new VFoundation::VString()) {}

VGrooveTemplate::~VGrooveTemplate() { name->Release(); }

VSequencerNew::VSequencerNew()
    : VObject(GetClass()),
      running(false),
      range(0.0, 0.0),
      position(0.0),
      length(0.0),
      activePatterns(new VFoundation::VObjectArrayTmpl<VActivePattern>()),
      pendingPatterns(new VFoundation::VObjectArrayTmpl<VActivePattern>()),
      value1(0),
      value2(0),
      timeSignature(4, 4),
      tempo(120.0),
      looping(false) {}

VSequencerNew::~VSequencerNew() {
  lock.Enter();
  value1 = 0;
  value2 = 0;
  // Left before the body ends, since the lock is itself a member and is destroyed after it.
  lock.Leave();
  pendingPatterns->Release();
  activePatterns->Release();
}

}  // namespace VMusic
