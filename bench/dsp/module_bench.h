// Benchmarks a module the way the engine runs it: prepared voices, noise on every audio input,
// the knobs at their defaults, blocks processed for the listed voices. Reports
// "time_per_sample_voice": the time of one sample of one voice (seconds with an SI prefix).
//
//   VELMORIN_MODULE_BENCHMARK(VEnvADSR);   // blocks of 64 and 512, 1 and 8 voices
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "platform/fp_guard.h"

namespace VDSP::bench {

// A context of `voices` voices whose blocks are `frames` long, at 44.1 kHz.
inline std::unique_ptr<SongInfo> MakeBenchContext(int32_t voices, int32_t frames) {
  auto context = std::make_unique<SongInfo>(voices > 64 ? voices : 64);
  SongInfoSetter setter(context.get());
  setter.SetDefaults();
  context->voiceCount = voices;
  context->bufferHostFrames = frames;
  setter.SetOversampleFactor(1);
  return context;
}

// Reports the time per sample and voice.
inline void ReportPerSampleVoice(benchmark::State& state, int64_t samplesPerIteration) {
  const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time_per_sample_voice"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Gives every audio input of every voice of `node` its own block of `frames` samples of noise
// (the same noise on every run). The node reads the returned signals: keep them while it runs.
inline std::vector<std::vector<float>> FeedNoise(VDSPNode* node, int32_t frames) {
  std::minstd_rand random(1);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<std::vector<float>> inputs;
  for (int32_t v = 0; v < node->GetVoiceCount(); ++v) {
    for (int32_t i = 0; i < node->GetAudioInCount(); ++i) {
      std::vector<float>& signal = inputs.emplace_back(static_cast<size_t>(frames));
      for (float& x : signal) x = noise(random);
      node->GetVoice(v)->SetAudioInput(i, signal.data());
    }
  }
  return inputs;
}

// The voice indices 0 .. voices - 1, the storage of a voice list of every voice.
inline std::vector<int32_t> VoiceIndices(int32_t voices) {
  std::vector<int32_t> list;
  for (int32_t v = 0; v < voices; ++v) list.push_back(v);
  return list;
}

// Renders a module set up by `setup` (null: its defaults) for `voices` voices in blocks of
// `hostFrames` host frames at an oversampling factor, noise on every audio input.
// `warmUpSeconds` of blocks run before the timing starts, for modules whose default settings
// glide for a while after a reset.
template <class Module>
void RunModuleBenchmark(benchmark::State& state, int32_t hostFrames, int32_t voices,
                        void (*setup)(VDSPNode*) = nullptr, int32_t factor = 1,
                        int32_t warmUpSeconds = 0) {
  const int32_t frames = hostFrames * factor;
  SetupSharedBuffers(frames);
  auto context = MakeBenchContext(voices, hostFrames);
  SongInfoSetter(context.get()).SetOversampleFactor(factor);
  auto* node = new Module();
  if (setup) setup(node);
  node->Prepare(context.get());

  const std::vector<std::vector<float>> inputs = FeedNoise(node, frames);
  const std::vector<int32_t> list = VoiceIndices(voices);
  const VDSPVoiceList voiceList{list.data(), voices};

  {
    const platform::ScopedDenormalGuard denormals;
    const int64_t warmUpBlocks = static_cast<int64_t>(warmUpSeconds) * 44100 / hostFrames;
    for (int64_t b = 0; b < warmUpBlocks; ++b) node->Process(context.get(), voiceList);
    for (auto _ : state) {
      node->Process(context.get(), voiceList);
      benchmark::ClobberMemory();
    }
  }
  ReportPerSampleVoice(state, static_cast<int64_t>(frames) * node->GetVoiceCount());
  node->Release();
  ReleaseSharedBuffers();
}

// state.range(0): block frames; state.range(1): voices; kWarmUpSeconds as above.
template <class Module, int32_t kWarmUpSeconds = 0>
void ModuleBenchmark(benchmark::State& state) {
  RunModuleBenchmark<Module>(state, static_cast<int32_t>(state.range(0)),
                             static_cast<int32_t>(state.range(1)), nullptr, 1, kWarmUpSeconds);
}

}  // namespace VDSP::bench

#define VELMORIN_MODULE_BENCHMARK(Module)           \
  BENCHMARK(::VDSP::bench::ModuleBenchmark<Module>) \
      ->ArgNames({"frames", "voices"})              \
      ->ArgsProduct({{64, 512}, {1, 8}})
