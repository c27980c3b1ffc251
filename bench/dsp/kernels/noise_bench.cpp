// Cost of the per-voice random sources and the linear smoother, in time per sample
// ("time_per_sample", in seconds with an SI prefix: "3.1ns"; one call is one sample).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/core/fast_math.h"
#include "dsp/kernels/noise_generator.h"
#include "dsp/kernels/smooth_lin_const_time.h"

namespace {

constexpr int kBlock = 512;

void SetPerSample(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time_per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <float (VDSP::VNoiseGenerator::*kNext)()>
void BM_Noise(benchmark::State& state) {
  VDSP::VNoiseGenerator noise(12345u);
  float out[kBlock];
  for (auto _ : state) {
    for (float& x : out) x = (noise.*kNext)();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerSample(state);
}
BENCHMARK(BM_Noise<&VDSP::VNoiseGenerator::NextWhite>)->Name("NoiseWhite");
BENCHMARK(BM_Noise<&VDSP::VNoiseGenerator::NextPink>)->Name("NoisePink");
BENCHMARK(BM_Noise<&VDSP::VNoiseGenerator::NextBrown>)->Name("NoiseBrown");

void BM_SmootherTick(benchmark::State& state) {
  VDSP::VSmoothLinConstTime smooth;
  float target = 1.0f;
  for (auto _ : state) {
    // One block-sized tick per block, as the LFOs use it, plus per-sample ticks.
    for (int i = 0; i < kBlock; ++i) {
      if (smooth.m_current == smooth.m_target) {
        target = -target;
        smooth.m_target = target;
        smooth.m_step = (target - smooth.m_current) * smooth.m_rate;
      }
      benchmark::DoNotOptimize(smooth.Tick(1));
    }
  }
  SetPerSample(state);
}
BENCHMARK(BM_SmootherTick);

void BM_FastPow2(benchmark::State& state) {
  float in[kBlock];
  float out[kBlock];
  for (int i = 0; i < kBlock; ++i) in[i] = -4.0f + 8.0f * static_cast<float>(i) / kBlock;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) out[i] = VDSP::FastPow2(in[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerSample(state);
}
BENCHMARK(BM_FastPow2);

}  // namespace
