// Consecutive frames of one signal as lanes, for the shapers whose curves keep no memory from
// one frame to the next: N frames of a block run at once on a float vector
// (dsp/kernels/voice_lanes.h), four on the SSE2 baseline and eight where the processor has
// AVX2 (chosen at run time). The lane forms give the bits of one frame at a time.
#pragma once

#include <cstdint>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP::framelanes {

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
