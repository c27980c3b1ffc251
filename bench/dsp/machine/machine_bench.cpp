// The engine adaptor rendering host blocks of a small machine: C-MidiIn -> A-Osc -> A-Out
// with eight notes held, at factor 1 and 4 oversampling. Reports the time per host frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dsp/engine/graph_node.h"
#include "dsp/engine/silence.h"
#include "dsp/machine/adaptor.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "dsp/modules/osc/oscillators.h"

namespace VDSP {
namespace {

// Builds an eight-voice graph of MIDI input, oscillator and mono output, then times the adaptor
// pulling host blocks from it. The caller takes over the returned root with Attach and hands it to
// the adaptor. Notes are queued once, after the reset and before the loop, and no note-off
// follows, so they stay held throughout.
VDSPGraphRoot* BuildMachine() {
  auto* root = new VDSPGraphRoot();
  root->SetVoices(8);
  VDSPGraph* graph = root->GetGraph();
  auto add = [&](VDSPNode* module) {
    VDSPGraphNode* node = graph->AddDSPNode(module);
    // Drops the reference from new; the graph's own reference keeps the module alive, which the
    // later FindInputPort call on oscModule relies on.
    module->Release();
    return node;
  };
  auto connect = [&](VDSPGraphNode* a, VDSPPortID from, VDSPGraphNode* b, VDSPPortID to) {
    auto* edge = new VDSPGraphEdge();
    edge->Connect(a, from, b, to);
    graph->AddEdgeIfValid(edge);
    edge->Release();
  };
  VDSPGraphNode* midi = add(new VMidiIn());
  auto* oscModule = new VOscFM();
  VDSPGraphNode* osc = add(oscModule);
  auto* outModule = new VAudioOutPort();
  outModule->SetPoly(false);
  VDSPGraphNode* out = add(outModule);
  connect(midi, VDSPPortID(kPortControlOut, 1), osc, oscModule->FindInputPort("Pitch"));
  connect(osc, VDSPPortID(kPortAudioOut, 0), out, VDSPPortID(kPortAudioIn, 0));
  return root;
}

void BM_AdaptorProcess(benchmark::State& state) {
  const int32_t hostBlock = static_cast<int32_t>(state.range(0));
  // The factor is a power of two: shift 0 is 1x, shift 2 is 4x.
  const int32_t shift = static_cast<int32_t>(state.range(1));
  // The inner scope destroys the adaptor and the root before the shared buffers are released.
  SetupSharedBuffers(4096);
  {
    VDSPAdaptor adaptor;
    adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, shift, 0, 2, true);
    VFoundation::VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildMachine());
    adaptor.SetRoot(root.Get());
    adaptor.SetOversampleShift(shift);
    adaptor.Reset();
    adaptor.CollectPorts();
    std::vector<VDSPHostEvent> notes;
    // Note-ons at velocity 100 for keys 48, 51 and so on up to 69, one for each of the eight
    // voices.
    for (uint8_t k = 0; k < 8; ++k)
      notes.push_back({1, 0, {0x90, static_cast<uint8_t>(48 + k * 3), 100}});
    adaptor.QueueMidiEvent(notes.data(), static_cast<int32_t>(notes.size()));
    std::vector<float> left(hostBlock), right(hostBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
      adaptor.Process(nullptr, outputs, hostBlock, true);
      benchmark::DoNotOptimize(left.data());
    }
    // Counts host frames, not oversampled ones: a 512-frame block counts as 512 at shift 2 too, so
    // the figure includes the full cost of oversampling.
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hostBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  ReleaseSharedBuffers();
}
BENCHMARK(BM_AdaptorProcess)->Args({512, 0})->Args({512, 2})->Args({100, 0});

}  // namespace
}  // namespace VDSP
