// Cost of the control arithmetic modules rendered through their nodes at their defaults, in
// time per sample per voice: blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/func/control_arithmetic.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VControlAdd2);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlMult2);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlMult4);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlCubeMult2);
