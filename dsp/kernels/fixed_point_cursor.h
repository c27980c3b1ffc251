// The playback head of one channel of a sample buffer: a 32.32 fixed-point position (frame
// index in the high 32 bits) that walks over a region at a speed given per block, loops
// forwards or back and forth between loop points, ramps its level linearly across each block
// and reads the buffer with four-point third-order Lagrange interpolation.
//
// The data must carry at least one frame of silence before the first frame and two after the
// last: reads inside the region touch the neighbouring frames. Only positions strictly inside
// the region are read, and the region and loop are kept within the channel's frames.
#pragma once

#include <cmath>
#include <cstdint>

namespace VDSP {

struct VFixedPointCursor {
  static constexpr int64_t kOne = int64_t{1} << 32;
  // The largest increment, in frames per output sample: keeps every position sum in range.
  static constexpr double kMaxFramesPerSample = 65536.0;

  bool active = false;
  bool looping = false;
  const float* data = nullptr;
  int64_t length = 0;
  int64_t stride = 0;
  int64_t position = 0;
  int64_t start = 0;
  int64_t end = 0;
  int64_t span = 0;
  int64_t loopStart = 0;
  int64_t loopEnd = 0;
  int64_t loopLength = 0;
  float rateScale = 0.0f;
  float amplitude = 1.0f;
  int64_t direction = 0;

  // trunc(x) into 64 bits; NaN gives 0 and the range saturates.
  static int64_t Trunc(double x) noexcept {
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return int64_t{9200000000000000000};
    if (x <= -9.2e18) return -int64_t{9200000000000000000};
    return static_cast<int64_t>(x);
  }

  void Start(const float* channel, uint32_t frames, int64_t frameStride, float rate) noexcept {
    data = channel;
    stride = frameStride;
    length = static_cast<int64_t>(frames) * kOne;
    rateScale = static_cast<float>(static_cast<double>(rate) * 4294967296.0);
    active = true;
    amplitude = 0.0f;
    start = 0;
    end = length;
    span = end - start;
    position = length;
  }
  // Stops the cursor (no data): an inactive cursor is never played.
  void Stop() noexcept {
    active = false;
    data = nullptr;
    length = start = end = span = position = 0;
  }

  // The region as fractions of the channel; fractions outside [0, 1] (and NaN) are limited so
  // the region never leaves the data.
  void SetRegion(float startFraction, float endFraction) noexcept {
    start = Trunc(static_cast<double>(length) * Limit01(startFraction));
    end = Trunc(static_cast<double>(length) * Limit01(endFraction));
    span = end - start;
  }

  void Trigger(float fraction) noexcept {
    position = start + Trunc(static_cast<double>(span) * static_cast<double>(fraction));
    direction = 1;
    looping = true;
  }

  // Loop start as a fraction of the region, loop length in the rate scale's unit (seconds
  // for sample playback), raised to 2 frames. The loop is kept inside the channel.
  void SetLoop(float startFraction, float lengthUnits) noexcept {
    const double maxLength = static_cast<double>(length) + 2.0 * kOne;
    double l = static_cast<double>(rateScale) * static_cast<double>(lengthUnits);
    if (!(l == l) || l < 0.0) l = 0.0;
    loopLength = Trunc(l > maxLength ? maxLength : l);
    if (loopLength < 2 * kOne) loopLength = 2 * kOne;
    loopStart = start + Trunc(static_cast<double>(span) * Limit01(startFraction));
    if (loopStart < 0) loopStart = 0;
    if (loopStart > length) loopStart = length;
    loopEnd = loopStart + loopLength;
    if (loopEnd > length && loopLength > 2 * kOne) {
      loopEnd = loopStart + 2 * kOne > length ? loopStart + 2 * kOne : length;
      loopLength = loopEnd - loopStart;
    }
  }

  float ReadCubic(int64_t at) const noexcept {
    const auto i = static_cast<int32_t>(at >> 32);
    const double t = static_cast<double>(static_cast<uint32_t>(at)) * (1.0 / 4294967296.0);
    const float* p = data + static_cast<int64_t>(i) * stride;
    const float xm = p[-stride], x0 = p[0], x1 = p[stride], x2 = p[2 * stride];
    const float c1 = x1 - xm * 0.33333334f - x0 * 0.5f - x2 * 0.16666667f;
    const float c2 = (x1 + xm) * 0.5f - x0;
    const float c3 = (x0 - x1) * 0.5f + (x2 - xm) * 0.16666667f;
    return static_cast<float>(x0 + t * (c1 + t * (c2 + t * c3)));
  }

  bool Inside(int64_t at) const noexcept { return start < at && at < end; }

  int64_t Increment(float speed) const noexcept {
    double frames = static_cast<double>(rateScale) * static_cast<double>(speed) / kOne;
    if (!(frames == frames)) frames = 0.0;
    if (frames > kMaxFramesPerSample) frames = kMaxFramesPerSample;
    if (frames < -kMaxFramesPerSample) frames = -kMaxFramesPerSample;
    return Trunc(frames * kOne);
  }

  float Sample() const noexcept {
    return Inside(position) ? ReadCubic(position) * amplitude : 0.0f;
  }

  void PlayOnce(float* out, float speed, float target, int32_t frames, float framesInv) noexcept {
    const int64_t inc = Increment(speed);
    const float delta = (target - amplitude) * framesInv;
    const int64_t last = position + static_cast<int64_t>(frames) * inc;
    if (!Inside(position) && !Inside(last)) {
      for (int32_t i = 0; i < frames; ++i) {
        amplitude += delta;
        out[i] = 0.0f;
      }
      position = last;
      return;
    }
    for (int32_t i = 0; i < frames; ++i) {
      amplitude += delta;
      out[i] = Sample();
      position += inc;
    }
  }

  void PlayLoop(float* out, float speed, float target, int32_t frames, float framesInv) noexcept {
    const int64_t inc = Increment(speed);
    const float delta = (target - amplitude) * framesInv;
    for (int32_t i = 0; i < frames; ++i) {
      if (looping && loopLength > 0) {
        if (inc < 0 && position < loopStart) position += Wraps(loopStart - position) * loopLength;
        if (inc > 0 && position > loopEnd) position -= Wraps(position - loopEnd) * loopLength;
      }
      amplitude += delta;
      out[i] = Sample();
      position += inc;
    }
  }

  void PlayPingPong(float* out, float speed, float target, int32_t frames,
                    float framesInv) noexcept {
    const int64_t inc = Increment(speed);
    const float delta = (target - amplitude) * framesInv;
    for (int32_t i = 0; i < frames; ++i) {
      if (looping) {
        if (direction * inc < 0 && position < loopStart) {
          position = 2 * loopStart - position;
          direction = -direction;
        }
        if (direction * inc > 0 && position > loopEnd) {
          position = 2 * loopEnd - position;
          direction = -direction;
        }
      }
      amplitude += delta;
      out[i] = Sample();
      position += direction * inc;
    }
  }

 private:
  static double Limit01(float x) noexcept {
    return x >= 0.0f ? (x <= 1.0f ? static_cast<double>(x) : 1.0) : 0.0;
  }
  // How many loop lengths bring a position that lies `beyond` past a loop point back inside:
  // the count of single steps the plain while-loop would make, without looping.
  int64_t Wraps(int64_t beyond) const noexcept { return (beyond + loopLength - 1) / loopLength; }
};

}  // namespace VDSP
