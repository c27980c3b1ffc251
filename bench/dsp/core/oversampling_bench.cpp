// Cost of the 2x FIR resampling cascades, per stage count (the argument) and direction, in
// time per sample at the high rate ("time_per_sample", seconds with an SI prefix) and per
// low-rate frame ("time_per_frame").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/resampler2_fir.h"

namespace {

constexpr int kHighBlock = 4096;

void BM_Resampler(benchmark::State& state, int direction) {
  const int stages = static_cast<int>(state.range(0));
  const int frames = kHighBlock >> stages;
  VDSP::ResamplerChainFIR resampler;
  resampler.Setup(direction, stages, kHighBlock);
  std::vector<float> low(frames), high(kHighBlock);
  for (int i = 0; i < kHighBlock; ++i) high[i] = std::sin(0.01f * i);
  for (int i = 0; i < frames; ++i) low[i] = std::sin(0.1f * i);
  for (auto _ : state) {
    if (direction == 0) {
      resampler.Process(high.data(), low.data(), frames);
    } else {
      resampler.Process(low.data(), high.data(), frames);
    }
    benchmark::ClobberMemory();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(iterations * kHighBlock));
  state.counters["time_per_sample"] = benchmark::Counter(
      iterations * kHighBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["time_per_frame"] = benchmark::Counter(
      iterations * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Up(benchmark::State& state) { BM_Resampler(state, 0); }
void BM_Down(benchmark::State& state) { BM_Resampler(state, 1); }
BENCHMARK(BM_Up)->DenseRange(1, 8)->Name("OversampleUp");
BENCHMARK(BM_Down)->DenseRange(1, 8)->Name("OversampleDown");

}  // namespace
