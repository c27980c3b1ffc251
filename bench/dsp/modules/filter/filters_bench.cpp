// Cost of the filters rendered through their nodes, in time per sample per
// voice ("time_per_sample_voice"): each module at its defaults (blocks of 64 and 512, 1 and
// 8 voices), and eight voices in 64-frame blocks with two stages and with the cutoff
// modulated per sample ("PM" and "FM" at 0.5, noise on "ModIn"); the filters that run
// their voices side by side also in groups of 4 where groups of 8 would run (BM_Narrow).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/filter/jupiter.h"
#include "dsp/modules/filter/mgf4.h"
#include "dsp/modules/filter/ms20.h"
#include "dsp/modules/filter/phaser.h"
#include "dsp/modules/filter/svf.h"

namespace VDSP::bench {
namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kFrames = 64;

// Sets a knob of the node when it has an input of that name.
void SetKnob(VDSPNode* node, const char* name, float value) {
  for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
    VDSPPortControlIn* input = node->GetControlIn(i);
    if (std::string_view(input->GetName()) == name) input->SetValue(value);
  }
}

// `voices` voices, 64-frame blocks, the given mode, with or without per-sample modulation.
template <class Module, int kMode, bool kModulated>
void RunConfigured(benchmark::State& state, int32_t voices) {
  SetupSharedBuffers(kFrames);
  auto context = MakeBenchContext(voices, kFrames);
  auto* node = new Module();
  SetKnob(node, "Mode", static_cast<float>(kMode));
  if (kModulated) {
    SetKnob(node, "PM", 0.5f);
    SetKnob(node, "FM", 0.5f);
  }
  node->Prepare(context.get());
  const std::vector<std::vector<float>> inputs = FeedNoise(node, kFrames);
  const std::vector<int32_t> list = VoiceIndices(voices);
  const VDSPVoiceList voiceList{list.data(), voices};
  {
    const platform::ScopedDenormalGuard denormals;
    for (auto _ : state) {
      node->Process(context.get(), voiceList);
      benchmark::ClobberMemory();
    }
  }
  ReportPerSampleVoice(state, static_cast<int64_t>(kFrames) * node->GetVoiceCount());
  node->Release();
  ReleaseSharedBuffers();
}

// Eight voices, 64-frame blocks, the given mode, with or without per-sample modulation.
template <class Module, int kMode, bool kModulated>
void BM_Configured(benchmark::State& state) {
  RunConfigured<Module, kMode, kModulated>(state, kVoices);
}

// As BM_Configured for state.range(0) sounding voices, one run of voices: in the narrowest
// form that holds it (one voice on floats, up to four in a group of 4) when state.range(1) is
// 0, or as one group of the widest width when it is 1 (the cost of computing every lane).
template <class Module, int kMode, bool kModulated>
void BM_Sounding(benchmark::State& state) {
  lanes::AllowNarrowLanes(state.range(1) == 0);
  RunConfigured<Module, kMode, kModulated>(state, static_cast<int32_t>(state.range(0)));
  lanes::AllowNarrowLanes(true);
}

// As BM_Configured with the groups of 8 voices forbidden: the groups of 4 of the SSE2
// baseline, on any processor.
template <class Module, int kMode, bool kModulated>
void BM_Narrow(benchmark::State& state) {
  lanes::AllowWideLanes(false);
  BM_Configured<Module, kMode, kModulated>(state);
  lanes::AllowWideLanes(true);
}

}  // namespace
}  // namespace VDSP::bench

using VDSP::VControlFilterSVF2;
using VDSP::VFilterSVF1;
using VDSP::VFilterSVF1Tone;
using VDSP::VFilterSVF2Multi;
using VDSP::VFilterSVF4;
using VDSP::VFilterSVF4Clean;
using VDSP::VFilterSVF4Mix;
using VDSP::bench::BM_Configured;
using VDSP::bench::BM_Narrow;
using VDSP::bench::BM_Sounding;

// Lane width follows the voices that sound: 1, 3 and 8 voices in their narrowest form and as
// one widest group. Target: at most 15 ns per sample at 1 voice. The 1-voice pair also runs a
// fixed count of blocks (".../iterations:100000"), for timing the whole program from outside.
#define VELMORIN_SOUNDING_BENCHMARK(...)  \
  BENCHMARK(BM_Sounding<__VA_ARGS__>)     \
      ->ArgNames({"voices", "widest"})    \
      ->ArgsProduct({{1, 3, 8}, {0, 1}}); \
  BENCHMARK(BM_Sounding<__VA_ARGS__>)     \
      ->ArgNames({"voices", "widest"})    \
      ->ArgsProduct({{1}, {0, 1}})        \
      ->Iterations(100000)

VELMORIN_MODULE_BENCHMARK(VControlFilterSVF2);
VELMORIN_MODULE_BENCHMARK(VFilterSVF1);
VELMORIN_MODULE_BENCHMARK(VFilterSVF1Tone);
VELMORIN_MODULE_BENCHMARK(VFilterSVF2Multi);
VELMORIN_MODULE_BENCHMARK(VFilterSVF4);
VELMORIN_MODULE_BENCHMARK(VFilterSVF4Clean);
VELMORIN_MODULE_BENCHMARK(VFilterSVF4Mix);

// Two stages (L4, LAH4), and the modulated path of every module that has it.
BENCHMARK(BM_Configured<VFilterSVF4, 1, false>);
BENCHMARK(BM_Configured<VFilterSVF4Clean, 1, false>);
BENCHMARK(BM_Configured<VFilterSVF4Mix, 1, false>);
BENCHMARK(BM_Configured<VFilterSVF2Multi, 0, true>);
BENCHMARK(BM_Configured<VFilterSVF4, 0, true>);
BENCHMARK(BM_Configured<VFilterSVF4, 1, true>);
BENCHMARK(BM_Configured<VFilterSVF4Clean, 0, true>);
BENCHMARK(BM_Configured<VFilterSVF4Clean, 1, true>);
BENCHMARK(BM_Configured<VFilterSVF4Mix, 0, true>);
BENCHMARK(BM_Configured<VFilterSVF4Mix, 1, true>);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF1, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF1Tone, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF2Multi, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF2Multi, 0, true);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF4, 1, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF4, 1, true);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF4Clean, 1, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF4Mix, 1, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterSVF4Mix, 1, true);

// The modelled filters in the configurations their costs are judged by: the four-pole
// low-passes (Jupiter6 mode 3, its transconductance form and the ladder's default, mode 0
// and 3), the diode-feedback low-pass (mode 0), the eight-stage phasers (mode 6, P8+), and
// the ladder with its cutoff modulated per sample.
using VDSP::VFilterJupiter6;
using VDSP::VFilterJupiter6OTA;
using VDSP::VFilterLadder4;
using VDSP::VFilterMS20;
using VDSP::VFilterPhaser8;
using VDSP::VFilterPhaserOTA8;
BENCHMARK(BM_Configured<VFilterJupiter6, 3, false>);
BENCHMARK(BM_Configured<VFilterJupiter6, 0, false>);
BENCHMARK(BM_Configured<VFilterJupiter6OTA, 0, false>);
BENCHMARK(BM_Configured<VFilterLadder4, 3, false>);
BENCHMARK(BM_Configured<VFilterLadder4, 3, true>);
BENCHMARK(BM_Configured<VFilterMS20, 0, false>);
BENCHMARK(BM_Configured<VFilterPhaser8, 6, false>);
BENCHMARK(BM_Configured<VFilterPhaser8, 6, true>);
BENCHMARK(BM_Configured<VFilterPhaserOTA8, 6, false>);
BENCHMARK(BM_Configured<VFilterPhaserOTA8, 6, true>);
VELMORIN_SOUNDING_BENCHMARK(VFilterJupiter6, 3, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterJupiter6, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterJupiter6OTA, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterMS20, 0, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterLadder4, 3, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterLadder4, 3, true);
VELMORIN_SOUNDING_BENCHMARK(VFilterPhaser8, 6, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterPhaser8, 6, true);
VELMORIN_SOUNDING_BENCHMARK(VFilterPhaserOTA8, 6, false);
VELMORIN_SOUNDING_BENCHMARK(VFilterPhaserOTA8, 6, true);

// The same in groups of 4 voices (the SSE2 baseline).
BENCHMARK(BM_Narrow<VFilterSVF1, 0, false>);
BENCHMARK(BM_Narrow<VFilterSVF2Multi, 0, false>);
BENCHMARK(BM_Narrow<VFilterSVF4, 1, false>);
BENCHMARK(BM_Narrow<VFilterSVF4Mix, 1, false>);
BENCHMARK(BM_Narrow<VFilterJupiter6, 3, false>);
BENCHMARK(BM_Narrow<VFilterJupiter6OTA, 0, false>);
BENCHMARK(BM_Narrow<VFilterLadder4, 3, false>);
BENCHMARK(BM_Narrow<VFilterLadder4, 3, true>);
BENCHMARK(BM_Narrow<VFilterMS20, 0, false>);
BENCHMARK(BM_Narrow<VFilterPhaser8, 6, false>);
BENCHMARK(BM_Narrow<VFilterPhaserOTA8, 6, false>);
