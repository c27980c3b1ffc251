// Consecutive frames of one signal as lanes, for the shapers whose curves keep no memory from
// one frame to the next: N frames of a block run at once on a float vector
// (dsp/kernels/voice_lanes.h), four on the SSE2 baseline and eight where the processor has
// AVX2 (chosen at run time). The lane forms give the bits of one frame at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP::framelanes {

// N consecutive samples as a vector, and back.
template <int32_t N>
[[gnu::always_inline]] inline lanes::Floats<N> Load(const float* p) noexcept {
  lanes::Floats<N> v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
template <int32_t N>
[[gnu::always_inline]] inline void Store(float* p, const lanes::Floats<N>& v) noexcept {
  std::memcpy(p, &v, sizeof(v));
}

// The frame numbers i + 1 .. i + N of the N frames from i, for per-block ramps computed from
// the block start (start + (i + 1) step, as RampAt in dsp/kernels/processing_frame.h).
template <int32_t N>
[[gnu::always_inline]] inline lanes::Floats<N> RampSteps(int32_t i) noexcept {
  lanes::Floats<N> steps;
  for (int32_t l = 0; l < N; ++l) steps[l] = static_cast<float>(l + 1);
  return steps + static_cast<float>(i);
}

// Runs body.template operator()<8>() compiled for AVX2, with every call in it inlined.
template <class Body>
VELMORIN_WIDE_LANES void RunWide(const Body& body) noexcept {
  body.template operator()<lanes::kWideLaneWidth>();
}

// Runs the frame loop `body` (a lambda templated on the lane count N) with N = 8 where wide
// lanes are enabled (lanes::WideLanesEnabled), with N = 4 elsewhere.
template <class Body>
void Run(const Body& body) noexcept {
#if VELMORIN_HAS_WIDE_LANES
  if (lanes::WideLanesEnabled()) {
    RunWide(body);
    return;
  }
#endif
  body.template operator()<lanes::kLaneWidth>();
}

}  // namespace VDSP::framelanes
