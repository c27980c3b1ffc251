// A delay line: a ring of float samples whose length is a power of two, so every index wraps
// with one AND, and a 4-point cubic (third-order Lagrange) read between samples.
//
// The line keeps no write position: its users keep their own write index, write and read
// whole samples at any index (wrapped by the mask) and read fractional positions with
// ReadCubic. Storage is allocated only by SetSize, which belongs in a voice's preparation,
// and is resident from then on; reading and writing never allocate or fault a page. Before the
// first SetSize the line holds one sample of its own, so an unprepared line reads and writes
// safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/core/line_parts.h"
#include "dsp/core/math.h"

namespace VDSP {

class VBufferPow2 {
 public:
  VBufferPow2() = default;
  VBufferPow2(const VBufferPow2&) = delete;
  VBufferPow2& operator=(const VBufferPow2&) = delete;

  // Gives the line the smallest power-of-two size that holds `length` samples (1 for any
  // length up to 1). A new size leaves every sample 0; the same size keeps the samples.
  // Allocates only when the size changes; when that fails the exception leaves the line as
  // it was.
  void SetSize(int32_t length);
  // The size SetSize gives for `length`: the smallest power of two that holds it, 1 up to 1,
  // at most 2^30.
  static int32_t SizeHolding(int32_t length) noexcept;
  // SetSize, with every sample 0 afterwards: a line given new storage is 0 already, so only a
  // line that keeps its size is cleared (a new line's memory is not written twice).
  void SetSizeCleared(int32_t length);
  // Sets every sample to 0.
  void Clear() noexcept;

  int32_t Size() const noexcept { return m_size; }
  int32_t Mask() const noexcept { return m_mask; }
  float* Data() noexcept { return m_data; }
  const float* Data() const noexcept { return m_data; }

  // The sample at an index, wrapped into the ring.
  float& operator[](int32_t index) noexcept { return m_data[index & m_mask]; }
  float operator[](int32_t index) const noexcept { return m_data[index & m_mask]; }

  // The interpolated sample at a fractional position (an absolute index into the ring, not a
  // distance): i = floor(p), f = p - i, a cubic through the samples i - 1 .. i + 2. Exact at
  // whole positions; positions outside the ring wrap. The position is a double so that the
  // fraction survives at large indices (a float keeps only 1/64 sample near 2^17).
  float ReadCubic(double position) const noexcept {
    const int32_t i = FloorToInt(position);
    return Cubic(i, static_cast<float>(position - static_cast<double>(i)));
  }

  // ReadCubic for a position known to be 0 or above, where truncation is the floor: no
  // rounding call on the audio path.
  float ReadCubicAtOrAboveZero(float position) const noexcept {
    const auto i = static_cast<int32_t>(position);
    return Cubic(i, position - static_cast<float>(i));
  }

  // The interpolated sample `delay` samples before the newest written sample `newest`,
  // reading only samples at or before it: a delay below one sample takes the cubic through
  // the four newest samples instead of reaching past `newest` into the ring's oldest ones,
  // and a delay of 0 or less (or not a number) returns the newest sample itself.
  float ReadBehind(int32_t newest, float delay) const noexcept {
    const BehindRead plan = PlanBehindRead(delay);
    const int32_t first = newest - plan.back;
    // Cubic takes the second of its four samples.
    return plan.whole ? m_data[first & m_mask] : Cubic(first + 1, plan.fraction);
  }

  // out[j] = ReadBehind(newest + j, delay) for j = 0 .. count - 1: one delay for a run of
  // consecutive frames, so the cubic's four weights are computed once and the samples are
  // read in order, several frames at a time.
  void ReadBehindRun(int32_t newest, float delay, float* out, int32_t count) const noexcept;
  // Writes in[0 .. count - 1] at the indices first .. first + count - 1, wrapped into the
  // ring; of a run longer than the ring the last samples stay.
  void WriteRun(int32_t first, const float* in, int32_t count) noexcept;

 private:
  // The cubic (CubicOfFour) over the samples at i - 1 .. i + 2.
  float Cubic(int32_t i, float f) const noexcept {
    return CubicOfFour(m_data[(i - 1) & m_mask], m_data[i & m_mask], m_data[(i + 1) & m_mask],
                       m_data[(i + 2) & m_mask], f);
  }

  // Storage from the resident-memory allocator: every page resident from SetSize on, so that
  // writing round the line while rendering faults no page.
  ResidentLine m_storage;  // bytes 0 in an empty line
  float m_ownSample = 0.0f;
  float* m_data = &m_ownSample;
  int32_t m_size = 0;
  int32_t m_mask = 0;
};

}  // namespace VDSP
