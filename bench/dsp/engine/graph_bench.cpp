// Per-block overhead of processing a graph: an empty graph, and chains of modules that do no
// work of their own, so that the time is the graph's walk, the control sums of the active
// voices and the node and voice calls. Reports "time_per_block" and, for chains,
// "time_per_node_per_block" (in seconds with an SI prefix).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/engine/graph.h"
#include "dsp/engine/module.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

// A module with one control and one audio input and output that renders nothing.
class XBenchIdle : public VDSPModule<XBenchIdle> {
  VDECLARE_CLASS(XBenchIdle)

  static constexpr const char* kClassID = "Tevrand/Bench/Idle";
  static constexpr PortSpec kPorts[] = {ControlIn("Level"), AudioIn("In"), AudioOut("Out"),
                                        ControlOut("Level")};
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    block.SetControlOut(0, block.Control(0));
  }

  XBenchIdle() : VDSPModule(GetClass()) { Init(); }
};

VIMPLEMENT_CLASS(XBenchIdle, VDSPNode)

}  // namespace VDSP

namespace {

using namespace VDSP;

class BenchRoot : public IDSPGraphRoot {
 public:
  BenchRoot(int32_t voices, int32_t frames) : m_context(64) {
    SongInfoSetter setter(&m_context);
    setter.SetDefaults();
    m_context.voiceCount = voices;
    m_context.bufferHostFrames = frames;
    setter.SetOversampleFactor(1);
    setter.SetBlockHostFrames(frames);
  }
  SongInfo* GetContext() override { return &m_context; }
  VDSPNode* GetMidiRootNode() override { return nullptr; }
  SongInfo m_context;
};

// Arguments: node count, voices active out of 8, 1 for mono nodes.
void BM_ProcessGraph(benchmark::State& state) {
  const auto nodeCount = static_cast<int32_t>(state.range(0));
  const auto active = static_cast<int32_t>(state.range(1));
  const bool mono = state.range(2) != 0;
  SetupSharedBuffers(4096);
  {
    BenchRoot root(8, 64);
    VFoundation::VObjectRef<VDSPGraph> graph;
    graph.Attach(new VDSPGraph());
    graph->SetRoot(&root);
    std::vector<VDSPGraphNode*> nodes;
    for (int32_t i = 0; i < nodeCount; ++i) {
      auto* module = new XBenchIdle();
      module->SetPoly(!mono);
      nodes.push_back(graph->AddDSPNode(module));
      module->Release();
    }
    // A chain: every node feeds the next one's audio and (summed) control input.
    for (int32_t i = 0; i + 1 < nodeCount; ++i) {
      for (int32_t kind = 0; kind < 2; ++kind) {
        auto* edge = new VDSPGraphEdge();
        edge->Connect(nodes[i], VDSPPortID(kind ? kPortAudioOut : kPortControlOut, 0), nodes[i + 1],
                      VDSPPortID(kind ? kPortAudioIn : kPortControlIn, 0));
        graph->AddEdgeIfValid(edge);
        edge->Release();
      }
    }
    std::vector<int32_t> voices;
    for (int32_t v = 0; v < active; ++v) voices.push_back(v);
    const VDSPVoiceList list{voices.data(), active};
    graph->Process(&root.m_context, list);  // compiles
    for (auto _ : state) {
      graph->Process(&root.m_context, list);
      benchmark::ClobberMemory();
    }
    const double blocks = static_cast<double>(state.iterations());
    const auto perTime = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["time_per_block"] = benchmark::Counter(blocks, perTime);
    if (nodeCount > 0) {
      state.counters["time_per_node_per_block"] = benchmark::Counter(blocks * nodeCount, perTime);
    }
  }
  ReleaseSharedBuffers();
}
BENCHMARK(BM_ProcessGraph)
    ->Args({0, 1, 0})
    ->Args({20, 1, 0})
    ->Args({20, 8, 0})
    ->Args({20, 8, 1})
    ->ArgNames({"nodes", "active", "mono"});

}  // namespace
