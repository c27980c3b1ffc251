// Cost of the LFOs rendered through their nodes at their defaults, in time per sample per
// voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/lfo/lfos.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VLFO);
VELMORIN_MODULE_BENCHMARK(VDSP::VLFOPhase);
VELMORIN_MODULE_BENCHMARK(VDSP::VLFOSwing);
VELMORIN_MODULE_BENCHMARK(VDSP::VLFOSwingDR);
