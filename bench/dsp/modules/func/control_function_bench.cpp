// The control function, modulo, quantiser and key gate as the engine runs them
// ("time_per_sample_voice"; a control module's cost per block is that times the frames).
#include "bench/dsp/module_bench.h"
#include "dsp/modules/func/control_function.h"
#include "dsp/modules/func/control_steps.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VControlFunc1);
VELMORIN_MODULE_BENCHMARK(VControlFunc2);
VELMORIN_MODULE_BENCHMARK(VControlModulo);
VELMORIN_MODULE_BENCHMARK(VControlQuantizer);
VELMORIN_MODULE_BENCHMARK(VMidiKeyGate);

}  // namespace VDSP
