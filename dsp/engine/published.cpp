#include "dsp/engine/published.h"

namespace VDSP {

void VPublishedCapture::Resize(int32_t length) {
  VFoundation::VScopedLock lock(&m_readers);
  length = length > 0 ? length : 0;
  for (auto& slot : m_slots) {
    slot =
        length > 0 ? std::make_unique<std::atomic<float>[]>(static_cast<size_t>(length)) : nullptr;
    for (int32_t i = 0; i < length; ++i) slot[i].store(0.0f, std::memory_order_relaxed);
  }
  m_length = length;
  const uint32_t count = m_sequence.load(std::memory_order_relaxed);
  m_back = static_cast<int32_t>(count & 1u);
  m_validFrom = count;
}

void VPublishedCapture::Publish(int32_t marked) noexcept {
  m_marked[m_back].store(marked, std::memory_order_relaxed);
  const uint32_t count = m_sequence.load(std::memory_order_relaxed) + 1;
  // The writes into the other slot that follow are release stores, ordered after the new
  // count: a reader that sees any of them also sees the count move and repeats its copy.
  m_sequence.store(count, std::memory_order_release);
  m_back = static_cast<int32_t>(count & 1u);
  g_publications.fetch_add(1, std::memory_order_release);
}

uint32_t VPublishedCapture::Read(float* samples, int32_t capacity, int32_t* marked) const {
  VFoundation::VScopedLock lock(&m_readers);
  if (capacity < m_length) return 0;
  for (int32_t attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t count = m_sequence.load(std::memory_order_acquire);
    if (count == m_validFrom) return 0;
    const int32_t slot = static_cast<int32_t>((count - 1) & 1u);
    const std::atomic<float>* source = m_slots[slot].get();
    for (int32_t i = 0; i < m_length; ++i) samples[i] = source[i].load(std::memory_order_acquire);
    const int32_t index = m_marked[slot].load(std::memory_order_acquire);
    if (m_sequence.load(std::memory_order_relaxed) == count) {
      if (marked) *marked = index;
      return count;
    }
  }
  return 0;
}

}  // namespace VDSP
