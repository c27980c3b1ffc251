// The RTAS glue's cost: one block of 512 frames rendered through an RTAS process (render
// entry, MIDI client, song position, routing, wrapper) against the same instrument called
// directly through its VST interface, both with 8 held notes at 44.1 kHz. The glue's share is
// (glue - direct) / direct; the goal is under 3 %.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/application.h"
#include "plugin/rtas/host/dae.h"
#include "plugin/rtas/host/ui_loop.h"
#include "plugin/rtas/plugin_group.h"
#include "plugin/rtas/plugin_info.h"
#include "plugin/rtas/template_process_rtas.h"
#include "plugin/synth_info.h"
#include "plugin/vst/aeffect.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kNotes = 8;

void StartLibraries() {
  static bool started = false;
  if (started) return;
  VApplication::SetModuleFilePath(VELMORIN_PLUGIN);
  VPlugin::CreateSynthInfo();
  VPlugin::GetSynthInfo()->InitializeSynth(2400);
  rtas::RegisterRtasPluginInfo();
  started = true;
}

// The direct road's host answers the version and, as the glue does, the time information.
intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  static vst::VstTimeInfo time = [] {
    vst::VstTimeInfo t{};
    t.sampleRate = 44100.0;
    t.tempo = 120.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstTimeSigValid;
    return t;
  }();
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&time);
  return 0;
}

// The instrument created and driven directly: open, rate, block size, resumed, 8 notes held.
vst::AEffect* StartDirect() {
  StartLibraries();
  vst::AEffect* effect = VPlugin::CreatePluginInstance(&Host, 2400);
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect->dispatcher(effect, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<vst::VstMidiEvent> notes(kNotes);
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent* events[kNotes];
  } list{kNotes, 0, {}};
  for (int32_t i = 0; i < kNotes; ++i) {
    notes[i].type = vst::kVstMidiType;
    notes[i].byteSize = vst::kVstMidiEventByteSize;
    notes[i].midiData[0] = static_cast<char>(0x90);
    notes[i].midiData[1] = static_cast<char>(40 + 3 * i);
    notes[i].midiData[2] = 100;
    list.events[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
  }
  effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &list, 0.0f);
  return effect;
}

// An RTAS "ster" process past its first restart, 8 notes held.
rtas::CTemplateNoUIProcessRTAS* StartGlue() {
  StartLibraries();
  NewPlugIn(0);
  rtashost::CEffectType* type = rtas::GetPluginGroup()->GetType(0);  // "ster"
  auto* process = dynamic_cast<rtas::CTemplateNoUIProcessRTAS*>(type->CreateProcess());
  std::vector<float> left(kBlock), right(kBlock), inLeft(kBlock), inRight(kBlock);
  float* outputs[] = {left.data(), right.data()};
  float* inputs[] = {inLeft.data(), inRight.data()};
  process->RenderAudio(inputs, outputs, kBlock);  // the first block finds the host's size
  rtashost::PumpMessages(30);                     // the timer's restart
  rtashost::CDirectMidiClient* client = process->GetMidiClient();
  for (int32_t i = 0; i < kNotes; ++i) {
    client->QueuePacket(0, 0x90, static_cast<uint8_t>(40 + 3 * i), 100);
  }
  process->RenderAudio(inputs, outputs, kBlock);
  client->ClearPending();
  return process;
}

void StopGlue(rtas::CTemplateNoUIProcessRTAS* process) {
  rtashost::CEffectType::DestroyProcess(static_cast<rtashost::CProcess*>(process));
  rtas::DestroyGroup();
}

struct Channels {
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);
  float* pointers[2] = {left.data(), right.data()};
};

void BM_Direct(benchmark::State& state) {
  vst::AEffect* effect = StartDirect();
  Channels out;
  for (auto _ : state) {
    effect->processReplacing(effect, out.pointers, out.pointers, kBlock);
    benchmark::DoNotOptimize(out.left.data());
  }
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);

void BM_Glue(benchmark::State& state) {
  rtas::CTemplateNoUIProcessRTAS* process = StartGlue();
  Channels in, out;
  for (auto _ : state) {
    process->RenderAudio(in.pointers, out.pointers, kBlock);
    benchmark::DoNotOptimize(out.left.data());
  }
  StopGlue(process);
}
BENCHMARK(BM_Glue)->Unit(benchmark::kMicrosecond);

// Both roads in turn, 64 blocks at a time, on the thread's CPU clock: a loaded machine slows
// both alike. "overhead_percent" is the median glue batch over the median direct batch.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_GlueOverhead(benchmark::State& state) {
  vst::AEffect* effect = StartDirect();
  rtas::CTemplateNoUIProcessRTAS* process = StartGlue();
  Channels in, out;
  std::vector<double> direct;
  std::vector<double> glue;
  for (auto _ : state) {
    double start = ThreadSeconds();
    for (int i = 0; i < 64; ++i)
      effect->processReplacing(effect, out.pointers, out.pointers, kBlock);
    direct.push_back(ThreadSeconds() - start);
    start = ThreadSeconds();
    for (int i = 0; i < 64; ++i) process->RenderAudio(in.pointers, out.pointers, kBlock);
    glue.push_back(ThreadSeconds() - start);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double d = median(direct);
  state.counters["overhead_percent"] = 100.0 * (median(glue) - d) / d;
  state.counters["direct_us"] = 1e6 * d / 64;
  StopGlue(process);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_GlueOverhead)->Iterations(400);

}  // namespace
