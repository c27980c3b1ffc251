// Cost of the control smoother rendered through its node, in time per sample per voice.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/filter/smooth.h"

namespace VDSP::bench {
namespace {

VELMORIN_MODULE_BENCHMARK(VControlSmooth);

}  // namespace
}  // namespace VDSP::bench
