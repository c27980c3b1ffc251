// Processing a prepared graph allocates nothing: this program replaces the global allocation
// functions with counting ones and processes 1,000 blocks after a warm-up.
#include <gtest/gtest.h>

#include <memory>

#include "dsp/engine/allocation_counter.h"
#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"

namespace VDSP {
namespace {

class Root : public IDSPGraphRoot {
 public:
  Root() : m_context(nodetest::MakeContext(8, 256)) {
    SongInfoSetter(m_context.get()).SetBlockHostFrames(256);
  }
  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return nullptr; }
  std::unique_ptr<SongInfo> m_context;
};

TEST(GraphRealtime, ProcessingAPreparedGraphAllocatesNothing) {
  nodetest::SharedBuffersScope buffers;
  Root root;
  auto* graph = new VDSPGraph();
  graph->SetRoot(&root);
  // A chain of poly and mono nodes joined by audio and summed control edges, plus a
  // boundary module kept without edges.
  VDSPNode* modules[] = {new XVoiceSource(), new VTestGain(), new VTestGain(), new VTestGain(),
                         new XControlIn()};
  modules[2]->SetPoly(false);
  VDSPGraphNode* nodes[5];
  for (int32_t i = 0; i < 5; ++i) {
    nodes[i] = graph->AddDSPNode(modules[i]);
    modules[i]->Release();
  }
  for (int32_t i = 0; i < 3; ++i) {
    auto* audio = new VDSPGraphEdge();
    audio->Connect(nodes[i], VDSPPortID(kPortAudioOut, 0), nodes[i + 1],
                   VDSPPortID(kPortAudioIn, 0));
    EXPECT_TRUE(graph->AddEdgeIfValid(audio));
    audio->Release();
    auto* control = new VDSPGraphEdge();
    control->Connect(nodes[i], VDSPPortID(kPortControlOut, 0), nodes[i + 1],
                     VDSPPortID(kPortControlIn, VTestGain::kOffset));
    EXPECT_TRUE(graph->AddEdgeIfValid(control));
    control->Release();
  }
  const int32_t voices[] = {0, 2, 3, 7};
  const VDSPVoiceList list{voices, 4};
  for (int32_t i = 0; i < 16; ++i) graph->Process(root.GetContext(), list);  // compiles once
  ASSERT_EQ(graph->GetProcessingOrder().Count(), 5);
  ASSERT_TRUE(nodes[3]->IsSumming());

  const int64_t before = AllocationCount();
  for (int32_t block = 0; block < 1000; ++block) {
    modules[1]->GetControlIn(VTestGain::kGain)->SetValue(static_cast<float>(block % 5) * 0.5f);
    graph->Process(root.GetContext(), list);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_NE(*modules[3]->GetVoice(7)->GetControlOutput(0), 0.0f);
  // An edit marks the graph dirty and the next block compiles it again: a graph that did not
  // grow recompiles on the audio thread without allocating.
  const int64_t beforeRecompile = AllocationCount();
  for (int32_t block = 0; block < 8; ++block) {
    graph->SetDirty(true);
    graph->Process(root.GetContext(), list);
  }
  EXPECT_EQ(AllocationCount() - beforeRecompile, 0);
  EXPECT_EQ(graph->GetProcessingOrder().Count(), 5);
  graph->Release();
}

}  // namespace
}  // namespace VDSP
