#include "dsp/core/buffer_ring.h"

#include <algorithm>

#include "platform/resident_memory.h"

namespace VDSP {

namespace {

// The most samples a line holds, as VBufferPow2's largest size.
constexpr int32_t kMostSamples = int32_t{1} << 30;

}  // namespace

void VBufferRing::SetSize(int32_t length, int32_t channels) {
  const int32_t width = std::clamp(channels, 1, kMostSamples);
  const int32_t size = std::clamp(length, 1, kMostSamples / width);
  if (size == m_size && width == m_channels) return;
  const size_t bytes = sizeof(float) * static_cast<size_t>(size) * static_cast<size_t>(width);
  std::unique_ptr<float, StorageRelease> storage(
      static_cast<float*>(platform::AllocateResident(bytes)), StorageRelease{bytes});  // zeroed
  m_storage = std::move(storage);
  m_data = m_storage.get();
  m_size = size;
  m_channels = width;
}

void VBufferRing::StorageRelease::operator()(float* storage) const noexcept {
  platform::FreeResident(storage, bytes);
}

void VBufferRing::SetSizeCleared(int32_t length, int32_t channels) {
  const float* before = m_data;
  SetSize(length, channels);
  if (m_data == before) Clear();
}

void VBufferRing::Clear() noexcept {
  std::fill(m_data, m_data + static_cast<size_t>(m_size) * static_cast<size_t>(m_channels), 0.0f);
}

namespace {

// VBufferPow2's cubic weights of the samples at i - 1 .. i + 2 for the fraction x: the nested
// form the single read evaluates, multiplied out in double precision.
struct CubicWeights {
  double a, b, c, d;
  explicit CubicWeights(float f) noexcept {
    const double x = f;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double third = 0.33333334f;
    const double sixth = 0.16666667f;
    a = -third * x + 0.5 * x2 - sixth * x3;
    b = 1.0 - 0.5 * x - x2 + 0.5 * x3;
    c = x + 0.5 * x2 - 0.5 * x3;
    d = sixth * (x3 - x);
  }
};

}  // namespace

void VBufferRing::ReadBehindRun(int32_t newest, float delay, float* out,
                                int32_t count) const noexcept {
  if (count <= 0) return;
  const float* data = m_data;
  const int32_t size = m_size;
  // Whole-sample reads (no delay, or no fraction) copy the samples.
  int32_t back = 0;
  bool whole = !(delay > 0.0f);
  float fraction = 0.0f;
  if (!whole) {
    const float d = delay < 1073741824.0f ? delay : 1073741824.0f;
    const int32_t n = static_cast<int32_t>(d);
    fraction = d - static_cast<float>(n);
    if (fraction == 0.0f) {
      whole = true;
      back = n;
    } else if (n == 0) {
      back = 3;  // the four newest samples
      fraction = 2.0f - d;
    } else {
      back = n + 2;
      fraction = 1.0f - fraction;
    }
  }
  // The sample frame 0 copies, or the first of the four it interpolates.
  int32_t first = Back(Wrap(newest), back);
  if (whole) {
    for (int32_t j = 0; j < count;) {
      const int32_t run = std::min(count - j, size - first);
      std::copy(data + first, data + first + run, out + j);
      j += run;
      first = 0;
    }
    return;
  }
  const CubicWeights w(fraction);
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
    const float* p = data + first;
    float* o = out + j;
    for (int32_t t = 0; t < run; ++t) {
      o[t] = static_cast<float>(w.a * p[t] + w.b * p[t + 1] + w.c * p[t + 2] + w.d * p[t + 3]);
    }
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
