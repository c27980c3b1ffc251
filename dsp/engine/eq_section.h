// VFilterEQCommon: a double-precision biquad section with the cookbook designs (peaking, low
// and high shelf, low-pass, two band-passes, high-pass, notch). The equalisers and the
// distortion's tone stage hold one per voice, call Design once per block with their control
// values and Tick once per sample.
//
// Design remembers its four arguments and does nothing while they stay the same, so calling it
// every block costs four comparisons. A new shape clears the section first (the old history
// would ring through the new response); a new frequency, Q or gain keeps the history, so a
// sweep does not click.
#pragma once

#include <cstdint>

namespace VDSP {

class VFilterEQCommon {
 public:
  enum Shape : int32_t {
    kPeaking = 0,
    kLowShelf = 1,
    kHighShelf = 2,
    kLowPass = 3,
    kBandPassQ = 4,  // band-pass whose peak gain is Q
    kBandPass = 5,   // band-pass with a 0 dB peak
    kHighPass = 6,
    kNotch = 7,
  };
  static constexpr int32_t kShapeCount = 8;
  // The design frequency is held in [kMinFreq, 0.5 - kMinFreq] of the processing rate and
  // Q in [kMinQ, kMaxQ].
  static constexpr float kMinFreq = 0.001f;
  static constexpr double kMinQ = 0.5;
  static constexpr double kMaxQ = 1000.0;
  // The peaking and shelving gains are held within +-kMaxGainDb.
  static constexpr float kMaxGainDb = 120.0f;

  VFilterEQCommon() = default;
  virtual ~VFilterEQCommon() = default;

  // Back to the state after construction: no design, coefficients and history 0. The
  // denormal offset keeps its sign.
  void Reset() noexcept;
  // Zeroes the history of both channels; the design and its coefficients stay.
  void ClearHistory() noexcept;

  // Designs `shape` at `freq` (a fraction of the processing rate), quality `q` and
  // `gainDb` (used by the peaking and shelving shapes). Unchanged arguments keep everything
  // as it is; a shape outside 0..7 designs nothing and leaves the section silent.
  void Design(int32_t shape, float freq, float q, float gainDb) noexcept;

  // The recursion's parts as plain values, for a caller that holds them in locals over a
  // block: the coefficients, and one channel's history with its offset.
  struct Coefficients {
    double b0, b1, b2, a1, a2;
  };
  struct History {
    double x1, x2, y1, y2;
    float offset;
  };
  // One sample of the recursion. The offset, flipping its sign every sample, keeps the input
  // history (and so the recursion) away from subnormal values; it never enters the current
  // sample's product.
  static float Step(const Coefficients& c, History& h, float x) noexcept {
    const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
    h.x2 = h.x1;
    h.y2 = h.y1;
    h.y1 = y;
    h.offset = -h.offset;
    h.x1 = static_cast<double>(x + h.offset);
    return static_cast<float>(y);
  }

  // One sample through the section.
  float Tick(float x) noexcept {
    History h{x1, x2, y1, y2, offset};
    const float y = Step({b0, b1, b2, a1, a2}, h, x);
    Keep(h);
    return y;
  }

  // A block through the section: Tick on every sample (the same bits), with the history and
  // the offset held in registers for the block. `in` and `out` may be one buffer.
  void Process(const float* in, float* out, int32_t frames) noexcept {
    const Coefficients c{b0, b1, b2, a1, a2};
    History h{x1, x2, y1, y2, offset};
    for (int32_t i = 0; i < frames; ++i) out[i] = Step(c, h, in[i]);
    Keep(h);
  }

  // Coefficients, already divided by a0.
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
  // History of channel 1 (Tick): the last two inputs and outputs.
  double x1 = 0.0, x2 = 0.0;
  // History of a second channel, for users that run one design on two channels themselves.
  double x1b = 0.0, x2b = 0.0;
  double y1 = 0.0, y2 = 0.0;
  double y1b = 0.0, y2b = 0.0;
  // The arguments of the last design; shape -1 when there is none.
  float freq = 0.0f;
  float q = 0.0f;
  float gain = 0.0f;
  int32_t shape = -1;
  float offset = 1e-8f;

 private:
  void Clear() noexcept;
  // Stores a channel-1 history back into the section.
  void Keep(const History& h) noexcept {
    x1 = h.x1;
    x2 = h.x2;
    y1 = h.y1;
    y2 = h.y2;
    offset = h.offset;
  }
};

}  // namespace VDSP
