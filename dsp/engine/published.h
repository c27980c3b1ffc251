// What the audio thread publishes for editor threads without ever waiting: a small set of
// values (VPublishedValues) and a capture of audio (VPublishedCapture). Readers always get a
// whole publication, never a mix of two.
//
// Both stand on a publication counter. A reader notes the counter, copies, and checks that the
// counter did not move while it copied (the writer may have been overwriting what it read);
// when it did, the copy is repeated. The data are atomics stored with release and loaded with
// acquire order (plain moves on x86): a reader that saw any value written after the counter
// moved also sees the counter moved, and a copy that overlaps a write is a repeat, not a data
// race. No fences, so thread sanitizers follow every step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/core/critical_section.h"

namespace VDSP {

// Every publication of the process so far, of any value set or capture: a reader that finds
// it where it was knows that nothing was published meanwhile (and need not look for what was).
// The audio thread adds to it without waiting.
inline std::atomic<uint64_t> g_publications{0};
inline uint64_t PublicationCount() noexcept {
  return g_publications.load(std::memory_order_acquire);
}

// kCount values of type T, published as one set.
template <class T, int32_t kCount>
class VPublishedValues {
 public:
  static constexpr int32_t kValues = kCount;

  // Audio thread: replaces the set. Never waits.
  void Publish(const T* values) noexcept {
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);  // odd: under way
    for (int32_t i = 0; i < kCount; ++i) m_values[i].store(values[i], std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
    g_publications.fetch_add(1, std::memory_order_release);
  }

  // Any thread: copies the last whole set and answers its stamp (the number of publications
  // so far); 0 before the first publication or, unlikely, when publications kept overlapping
  // every attempt.
  uint32_t Read(T* values) const noexcept {
    for (int32_t attempt = 0; attempt < 1000; ++attempt) {
      const uint32_t before = m_sequence.load(std::memory_order_acquire);
      if (before == 0) return 0;
      if (before & 1u) continue;
      for (int32_t i = 0; i < kCount; ++i) values[i] = m_values[i].load(std::memory_order_acquire);
      if (m_sequence.load(std::memory_order_relaxed) == before) return before / 2;
    }
    return 0;
  }

  // The number of publications so far.
  uint32_t GetStamp() const noexcept { return m_sequence.load(std::memory_order_acquire) / 2; }

 private:
  std::atomic<uint32_t> m_sequence{0};  // twice the publications, odd while one is under way
  std::atomic<T> m_values[kCount] = {};
};

// A double buffer of captured audio: the audio thread writes the next capture into one slot
// while readers copy the last published capture from the other; publishing swaps the slots.
// A capture carries the index its writer chose to mark (an oscilloscope's trigger).
class VPublishedCapture {
 public:
  VPublishedCapture() = default;
  VPublishedCapture(const VPublishedCapture&) = delete;
  VPublishedCapture& operator=(const VPublishedCapture&) = delete;

  // Not while the audio thread writes (the engine lock held): both slots become `length`
  // zeros and nothing counts as published until the next Publish. The readers' lock is
  // taken, so no reader copies from storage that goes away.
  void Resize(int32_t length);
  int32_t GetLength() const noexcept { return m_length; }

  // Audio thread: sample `index` (below the length) of the capture being written.
  void Write(int32_t index, float sample) noexcept {
    m_slots[m_back][index].store(sample, std::memory_order_release);
  }
  // Audio thread: publishes the capture being written with its marked index; the next
  // capture goes into the other slot. Never waits.
  void Publish(int32_t marked) noexcept;

  // Any thread but the audio thread: copies the last published capture (GetLength() samples;
  // `capacity` must hold them) and its marked index; answers its stamp, the number of
  // publications so far (never 0 for a copy), or 0 when nothing was published since the
  // last Resize or the capacity is too small.
  uint32_t Read(float* samples, int32_t capacity, int32_t* marked) const;

  // The stamp of the last publication (0 before the first).
  uint32_t GetStamp() const noexcept { return m_sequence.load(std::memory_order_acquire); }

 private:
  mutable VFoundation::VCriticalSection m_readers;  // readers and Resize, never the writer
  std::unique_ptr<std::atomic<float>[]> m_slots[2];
  std::atomic<int32_t> m_marked[2] = {};
  int32_t m_length = 0;
  int32_t m_back = 0;                   // the slot being written (audio thread)
  std::atomic<uint32_t> m_sequence{0};  // publications so far; the last is in slot (n - 1) & 1
  uint32_t m_validFrom = 0;             // the count at the last Resize
};

}  // namespace VDSP
