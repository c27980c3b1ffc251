// The mixer modules as the engine runs them ("time_per_sample_voice"): amplifiers and
// panners, OTA amplifiers, level mixers and crossfaders, position and surround panners.
#include "bench/dsp/module_bench.h"
#include "dsp/modules/mixer/amplifiers.h"
#include "dsp/modules/mixer/level_mixers.h"
#include "dsp/modules/mixer/ota_amplifiers.h"
#include "dsp/modules/mixer/position_panners.h"
#include "dsp/modules/mixer/surround_pan.h"

namespace VDSP {

VELMORIN_MODULE_BENCHMARK(VAmpM);
VELMORIN_MODULE_BENCHMARK(VAmp);
VELMORIN_MODULE_BENCHMARK(VAmp2);
VELMORIN_MODULE_BENCHMARK(VAmpS);
VELMORIN_MODULE_BENCHMARK(VAmpOTA);
VELMORIN_MODULE_BENCHMARK(VAmpOTAS);
VELMORIN_MODULE_BENCHMARK(VAudioMix2);
VELMORIN_MODULE_BENCHMARK(VAudioMix4);
VELMORIN_MODULE_BENCHMARK(VAudioMixPan4);
VELMORIN_MODULE_BENCHMARK(VCrossfade);
VELMORIN_MODULE_BENCHMARK(VCrossfade4);
VELMORIN_MODULE_BENCHMARK(VMultiPan4);
VELMORIN_MODULE_BENCHMARK(VMultiPan8);
VELMORIN_MODULE_BENCHMARK(VSurroundPan);

}  // namespace VDSP
