// Cost of the oscillator modules rendered through their nodes, as the graph renders them.
// The module bench helper runs each module at its defaults (noise on every audio input: for
// the sync oscillator a master that wraps on every other sample); the settings below add
// each waveform and modulation at 16 voices and 64-frame blocks with a realistic master.
// "time_per_sample_voice" is the time of one sample of one voice (seconds with an SI prefix).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/dsp/module_bench.h"
#include "dsp/core/tables.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/modules/osc/oscillators.h"
#include "platform/fp_guard.h"

namespace {

constexpr int32_t kVoices = 16;
constexpr int32_t kBlock = 64;

struct Setting {
  int32_t input;
  float value;
};

template <class Module>
void RenderModule(benchmark::State& state, std::vector<Setting> settings, bool modulated) {
  VDSP::InitSharedTables();
  VDSP::SetupSharedBuffers(4096);
  auto context = VDSP::bench::MakeBenchContext(kVoices, kBlock);
  context->referenceFrequency = 261.62557f;
  auto* node = new Module();
  for (const Setting& s : settings) node->GetControlIn(s.input)->SetValue(s.value);
  node->Prepare(context.get());

  // A modulator for the voices' "ModIn" (and a master's sync for the sync oscillator).
  std::vector<float> modulator(kBlock);
  std::vector<float> sync(kBlock, 0.0f);
  for (int32_t i = 0; i < kBlock; ++i) {
    modulator[i] = 0.3f * std::sin(6.2831853f * 3.0f * static_cast<float>(i) / kBlock);
  }
  sync[13] = -0.4f;
  sync[45] = -0.7f;
  std::vector<int32_t> active(kVoices);
  for (int32_t v = 0; v < kVoices; ++v) {
    active[v] = v;
    VDSP::VDSPNode::VDSPVoice* voice = node->GetVoice(v);
    if (modulated) voice->SetAudioInput(0, modulator.data());
    if (voice->GetAudioInputCount() > 1) voice->SetAudioInput(1, sync.data());
  }
  const VDSP::VDSPVoiceList list{active.data(), kVoices};
  node->Process(context.get(), list);  // the first block resets the cores
  {
    const platform::ScopedDenormalGuard denormals;
    for (auto _ : state) {
      node->Process(context.get(), list);
      benchmark::ClobberMemory();
    }
  }
  node->Release();
  VDSP::ReleaseSharedBuffers();
  VDSP::bench::ReportPerSampleVoice(state, static_cast<int64_t>(kBlock) * kVoices);
}

using VDSP::VOscFM;
using VDSP::VOscFMSync;
using VDSP::VOscPhase;
using VDSP::VOscSinCos;

void BM_OscSaw(benchmark::State& s) { RenderModule<VOscFM>(s, {}, false); }
void BM_OscSquare(benchmark::State& s) {
  RenderModule<VOscFM>(s, {{VOscFM::kMode, VOscFM::kSqr}, {VOscFM::kPwm, 0.3f}}, false);
}
void BM_OscSawFM(benchmark::State& s) { RenderModule<VOscFM>(s, {{VOscFM::kFM, 0.3f}}, true); }
void BM_OscTriangle(benchmark::State& s) {
  RenderModule<VOscFM>(s, {{VOscFM::kMode, VOscFM::kTri}}, false);
}
void BM_OscWhite(benchmark::State& s) {
  RenderModule<VOscFM>(s, {{VOscFM::kMode, VOscFM::kWhite}, {VOscFM::kPitch, 3.0f}}, false);
}
void BM_OscPink(benchmark::State& s) {
  RenderModule<VOscFM>(s, {{VOscFM::kMode, VOscFM::kPink}, {VOscFM::kPitch, 3.0f}}, false);
}
void BM_OscSyncSaw(benchmark::State& s) { RenderModule<VOscFMSync>(s, {}, false); }
void BM_OscSyncSquare(benchmark::State& s) {
  RenderModule<VOscFMSync>(s, {{VOscFMSync::kMode, VOscFMSync::kSqr}}, false);
}
void BM_OscPhase(benchmark::State& s) { RenderModule<VOscPhase>(s, {}, false); }
void BM_OscPhaseFM(benchmark::State& s) {
  RenderModule<VOscPhase>(s, {{VOscPhase::kFM, 0.3f}}, true);
}
void BM_OscSinCos(benchmark::State& s) { RenderModule<VOscSinCos>(s, {}, false); }
void BM_OscSinCosFM(benchmark::State& s) {
  RenderModule<VOscSinCos>(s, {{VOscSinCos::kFM, 0.3f}}, true);
}

// The yardstick of the saw: a plain scalar polyBLEP saw (two-sample polynomial residual, no
// delay, no tables), one voice and one sample at a time, at the same 16 voices, 64-frame
// blocks and pitches as BM_OscSaw, with a per-block gain as the module's amplitude.
void BM_PolyBlepSawReference(benchmark::State& state) {
  struct Voice {
    float phase;
    float increment;
  };
  std::vector<Voice> voices(kVoices);
  for (int32_t v = 0; v < kVoices; ++v) {
    voices[v] = {static_cast<float>(v) / kVoices, 261.62557f * (1.0f + 0.01f * v) / 44100.0f};
  }
  std::vector<float> out(static_cast<size_t>(kBlock) * kVoices);
  for (auto _ : state) {
    for (int32_t v = 0; v < kVoices; ++v) {
      Voice& voice = voices[v];
      float* o = out.data() + static_cast<size_t>(v) * kBlock;
      float phase = voice.phase;
      const float dt = voice.increment;
      const float inverse = 1.0f / dt;
      for (int32_t i = 0; i < kBlock; ++i) {
        phase += dt;
        if (phase >= 1.0f) phase -= 1.0f;
        float y = 2.0f * phase - 1.0f;
        if (phase < dt) {
          const float t = phase * inverse;
          y -= t + t - t * t - 1.0f;
        } else if (phase > 1.0f - dt) {
          const float t = (phase - 1.0f) * inverse;
          y -= t * t + t + t + 1.0f;
        }
        o[i] = 0.5f * y;
      }
      voice.phase = phase;
    }
    benchmark::ClobberMemory();
  }
  VDSP::bench::ReportPerSampleVoice(state, static_cast<int64_t>(kBlock) * kVoices);
}

VELMORIN_MODULE_BENCHMARK(VOscFM);
VELMORIN_MODULE_BENCHMARK(VOscFMSync);
VELMORIN_MODULE_BENCHMARK(VOscPhase);
VELMORIN_MODULE_BENCHMARK(VOscSinCos);

BENCHMARK(BM_OscSaw);
BENCHMARK(BM_PolyBlepSawReference);
BENCHMARK(BM_OscSquare);
BENCHMARK(BM_OscSawFM);
BENCHMARK(BM_OscTriangle);
BENCHMARK(BM_OscWhite);
BENCHMARK(BM_OscPink);
BENCHMARK(BM_OscSyncSaw);
BENCHMARK(BM_OscSyncSquare);
BENCHMARK(BM_OscPhase);
BENCHMARK(BM_OscPhaseFM);
BENCHMARK(BM_OscSinCos);
BENCHMARK(BM_OscSinCosFM);

}  // namespace
