// Cost of the pitch table rendered through its node at its defaults, in time per sample per
// voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/note/pitch_table.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VPitchTable);
