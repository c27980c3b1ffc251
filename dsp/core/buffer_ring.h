// A delay line of any length: a ring of frames (one float sample each, or a row of several
// channels written together), sized exactly to what its user needs, where VBufferPow2 rounds
// the length up to a power of two.
//
// Without a mask an index does not wrap by itself, so the line works with positions inside
// the ring (0 .. Size() - 1): Wrap brings any index there, Next steps one frame on and
// FramesToEnd says how many frames follow a position before the ring's end. A loop over a
// block runs between the wrap points: it takes the run up to the nearest end with FramesToEnd
// and uses plain pointers inside it. The reads of a one-channel line (ReadBehind and
// ReadBehindRun, with the cubic between samples) and WriteRun give exactly the values of
// VBufferPow2's, wherever the samples they reach lie within the ring.
//
// Storage is allocated only by SetSize, which belongs in a voice's preparation, and is
// resident from then on; reading and writing never allocate or fault a page. Before the
// first SetSize the line is one frame of one sample of its own, so an unprepared line reads
// and writes safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/core/line_parts.h"

namespace VDSP {

class VBufferRing {
 public:
  VBufferRing() = default;
  VBufferRing(const VBufferRing&) = delete;
  VBufferRing& operator=(const VBufferRing&) = delete;

  // Gives the line `length` frames (at least 1) of `channels` samples each (at least 1). A new
  // shape leaves every sample 0; the same shape keeps the samples. Allocates only when the
  // shape changes; when that fails the exception leaves the line as it was.
  void SetSize(int32_t length, int32_t channels = 1);
  // SetSize, with every sample 0 afterwards: a line given new storage is 0 already, so only a
  // line that keeps its shape is cleared (a new line's memory is not written twice).
  void SetSizeCleared(int32_t length, int32_t channels = 1);
  // Sets every sample to 0.
  void Clear() noexcept;

  // The frames of the ring, the samples of a frame, and the bytes of its storage.
  int32_t Size() const noexcept { return m_size; }
  int32_t Channels() const noexcept { return m_channels; }
  size_t Bytes() const noexcept { return m_storage ? m_storage.get_deleter().bytes : 0; }
  float* Data() noexcept { return m_data; }
  const float* Data() const noexcept { return m_data; }
  // The first sample of the frame at a position.
  float* Frame(int32_t position) noexcept { return m_data + position * m_channels; }
  const float* Frame(int32_t position) const noexcept { return m_data + position * m_channels; }

  // The position of any index: index modulo Size(), 0 .. Size() - 1.
  int32_t Wrap(int32_t index) const noexcept {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(m_size)) return index;
    return WrapFar(index);
  }
  // The position after a position.
  int32_t Next(int32_t position) const noexcept {
    return position + 1 == m_size ? 0 : position + 1;
  }
  // The position `distance` (0 or more) frames before a position.
  int32_t Back(int32_t position, int32_t distance) const noexcept {
    int32_t p = position - distance;
    if (p < 0) p += m_size;
    return p >= 0 ? p : WrapFar(p);
  }
  // The frames from a position to the ring's end, the position included: a run that starts
  // there goes on that far with plain pointers.
  int32_t FramesToEnd(int32_t position) const noexcept { return m_size - position; }

  // The sample at a position of a one-channel line.
  float& operator[](int32_t position) noexcept { return m_data[position]; }
  float operator[](int32_t position) const noexcept { return m_data[position]; }

  // VBufferPow2::ReadBehind on a one-channel line: the interpolated sample `delay` samples
  // before the newest written sample at position `newest`, reading only samples at or before
  // it (a delay below one sample takes the cubic through the four newest samples, a delay of
  // 0 or less, or not a number, the newest sample itself).
  float ReadBehind(int32_t newest, float delay) const noexcept {
    const BehindRead plan = PlanBehindRead(delay);
    const int32_t first = Back(newest, plan.back);
    return plan.whole ? m_data[first] : Cubic(first, plan.fraction);
  }

  // out[j] = ReadBehind(newest + j, delay) for j = 0 .. count - 1, where `newest` is any index
  // (wrapped here): VBufferPow2::ReadBehindRun, one set of cubic weights for the run, the
  // samples read in order between the ring's end.
  void ReadBehindRun(int32_t newest, float delay, float* out, int32_t count) const noexcept;
  // Writes in[0 .. count - 1] at the indices first .. first + count - 1 of a one-channel line
  // (`first` any index, wrapped here); of a run longer than the ring the last samples stay.
  void WriteRun(int32_t first, const float* in, int32_t count) noexcept;

 private:
  int32_t WrapFar(int32_t index) const noexcept {
    const int32_t r = index % m_size;
    return r < 0 ? r + m_size : r;
  }

  // The cubic (CubicOfFour, as VBufferPow2 reads it) over the four samples from position
  // `first` on, the fraction measured from the second.
  float Cubic(int32_t first, float f) const noexcept {
    float a, b, c, d;
    if (first + 3 < m_size) {
      const float* p = m_data + first;
      a = p[0];
      b = p[1];
      c = p[2];
      d = p[3];
    } else {
      const int32_t second = Next(first);
      const int32_t third = Next(second);
      a = m_data[first];
      b = m_data[second];
      c = m_data[third];
      d = m_data[Next(third)];
    }
    return CubicOfFour(a, b, c, d, f);
  }

  // Storage from the resident-memory allocator: every page resident from SetSize on, so that
  // writing round the line while rendering faults no page.
  ResidentLine m_storage;  // bytes 0 in an empty line
  float m_ownSample = 0.0f;
  float* m_data = &m_ownSample;
  int32_t m_size = 1;
  int32_t m_channels = 1;
};

}  // namespace VDSP
