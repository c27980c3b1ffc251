// The instrument's costs: loading the plug-in file as a host does (dlopen, entry, the machine
// loaded; goal under 50 ms); reading the default machine into an engine (goal under 5 ms);
// the time an instance takes to reach its first processed block, as the only instance of the
// process (the library loaded afresh) and as a later instance while another one is open; and
// rendering the default machine with 1, 8 and 16 held notes at 44.1 kHz in blocks of 512
// frames (goal: 0.5 % of one core or less for 16 notes), in process and through the plug-in
// file as a host plays it. The "core_percent" counter is the share of one core that real-time
// playing takes.
//
// The host benchmarks load the plug-in file VELMORIN_BENCH_PLUGIN names when it is set: any
// VST 2 instrument, so that another synthesizer's default patch is timed in the same host and
// run (tools/bench-compare.sh). VELMORIN_BENCH_PRESET names a preset file the
// plug-in gets as its program chunk before it starts, as a host restoring a session does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/machine_cache.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"
#include "tools/render/render.h"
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

// Loads the plug-in file and creates its effect; null (the benchmark skipped with the host's
// message) when it cannot be loaded.
std::unique_ptr<vsthost::VstHost> LoadHost(benchmark::State& state) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(PluginPath(), &error);
  if (!host) state.SkipWithError(error.c_str());
  return host;
}

void BM_LoadPlugin(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<vsthost::VstHost> host = LoadHost(state);
    if (!host) break;
    host->Dispatch(vst::effOpen);
    benchmark::DoNotOptimize(host->Effect()->numParams);
  }
}
BENCHMARK(BM_LoadPlugin)->Unit(benchmark::kMillisecond)->Iterations(20);

// Loads an instance, starts it and processes one block of silence; null (the benchmark
// skipped with the host's message) when it cannot be loaded.
std::unique_ptr<vsthost::VstHost> FirstBlock(benchmark::State& state) {
  std::unique_ptr<vsthost::VstHost> host = LoadHost(state);
  if (!host) return nullptr;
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

// The share of one core the iterations' blocks take when played in real time.
benchmark::Counter CorePercent(const benchmark::State& state) {
  const double blockSeconds = kBlock / static_cast<double>(kRate);
  return benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds / 100.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts the libraries once, as the plug-in file does when it is loaded, with the module path
// of the plug-in built beside this program (so its data folder is found).
void StartLibraries() {
  static bool started = false;
  if (!started) {
    VApplication::SetModuleFilePath(VELMORIN_PLUGIN);
    VPlugin::CreateSynthInfo();
    VPlugin::GetSynthInfo()->InitializeSynth(2400);
    started = true;
  }
}

VPlugin::Velmorin* MakeInstrument() {
  StartLibraries();
  return new VPlugin::Velmorin(&Host);
}

// Reading the default machine into an engine as an instance does when it starts (goal under
// 5 ms): parsed afresh, as the process's first instance does (argument 0), or from the parsed
// definition an earlier instance left (argument 1).
void BM_LoadDefaultMachine(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  StartLibraries();
  const std::string path =
      std::string(VELMORIN_PLUGIN).substr(0, std::string(VELMORIN_PLUGIN).rfind('/')) +
      "/Velmorin/Resources/Velmorin.qor";
  VDSP::VDSPAdaptor engine;
  engine.Prepare(kRate, 120.0f, 4, 4, kBlock, 0, 0, 2, true);
  try {
    engine.LoadMachine(path.c_str());
    for (auto _ : state) {
      if (!cached) {
        state.PauseTiming();
        VDSP::VMachineDefinitionCache::Process().Clear();
        state.ResumeTiming();
      }
      engine.LoadMachine(path.c_str());
    }
  } catch (const VDSP::VMachineLoadError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_LoadDefaultMachine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
  state.counters["core_percent"] = CorePercent(state);
}
BENCHMARK(BM_HeldNotes)->Arg(1)->Arg(8)->Arg(16);

// Held notes through the plug-in file: loaded, given the preset (when one is named), started
// at 44.1 kHz with blocks of 512, the notes started in one event list, then a second of
// blocks so that every attack is over before the timing starts.
void BM_HostHeldNotes(benchmark::State& state) {
  const auto notes = static_cast<int32_t>(state.range(0));
  std::unique_ptr<vsthost::VstHost> host = LoadHost(state);
  if (!host) return;
  host->Dispatch(vst::effOpen);
  host->SetSampleRate(kRate);
  host->SetBlockSize(kBlock);
  const char* preset = std::getenv("VELMORIN_BENCH_PRESET");
  std::string error;
  if (preset != nullptr && preset[0] != '\0' && !render::ApplyPresetFile(*host, preset, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  host->Resume();
  const vst::AEffect* effect = host->Effect();
  std::vector<std::vector<float>> buffers(
      static_cast<size_t>(std::max(effect->numInputs, 0) + std::max(effect->numOutputs, 0)),
      std::vector<float>(kBlock));
  std::vector<float*> pointers;
  for (std::vector<float>& buffer : buffers) pointers.push_back(buffer.data());
  float** inputs = pointers.data();
  float** outputs = pointers.data() + std::max(effect->numInputs, 0);
  std::vector<vsthost::MidiEvent> events;
  for (int32_t i = 0; i < notes; ++i) {
    events.push_back({0, 0x90, static_cast<uint8_t>(40 + 3 * i), 100});
  }
  host->SendEvents(events.data(), static_cast<int32_t>(events.size()));
  for (int32_t block = 0; block < static_cast<int32_t>(kRate) / kBlock; ++block) {
    host->ProcessReplacing(inputs, outputs, kBlock);
  }
  for (auto _ : state) {
    host->ProcessReplacing(inputs, outputs, kBlock);
    benchmark::DoNotOptimize(buffers.back().data());
  }
  state.counters["core_percent"] = CorePercent(state);
  // The last block's peak over the outputs: a plug-in that stayed silent shows 0.
  float peak = 0.0f;
  for (int32_t i = 0; i < std::max(effect->numOutputs, 0); ++i) {
    for (int32_t j = 0; j < kBlock; ++j) peak = std::max(peak, std::fabs(outputs[i][j]));
  }
  state.counters["peak"] = peak;
}
BENCHMARK(BM_HostHeldNotes)->Arg(1)->Arg(16);

}  // namespace
