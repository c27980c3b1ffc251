// Cost of the shapers rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice"; a stereo module's sample is one frame of both channels), with
// noise on every input: blocks of 64 and 512, 1 and 8 voices. The multi-mode modules run at
// their defaults and, through small subclasses that set "Mode" first, in their costlier
// modes, the audio vector shaper with its table built and the control vector shaper at its
// defaults. The tube stage's plate table rebuild (what every block pays while "Ri" or "Is" is
// modulated) is timed on its own. The modules with a wide form (eight lanes where the
// processor has AVX2) also run on the baseline's four.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/shaper/diode.h"
#include "dsp/modules/shaper/distort.h"
#include "dsp/modules/shaper/shredder.h"
#include "dsp/modules/shaper/tanh.h"
#include "dsp/modules/shaper/transformer.h"
#include "dsp/modules/shaper/tube_stage.h"
#include "dsp/modules/shaper/vect_shaper.h"

namespace VDSP::bench {
namespace {

// A module whose "Mode" knob starts at kMode.
template <class Module, int kMode>
struct InMode : Module {
  InMode() { this->GetControlIn(Module::kMode)->SetValue(static_cast<float>(kMode)); }
};

using ShredderClipf = InMode<VAudioShredder, VAudioShredder::kClipf>;
using ShredderQuantize = InMode<VAudioShredder, VAudioShredder::kQuantize>;
using ShredderWrap4 = InMode<VAudioShredder, VAudioShredder::kWrap4>;
using ShredderFangs1 = InMode<VAudioShredder, VAudioShredder::kFangs1>;
using ShredderFangs2 = InMode<VAudioShredder, VAudioShredder::kFangs2>;
using DistortOD = InMode<VDistort, VDistort::kOD>;
using DistortSin = InMode<VDistort, VDistort::kShaperSin>;

// The audio vector shaper with its default morph table built.
struct VectShaperWithTable : VAudioVectorShaper {
  VectShaperWithTable() { BuildMorphTable(); }
};

// One plate table build of a voice's circuit, at the default grid.
void PlateTableRebuild(benchmark::State& state) {
  TubeStageKettu2Common common;
  common.SetSampleRate(44100);
  float ri = 68000.0f;
  for (auto _ : state) {
    ri = ri == 68000.0f ? 68001.0f : 68000.0f;
    common.SetGrid(ri, 5.5e-5f);
    benchmark::DoNotOptimize(common.m_table[0]);
  }
}

// A module benchmark with the wide lanes off: the SSE2 baseline's four lanes on any processor.
template <class Module>
void BaselineLanesBenchmark(benchmark::State& state) {
  lanes::AllowWideLanes(false);
  ModuleBenchmark<Module>(state);
  lanes::AllowWideLanes(true);
}

}  // namespace
}  // namespace VDSP::bench

// The modules with a wide form, on the four lanes of the SSE2 baseline.
#define VELMORIN_BASELINE_LANES_BENCHMARK(Module)          \
  BENCHMARK(::VDSP::bench::BaselineLanesBenchmark<Module>) \
      ->ArgNames({"frames", "voices"})                     \
      ->ArgsProduct({{64, 512}, {1, 8}})

VELMORIN_MODULE_BENCHMARK(VDSP::VAudioTanh);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioTanhS);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioTanhSoftclip);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioDiode);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioDiodeShaper);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioDiodeShaperS);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioOTAShaper);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::ShredderClipf);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::ShredderQuantize);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::ShredderWrap4);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::ShredderFangs1);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::ShredderFangs2);
VELMORIN_MODULE_BENCHMARK(VDSP::VAudioTransformer);
VELMORIN_MODULE_BENCHMARK(VDSP::VDistort);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::DistortOD);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::DistortSin);
VELMORIN_MODULE_BENCHMARK(VDSP::TubeStageKettu2);
VELMORIN_MODULE_BENCHMARK(VDSP::bench::VectShaperWithTable);
VELMORIN_MODULE_BENCHMARK(VDSP::VControlVectorShaper);
BENCHMARK(VDSP::bench::PlateTableRebuild)->Unit(benchmark::kMicrosecond);
VELMORIN_BASELINE_LANES_BENCHMARK(VDSP::bench::ShredderWrap4);
VELMORIN_BASELINE_LANES_BENCHMARK(VDSP::bench::ShredderFangs2);
VELMORIN_BASELINE_LANES_BENCHMARK(VDSP::VDistort);
VELMORIN_BASELINE_LANES_BENCHMARK(VDSP::TubeStageKettu2);
VELMORIN_BASELINE_LANES_BENCHMARK(VDSP::bench::VectShaperWithTable);
