// Cost of the envelope follower rendered through its node at its defaults ("HilbertRms"),
// noise at its input, in time per sample per voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/level/env_follower.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VEnvFollower);
