// The default drawing of the vector modules' curves. The sampled forms of a curve (a segment's
// value, the curve rendered into a table, the curve between two curves) are VEnvCommon's own
// operations, defined in curve_table.cpp beside this one.
#pragma once

#include <cstdint>

#include "dsp/kernels/curve_table.h"
#include "dsp/modules/env/env_common.h"
#include "foundation/containers/array.h"

namespace VDSP {

// Makes the curve the default drawing of the vector modules: two points, level 1 after a
// duration of 2 (curve and cosness 0) then level 0 with no duration, a rising ramp from 0 to 1
// across a rendered table; tempo sync on.
void EnvSetRisingRamp(VEnvCommon& curve);

}  // namespace VDSP
