// The audio thread never waits for the graph lock: while an editing path on another thread
// holds it, a block renders nothing and leaves the nodes as the last block left them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/song_info.h"

namespace VDSP {
namespace {

class LockTestRoot : public IDSPGraphRoot {
 public:
  LockTestRoot() : m_context(nodetest::MakeContext(2, 64)) {
    SongInfoSetter(m_context.get()).SetBlockHostFrames(64);
  }
  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return nullptr; }
  std::unique_ptr<SongInfo> m_context;
};

TEST(GraphLock, BlockRendersNothingWhileAnotherThreadHoldsTheLock) {
  nodetest::SharedBuffersScope buffers;
  LockTestRoot root;
  auto* graph = new VDSPGraph();
  graph->SetRoot(&root);
  // A source feeding a gain: the gain's "Level" output shows the gain of the block it ran.
  auto* source = new XVoiceSource();
  auto* gain = new VTestGain();
  VDSPGraphNode* from = graph->AddDSPNode(source);
  VDSPGraphNode* to = graph->AddDSPNode(gain);
  auto* edge = new VDSPGraphEdge();
  edge->Connect(from, VDSPPortID(kPortAudioOut, 0), to, VDSPPortID(kPortAudioIn, 0));
  ASSERT_TRUE(graph->AddEdgeIfValid(edge));
  edge->Release();
  const int32_t voices[] = {0};
  const VDSPVoiceList list{voices, 1};
  gain->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
  ASSERT_TRUE(graph->Process(root.GetContext(), list));
  ASSERT_EQ(graph->GetProcessingOrder().Count(), 2);
  const float* level = gain->GetVoice(0)->GetControlOutput(0);
  ASSERT_FLOAT_EQ(*level, 0.25f);

  // The editor's thread takes the lock and keeps it until told to let go.
  std::promise<void> held;
  std::promise<void> letGo;
  std::thread editor([&] {
    graph->GetLock()->Enter();
    held.set_value();
    letGo.get_future().wait();
    graph->GetLock()->Leave();
  });
  held.get_future().wait();
  gain->GetControlIn(VTestGain::kGain)->SetValue(1.5f);
  const auto start = std::chrono::steady_clock::now();
  for (int32_t block = 0; block < 100; ++block) {
    EXPECT_FALSE(graph->Process(root.GetContext(), list));
  }
  const double waitedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FLOAT_EQ(*level, 0.25f);  // the last block's state
  EXPECT_LT(waitedMs, 50.0);       // 100 tries, none of them waiting
  letGo.set_value();
  editor.join();

  EXPECT_TRUE(graph->Process(root.GetContext(), list));
  EXPECT_FLOAT_EQ(*level, 1.5f);
  source->Release();
  gain->Release();
  graph->Release();
}

}  // namespace
}  // namespace VDSP
