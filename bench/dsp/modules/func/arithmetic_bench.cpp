// The audio and control arithmetic modules as the engine runs them
// ("time_per_sample_voice"; a control module's cost per block is that times the frames).
#include "bench/dsp/module_bench.h"
#include "dsp/modules/func/audio_arithmetic.h"
#include "dsp/modules/func/control_arithmetic.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VAudioAdd2);
VELMORIN_MODULE_BENCHMARK(VAudioAdd4);
VELMORIN_MODULE_BENCHMARK(VAudioMult2);
VELMORIN_MODULE_BENCHMARK(VAudioMult4);
VELMORIN_MODULE_BENCHMARK(VAudioDCAdd);
VELMORIN_MODULE_BENCHMARK(VAudioDCBlock);
VELMORIN_MODULE_BENCHMARK(VControlConst);
VELMORIN_MODULE_BENCHMARK(VControlAdd4);
VELMORIN_MODULE_BENCHMARK(VControlMult2Mod);
VELMORIN_MODULE_BENCHMARK(VControlPitchMult2);

}  // namespace VDSP
