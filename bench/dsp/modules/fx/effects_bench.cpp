// Cost of the effects per sample and voice ("time_per_sample_voice"; the stereo effects per
// frame), at their default knobs with noise on every audio input, for 1, 8 and 16 voices: the
// reverb's 24 lines, the scratch's four-second and the freezer's two-second lines per voice
// show what their memory traffic costs with many voices. The freezer and the scratch idle at
// their defaults (no gate, no trigger), so they are timed busy as well: frozen, and in the
// middle of gestures.
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/fx/audio_freeze.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/fx/freq_shifter.h"
#include "dsp/modules/fx/reverb.h"
#include "dsp/modules/fx/ring_mod.h"
#include "dsp/modules/fx/scratch.h"
#include "dsp/modules/fx/trance_gate.h"

namespace {
// The shared sine table, as the engine's start builds it.
const bool kTablesBuilt = (VDSP::InitSharedTables(), true);
}  // namespace

#define VELMORIN_FX_BENCHMARK(Module)               \
  BENCHMARK(::VDSP::bench::ModuleBenchmark<Module>) \
      ->ArgNames({"frames", "voices"})              \
      ->ArgsProduct({{64}, {1, 8, 16}})

VELMORIN_FX_BENCHMARK(VDSP::VChorusS);
VELMORIN_FX_BENCHMARK(VDSP::VFlangerS);
VELMORIN_FX_BENCHMARK(VDSP::VReverbS);
VELMORIN_FX_BENCHMARK(VDSP::VRingMod);
VELMORIN_FX_BENCHMARK(VDSP::VFreqShifter);
VELMORIN_FX_BENCHMARK(VDSP::VTranceGateAuto);
VELMORIN_FX_BENCHMARK(VDSP::VScratch);
VELMORIN_FX_BENCHMARK(VDSP::VAudioFreeze);

namespace VDSP {
namespace {

void Frozen(VDSPNode* node) { node->GetControlIn(VAudioFreeze::kGate)->SetValue(1.0f); }

void AudioFreezeFrozen(benchmark::State& state) {
  bench::RunModuleBenchmark<VAudioFreeze>(state, 64, static_cast<int32_t>(state.range(0)), &Frozen);
}

// Gestures of the default "Speed" (half a second forward, half a second back) one after the
// other: the gate falls for one block every second and rises again.
void ScratchGestures(benchmark::State& state) {
  constexpr int32_t kFrames = 64;
  constexpr int64_t kBlocksPerGesture = 44100 / kFrames;
  const auto voices = static_cast<int32_t>(state.range(0));
  SetupSharedBuffers(kFrames);
  auto context = bench::MakeBenchContext(voices, kFrames);
  auto* node = new VScratch();
  node->Prepare(context.get());
  const std::vector<std::vector<float>> inputs = bench::FeedNoise(node, kFrames);
  const std::vector<int32_t> list = bench::VoiceIndices(voices);
  const VDSPVoiceList voiceList{list.data(), voices};
  VDSPPortControlIn* gate = node->GetControlIn(VScratch::kGate);
  int64_t block = 0;
  {
    const platform::ScopedDenormalGuard denormals;
    for (auto _ : state) {
      gate->SetValue(block++ % kBlocksPerGesture == 0 ? 0.0f : 1.0f);
      node->Process(context.get(), voiceList);
      benchmark::ClobberMemory();
    }
  }
  bench::ReportPerSampleVoice(state, static_cast<int64_t>(kFrames) * node->GetVoiceCount());
  node->Release();
  ReleaseSharedBuffers();
}

BENCHMARK(AudioFreezeFrozen)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK(ScratchGestures)->ArgName("voices")->Arg(1)->Arg(8)->Arg(16);

}  // namespace
}  // namespace VDSP
