// The records of a pattern sequencer: the sequencer itself, the patterns it plays, the notes
// it holds and the notes waiting to start, and a groove template. They can be made by name
// and destroyed; nothing in the system plays, fills or reads them yet, so they are data
// records with their construction and destruction only.
#pragma once

#include <cstdint>

#include "foundation/containers/containers.h"
#include "foundation/containers/float_vector.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/range.h"
#include "foundation/core/string.h"
#include "foundation/music/note.h"

namespace VMusic {

// A pattern being played from a start time.
class VActivePattern : public VFoundation::VObject {
  VDECLARE_CLASS(VActivePattern)

  // With a pattern: retains it and points nextNoteIndex at the first note (in list order)
  // whose time is at or after the position; 0 when there is none.
  VActivePattern(VPattern* pattern = nullptr, double startTime = 0.0, int32_t value = 0,
                 double position = 0.0);
  ~VActivePattern() override;
  VActivePattern(const VActivePattern&) = delete;
  VActivePattern& operator=(const VActivePattern&) = delete;

  double startTime;
  VPattern* pattern;
  bool flag;
  int32_t value;
  double position;
  int32_t nextNoteIndex;
};

// A sounding note: the note (retained), its key plus an offset, a value and a time.
class VActiveNoteData : public VFoundation::VObject {
  VDECLARE_CLASS(VActiveNoteData)

  VActiveNoteData(VNote* note = nullptr, double keyOffset = 0.0, int32_t value = 0,
                  double time = 0.0);
  ~VActiveNoteData() override;
  VActiveNoteData(const VActiveNoteData&) = delete;
  VActiveNoteData& operator=(const VActiveNoteData&) = delete;

  VFoundation::VObject* note;
  double key;
  int32_t value;
  double time;
};

class VActiveNoteQueue : public VFoundation::VObject {
  VDECLARE_CLASS(VActiveNoteQueue)

  VActiveNoteQueue();
  ~VActiveNoteQueue() override;

  VFoundation::VObjectQueue queue;
};

class VPendingNoteQueue : public VFoundation::VObject {
  VDECLARE_CLASS(VPendingNoteQueue)

  VPendingNoteQueue();
  ~VPendingNoteQueue() override;

  VFoundation::VObjectQueue queue;
};

// A timing map with a name.
class VGrooveTemplate : public VFoundation::VObject {
  VDECLARE_CLASS(VGrooveTemplate)

  explicit VGrooveTemplate(VFoundation::VClass* cls = nullptr);
  ~VGrooveTemplate() override;
  VGrooveTemplate(const VGrooveTemplate&) = delete;
  VGrooveTemplate& operator=(const VGrooveTemplate&) = delete;

  VFoundation::VFloatVectorMapXY map;
  VFoundation::VString* name;
};

// The sequencer's state. Flags false, range 0 to 0, times 0, lists empty, values 0, 4/4 and
// tempo 120 after construction.
class VSequencerNew : public VFoundation::VObject {
  VDECLARE_CLASS(VSequencerNew)

  VSequencerNew();
  // Clears the two values under the lock, then destroys the members.
  ~VSequencerNew() override;
  VSequencerNew(const VSequencerNew&) = delete;
  VSequencerNew& operator=(const VSequencerNew&) = delete;

  bool running;
  VFoundation::VTimeRange range;
  double position;
  double length;
  VFoundation::VObjectArrayTmpl<VActivePattern>* activePatterns;
  VFoundation::VObjectArrayTmpl<VActivePattern>* pendingPatterns;
  VFoundation::VCriticalSection lock;
  int32_t value1;
  int32_t value2;
  VTimeSignature timeSignature;
  double tempo;
  bool looping;
};

}  // namespace VMusic
