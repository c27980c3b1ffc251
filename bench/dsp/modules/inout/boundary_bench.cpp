// Cost of the graph's boundary ports rendered through their nodes at their defaults, noise
// on every audio input, in time per sample per voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/inout/boundary.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VAudioInPort);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlInPort);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlOutPort);
