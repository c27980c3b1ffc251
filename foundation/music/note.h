// Note events, time signatures and patterns: the basic music data.
//
// Units throughout VMusic: times and durations in quarter notes (beats), keys as MIDI note
// numbers (60 = middle C) held as doubles, velocities in MIDI units (0 to 127) as floats.
//
// Notes and patterns are made and dropped in large numbers, so each class keeps a free pool
// of up to 1000 released instances: the last Release of an instance puts it into its pool
// (the pool then holds its one reference) and New hands the oldest pooled instance out again
// in its constructed state.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"

namespace VFoundation {
class VObjectRingBuffer;
}

namespace VMusic {

// The MIDI key (0 to 127) of a note's key, truncated toward zero, or -1 when the key lies
// outside 0 to 127 or is not a number. Keys may leave the MIDI range (a transposed pattern
// keeps them so that transposing back restores them); whatever indexes a 128-entry key
// table or sends MIDI asks here first.
inline int32_t MidiKeyIndex(double key) {
  if (!(key >= 0.0 && key < 128.0)) return -1;
  return static_cast<int32_t>(key);
}

class VNote : public VFoundation::VObject {
  VDECLARE_CLASS(VNote)

  // Type flags; a note has exactly one (named as the music code has always named them).
  // NOLINTBEGIN(readability-identifier-naming)
  static constexpr int32_t noteDur = 1;
  static constexpr int32_t noteOn = 2;
  static constexpr int32_t noteOff = 4;
  static constexpr int32_t noteUpdate = 8;
  static constexpr int32_t noteInfo = 16;
  static constexpr int32_t noteHit = 32;
  // NOLINTEND(readability-identifier-naming)
  // noteDur, noteOn and noteOff: the types that carry a key.
  static constexpr int32_t kKeyedTypes = 7;
  // The keyed types and noteHit: the types that carry a velocity.
  static constexpr int32_t kVelocityTypes = 0x27;
  // Released notes kept for reuse.
  static constexpr int32_t kPoolSize = 1000;

  // A noteDur at time 0 with key, velocity and duration 0.
  VNote();
  // A noteDur with these values.
  VNote(double time, double duration, double key, float velocity);
  // A noteDur at the other's time; a keyed other also gives its key and velocity, a noteDur
  // other its duration.
  VNote(const VNote& other);
  // Copies type and time, then the fields that belong to the type now held.
  VNote& operator=(const VNote& other);
  ~VNote() override;

  // --- VObject ---
  // The last reference puts the note into the note pool when the pool has room.
  int32_t Release() override;
  // A note from New assigned from this one; null for a noteInfo or an unknown type.
  VFoundation::VObject* Copy() override;
  // A note has no binary form of its own: reads and writes nothing, answers true.
  bool SerializeBinary(VFoundation::IAIFile* file) override;
  // "noteOn     [t:1.500 k:060 v:100.000]" and the like; empty for an unknown type.
  VFoundation::VString Description() override;

  // A default note, from the pool when it holds one; the caller owns the one reference.
  static VNote* New();
  // A noteUpdate from New: controller number and value (held in `key`).
  static VNote* SetNoteUpdate(double time, int32_t controller, double value);
  // Makes this note a noteDur with these values; number2 and number3 stay.
  void SetNoteDur(double time, double key, double duration, float velocity, int32_t number1);
  // The duration of a noteDur; 0 for every other type.
  double GetDuration() const { return type == noteDur ? duration : 0.0; }

  // Sort order by time for two element slots (pointers to note pointers). At one time a
  // noteOff comes before a noteUpdate, and a noteUpdate before a noteInfo; the other types
  // compare equal to each other and come before noteUpdate and noteInfo. A NaN time sorts
  // after every number. Null slots sort last.
  static int CompareByTime(const void* a, const void* b);
  // Empties the note pool, releasing every note in it, and frees the pool.
  static void ReleasePool();
  // Notes waiting in the pool (0 without a pool).
  static int32_t PoolCount();

  double time;
  int32_t number1;
  int32_t number2;
  int32_t number3;
  // A noteDur's duration and a noteUpdate's controller number share their storage.
  union {
    double duration;
    int32_t controller;
  };
  double key;
  float velocity;
  int32_t type;
  bool pooled;

 private:
  void ResetToDefault();

  static std::atomic<VFoundation::VObjectRingBuffer*> s_pool;
};

class VTimeSignature : public VFoundation::VObject {
  VDECLARE_CLASS(VTimeSignature)

  explicit VTimeSignature(int32_t numerator = 4, int32_t denominator = 4);
  ~VTimeSignature() override;
  VTimeSignature(const VTimeSignature&) = delete;
  VTimeSignature& operator=(const VTimeSignature& other) {
    numerator = other.numerator;
    denominator = other.denominator;
    return *this;
  }

  int32_t numerator;
  int32_t denominator;
};

class VPattern : public VFoundation::VObject {
  VDECLARE_CLASS(VPattern)

  static constexpr int32_t kPoolSize = 1000;

  VPattern();
  // Releases every note and the name.
  ~VPattern() override;
  VPattern(const VPattern&) = delete;
  VPattern& operator=(const VPattern&) = delete;

  // --- VObject ---
  // The last reference empties the pattern and puts it into the pattern pool when the pool
  // has room.
  int32_t Release() override;
  // CopyPattern with the notes.
  VFoundation::VObject* Copy() override;
  // The "Patt" chunk: note count, the notes' (empty) binary forms, userValue, the name as a
  // counted string. Writing sorts first; reading gives default notes.
  bool SerializeBinary(VFoundation::IAIFile* file) override;

  // An empty pattern, from the pool when it holds one; the caller owns the one reference.
  static VPattern* New();
  // Empties the pattern pool, releasing every pattern in it, and frees the pool.
  static void ReleasePool();
  // Patterns waiting in the pool (0 without a pool).
  static int32_t PoolCount();

  // Appends the note (retained) and, with autoSort on, sorts. Answers the add's result.
  bool AddNote(VNote* note);
  // Appends every object of the container in its order, then sorts under the same rule.
  bool AddNotes(VFoundation::VObjectContainer* container);
  // Releases every note.
  void RemoveAllNotes();
  // Sorts by CompareByTime (stable) while holding the notes lock.
  void SortNotes();
  // Switching on sorts once.
  void SetAutoSort(bool on);
  bool GetAutoSort() const { return autoSort; }
  // The number of notes whose type shares a bit with the mask; -1 counts every entry.
  int32_t CountNotes(int32_t typeMask);
  // The first noteDur of that key whose span (both ends included) contains the time.
  VNote* FindNote(uint32_t key, double time);
  // Without a note: the first note at exactly that time. With one: the note after it among
  // the notes at that time; null when it is the last of them or not among them.
  VNote* FindNoteAtTime(double time, VNote* after);
  // Appends to the container every noteDur whose key and start time lie in the ranges (ends
  // included) and that the container does not hold yet.
  void GetNotesInRect(VFoundation::VObjectContainer* container, double lowKey, double highKey,
                      double startTime, double endTime);
  // Sets the name; a null text changes nothing.
  void SetName(const char* text);
  // The name's text; empty without a name.
  const char* GetName() const { return name != nullptr ? name->CString() : ""; }
  // A new pattern (from New) with autoSort and userValue, no name and 4/4; with notes also
  // copies of every note except noteInfo notes.
  VPattern* CopyPattern(bool withNotes);

  VFoundation::VObjectArrayTmpl<VNote>* notes;
  bool pooled;
  uint16_t userValue;
  VFoundation::VString* name;
  bool autoSort;
  VTimeSignature timeSignature;

 private:
  void ResetToConstructed();

  static std::atomic<VFoundation::VObjectRingBuffer*> s_pool;
};

}  // namespace VMusic
