// The DSP's small random-number generator under the DSP's names: a plain 32-bit state advanced
// by a multiplicative congruential step, its unit floats and clock seeds. The generator itself
// is the platform layer's (platform/random.h), which the foundation's VRandom uses as well.
#pragma once

#include "platform/random.h"

namespace VDSP::rng {

using platform::rng::MixSeed;
using platform::rng::NextNegativeUnitFloat;
using platform::rng::NextUnitFloat;
using platform::rng::SeedFromClock;
using platform::rng::SeedFromCounter;
using platform::rng::Step;
using platform::rng::UnitFloat;

}  // namespace VDSP::rng
