// The boundary and converter modules, per sample and voice (the graph's own per-block cost is
// measured in graph_bench.cpp).
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VAudioPolyToMono);
VELMORIN_MODULE_BENCHMARK(VControlPolyToMono);
VELMORIN_MODULE_BENCHMARK(VAudioToControl);
VELMORIN_MODULE_BENCHMARK(VControlToAudio);
VELMORIN_MODULE_BENCHMARK(VAudioOutPort);

}  // namespace VDSP
