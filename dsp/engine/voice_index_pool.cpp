#include "dsp/engine/voice_index_pool.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "dsp/core/math.h"

namespace VDSP {

namespace {

bool KeyInRange(int32_t key) { return key >= 0 && key < VVoiceIndexPool::kKeyRange; }

}  // namespace

VVoiceIndexPool::VVoiceIndexPool() {
  VFoundation::VRandom::SeedFromClock(m_random);
  Reset();
}

void VVoiceIndexPool::Reset() noexcept {
  m_notes.Clear();
  m_events.Clear();
  std::fill(std::begin(m_sortedKeys), std::end(m_sortedKeys), 0);
  std::fill(std::begin(m_keyCounts), std::end(m_keyCounts), 0);
  m_heldCount = 0;
  m_keysDown = 0;
  m_activeCount = 0;
  m_voices.Clear();
  // The least recently assigned entry holds the highest voice, the most recent voice 0.
  for (int32_t i = 0; i < m_voiceCount; ++i) {
    VVoiceNoteRecord record;
    record.voice = m_voiceCount - 1 - i;
    m_voices.Append(record);
  }
}

int32_t VVoiceIndexPool::SetVoiceCount(int32_t count) noexcept {
  if (count != m_voiceCount) {
    m_voiceCount = std::clamp(count, 1, kMaxVoices);
    Reset();
  }
  return m_voiceCount;
}

void VVoiceIndexPool::SetSustain(bool on) noexcept {
  const bool wasOn = m_sustain;
  m_sustain = on;
  if (!wasOn || on) return;
  // Release every note whose note-off came under sustain. A release may hand its voice to a
  // waiting note and move records, so each search starts again from the oldest note.
  for (;;) {
    int32_t marked = -1;
    for (int32_t i = 0; i < m_notes.Count(); ++i) {
      if (m_notes[i].releasedUnderSustain) {
        marked = i;
        break;
      }
    }
    if (marked < 0) break;
    ReleaseNoteAt(marked);
  }
}

void VVoiceIndexPool::RebuildSortedKeys() noexcept {
  int32_t n = 0;
  for (int32_t key = 0; key < kKeyRange; ++key) {
    for (int32_t c = 0; c < m_keyCounts[key] && n < kMaxNotes; ++c) m_sortedKeys[n++] = key;
  }
  for (int32_t i = n; i < kMaxNotes; ++i) m_sortedKeys[i] = 0;
}

int32_t VVoiceIndexPool::FindVoiceRecord(int32_t voice) const noexcept {
  for (int32_t i = 0; i < m_voices.Count(); ++i) {
    if (m_voices[i].voice == voice) return i;
  }
  return -1;
}

int32_t VVoiceIndexPool::FindPriorityNote() noexcept {
  for (int32_t i = 0; i < m_voices.Count(); ++i) m_voices[i].rank = -1;

  const int32_t noteCount = m_notes.Count();
  const int32_t mode = std::clamp(m_priorityMode, 0, static_cast<int32_t>(kPriorityHardest));
  const bool sorted = mode >= kPriorityHighest;
  if (sorted) {
    // Each note goes before the first entry it does not rank below, so among equals the later
    // note comes first. The work entry's rank field keeps the note's position.
    m_work.Clear();
    for (int32_t n = 0; n < noteCount; ++n) {
      const VVoiceNoteRecord& note = m_notes[n];
      int32_t pos = 0;
      for (; pos < m_work.Count(); ++pos) {
        const VVoiceNoteRecord& w = m_work[pos];
        const bool before = mode == kPriorityHighest  ? w.key <= note.key
                            : mode == kPriorityLowest ? w.key >= note.key
                                                      : w.velocity <= note.velocity;
        if (before) break;
      }
      VVoiceNoteRecord entry = note;
      entry.rank = n;
      m_work.Insert(pos, entry);
    }
  }

  int32_t rank = 0;
  int32_t result = -1;
  for (int32_t k = 0; k < noteCount && rank < m_voiceCount; ++k) {
    const int32_t pos = sorted ? m_work[k].rank : mode == kPriorityNewest ? noteCount - 1 - k : k;
    const VVoiceNoteRecord& note = m_notes[pos];
    if (note.voice >= 0) {
      const int32_t v = FindVoiceRecord(note.voice);
      if (v >= 0) m_voices[v].rank = rank;
      ++rank;
    } else if (result < 0) {
      result = pos;
      ++rank;
    }
  }
  return result;
}

int32_t VVoiceIndexPool::ChooseVoice(int32_t key, bool& stolen) noexcept {
  const int32_t mode = std::clamp(m_stealMode, 0, static_cast<int32_t>(kStealFurthest));
  const int32_t count = m_voices.Count();

  auto search = [&](auto&& matches) -> int32_t {
    if (mode == kStealNewest) {
      for (int32_t i = count - 1; i >= 0; --i) {
        if (matches(m_voices[i])) return i;
      }
      return -1;
    }
    if (mode == kStealOldest) {
      for (int32_t i = 0; i < count; ++i) {
        if (matches(m_voices[i])) return i;
      }
      return -1;
    }
    // Nearest or furthest key; a voice that never played counts with key -1. The first such
    // record from the start wins ties.
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (!matches(m_voices[i])) continue;
      const int32_t distance = std::abs(m_voices[i].key - key);
      const bool better = mode == kStealNearest ? distance < bestDistance : distance > bestDistance;
      if (best < 0 || better) {
        best = i;
        bestDistance = distance;
      }
    }
    return best;
  };

  stolen = false;
  int32_t s = search([](const VVoiceNoteRecord& r) { return !r.active; });
  if (s < 0) s = search([](const VVoiceNoteRecord& r) { return !r.held; });
  if (s >= 0) return s;
  stolen = true;
  s = search([](const VVoiceNoteRecord& r) { return r.rank == -1; });
  if (s >= 0) return s;
  if (mode == kStealNewest) return count - 1;
  if (mode == kStealOldest) return count > 0 ? 0 : -1;
  return search([](const VVoiceNoteRecord& r) { return r.active; });
}

int32_t VVoiceIndexPool::NoteOn(int32_t channel, int32_t key, int32_t velocity) noexcept {
  // A key outside the count table, or a note beyond the note table's capacity, is ignored.
  if (!KeyInRange(key) || m_notes.IsFull()) return -1;

  // A new note after all keys were lifted ends the notes held by auto-sustain.
  if (m_sustain && m_autoSustain && m_keysDown == 0) AllNotesOff();

  ++m_keysDown;
  ++m_heldCount;
  ++m_keyCounts[key];
  RebuildSortedKeys();

  VVoiceNoteRecord note;
  note.channel = channel;
  note.key = key;
  note.velocity = velocity;
  note.held = true;
  m_notes.Append(note);
  const int32_t newNote = m_notes.Count() - 1;

  const int32_t p = FindPriorityNote();
  if (p < 0) return -1;
  bool stolen = false;
  const int32_t s = ChooseVoice(key, stolen);
  if (s < 0) return -1;

  VVoiceNoteRecord record = m_voices.RemoveAt(s);
  // The previous owner of a stolen voice keeps waiting as a held note.
  if (stolen) {
    for (int32_t i = 0; i < m_notes.Count(); ++i) {
      if (m_notes[i].voice == record.voice) {
        m_notes[i].voice = -1;
        break;
      }
    }
  }
  // The voice starts the note that the priority evaluation chose; usually the new note, but a
  // changed priority mode can make an older waiting note the more deserving one.
  const VVoiceNoteRecord& chosen = m_notes[p];
  record.channel = chosen.channel;
  record.key = chosen.key;
  record.velocity = chosen.velocity;
  record.rank = -1;
  record.active = true;
  record.stolen = stolen;
  record.releasedUnderSustain = false;
  record.held = true;
  m_notes[p].voice = record.voice;
  m_voices.Append(record);
  m_events.Append(record);
  return p == newNote ? record.voice : -1;
}

void VVoiceIndexPool::NoteOff(int32_t channel, int32_t key, int32_t /*velocity*/) noexcept {
  if (m_keysDown > 0) --m_keysDown;
  for (int32_t i = 0; i < m_notes.Count(); ++i) {
    VVoiceNoteRecord& note = m_notes[i];
    if (note.channel != channel || note.key != key) continue;
    if (!m_sustain) {
      ReleaseNoteAt(i);
      return;
    }
    if (!note.releasedUnderSustain) {
      note.releasedUnderSustain = true;
      return;
    }
  }
}

void VVoiceIndexPool::ReleaseNoteAt(int32_t pos) noexcept {
  const VVoiceNoteRecord released = m_notes.RemoveAt(pos);
  if (m_heldCount > 0) --m_heldCount;
  if (KeyInRange(released.key) && m_keyCounts[released.key] > 0) --m_keyCounts[released.key];
  RebuildSortedKeys();
  if (released.voice < 0) return;

  const int32_t p = FindPriorityNote();
  const int32_t v = FindVoiceRecord(released.voice);
  if (v < 0) return;
  if (p < 0) {
    // The voice goes into its release and stays active until the engine reports it silent.
    m_voices[v].held = false;
    m_events.Append(m_voices[v]);
    return;
  }
  // A waiting note takes the voice over and becomes the newest held note. It keeps its
  // sustain mark, so a note whose key was lifted under sustain is still released later.
  m_voices.RemoveAt(v);
  const VVoiceNoteRecord waiting = m_notes.RemoveAt(p);
  VVoiceNoteRecord record;
  record.channel = waiting.channel;
  record.key = waiting.key;
  record.velocity = waiting.velocity;
  record.voice = released.voice;
  record.rank = -1;
  record.active = true;
  record.stolen = true;
  record.held = true;
  m_voices.Append(record);
  m_events.Append(record);
  record.releasedUnderSustain = waiting.releasedUnderSustain;
  m_notes.Append(record);
}

void VVoiceIndexPool::AllNotesOff() noexcept {
  const bool sustain = m_sustain;
  m_sustain = false;
  while (m_notes.Count() > 0) NoteOff(m_notes[0].channel, m_notes[0].key, m_notes[0].velocity);
  m_sustain = sustain;
  m_heldCount = 0;
}

int32_t VVoiceIndexPool::FindVoice(int32_t channel, int32_t key, int32_t velocity,
                                   int32_t& position) const noexcept {
  for (int32_t i = std::max(position, 0); i < m_voices.Count(); ++i) {
    const VVoiceNoteRecord& r = m_voices[i];
    if ((channel == -1 || r.channel == channel) && (key == -1 || r.key == key) &&
        (velocity == -1 || r.velocity == velocity)) {
      position = i + 1;
      return r.voice;
    }
  }
  return -1;
}

void VVoiceIndexPool::BuildActiveList(const int32_t*& voices, int32_t& count,
                                      bool& allIdle) noexcept {
  allIdle = true;
  m_activeCount = 0;
  m_activeList[m_activeCount++] = 0;
  for (int32_t i = 0; i < m_voices.Count(); ++i) {
    const VVoiceNoteRecord& r = m_voices[i];
    if (!r.active) continue;
    allIdle = false;
    if (r.voice != 0 && m_activeCount < kMaxVoices) m_activeList[m_activeCount++] = r.voice;
  }
  voices = m_activeList;
  count = m_activeCount;
}

int32_t VVoiceIndexPool::ReleaseVoice(int32_t voice) noexcept {
  const int32_t pos = FindVoiceRecord(voice);
  if (pos >= 0) m_voices[pos].active = false;
  return pos;
}

int32_t VVoiceIndexPool::GetNewestVoice() const noexcept {
  return m_voices.Count() > 0 ? m_voices[m_voices.Count() - 1].voice : -1;
}

int32_t VVoiceIndexPool::GetOldestVoice() const noexcept {
  return m_voices.Count() > 0 ? m_voices[0].voice : -1;
}

int32_t VVoiceIndexPool::GetHighestNote(int32_t fallback) const noexcept {
  return m_heldCount > 0 ? m_sortedKeys[m_heldCount - 1] : fallback;
}

int32_t VVoiceIndexPool::GetLowestNote(int32_t fallback) const noexcept {
  return m_heldCount > 0 ? m_sortedKeys[0] : fallback;
}

int32_t VVoiceIndexPool::GetRandomNote(int32_t fallback) noexcept {
  if (m_heldCount <= 0) return fallback;
  // The generator's unit value covers [0, 0.5); doubled it spans every held key.
  const float r = 2.0f * VFoundation::VRandom::NextUnitFloat(m_random);
  const int32_t i = std::clamp(FloorToInt(r * static_cast<float>(m_heldCount)), 0, m_heldCount - 1);
  return m_sortedKeys[i];
}

int32_t VVoiceIndexPool::GetNextNoteUp(int32_t key) const noexcept {
  const int32_t n = m_heldCount;
  if (n == 0) return key;
  if (n == 1) return m_sortedKeys[0];
  for (int32_t i = 0; i < n; ++i) {
    if (m_sortedKeys[i] > key) return m_sortedKeys[i];
    if (m_sortedKeys[i] == key) return i + 1 < n ? m_sortedKeys[i + 1] : m_sortedKeys[0];
  }
  return m_sortedKeys[0];
}

int32_t VVoiceIndexPool::GetNextNoteDown(int32_t key) const noexcept {
  const int32_t n = m_heldCount;
  if (n == 0) return key;
  if (n == 1) return m_sortedKeys[0];
  for (int32_t i = n - 1; i >= 0; --i) {
    if (m_sortedKeys[i] < key) return m_sortedKeys[i];
    if (m_sortedKeys[i] == key) return i > 0 ? m_sortedKeys[i - 1] : m_sortedKeys[n - 1];
  }
  return m_sortedKeys[n - 1];
}

}  // namespace VDSP
