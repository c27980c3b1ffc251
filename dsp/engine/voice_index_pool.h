// Voice allocation of a machine: which voice plays which held note.
//
// The MIDI root feeds the pool every note-on, note-off, sustain change and all-notes-off; the
// pool keeps the held notes, gives voices to the most deserving of them (by a priority mode),
// takes voices away from less deserving notes (by a steal mode), hands a released voice to a
// waiting note and leaves the changed voice assignments in its event list for the root. Once
// per block the graph root asks it for the voices to process and reports silent voices back.
// It also keeps the held keys sorted for the arpeggiator.
//
// Every table has a fixed capacity inside the object: no operation allocates, so the pool can
// be used on the audio thread. It has no lock; it belongs to the audio thread.
#pragma once

#include <cstdint>

#include "foundation/core/random.h"

namespace VDSP {

// One record of the pool's tables. In the note table it is a held note; in the voice table it
// describes a voice and the note it last started.
struct VVoiceNoteRecord {
  int32_t channel = -1;
  int32_t key = -1;
  int32_t velocity = -1;
  int32_t voice = -1;   // the voice playing the note, or the voice's own index
  int32_t rank = -1;    // position in the last priority evaluation, -1 when not deserving
  bool active = false;  // voice: assigned and not yet reported silent
  bool stolen = false;  // voice: passed from another note at its last assignment
  bool releasedUnderSustain = false;  // note: a note-off arrived while sustain was on
  bool held = false;                  // note: recorded; voice: its note's gate is on
};

// A table of records with a fixed capacity, a count and ordered insertion and removal.
template <int32_t kCapacity>
class VVoiceRecordTable {
 public:
  int32_t Count() const noexcept { return m_count; }
  bool IsFull() const noexcept { return m_count >= kCapacity; }
  VVoiceNoteRecord& operator[](int32_t i) noexcept { return m_records[i]; }
  const VVoiceNoteRecord& operator[](int32_t i) const noexcept { return m_records[i]; }
  void Clear() noexcept { m_count = 0; }

  // Inserts before position pos; false when pos is beyond the count or the table is full.
  bool Insert(int32_t pos, const VVoiceNoteRecord& record) noexcept {
    if (pos < 0 || pos > m_count || m_count >= kCapacity) return false;
    for (int32_t i = m_count; i > pos; --i) m_records[i] = m_records[i - 1];
    m_records[pos] = record;
    ++m_count;
    return true;
  }
  bool Append(const VVoiceNoteRecord& record) noexcept { return Insert(m_count, record); }

  // Removes the record at pos and moves the later ones down.
  VVoiceNoteRecord RemoveAt(int32_t pos) noexcept {
    const VVoiceNoteRecord record = m_records[pos];
    for (int32_t i = pos; i + 1 < m_count; ++i) m_records[i] = m_records[i + 1];
    --m_count;
    return record;
  }

 private:
  VVoiceNoteRecord m_records[kCapacity];
  int32_t m_count = 0;
};

class VVoiceIndexPool {
 public:
  // As many voices as a machine's song information holds (the most a preset's "VoiceCount"
  // asks for).
  static constexpr int32_t kMaxVoices = 64;
  static constexpr int32_t kMaxNotes = 256;
  // Keys are counted in a table of this size; keys outside [0, kKeyRange) are not recorded.
  static constexpr int32_t kKeyRange = 256;

  enum StealMode : int32_t {
    kStealNewest = 0,
    kStealOldest = 1,
    kStealNearest = 2,
    kStealFurthest = 3
  };
  enum PriorityMode : int32_t {
    kPriorityNewest = 0,
    kPriorityOldest = 1,
    kPriorityHighest = 2,
    kPriorityLowest = 3,
    kPriorityHardest = 4
  };

  VVoiceIndexPool();
  virtual ~VVoiceIndexPool() = default;

  void Reset() noexcept;
  // Changes the voice count (clamped to 1..kMaxVoices) and resets when it differs; returns it.
  int32_t SetVoiceCount(int32_t count) noexcept;
  int32_t GetVoiceCount() const noexcept { return m_voiceCount; }

  // Modes outside their range behave as the nearest valid mode.
  void SetStealMode(int32_t mode) noexcept { m_stealMode = mode; }
  void SetPriorityMode(int32_t mode) noexcept { m_priorityMode = mode; }
  int32_t GetStealMode() const noexcept { return m_stealMode; }
  int32_t GetPriorityMode() const noexcept { return m_priorityMode; }

  // Turning sustain off releases the notes whose note-off came while it was on.
  void SetSustain(bool on) noexcept;
  void SetAutoSustain(bool on) noexcept { m_autoSustain = on; }
  bool GetSustain() const noexcept { return m_sustain; }

  void ClearEvents() noexcept { m_events.Clear(); }
  int32_t GetEventCount() const noexcept { return m_events.Count(); }
  const VVoiceNoteRecord& GetEvent(int32_t i) const noexcept { return m_events[i]; }

  // Records the note; returns the voice it got, or -1 when it waits without one.
  int32_t NoteOn(int32_t channel, int32_t key, int32_t velocity) noexcept;
  // Ends (or, under sustain, marks) the oldest held note with this channel and key.
  void NoteOff(int32_t channel, int32_t key, int32_t velocity) noexcept;
  // Releases every held note regardless of sustain.
  void AllNotesOff() noexcept;

  // Searches the voice table from position (in/out) for a record matching the arguments (-1
  // matches anything); returns its voice and moves position behind it, or -1.
  int32_t FindVoice(int32_t channel, int32_t key, int32_t velocity,
                    int32_t& position) const noexcept;

  // The voices to process this block: voice 0 first, then every active voice. The list stays
  // valid until the next call.
  void BuildActiveList(const int32_t*& voices, int32_t& count, bool& allIdle) noexcept;
  // The engine reports the voice silent; returns its record's position or -1.
  int32_t ReleaseVoice(int32_t voice) noexcept;

  int32_t GetNewestVoice() const noexcept;
  int32_t GetOldestVoice() const noexcept;

  // Held keys for the arpeggiator; each returns fallback when no note is held.
  int32_t GetHeldCount() const noexcept { return m_heldCount; }
  int32_t GetKeysDown() const noexcept { return m_keysDown; }
  int32_t GetHighestNote(int32_t fallback) const noexcept;
  int32_t GetLowestNote(int32_t fallback) const noexcept;
  int32_t GetRandomNote(int32_t fallback) noexcept;
  int32_t GetNextNoteUp(int32_t key) const noexcept;
  int32_t GetNextNoteDown(int32_t key) const noexcept;
  // The held keys in ascending order, a key held twice listed twice (GetHeldCount entries, at
  // most kMaxNotes), for walking the list by position.
  const int32_t* GetSortedKeys() const noexcept { return m_sortedKeys; }

  // Read access for the root and for tests.
  int32_t GetNoteCount() const noexcept { return m_notes.Count(); }
  const VVoiceNoteRecord& GetNote(int32_t i) const noexcept { return m_notes[i]; }
  const VVoiceNoteRecord& GetVoiceRecord(int32_t i) const noexcept { return m_voices[i]; }

  VFoundation::VRandom& Random() noexcept { return m_random; }

 private:
  int32_t FindPriorityNote() noexcept;
  int32_t ChooseVoice(int32_t key, bool& stolen) noexcept;
  void ReleaseNoteAt(int32_t pos) noexcept;
  void RebuildSortedKeys() noexcept;
  int32_t FindVoiceRecord(int32_t voice) const noexcept;

  VFoundation::VRandom m_random;
  int32_t m_stealMode = kStealNewest;
  int32_t m_priorityMode = kPriorityLowest;
  int32_t m_voiceCount = 1;
  int32_t m_heldCount = 0;
  int32_t m_sortedKeys[kMaxNotes] = {};
  int32_t m_keyCounts[kKeyRange] = {};
  VVoiceRecordTable<kMaxNotes> m_events;
  int32_t m_activeList[kMaxVoices] = {};
  int32_t m_activeCount = 0;
  VVoiceRecordTable<kMaxVoices> m_voices;
  VVoiceRecordTable<kMaxNotes> m_notes;
  VVoiceRecordTable<kMaxNotes> m_work;
  int32_t m_keysDown = 0;
  bool m_sustain = false;
  bool m_autoSustain = false;
};

}  // namespace VDSP
