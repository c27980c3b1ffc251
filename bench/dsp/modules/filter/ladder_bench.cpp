// Cost of the ladder filters rendered through their nodes, in time per sample per voice
// ("time_per_sample_voice"): each module at its defaults (blocks of 64 and 512, 1 and 8
// voices), eight voices in 64-frame blocks on the plain path (with a steady cutoff, and with
// "Pitch" moving every block so that the cutoff glides) and with the cutoff modulated per
// sample ("PM" and "FM" at 0.5, noise on "ModIn"), sixteen voices in 512-frame blocks with a
// gliding cutoff (the instrument's default patch with its notes held), 1, 2, 4 and 8 sounding
// voices in their narrowest form and as one widest group, and the SH101 response curve of 256
// points.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/filter/ladder.h"
#include "foundation/containers/array.h"

namespace VDSP::bench {
namespace {

constexpr int32_t kVoices = 8;
constexpr int32_t kFrames = 64;

// The input of the node with that name, or null.
VDSPPortControlIn* Knob(VDSPNode* node, const char* name) {
  for (int32_t i = 0; i < node->GetControlInCount(); ++i) {
    VDSPPortControlIn* input = node->GetControlIn(i);
    if (std::string_view(input->GetName()) == name) return input;
  }
  return nullptr;
}

// Sets a knob of the node when it has an input of that name.
void SetKnob(VDSPNode* node, const char* name, float value) {
  if (VDSPPortControlIn* input = Knob(node, name)) input->SetValue(value);
}

enum class Path { kPlain, kGliding, kModulated };

// `voiceCount` voices in blocks of kBlockFrames, on one path.
template <class Module, Path kPath, int32_t kBlockFrames>
void RunLadder(benchmark::State& state, int32_t voiceCount) {
  SetupSharedBuffers(kBlockFrames);
  auto context = MakeBenchContext(voiceCount, kBlockFrames);
  auto* node = new Module();
  SetKnob(node, "Res", 0.8f);
  if (kPath == Path::kModulated) {
    SetKnob(node, "PM", 0.5f);
    SetKnob(node, "FM", 0.5f);
  }
  VDSPPortControlIn* pitch = Knob(node, "Pitch");
  node->Prepare(context.get());
  const std::vector<std::vector<float>> inputs = FeedNoise(node, kBlockFrames);
  const std::vector<int32_t> list = VoiceIndices(voiceCount);
  const VDSPVoiceList voiceList{list.data(), voiceCount};
  {
    const platform::ScopedDenormalGuard denormals;
    float pitchValue = 0.0f;
    for (auto _ : state) {
      if (kPath == Path::kGliding) {
        pitchValue = pitchValue == 0.0f ? 0.25f : 0.0f;
        pitch->SetValue(pitchValue);
      }
      node->Process(context.get(), voiceList);
      benchmark::ClobberMemory();
    }
  }
  ReportPerSampleVoice(state, static_cast<int64_t>(kBlockFrames) * node->GetVoiceCount());
  node->Release();
  ReleaseSharedBuffers();
}

// kVoiceCount voices (eight) in blocks of kBlockFrames (64), on one path.
template <class Module, Path kPath, int32_t kVoiceCount = kVoices, int32_t kBlockFrames = kFrames>
void BM_Ladder(benchmark::State& state) {
  RunLadder<Module, kPath, kBlockFrames>(state, kVoiceCount);
}

// state.range(0) sounding voices in 64-frame blocks, one run of voices: in the narrowest form
// that holds it (one voice on floats, up to four in a group of 4) when state.range(1) is 0, or
// as one group of the widest width when it is 1 (the cost of computing every lane).
template <class Module, Path kPath>
void BM_LadderSounding(benchmark::State& state) {
  lanes::AllowNarrowLanes(state.range(1) == 0);
  RunLadder<Module, kPath, kFrames>(state, static_cast<int32_t>(state.range(0)));
  lanes::AllowNarrowLanes(true);
}

// The editor's drawing of the SH101 response: 256 points.
void BM_SH101Curve(benchmark::State& state) {
  SetupSharedBuffers(kFrames);
  auto context = MakeBenchContext(kVoices, kFrames);
  auto* node = new VFilterSH101();
  node->Prepare(context.get());
  VFoundation::VArray2<float> plot(2, 256);
  for (auto _ : state) {
    node->RenderPlot(&plot);
    benchmark::DoNotOptimize(plot(1, 255));
  }
  node->Release();
  ReleaseSharedBuffers();
}

}  // namespace
}  // namespace VDSP::bench

using VDSP::VFilterJuno106;
using VDSP::VFilterMoog4;
using VDSP::VFilterMoog4Mix;
using VDSP::VFilterMoogProdigy;
using VDSP::VFilterMoogTaurus;
using VDSP::VFilterSH101;
using VDSP::VFilterTB303;
using VDSP::bench::BM_Ladder;
using VDSP::bench::BM_LadderSounding;
using VDSP::bench::Path;

VELMORIN_MODULE_BENCHMARK(VFilterMoog4);
VELMORIN_MODULE_BENCHMARK(VFilterMoogTaurus);
VELMORIN_MODULE_BENCHMARK(VFilterTB303);
VELMORIN_MODULE_BENCHMARK(VFilterJuno106);
VELMORIN_MODULE_BENCHMARK(VFilterMoogProdigy);
VELMORIN_MODULE_BENCHMARK(VFilterMoog4Mix);
VELMORIN_MODULE_BENCHMARK(VFilterSH101);

BENCHMARK(BM_Ladder<VFilterMoog4, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterMoogTaurus, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterTB303, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterJuno106, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterMoogProdigy, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterMoog4Mix, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterSH101, Path::kPlain>);
BENCHMARK(BM_Ladder<VFilterMoog4, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterMoogTaurus, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterTB303, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterJuno106, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterMoogProdigy, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterMoog4Mix, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterSH101, Path::kGliding>);
BENCHMARK(BM_Ladder<VFilterMoog4, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterMoogTaurus, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterTB303, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterJuno106, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterMoogProdigy, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterMoog4Mix, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterSH101, Path::kModulated>);
BENCHMARK(BM_Ladder<VFilterMoog4, Path::kGliding, 16, 512>);
BENCHMARK(VDSP::bench::BM_SH101Curve);

// Lane width follows the voices that sound: 1, 2, 4 and 8 voices in their narrowest form and
// as one widest group, plain (a steady cutoff) and modulated. Target: at most 15 ns per sample
// at 1 voice. The 1, 4 and 8 voice pairs also run a fixed count of voice samples (6.4 million:
// ".../iterations:100000" at 1 voice, 25000 at 4, 12500 at 8), for timing the whole program
// from outside.
#define VELMORIN_LADDER_SOUNDING(Module, kPath) \
  BENCHMARK(BM_LadderSounding<Module, kPath>)   \
      ->ArgNames({"voices", "widest"})          \
      ->ArgsProduct({{1, 2, 4, 8}, {0, 1}});    \
  BENCHMARK(BM_LadderSounding<Module, kPath>)   \
      ->ArgNames({"voices", "widest"})          \
      ->ArgsProduct({{1}, {0, 1}})              \
      ->Iterations(100000);                     \
  BENCHMARK(BM_LadderSounding<Module, kPath>)   \
      ->ArgNames({"voices", "widest"})          \
      ->ArgsProduct({{4}, {0, 1}})              \
      ->Iterations(25000);                      \
  BENCHMARK(BM_LadderSounding<Module, kPath>)   \
      ->ArgNames({"voices", "widest"})          \
      ->ArgsProduct({{8}, {0, 1}})              \
      ->Iterations(12500)
#define VELMORIN_LADDER_SOUNDING_PATHS(Module)    \
  VELMORIN_LADDER_SOUNDING(Module, Path::kPlain); \
  VELMORIN_LADDER_SOUNDING(Module, Path::kModulated)

VELMORIN_LADDER_SOUNDING_PATHS(VFilterMoog4);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterMoogTaurus);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterTB303);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterJuno106);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterMoogProdigy);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterMoog4Mix);
VELMORIN_LADDER_SOUNDING_PATHS(VFilterSH101);
