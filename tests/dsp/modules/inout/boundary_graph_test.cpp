// The boundary modules in a graph: a graph built in code renders through the harness the way
// a machine renders its top-level graph, and control input modules are numbered and ordered
// by their display identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/harness/graph_fixture.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/inout/boundary.h"

namespace VDSP {
namespace {

class BoundaryGraphTest : public harness::GraphFixture {};

// A-In -> gain "In", C-In -> gain "Offset", gain "Out" -> A-Out, gain "Level" -> C-Out; the
// host parameter is the gain's offset, which the gain input reads as its own value.
TEST_F(BoundaryGraphTest, AGraphBuiltInCodeRendersTheExpectedSumsAtAnyBlockSize) {
  constexpr int32_t kVoices = 8;
  constexpr int32_t kFrames = 5000;
  const std::vector<float> signal = harness::TestSignal(kFrames, 11);
  for (const int32_t blockFrames : {1, 64, 333, 4096}) {
    SCOPED_TRACE(blockFrames);
    auto* graph = new VDSPGraph();
    auto* audioIn = new VAudioInPort();
    auto* controlIn = new VControlInPort();
    auto* gain = new VTestGain();
    auto* audioOut = new VAudioOutPort();
    auto* controlOut = new VControlOutPort();
    VDSPGraphNode* in = Add(graph, audioIn);
    VDSPGraphNode* parameter = Add(graph, controlIn);
    VDSPGraphNode* amp = Add(graph, gain);
    VDSPGraphNode* out = Add(graph, audioOut);
    VDSPGraphNode* level = Add(graph, controlOut);
    Connect(graph, in, VDSPPortID(kPortAudioOut, 0), amp, VDSPPortID(kPortAudioIn, 0));
    Connect(graph, parameter, VDSPPortID(kPortControlOut, 0), amp,
            VDSPPortID(kPortControlIn, VTestGain::kOffset));
    Connect(graph, amp, VDSPPortID(kPortAudioOut, 0), out, VDSPPortID(kPortAudioIn, 0));
    Connect(graph, amp, VDSPPortID(kPortControlOut, 0), level, VDSPPortID(kPortControlIn, 0));

    harness::GraphHarness h(graph, {.maxBlockFrames = 4096, .voices = kVoices});
    for (int32_t v = 0; v < kVoices; ++v) {
      std::vector<float> scaled(signal);
      for (float& x : scaled) x *= static_cast<float>(v + 1);
      h.FeedAudio(audioIn, v, scaled);
    }
    h.CollectAudio(audioOut);
    h.CollectControl(controlOut);
    gain->GetControlIn(VTestGain::kGain)->SetValue(0.5f);
    ASSERT_EQ(controlIn->GetInnerTargetPort(), gain->GetControlIn(VTestGain::kOffset));
    controlIn->GetInnerTargetPort()->SetValue(0.25f);  // the host parameter

    const harness::Rendered rendered = h.Render(kFrames, blockFrames);
    ASSERT_EQ(rendered.frames, kFrames);
    for (int32_t v = 0; v < kVoices; ++v) {
      const std::vector<float>& samples = rendered.Audio(0, v);
      for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_FLOAT_EQ(samples[i], 0.5f * static_cast<float>(v + 1) * signal[i] + 0.25f)
            << "voice " << v << ", frame " << i;
      }
      EXPECT_FLOAT_EQ(rendered.LastControl(0, v), 0.75f);
    }
  }
}

TEST_F(BoundaryGraphTest, RenderingAPreparedGraphAllocatesNothing) {
  auto* graph = new VDSPGraph();
  auto* audioIn = new VAudioInPort();
  auto* audioOut = new VAudioOutPort();
  VDSPGraphNode* previous = Add(graph, audioIn);
  for (int32_t i = 0; i < 4; ++i) {
    VDSPGraphNode* gain = Add(graph, new VTestGain());
    Connect(graph, previous, VDSPPortID(kPortAudioOut, 0), gain, VDSPPortID(kPortAudioIn, 0));
    previous = gain;
  }
  Connect(graph, previous, VDSPPortID(kPortAudioOut, 0), Add(graph, audioOut),
          VDSPPortID(kPortAudioIn, 0));
  harness::GraphHarness h(graph, {.maxBlockFrames = 128, .voices = 8});
  h.FeedAudio(audioIn, 0, harness::TestSignal(1100 * 128, 2));
  h.CollectAudio(audioOut);
  h.Render(100 * 64, 64);  // warm-up
  std::vector<int32_t> sizes;
  for (int32_t i = 0; i < 200; ++i) sizes.insert(sizes.end(), {1, 64, 127, 128, 33});
  const harness::Rendered rendered = h.RenderBlocks(sizes);
  EXPECT_EQ(rendered.blocks, 1000);
  EXPECT_EQ(rendered.allocations, 0);
}

// Display identifiers of the control input modules, the one a new module gets, and the
// identifiers in the order the graph lists the modules.
TEST_F(BoundaryGraphTest, ControlInputsAreNumberedAndOrderedByIdentifier) {
  struct Case {
    std::vector<std::string> ids;
    std::string added;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"1", "3", "x"}, "4", {"x", "1", "3", "4"}},
      {{"10", "2", "1"}, "11", {"1", "2", "10", "11"}},
      {{"10", "P3", "2"}, "11", {"2", "P3", "10", "11"}},
      {{}, "1", {"1"}},
  };
  for (const Case& c : cases) {
    auto* graph = new VDSPGraph();
    for (const std::string& id : c.ids) {
      auto* module = new VControlInPort();
      module->SetDisplayIdentifier(id.c_str());
      Add(graph, module);
    }
    Add(graph, new VTestGain());  // not a control input: not counted, not listed
    auto* added = new VControlInPort();
    Add(graph, added);
    EXPECT_EQ(added->GetDisplayIdentifier(), c.added);

    VDSPGraph::NodeList nodes;
    nodes.SetLock(nullptr);
    graph->NodesOfClass(VControlInPort::GetClass(), nodes, false);
    std::vector<std::string> order;
    for (int32_t i = 0; i < nodes.Count(); ++i) {
      order.push_back(nodes.At(i)->GetDSPNode()->GetDisplayIdentifier());
    }
    EXPECT_EQ(order, c.order);
    graph->Release();
  }
}

}  // namespace
}  // namespace VDSP
