#include "dsp/core/buffer_ring.h"

#include <algorithm>

namespace VDSP {

namespace {

// The most samples a line holds, as VBufferPow2's largest size.
constexpr int32_t kMostSamples = int32_t{1} << 30;

}  // namespace

void VBufferRing::SetSize(int32_t length, int32_t channels) {
  const int32_t width = std::clamp(channels, 1, kMostSamples);
  const int32_t size = std::clamp(length, 1, kMostSamples / width);
  if (size == m_size && width == m_channels) return;
  m_storage = AllocateResidentLine(static_cast<size_t>(size) * static_cast<size_t>(width));
  m_data = m_storage.get();
  m_size = size;
  m_channels = width;
}

void VBufferRing::SetSizeCleared(int32_t length, int32_t channels) {
  const float* before = m_data;
  SetSize(length, channels);
  if (m_data == before) Clear();
}

void VBufferRing::Clear() noexcept {
  std::fill(m_data, m_data + static_cast<size_t>(m_size) * static_cast<size_t>(m_channels), 0.0f);
}

void VBufferRing::ReadBehindRun(int32_t newest, float delay, float* out,
                                int32_t count) const noexcept {
  if (count <= 0) return;
  const float* data = m_data;
  const int32_t size = m_size;
  const BehindRead plan = PlanBehindRead(delay);
  // The sample frame 0 copies, or the first of the four it interpolates.
  int32_t first = Back(Wrap(newest), plan.back);
  if (plan.whole) {
    for (int32_t j = 0; j < count;) {
      const int32_t run = std::min(count - j, size - first);
      std::copy(data + first, data + first + run, out + j);
      j += run;
      first = 0;
    }
    return;
  }
  const CubicWeights w(plan.fraction);
  for (int32_t j = 0; j < count;) {
    // Frames whose four samples lie in order inside the ring run together; a frame at the
    // ring's end reads its samples one by one round it.
    const int32_t run = std::min(count - j, size - 3 - first);
    if (run <= 0) {
      const int32_t second = Next(first);
      const int32_t third = Next(second);
      out[j] = static_cast<float>(w.a * data[first] + w.b * data[second] + w.c * data[third] +
                                  w.d * data[Next(third)]);
      ++j;
      first = second;
      continue;
    }
    CubicRun(w, data + first, out + j, run);
    j += run;
    first += run;
  }
}

void VBufferRing::WriteRun(int32_t first, const float* in, int32_t count) noexcept {
  if (count <= 0) return;
  // Of a run longer than the ring only the last samples stay.
  const int32_t size = m_size;
  int32_t start = Wrap(first);
  if (count > size) {
    start = Wrap(start + (count - size) % size);
    in += count - size;
    count = size;
  }
  const int32_t head = std::min(count, size - start);
  std::copy(in, in + head, m_data + start);
  std::copy(in + head, in + count, m_data);
}

}  // namespace VDSP
