// Cost of the console EQ rendered through its nodes at their defaults, noise on every input,
// in time per sample per voice (the stereo module's sample is one frame of both channels):
// blocks of 64 and 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/filter/ssl_eq.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VSSLEq);
VELMORIN_MODULE_BENCHMARK(VDSP::VSSLEqS);
