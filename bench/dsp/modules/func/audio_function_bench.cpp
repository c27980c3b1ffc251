// A-Func1 as the engine runs it, in each of its modes ("time_per_sample_voice"), blocks of 64
// frames, one voice.
#include <cstdint>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/func/audio_function.h"

namespace VDSP {
namespace {

// The mode the set-up gives the module (the set-up is a plain function pointer).
int32_t g_mode = 0;

void SetMode(VDSPNode* node) {
  node->GetControlIn(VAudioFunc1::kMode)->SetValue(static_cast<float>(g_mode));
}

void AudioFunc1Mode(benchmark::State& state) {
  g_mode = static_cast<int32_t>(state.range(0));
  bench::RunModuleBenchmark<VAudioFunc1>(state, 64, 1, &SetMode);
}

BENCHMARK(AudioFunc1Mode)->ArgName("mode")->DenseRange(0, VAudioFunc1::kModeCount - 1);

}  // namespace

VELMORIN_MODULE_BENCHMARK(VAudioFunc1);

}  // namespace VDSP
