// Cost of the compressors rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice"; a stereo module's sample is one frame of both channels), each at
// its defaults (A-CompressorS in "HilbertRms") with noise on every input: blocks of 64 and
// 512, 1 and 8 voices.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/fx/bus_compressors.h"
#include "dsp/modules/fx/compressors.h"

VELMORIN_MODULE_BENCHMARK(VDSP::VCompressor);
VELMORIN_MODULE_BENCHMARK(VDSP::VCompressorS);
VELMORIN_MODULE_BENCHMARK(VDSP::VCompressorSSLMixbusS);
VELMORIN_MODULE_BENCHMARK(VDSP::VCompressorUrei1176S);
