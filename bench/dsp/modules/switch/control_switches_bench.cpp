// Cost of the control switches rendered through their nodes, in time per sample per voice.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/switch/control_switches.h"

namespace VDSP::bench {
namespace {

VELMORIN_MODULE_BENCHMARK(VControlBypass);
VELMORIN_MODULE_BENCHMARK(VSampleAndHold);

}  // namespace
}  // namespace VDSP::bench
