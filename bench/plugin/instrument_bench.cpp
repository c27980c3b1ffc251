// The instrument's costs: loading the plug-in file as a host does (dlopen, entry, the machine
// loaded; goal under 50 ms); the time an instance takes to reach its first processed block,
// as the only instance of the process (the library loaded afresh) and as a later instance
// while another one is open; and rendering the default machine with 1, 8 and 16 held notes
// at 44.1 kHz in blocks of 512 frames (goal: 0.5 % of one core or less for 16 notes). The
// "core_percent" counter is the share of one core that real-time playing takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"
#include "tools/vsthost/vst_host.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The plug-in file the host benchmarks load: VELMORIN_BENCH_PLUGIN names another build of it
// (to compare builds in one run), else the one built beside this program.
std::string PluginPath() {
  const char* other = std::getenv("VELMORIN_BENCH_PLUGIN");
  return other != nullptr && other[0] != '\0' ? other : VELMORIN_PLUGIN;
}

void BM_LoadPlugin(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(PluginPath(), &error);
    if (!host) {
      state.SkipWithError(error.c_str());
      break;
    }
    host->Dispatch(vst::effOpen);
    benchmark::DoNotOptimize(host->Effect()->numParams);
  }
}
BENCHMARK(BM_LoadPlugin)->Unit(benchmark::kMillisecond)->Iterations(20);

// Loads an instance, starts it and processes one block of silence; null (the benchmark
// skipped with the host's message) when it cannot be loaded.
std::unique_ptr<vsthost::VstHost> FirstBlock(benchmark::State& state) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(PluginPath(), &error);
  if (!host) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  host->Start(kRate, kBlock);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  host->ProcessReplacing(nullptr, outputs, kBlock);
  benchmark::DoNotOptimize(left.data());
  return host;
}

void BM_FirstInstanceToFirstBlock(benchmark::State& state) {
  for (auto _ : state) {
    if (!FirstBlock(state)) break;
  }
}
BENCHMARK(BM_FirstInstanceToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LaterInstanceToFirstBlock(benchmark::State& state) {
  const std::unique_ptr<vsthost::VstHost> first = FirstBlock(state);
  if (!first) return;
  for (auto _ : state) {
    if (!FirstBlock(state)) break;
  }
}
BENCHMARK(BM_LaterInstanceToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(50);

VPlugin::Velmorin* MakeInstrument() {
  static bool started = false;
  if (!started) {
    VApplication::SetModuleFilePath(VELMORIN_PLUGIN);
    VPlugin::CreateSynthInfo();
    VPlugin::GetSynthInfo()->InitializeSynth(2400);
    started = true;
  }
  return new VPlugin::Velmorin(&Host);
}

void BM_HeldNotes(benchmark::State& state) {
  const auto notes = static_cast<int32_t>(state.range(0));
  std::unique_ptr<VPlugin::Velmorin> synth(MakeInstrument());
  synth->setSampleRate(kRate);
  synth->setBlockSize(kBlock);
  synth->SetVoiceCount(16);
  synth->resume();
  for (int32_t i = 0; i < notes; ++i) {
    synth->AddMidiEvent(0, 0x90, static_cast<uint8_t>(40 + 3 * i), 100);
  }
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (auto _ : state) {
    synth->processReplacing(nullptr, outputs, kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  const double blockSeconds = kBlock / static_cast<double>(kRate);
  state.counters["core_percent"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeldNotes)->Arg(1)->Arg(8)->Arg(16);

}  // namespace
