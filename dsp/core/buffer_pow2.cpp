#include "dsp/core/buffer_pow2.h"

#include <algorithm>

#include "platform/resident_memory.h"

namespace VDSP {

void VBufferPow2::SetSize(int32_t length) {
  int32_t size = 1;
  if (length > 1) {
    for (int32_t n = length - 1; n > 0 && size < (1 << 30); n >>= 1) size <<= 1;
  }
  if (size == m_size) return;
  const size_t bytes = sizeof(float) * static_cast<size_t>(size);
  std::unique_ptr<float, StorageRelease> storage(
      static_cast<float*>(platform::AllocateResident(bytes)), StorageRelease{bytes});  // zeroed
  m_storage = std::move(storage);
  m_data = m_storage.get();
  m_size = size;
  m_mask = size - 1;
}

void VBufferPow2::StorageRelease::operator()(float* storage) const noexcept {
  platform::FreeResident(storage, bytes);
}

void VBufferPow2::SetSizeCleared(int32_t length) {
  const int32_t before = m_size;
  SetSize(length);
  if (m_size == before) Clear();
}

namespace {

// The cubic's weights of the samples at i - 1 .. i + 2 for the fraction x: the nested form the
// single read evaluates, multiplied out in double precision.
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

void VBufferPow2::ReadBehindRun(int32_t newest, float delay, float* out,
                                int32_t count) const noexcept {
  const float* data = m_data;
  const int32_t mask = m_mask;
  // Whole-sample reads (no delay, or no fraction) copy the samples.
  int32_t offset = 0;
  bool whole = !(delay > 0.0f);
  float fraction = 0.0f;
  int32_t base = 0;
  if (!whole) {
    const float d = delay < 1073741824.0f ? delay : 1073741824.0f;
    const int32_t n = static_cast<int32_t>(d);
    fraction = d - static_cast<float>(n);
    if (fraction == 0.0f) {
      whole = true;
      offset = -n;
    } else if (n == 0) {
      base = -2;  // the four newest samples
      fraction = 2.0f - d;
    } else {
      base = -n - 1;
      fraction = 1.0f - fraction;
    }
  }
  if (whole) {
    for (int32_t j = 0; j < count; ++j) out[j] = data[(newest + offset + j) & mask];
    return;
  }
  const CubicWeights w(fraction);
  int32_t j = 0;
  while (j < count) {
    // The first of the four samples of frame j; frames whose four samples lie in order
    // inside the ring run together, a frame at the ring's end reads through the mask.
    const int32_t first = (newest + base + j - 1) & mask;
    int32_t run = std::min(count - j, m_size - 3 - first);
    if (run <= 0) {
      out[j] = static_cast<float>(w.a * data[first] + w.b * data[(first + 1) & mask] +
                                  w.c * data[(first + 2) & mask] + w.d * data[(first + 3) & mask]);
      ++j;
      continue;
    }
    const float* p = data + first;
    float* o = out + j;
    for (int32_t t = 0; t < run; ++t) {
      o[t] = static_cast<float>(w.a * p[t] + w.b * p[t + 1] + w.c * p[t + 2] + w.d * p[t + 3]);
    }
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
