// Pattern processors turn the notes of a source pattern into the notes of a destination
// pattern: a transposer that shifts keys, a note filter that keeps the notes of chosen keys,
// and a duration limiter that clamps note lengths. The destination keeps the notes it
// already has unless it is the source itself. A processor never changes its source unless
// the source is also its destination.
#pragma once

#include <cstdint>

#include "foundation/containers/bit_string.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/music/note.h"

namespace VMusic {

class VPatternProcessor : public VFoundation::VObject {
  VDECLARE_CLASS(VPatternProcessor)

  explicit VPatternProcessor(VFoundation::VClass* cls = nullptr);
  ~VPatternProcessor() override;

  // Stores nothing.
  bool SerializeBinary(VFoundation::IAIFile* file) override;
  // Fills destination from source; the base class does nothing. `lock` false lets the note
  // filter read the source and write the destination without taking their locks; the other
  // processors always take the source's lock.
  virtual void Process(VPattern* source, VPattern* destination, bool lock);
};

// Shifts the keys of noteDur, noteOn and noteOff notes by `transpose` semitones, without
// clamping: keys may leave 0 to 127 (120 + 12 gives 132), so transposing up and back down
// keeps every note. Into itself the pattern is transposed in place.
class VPatternTransposer : public VPatternProcessor {
  VDECLARE_CLASS(VPatternTransposer)

  explicit VPatternTransposer(VFoundation::VClass* cls = nullptr);
  ~VPatternTransposer() override;

  void Process(VPattern* source, VPattern* destination, bool lock) override;

  int32_t transpose;
};

// Passes noteDur, noteOn and noteOff notes of enabled keys and every noteUpdate; drops the
// rest (and keyed notes whose key lies outside 0 to 127).
class VNoteFilter : public VPatternProcessor {
  VDECLARE_CLASS(VNoteFilter)

  static constexpr int32_t kKeyCount = 128;

  // Every key enabled.
  explicit VNoteFilter(VFoundation::VClass* cls = nullptr);
  ~VNoteFilter() override;

  // The key bits in the bit string's binary form; reading also refreshes keyEnabled.
  bool SerializeBinary(VFoundation::IAIFile* file) override;
  void Process(VPattern* source, VPattern* destination, bool lock) override;
  // As SerializeBinary with the bit string's fixed-size form.
  virtual bool SerializeBinaryFixed(VFoundation::IAIFile* file);

  uint8_t keyEnabled[kKeyCount];
  VFoundation::VBitString keyBits;
  VFoundation::VObjectArrayTmpl<VNote>* scratch;

 private:
  void KeyTableFromBits();
};

// Clamps the durations of noteDur notes to minDuration .. maxDuration.
class VNoteDurationLimiter : public VPatternProcessor {
  VDECLARE_CLASS(VNoteDurationLimiter)

  explicit VNoteDurationLimiter(VFoundation::VClass* cls = nullptr);
  ~VNoteDurationLimiter() override;

  // minDuration then maxDuration, 8 bytes each, no chunk around them. A read of fewer than
  // 16 bytes, or of values that are not numbers, fails and changes nothing.
  bool SerializeBinary(VFoundation::IAIFile* file) override;
  // A failure in the walk restores the destination's autoSort and is thrown on as a
  // VException (id 4 for anything that was not one).
  void Process(VPattern* source, VPattern* destination, bool lock) override;

  double minDuration;
  double maxDuration;
};

}  // namespace VMusic
