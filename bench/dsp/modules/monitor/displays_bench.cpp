// The monitors as the engine runs them, one voice ("time_per_sample_voice"): A-Display
// capturing without pause, C-Display once per block (its cost per block is that times the
// frames).
#include "bench/dsp/module_bench.h"
#include "dsp/modules/monitor/displays.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VAudioDisplay);
VELMORIN_MODULE_BENCHMARK(VControlDisplay);

}  // namespace VDSP
