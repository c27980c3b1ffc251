// How many voices (A-Osc's plain saws, pulses and triangles) or unison copies (HyperSaw,
// Mega, SH-101 style) the oscillators render side by side in vector lanes: 8 where the lane helpers
// run wide groups (the processor has AVX2, see lanes::WideLanesEnabled), else 4 (the SSE2 every
// x86-64 has). The wider paths are functions compiled for AVX2 and chosen here at run time.
#pragma once

#include <cstdint>

namespace VDSP {

// The width in use: the widest unless a test picked a narrower one.
int32_t OscLaneWidth() noexcept;
// Picks 1 (A-Osc renders every voice alone and the SH-101 style oscillator one copy after the
// other; the HyperSaw and Mega copies go 4 at a time), 4 or 8,
// limited to what the processor has; 0 returns to the processor's widest. Tests run every
// path with it.
void SetOscLaneWidth(int32_t width) noexcept;

}  // namespace VDSP
