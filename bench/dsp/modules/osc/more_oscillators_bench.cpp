// Cost of the HyperSaw, Mega, SH-101 style, sine bank and sample oscillators rendered through
// their nodes as the graph renders them: 8 voices, blocks of 64 frames, noise on every audio
// input. The unison oscillators run at their largest unison count (HyperSaw and Mega 9,
// SH-101 style 5) and at 1; the Mega at 9 and the SH-101 style oscillator at 5 also for one
// voice ("voices" 1 and 8); the sample oscillator loops a one-second stereo file.
// "time_per_sample_voice" is the time of one sample of one voice (seconds with an SI prefix).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/osc/hypersaw.h"
#include "dsp/modules/osc/mega.h"
#include "dsp/modules/osc/sample_osc.h"
#include "dsp/modules/osc/sh101.h"
#include "dsp/modules/osc/sine_bank.h"
#include "foundation/media/sound_file.h"
#include "foundation/media/sound_io_file.h"
#include "platform/fp_guard.h"

namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kBlock = 64;

struct Setting {
  const char* name;
  float value;
};

void Apply(VDSP::VDSPNode* node, const std::vector<Setting>& settings) {
  for (const Setting& s : settings) {
    for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
      if (std::string(node->GetControlIn(i)->GetName()) == s.name) {
        node->GetControlIn(i)->SetValue(s.value);
      }
    }
  }
}

// A one-second stereo sine file in the temporary folder, written once.
const char* SampleFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/velmorin_more_osc_bench.wav";
    VAudio::VSoundFileWriter file;
    if (file.Open(p.c_str(), VAudio::SoundFileType::kWav, VAudio::SampleEncoding::kFloat32, 2,
                  44100)) {
      std::vector<float> data(2 * 44100);
      for (size_t i = 0; i < data.size(); ++i) data[i] = 0.5f * std::sin(0.0627f * (i / 2));
      file.WriteFloat(data.data(), 44100);
      file.Close();
    }
    return p;
  }();
  return path.c_str();
}

template <class Module>
void RenderModule(benchmark::State& state, std::vector<Setting> settings,
                  int32_t voiceCount = kVoices) {
  VDSP::InitSharedTables();
  VDSP::SetupSharedBuffers(4096);
  auto context = VDSP::bench::MakeBenchContext(voiceCount, kBlock);
  context->referenceFrequency = 261.62557f;
  auto* node = new Module();
  Apply(node, settings);
  if constexpr (std::is_same_v<Module, VDSP::VOscSample>) {
    VAudio::VSoundIOFile::InstallAsDefault();
    if (!node->LoadFromFile(SampleFile())) state.SkipWithError("the sample file did not load");
  }
  node->Prepare(context.get());

  const std::vector<std::vector<float>> inputs = VDSP::bench::FeedNoise(node, kBlock);
  const std::vector<int32_t> list = VDSP::bench::VoiceIndices(voiceCount);
  const VDSP::VDSPVoiceList voices{list.data(), voiceCount};
  {
    const platform::ScopedDenormalGuard denormals;
    for (int i = 0; i < 200; ++i) node->Process(context.get(), voices);  // settle the gains
    for (auto _ : state) {
      node->Process(context.get(), voices);
      benchmark::ClobberMemory();
    }
  }
  VDSP::bench::ReportPerSampleVoice(state, static_cast<int64_t>(kBlock) * voiceCount);
  node->Release();
  VDSP::ReleaseSharedBuffers();
}

void HyperSaw9(benchmark::State& s) { RenderModule<VDSP::VOscHyperSaw>(s, {{"Unison", 9.0f}}); }
void HyperSaw1(benchmark::State& s) { RenderModule<VDSP::VOscHyperSaw>(s, {{"Unison", 1.0f}}); }
// state.range(0): voices.
void Mega9(benchmark::State& s) {
  RenderModule<VDSP::VOscMega>(
      s, {{"Unison", 9.0f}, {"Saw:Sqr", 0.5f}, {"Osc:Sub", 0.3f}, {"ModPwm", 0.2f}},
      static_cast<int32_t>(s.range(0)));
}
void Mega1(benchmark::State& s) {
  RenderModule<VDSP::VOscMega>(s, {{"Unison", 1.0f}, {"Saw:Sqr", 0.5f}, {"Osc:Sub", 0.3f}});
}
// state.range(0): voices.
void SH101Unison5(benchmark::State& s) {
  RenderModule<VDSP::VOscSH101>(
      s, {{"Unison", 5.0f}, {"Saw", 1.0f}, {"Sqr", 0.5f}, {"SubTri", 0.5f}, {"ModPWM", 0.2f}},
      static_cast<int32_t>(s.range(0)));
}
void SH101Unison1(benchmark::State& s) {
  RenderModule<VDSP::VOscSH101>(s, {{"Unison", 1.0f}, {"Saw", 1.0f}, {"Sqr", 0.5f}});
}
void SineBank(benchmark::State& s) { RenderModule<VDSP::VOscSinBank>(s, {}); }
void SampleLoop(benchmark::State& s) {
  RenderModule<VDSP::VOscSample>(s, {{"Gate", 1.0f}, {"LMode", 1.0f}, {"Pitch", 0.3f}});
}

BENCHMARK(HyperSaw9);
BENCHMARK(HyperSaw1);
BENCHMARK(Mega9)->ArgName("voices")->Arg(1)->Arg(kVoices);
BENCHMARK(Mega1);
BENCHMARK(SH101Unison5)->ArgName("voices")->Arg(1)->Arg(kVoices);
BENCHMARK(SH101Unison1);
BENCHMARK(SineBank);
BENCHMARK(SampleLoop);

}  // namespace

// The module bench helper's defaults (blocks of 64 and 512, 1 and 8 voices).
VELMORIN_MODULE_BENCHMARK(VDSP::VOscHyperSaw);
VELMORIN_MODULE_BENCHMARK(VDSP::VOscMega);
VELMORIN_MODULE_BENCHMARK(VDSP::VOscSH101);
VELMORIN_MODULE_BENCHMARK(VDSP::VOscSinBank);
