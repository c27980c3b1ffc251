// Cost of the vector oscillators: playback through their nodes (8 voices, blocks of 64 and
// 512), the tables of one shaper mode (S tables shaped and mip-mapped), the shaper's whole
// build at load (ten modes) and the vector's table build from its curves; playback also on the
// SSE2 baseline (processors without AVX2). "time_per_sample_voice" is the time of one sample
// of one voice.
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/osc/vector_osc.h"

namespace {

void ShaperModeTables(benchmark::State& state) {
  auto* node = new VDSP::VOscVectorShaper();
  VDSP::VOscVectorShaper::Shared& shared = node->GetShared();
  VDSP::VOscVectorShaper::PrepareCurves(shared);
  int32_t mode = 0;
  for (auto _ : state) {
    mode = (mode + 1) % VDSP::VOscVectorShaper::kModes;
    VDSP::VOscVectorShaper::ShapeTables(shared, mode);
    benchmark::ClobberMemory();
  }
  node->Release();
}

void ShaperLoadBuild(benchmark::State& state) {
  auto* node = new VDSP::VOscVectorShaper();
  for (auto _ : state) {
    VDSP::VOscVectorShaper::PrepareCurves(node->GetShared());
    benchmark::ClobberMemory();
  }
  node->Release();
}

void VectorFirstBuild(benchmark::State& state) {
  auto* node = new VDSP::VOscVector();
  for (auto _ : state) {
    node->BuildTables();
    benchmark::ClobberMemory();
  }
  node->Release();
}

// Playback on the SSE2 baseline, as a processor without AVX2 and FMA runs it.
template <class Module>
void BaselinePlayback(benchmark::State& state) {
  VDSP::lanes::AllowWideLanes(false);
  VDSP::bench::ModuleBenchmark<Module>(state);
  VDSP::lanes::AllowWideLanes(true);
}

struct InitTables {
  InitTables() { VDSP::InitSharedTables(); }
} const kInitTables;

}  // namespace

VELMORIN_MODULE_BENCHMARK(VDSP::VOscVector);
VELMORIN_MODULE_BENCHMARK(VDSP::VOscVectorShaper);
BENCHMARK(BaselinePlayback<VDSP::VOscVector>)->Args({512, 8});
BENCHMARK(BaselinePlayback<VDSP::VOscVectorShaper>)->Args({512, 8});
BENCHMARK(ShaperModeTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShaperLoadBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorFirstBuild)->Unit(benchmark::kMillisecond);
