// Sampled forms of breakpoint curves: the value of one segment, a whole curve rendered into a
// table, and the curve between two curves. The wavetable oscillators draw their waveforms
// this way; the arithmetic is the kernel's (dsp/kernels/curve_table.h).
//
// Each operation holds the curve's point lock while it reads the points, so an editor cannot
// remove a point under a rendering in progress.
#pragma once

#include <cstdint>

#include "dsp/kernels/curve_table.h"
#include "dsp/modules/env/env_common.h"
#include "foundation/containers/array.h"

namespace VDSP {

// The value at fraction x (0..1) of the segment from point fromIndex's level to point
// toIndex's level, shaped by point toIndex's curve and cosness; 0 when an index is outside.
float EnvEvaluateSegment(VEnvCommon& curve, int32_t fromIndex, int32_t toIndex, float x);

// Fills table[0 .. n - 1] with the curve sampled evenly over its total time. False (table
// untouched) when the curve has no points.
bool EnvRenderTable(VEnvCommon& curve, float* table, int32_t n);
bool EnvRenderTable(VEnvCommon& curve, VFoundation::VArray1<float>& table);

// Makes target the point-by-point mix of a and b (amount 0: a, 1: b) with a's point count;
// b's last point stands in where b is shorter. Loop and snap settings of target stay.
void EnvInterpolate(VEnvCommon& target, VEnvCommon& a, VEnvCommon& b, float amount);

// Renders the curve into out[pad .. pad + length - 1] and repeats its last `pad` samples before
// it and its first `pad` after it (pad <= length), so a cubic read near either end wraps around
// the cycle. False (out untouched) when the curve has no points.
bool EnvRenderPaddedTable(VEnvCommon& curve, float* out, int32_t length, int32_t pad);

// Makes the curve the default drawing of the vector modules: two points, level 1 after a
// duration of 2 (curve and cosness 0) then level 0 with no duration, a rising ramp from 0 to 1
// across a rendered table; tempo sync on.
void EnvSetRisingRamp(VEnvCommon& curve);

}  // namespace VDSP
