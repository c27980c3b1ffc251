// Cost of the ADSR envelopes rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice"): eight voices, 64-frame blocks at 44.1 kHz, gates opening and
// closing so that every stage is visited; the other envelopes at their defaults, as every
// module is measured (blocks of 64 and 512, 1 and 8 voices).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/env/envelopes.h"

namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kFrames = 64;

template <class Module>
void BM_Envelope(benchmark::State& state) {
  VDSP::InitSharedTables();
  VDSP::SetupSharedBuffers(4096);
  auto context = std::make_unique<VDSP::SongInfo>(kVoices);
  VDSP::SongInfoSetter setter(context.get());
  setter.SetDefaults();
  context->voiceCount = kVoices;
  context->bufferHostFrames = kFrames;
  setter.SetOversampleFactor(1);
  auto* node = new Module();
  node->Prepare(context.get());
  node->GetControlIn(Module::kAtk)->SetValue(0.1f);  // 10 ms
  node->GetControlIn(Module::kDec)->SetValue(0.2f);  // 80 ms
  node->GetControlIn(Module::kRel)->SetValue(0.2f);
  const int32_t voices[kVoices] = {0, 1, 2, 3, 4, 5, 6, 7};
  const VDSP::VDSPVoiceList list{voices, kVoices};
  int64_t block = 0;
  for (auto _ : state) {
    // A 200-block note followed by 100 blocks of release.
    node->GetControlIn(Module::kGate)->SetValue(block % 300 < 200 ? 1.0f : 0.0f);
    node->Process(context.get(), list);
    benchmark::ClobberMemory();
    ++block;
  }
  const double voiceSamples = static_cast<double>(state.iterations()) * kFrames * kVoices;
  state.counters["time_per_sample_voice"] =
      benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  node->Release();
  VDSP::ReleaseSharedBuffers();
}
BENCHMARK(BM_Envelope<VDSP::VEnvADSR>)->Name("C-ADSR");
BENCHMARK(BM_Envelope<VDSP::VEnvADSRAmp>)->Name("A-ADSR");
BENCHMARK(BM_Envelope<VDSP::VEnvADSRCurved>)->Name("C-ADSRCrv");

}  // namespace

VELMORIN_MODULE_BENCHMARK(VDSP::VEnvAR);
VELMORIN_MODULE_BENCHMARK(VDSP::VEnvARAmp);
VELMORIN_MODULE_BENCHMARK(VDSP::VEnvSHADSR);
VELMORIN_MODULE_BENCHMARK(VDSP::VEnvSHADSRAmp);
VELMORIN_MODULE_BENCHMARK(VDSP::VEnvMultistage);
VELMORIN_MODULE_BENCHMARK(VDSP::VEnvSequence);
