// Scores and parts: a score holds a tempo, a time signature and an ordered list of parts; a
// part holds an ordered list of patterns, a name and a MIDI channel. The MIDI file reader
// builds one part per track. ISequencerNoteTarget is how the on-screen keyboard and the
// score view play notes on the instrument.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/music/note.h"

namespace VMusic {

class VPart : public VFoundation::VObject {
  VDECLARE_CLASS(VPart)

  // No patterns, an empty name, channel 0.
  VPart();
  // Releases the name and every pattern.
  ~VPart() override;
  VPart(const VPart&) = delete;
  VPart& operator=(const VPart&) = delete;

  // A part has no stored form: reads and writes nothing, answers whether the stream writes.
  bool SerializeBinary(VFoundation::IAIFile* file) override;

  VFoundation::VObjectArrayTmpl<VPattern>* patterns;
  VFoundation::VString* name;
  uint16_t channel;
};

class VScore : public VFoundation::VObject {
  VDECLARE_CLASS(VScore)

  // No parts, tempo 120, 4/4.
  VScore();
  // Releases every part.
  ~VScore() override;
  VScore(const VScore&) = delete;
  VScore& operator=(const VScore&) = delete;

  // A score has no stored form: reads and writes nothing, answers whether the stream writes.
  bool SerializeBinary(VFoundation::IAIFile* file) override;

  // Appends the part (retained).
  bool AddPart(VPart* part);
  int32_t PartCount() const { return parts->Count(); }
  // The part at the index, not retained; null outside the list.
  VPart* PartAtIndex(int32_t index) const { return parts->At(index); }

  VFoundation::VObjectArrayTmpl<VPart>* parts;
  double tempo;  // beats per minute
  VTimeSignature timeSignature;
};

// Plays notes: implemented by the instrument. The note stays the caller's; the target copies
// what it needs during the call.
class ISequencerNoteTarget {
 public:
  virtual ~ISequencerNoteTarget() = default;
  // Starts the note's key; false for a note (or no note) the target does not play.
  virtual bool NoteOn(VNote* note, double timeOffset) = 0;
  // Ends the note's key; false for a note (or no note) the target does not play.
  virtual bool NoteOff(VNote* note, double timeOffset) = 0;
};

}  // namespace VMusic
