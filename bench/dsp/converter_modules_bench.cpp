// The boundary and converter modules, and the per-block cost of processing a graph: an empty
// one and one of 20 nodes ("time_per_node" is the block's time over the node count).
#include <benchmark/benchmark.h>

#include "bench/dsp/module_bench.h"
#include "dsp/engine/VDSPGraph.h"
#include "dsp/engine/VDSPModule.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"

namespace VDSP {

// The cheapest audio module: copies "In" to "Out".
class VBenchThrough : public VDSPModule<VBenchThrough> {
  VDECLARE_CLASS(VBenchThrough)
  static constexpr const char* kClassID = "Tevrand/Bench/A-Through";
  static constexpr PortSpec kPorts[] = {AudioIn("In"), AudioOut("Out")};
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    const float* in = block.In(0);
    float* out = block.Out(0);
    for (int32_t i = 0; i < block.frames; ++i) out[i] = in[i];
  }
  VBenchThrough() : VDSPModule(GetClass()) { Init(); }
};
VIMPLEMENT_CLASS(VBenchThrough, VDSPNode)

namespace {

// The smallest root a graph can be given here: it hands back a borrowed context, which must
// outlive it, and has no MIDI root node.
class BenchRoot : public IDSPGraphRoot {
 public:
  explicit BenchRoot(SongInfo* context) : m_context(context) {}
  SongInfo* GetContext() override { return m_context; }
  VDSPNode* GetMidiRootNode() override { return nullptr; }

 private:
  SongInfo* m_context;
};

// Gives up the creator's reference once the module is added, so a caller can pass a fresh object
// and has nothing to release.
VDSPGraphNode* AddModule(VDSPGraph* graph, VDSPNode* module) {
  VDSPGraphNode* node = graph->AddDSPNode(module);
  module->Release();
  return node;
}

// Joins the first audio output of one node to the first audio input of the next, then drops the
// local reference to the edge.
void Link(VDSPGraph* graph, VDSPGraphNode* from, VDSPGraphNode* to) {
  auto* edge = new VDSPGraphEdge();
  edge->Connect(from, VDSPPortID(kPortAudioOut, 0), to, VDSPPortID(kPortAudioIn, 0));
  graph->AddEdgeIfValid(edge);
  edge->Release();
}

// state.range(0): node count (0, or A-In, through modules and A-Out); blocks of 64 frames,
// 8 voices.
void GraphBlock(benchmark::State& state) {
  const auto nodes = static_cast<int32_t>(state.range(0));
  constexpr int32_t kFrames = 64;
  constexpr int32_t kVoices = 8;
  SetupSharedBuffers(kFrames);
  auto context = bench::MakeBenchContext(kVoices, kFrames);
  BenchRoot root(context.get());
  auto* graph = new VDSPGraph();
  // For 20 nodes this builds A-In, 18 through modules and A-Out in one chain with 19 edges. For 0
  // the graph stays empty and shows the fixed cost of a block.
  if (nodes >= 2) {
    VDSPGraphNode* previous = AddModule(graph, new VAudioInPort());
    for (int32_t i = 0; i < nodes - 2; ++i) {
      VDSPGraphNode* through = AddModule(graph, new VBenchThrough());
      Link(graph, previous, through);
      previous = through;
    }
    Link(graph, previous, AddModule(graph, new VAudioOutPort()));
  }
  graph->SetRoot(&root);
  const int32_t list[kVoices] = {0, 1, 2, 3, 4, 5, 6, 7};
  const VDSPVoiceList voices{list, kVoices};
  // Run before the timed loop, so the one-off work of the first block stays out of the measured
  // time.
  graph->Process(context.get(), voices);  // compiles
  for (auto _ : state) {
    graph->Process(context.get(), voices);
    benchmark::ClobberMemory();
  }
  if (nodes > 0) {
    // kIsRate divides the count by the elapsed seconds and kInvert turns that over: 1000 blocks of
    // 20 nodes in 2 ms give 0.002 / 20000 s, or 100 ns per node. Zero nodes would leave nothing to
    // divide by.
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * nodes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  // The root is a local object the graph does not own, so it is detached before the graph is
  // released.
  graph->SetRoot(nullptr);
  graph->Release();
  ReleaseSharedBuffers();
}
BENCHMARK(GraphBlock)->ArgName("nodes")->Arg(0)->Arg(20);

}  // namespace

VELMORIN_MODULE_BENCHMARK(VAudioPolyToMono);
VELMORIN_MODULE_BENCHMARK(VControlPolyToMono);
VELMORIN_MODULE_BENCHMARK(VAudioToControl);
VELMORIN_MODULE_BENCHMARK(VControlToAudio);
VELMORIN_MODULE_BENCHMARK(VAudioOutPort);

}  // namespace VDSP
