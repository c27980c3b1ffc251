// The control mixers and crossfaders as the engine runs them ("time_per_sample_voice"; a
// control module's cost per block is that times the frames).
#include "bench/dsp/module_bench.h"
#include "dsp/modules/mixer/control_mixers.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VControlMix2);
VELMORIN_MODULE_BENCHMARK(VControlMix4);
VELMORIN_MODULE_BENCHMARK(VControlXFade2);
VELMORIN_MODULE_BENCHMARK(VControlXFade4);
VELMORIN_MODULE_BENCHMARK(VControlMatrixMixer88);

}  // namespace VDSP
