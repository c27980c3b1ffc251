// Cost of the gate logic modules rendered through their nodes at their defaults, in time per
// sample per voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/logic/gates.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VControlGateAlt);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlGateQuantizer);
VELMORIN_MODULE_BENCHMARK(VDSP::VGateCounter);
