// Cost of the LFO kernels per sample and voice ("time_per_sample_voice", seconds with an SI
// prefix): each voice computes one value per internal block, so the cost per sample is the
// cost of a block divided by its frames. Sixteen voices with slightly different rates run
// 64-frame blocks at 44100 Hz and 120 BPM.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/core/tables.h"
#include "dsp/kernels/lfo_core.h"

namespace {

constexpr int32_t kVoices = 16;
constexpr int32_t kFrames = 64;
constexpr float kPeriod = 1.0f / 44100.0f;
constexpr float kBeatsPerSecond = 2.0f;

void SetPerSampleVoice(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kFrames * kVoices;
  state.counters["time_per_sample_voice"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument: the mode.
void BM_LFO(benchmark::State& state) {
  VDSP::InitSharedTables();
  VDSP::LFOState voices[kVoices];
  VDSP::LFOInputs inputs[kVoices];
  for (int32_t v = 0; v < kVoices; ++v) {
    inputs[v].mode = static_cast<float>(state.range(0));
    inputs[v].freq = -2.0f + 0.01f * v;
  }
  float out[kVoices];
  for (auto _ : state) {
    for (int32_t v = 0; v < kVoices; ++v) {
      out[v] = VDSP::ProcessLFO(voices[v], inputs[v], kFrames, kPeriod, kBeatsPerSecond);
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerSampleVoice(state);
}
BENCHMARK(BM_LFO)->ArgName("mode")->Arg(0)->Arg(2)->Arg(9)->Arg(12);

// Arguments: the mode and whether "Asym" moves every block (a new curve each time).
void BM_LFOSwing(benchmark::State& state) {
  VDSP::InitSharedTables();
  VDSP::LFOSwingState voices[kVoices];
  VDSP::LFOSwingInputs inputs[kVoices];
  for (int32_t v = 0; v < kVoices; ++v) {
    VDSP::ResetLFOSwing(voices[v]);
    inputs[v].mode = static_cast<float>(state.range(0));
    inputs[v].freq = -2.0f + 0.01f * v;
    inputs[v].swing = 0.5f;
    inputs[v].asym = 0.5f;
  }
  const bool moving = state.range(1) != 0;
  float out[kVoices];
  int32_t block = 0;
  for (auto _ : state) {
    if (moving) {
      const float asym = 0.25f + 0.001f * static_cast<float>(block++ & 255);
      for (auto& in : inputs) in.asym = asym;
    }
    for (int32_t v = 0; v < kVoices; ++v) {
      out[v] = VDSP::ProcessLFOSwing(voices[v], inputs[v], kFrames, kPeriod, kBeatsPerSecond).out;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerSampleVoice(state);
}
BENCHMARK(BM_LFOSwing)
    ->ArgNames({"mode", "asym_moving"})
    ->Args({0, 0})
    ->Args({12, 0})
    ->Args({0, 1});

}  // namespace
