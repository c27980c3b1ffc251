// A-MixMatrix88 with every one of its 64 gains in use ("time_per_sample_voice" is the time of
// one frame of all eight outputs): steady gains, and gains that glide in every block.
#include <cstdint>

#include "bench/dsp/module_bench.h"
#include "dsp/modules/mixer/matrix_mixer.h"

namespace VDSP {
namespace {

void FillTable(VDSPNode* node) {
  static_cast<VMatrixMixer88*>(node)->GetShared().levelTableScaled.Fill(0.125f);
}

void MatrixMixerSteady(benchmark::State& state) {
  bench::RunModuleBenchmark<VMatrixMixer88>(state, static_cast<int32_t>(state.range(0)), 1,
                                            &FillTable);
}

// A context whose every block starts a new glide: the table alternates between two values.
void MatrixMixerGliding(benchmark::State& state) {
  const int32_t frames = static_cast<int32_t>(state.range(0));
  SetupSharedBuffers(frames);
  auto context = bench::MakeBenchContext(1, frames);
  auto* node = new VMatrixMixer88();
  node->Prepare(context.get());
  const auto inputs = bench::FeedNoise(node, frames);
  const int32_t voice = 0;
  const VDSPVoiceList voices{&voice, 1};
  VFoundation::VArray2<float>& table = node->GetShared().levelTableScaled;
  float value = 0.125f;
  {
    const platform::ScopedDenormalGuard denormals;
    for (auto _ : state) {
      value = 0.25f - value;
      table.Fill(value);
      node->Process(context.get(), voices);
      benchmark::ClobberMemory();
    }
  }
  bench::ReportPerSampleVoice(state, frames);
  node->Release();
  ReleaseSharedBuffers();
}

BENCHMARK(MatrixMixerSteady)->ArgName("frames")->Arg(64)->Arg(512);
BENCHMARK(MatrixMixerGliding)->ArgName("frames")->Arg(64)->Arg(512);

}  // namespace

VELMORIN_MODULE_BENCHMARK(VMatrixMixer88);

}  // namespace VDSP
