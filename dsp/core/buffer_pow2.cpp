#include "dsp/core/buffer_pow2.h"

#include <algorithm>

namespace VDSP {

int32_t VBufferPow2::SizeHolding(int32_t length) noexcept {
  int32_t size = 1;
  if (length > 1) {
    for (int32_t n = length - 1; n > 0 && size < (1 << 30); n >>= 1) size <<= 1;
  }
  return size;
}

void VBufferPow2::SetSize(int32_t length) {
  const int32_t size = SizeHolding(length);
  if (size == m_size) return;
  m_storage = AllocateResidentLine(static_cast<size_t>(size));
  m_data = m_storage.get();
  m_size = size;
  m_mask = size - 1;
}

void VBufferPow2::SetSizeCleared(int32_t length) {
  const int32_t before = m_size;
  SetSize(length);
  if (m_size == before) Clear();
}

void VBufferPow2::ReadBehindRun(int32_t newest, float delay, float* out,
                                int32_t count) const noexcept {
  const float* data = m_data;
  const int32_t mask = m_mask;
  const BehindRead plan = PlanBehindRead(delay);
  // The sample frame 0 copies, or the first of the four it interpolates.
  const int32_t start = newest - plan.back;
  if (plan.whole) {
    for (int32_t j = 0; j < count; ++j) out[j] = data[(start + j) & mask];
    return;
  }
  const CubicWeights w(plan.fraction);
  int32_t j = 0;
  while (j < count) {
    // The first of the four samples of frame j; frames whose four samples lie in order
    // inside the ring run together, a frame at the ring's end reads through the mask.
    const int32_t first = (start + j) & mask;
    int32_t run = std::min(count - j, m_size - 3 - first);
    if (run <= 0) {
      out[j] = static_cast<float>(w.a * data[first] + w.b * data[(first + 1) & mask] +
                                  w.c * data[(first + 2) & mask] + w.d * data[(first + 3) & mask]);
      ++j;
      continue;
    }
    CubicRun(w, data + first, out + j, run);
    j += run;
  }
}

void VBufferPow2::WriteRun(int32_t first, const float* in, int32_t count) noexcept {
  // An unprepared line holds one sample; of a run longer than the ring only the last
  // samples stay.
  const int32_t size = std::max(m_size, 1);
  if (count > size) {
    in += count - size;
    first += count - size;
    count = size;
  }
  const int32_t start = first & m_mask;
  const int32_t head = std::min(count, size - start);
  std::copy(in, in + head, m_data + start);
  std::copy(in + head, in + count, m_data);
}

void VBufferPow2::Clear() noexcept { std::fill(m_data, m_data + std::max(m_size, 1), 0.0f); }

}  // namespace VDSP
