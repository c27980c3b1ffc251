// Cost of the band-limited trapezoid and the waveguide string through their nodes: 8 voices,
// blocks of 64 frames, noise on every audio input. The trapezoid runs at 880 Hz (pitch 0) and
// at 7 kHz, where more slope changes per second keep more ramp corrections active.
// "time_per_sample_voice" is the time of one sample of one voice.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/osc/trapezoid.h"
#include "dsp/modules/phys/string_resonator.h"
#include "platform/fp_guard.h"

namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kBlock = 64;

struct Setting {
  const char* name;
  float value;
};

template <class Module>
void RenderModule(benchmark::State& state, const std::vector<Setting>& settings) {
  VDSP::InitSharedTables();
  VDSP::SetupSharedBuffers(4096);
  auto context = VDSP::bench::MakeBenchContext(kVoices, kBlock);
  auto* node = new Module();
  for (const Setting& s : settings) {
    for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
      if (std::string(node->GetControlIn(i)->GetName()) == s.name) {
        node->GetControlIn(i)->SetValue(s.value);
      }
    }
  }
  node->Prepare(context.get());
  const std::vector<std::vector<float>> inputs = VDSP::bench::FeedNoise(node, kBlock);
  const std::vector<int32_t> list = VDSP::bench::VoiceIndices(kVoices);
  const VDSP::VDSPVoiceList voices{list.data(), kVoices};
  {
    const platform::ScopedDenormalGuard denormals;
    for (int i = 0; i < 200; ++i) node->Process(context.get(), voices);
    for (auto _ : state) {
      node->Process(context.get(), voices);
      benchmark::ClobberMemory();
    }
  }
  VDSP::bench::ReportPerSampleVoice(state, static_cast<int64_t>(kBlock) * kVoices);
  node->Release();
  VDSP::ReleaseSharedBuffers();
}

void Trapezoid880(benchmark::State& s) { RenderModule<VDSP::VOscTrapezoid>(s, {}); }
void Trapezoid7k(benchmark::State& s) {
  RenderModule<VDSP::VOscTrapezoid>(s, {{"Pitch", static_cast<float>(std::log2(7000.0 / 880.0))}});
}
void StringRes(benchmark::State& s) { RenderModule<VDSP::VStringResonator>(s, {}); }

BENCHMARK(Trapezoid880);
BENCHMARK(Trapezoid7k);
BENCHMARK(StringRes);

}  // namespace
