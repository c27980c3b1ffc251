// C-XYPad as the engine runs it, morphing between two presets ("time_per_sample_voice"; a
// control module's cost per block is that times the frames).
#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/shaper/xy_pad.h"

namespace VDSP {
namespace {

void Morph(VDSPNode* node) {
  auto* pad = static_cast<VXY*>(node);
  pad->GetShared().presets.Fill(0.5f);
  pad->GetControlIn(VXY::kPreset)->SetValue(2.5f);
}

void XYPadMorph(benchmark::State& state) {
  bench::RunModuleBenchmark<VXY>(state, 64, static_cast<int32_t>(state.range(0)), &Morph);
}

BENCHMARK(XYPadMorph)->ArgName("voices")->Arg(1)->Arg(8);

}  // namespace
}  // namespace VDSP
