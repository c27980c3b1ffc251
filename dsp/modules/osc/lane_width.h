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

// Whether the Mega renders its nine copies in one group of 16 lanes rather than in groups of 8
// and 4 (the same bits): where the width in use is 8, the processor has AVX-512 and no test
// forbade it.
bool OscSixteenLanes() noexcept;
// Allows or forbids the groups of 16 (for comparing the two forms); allowing has no effect on a
// processor without AVX-512.
void AllowOscSixteenLanes(bool allow) noexcept;

}  // namespace VDSP
