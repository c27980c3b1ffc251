// The summing converters in a graph: their input reads each voice of a polyphonic source and
// every voice of a polyphonic destination reads the sum.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/harness/graph_fixture.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"

namespace VDSP {
namespace {

class RateGraphTest : public harness::GraphFixture {};

// A-In -> A-PolyToMono -> gain -> A-Out, and gain "Level" -> C-PolyToMono -> C-Out: voice v
// plays v + 1, the gain doubles, so every voice hears 2 x (1 + 2 + 3 + 4) = 20, and the
// control sum adds the level (2) of each listed voice.
TEST_F(RateGraphTest, EveryVoiceDownstreamOfASumReadsTheSum) {
  constexpr int32_t kVoices = 4;
  auto* graph = new VDSPGraph();
  auto* audioIn = new VAudioInPort();
  auto* gain = new VTestGain();
  auto* audioOut = new VAudioOutPort();
  auto* controlOut = new VControlOutPort();
  VDSPGraphNode* in = Add(graph, audioIn);
  VDSPGraphNode* sum = Add(graph, new VAudioPolyToMono());
  VDSPGraphNode* amp = Add(graph, gain);
  VDSPGraphNode* out = Add(graph, audioOut);
  VDSPGraphNode* levels = Add(graph, new VControlPolyToMono());
  VDSPGraphNode* level = Add(graph, controlOut);
  const VDSPPortID audioOutPort(kPortAudioOut, 0);
  const VDSPPortID audioInPort(kPortAudioIn, 0);
  Connect(graph, in, audioOutPort, sum, audioInPort);
  Connect(graph, sum, audioOutPort, amp, audioInPort);
  Connect(graph, amp, audioOutPort, out, audioInPort);
  Connect(graph, amp, VDSPPortID(kPortControlOut, 0), levels, VDSPPortID(kPortControlIn, 0));
  Connect(graph, levels, VDSPPortID(kPortControlOut, 0), level, VDSPPortID(kPortControlIn, 0));

  harness::GraphHarness h(graph, {.maxBlockFrames = 64, .voices = kVoices});
  for (int32_t v = 0; v < kVoices; ++v) {
    h.FeedAudio(audioIn, v, std::vector<float>(256, static_cast<float>(v + 1)));
  }
  h.CollectAudio(audioOut);
  h.CollectControl(controlOut);
  gain->GetControlIn(VTestGain::kGain)->SetValue(2.0f);

  const harness::Rendered rendered = h.Render(256, 64);
  for (int32_t v = 0; v < kVoices; ++v) {
    for (float x : rendered.Audio(0, v)) ASSERT_EQ(x, 20.0f) << "voice " << v;
    EXPECT_EQ(rendered.LastControl(0, v), 8.0f) << "voice " << v;
  }
  // Every voice sounded in the last second.
  for (int32_t v = 0; v < kVoices; ++v) EXPECT_EQ(h.GetContext()->voiceActive[v], 1);
}

}  // namespace
}  // namespace VDSP
