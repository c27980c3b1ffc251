#include "dsp/modules/shaper/transformer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

constexpr float kSeriesR = 4077.67f;
constexpr float kInputScale = 0.7281553f;
constexpr float kIs1 = 5.09e-9f;
constexpr float kA1 = 0.05f;
constexpr float kIs2 = 4.07e-9f;
constexpr float kA2 = 0.0498f;

inline float LowPassCoefficient(float pitch, float period) noexcept {
  const float hz = FastPow2(pitch + 1.0f);
  return static_cast<float>(1.0 - std::exp(static_cast<double>(period * hz * -6.2831855f)));
}

inline float LogTerm(float is, float a) noexcept {
  return a * static_cast<float>(std::log(static_cast<double>(is)));
}

}  // namespace

namespace {

// TransformerDiodeVoltage on a sample or on four at once: a lane that has settled keeps its
// current while the others step on, so each lane ends as it would alone.
// (Always inlined: the wide loop compiled for AVX2 must not call it across the two ABIs.)
template <class T>
[[gnu::always_inline]] inline T DiodeVoltage(T u, float is, float a, float logTerm) noexcept {
  T current = lanes::Splat<T>(1e-12f);
  auto active = current == current;
  for (int32_t step = 0; step < 5; ++step) {
    const T previous = current;
    const T t = current + is;
    // A logarithm of single precision's accuracy (within two units in the last place), at a
    // fraction of the library's cost in this, the module's costliest loop.
    T next = current -
             (a * lanes::NaturalLog(t) + (current * kSeriesR - u - logTerm)) / (a / t + kSeriesR);
    next = lanes::Select(next + is < 1e-13f, lanes::Splat<T>(1e-13f - is), next);
    current = lanes::Select(active, next, current);
    const auto settled = 0.001f * current > lanes::Abs(current - previous);
    if constexpr (std::is_same_v<T, float>) {
      active = active && !settled;
    } else {
      active = active & ~settled;
    }
    if (!lanes::AnyLane(active)) break;
  }
  return u - kSeriesR * current;
}

// Frames per pass of the module's loop.
constexpr int32_t kChunk = 64;

// Both diodes on `count` frames of v in place, as many at a time as the vector V holds (the
// rest one by one).
template <class V>
[[gnu::always_inline]] inline void DiodePass(float* v, int32_t count, float l1, float l2) noexcept {
  constexpr int32_t kLanes = lanes::kLanesOf<V>;
  int32_t j = 0;
  // The first diode conducts for positive v, the second (reversed) for negative v.
  for (; j + kLanes <= count; j += kLanes) {
    V x;
    std::memcpy(&x, v + j, sizeof(V));
    x = -DiodeVoltage(-DiodeVoltage(x, kIs1, kA1, l1), kIs2, kA2, l2);
    std::memcpy(v + j, &x, sizeof(V));
  }
  for (; j < count; ++j) v[j] = -DiodeVoltage(-DiodeVoltage(v[j], kIs1, kA1, l1), kIs2, kA2, l2);
}

void DiodePassNarrow(float* v, int32_t count, float l1, float l2) noexcept {
  DiodePass<lanes::Floats<4>>(v, count, l1, l2);
}

#if VELMORIN_HAS_WIDE_LANES
// The same on eight frames at a time, for processors with AVX2 (every lane gives the bits of
// the four-frame form).
VELMORIN_WIDE_LANES void DiodePassWide(float* v, int32_t count, float l1, float l2) noexcept {
  DiodePass<lanes::Floats<8>>(v, count, l1, l2);
}
#endif

// The diodes' constant terms a ln(is).
const float kLogTerm1 = LogTerm(kIs1, kA1);
const float kLogTerm2 = LogTerm(kIs2, kA2);

}  // namespace

float TransformerDiodeVoltage(float u, float is, float a, float logTerm) noexcept {
  return DiodeVoltage(u, is, a, logTerm);
}

void VAudioTransformer::Render(State& state, const VDSPBlock& block) noexcept {
  const DriveAmpRamp ramp(state.gains, block.Control(kDrive), block.Control(kAmp), block);
  const float period = block.context->period;
  const float hz = block.Control(kHz);
  const float hz2 = block.Control(kHz2);
  const float k1 = state.k1.Get([&] { return LowPassCoefficient(hz, period); }, hz, period);
  const float k2 = state.k2.Get([&] { return LowPassCoefficient(hz2, period); }, hz2, period);
  const float e = state.offset.Flip();
  float s1 = state.s1 + e;
  float s2 = state.s2 + e;
#if VELMORIN_HAS_WIDE_LANES
  const auto diodes = lanes::WideLanesEnabled() ? DiodePassWide : DiodePassNarrow;
#else
  const auto diodes = DiodePassNarrow;
#endif
  const float* in = block.In(0);
  float* out = block.Out(0);
  // Per chunk: the low-pass (a recursion), then the diodes of all its frames four at a time
  // (they hold no state), then the high-pass (a recursion).
  alignas(16) float v[kChunk];
  for (int32_t start = 0; start < block.frames; start += kChunk) {
    const int32_t count = block.frames - start < kChunk ? block.frames - start : kChunk;
    for (int32_t j = 0; j < count; ++j) {
      // The driven input is held within +-1e15, so no sample can carry s1 to infinity.
      const float driven = Clamp(FiniteOr(in[start + j], 0.0f) * ramp.G(start + j), -1e15f, 1e15f);
      s1 += (driven - s1) * k1;
      v[j] = s1 * kInputScale;
    }
    diodes(v, count, kLogTerm1, kLogTerm2);
    for (int32_t j = 0; j < count; ++j) {
      const float y = v[j] - s2;
      s2 += k2 * y;
      out[start + j] = ramp.A(start + j) * y;
    }
  }
  state.s1 = s1;
  state.s2 = s2;
}

}  // namespace VDSP
