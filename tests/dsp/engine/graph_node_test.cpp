// Graph nodes and edges: resolving an edge's ports by name and identifier, and binding each
// voice's inputs to their sources, to the control sums or to the shared constants.
#include <gtest/gtest.h>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph_node.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"

namespace VDSP {
namespace {

// A graph whose root context is the test's.
class XGraph : public VFoundation::VGraph, public IDSPGraphContext {
 public:
  // The context is borrowed: the fixture owns it, hands it over as a plain pointer and must keep
  // it until the graph has been released.
  explicit XGraph(SongInfo* context) : m_context(context) {}
  SongInfo* GetRootContext() override { return m_context; }
  SongInfo* m_context;
};

// Ports of the gain module.
const VDSPPortID kGainIn(kPortControlIn, VTestGain::kGain);
const VDSPPortID kOffsetIn(kPortControlIn, VTestGain::kOffset);
const VDSPPortID kAudioIn(kPortAudioIn, 0);
const VDSPPortID kLevelOut(kPortControlOut, 0);
const VDSPPortID kAudioOut(kPortAudioOut, 0);

class GraphNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupSharedBuffers(4096);
    m_context = nodetest::MakeContext(8, 16);
    m_graph = new XGraph(m_context.get());
  }
  void TearDown() override {
    // The graph goes first, while the shared buffers its voices may point into and the context
    // behind its raw pointer still exist.
    m_graph->Release();
    ReleaseSharedBuffers();
  }
  // A prepared gain module in a graph node of the graph.
  VDSPGraphNode* AddGain(bool mono) {
    auto* module = new VTestGain();
    // The mode is set before Prepare, so a mono module ends up with one voice and a poly one with
    // the context's eight.
    module->SetPoly(!mono);
    auto* node = new VDSPGraphNode();
    node->SetDSPNode(module, m_graph);
    // Creation gives the test one reference. The node holds the module from here on, and the graph
    // holds the node, so the returned pointer is borrowed.
    module->Release();
    m_graph->AddNode(node);
    node->Release();
    node->Prepare(m_context.get());
    return node;
  }
  VDSPGraphEdge* AddEdge(VDSPGraphNode* from, const VDSPPortID& fromID, VDSPGraphNode* to,
                         const VDSPPortID& toID) {
    auto* edge = new VDSPGraphEdge();
    EXPECT_TRUE(edge->Connect(from, fromID, to, toID));
    m_graph->AddEdge(edge);
    edge->Release();
    return edge;
  }

  std::unique_ptr<SongInfo> m_context;
  XGraph* m_graph = nullptr;
};

TEST_F(GraphNodeTest, NodesTakeTheVoiceCountAndSumsFromTheRootContext) {
  VDSPGraphNode* node = AddGain(false);
  EXPECT_EQ(node->GetVoiceCount(), 8);
  // One row per voice and one column per control input: 8 x 2. The three input ports are those two
  // controls and the audio input.
  EXPECT_EQ(node->GetControlSums().GetRows(), 8);
  EXPECT_EQ(node->GetControlSums().GetColumns(), 2);
  EXPECT_EQ(node->GetInputPortCount(), 3);
  EXPECT_EQ(node->GetOutputPortCount(), 2);
  EXPECT_TRUE(m_graph->IsDirty());

  VDSPGraphNode loose;  // outside any graph, without a module
  // With no graph there is no context to ask, so the count falls back to one voice; with no module
  // there is nothing to switch, so SetMono reports false.
  EXPECT_EQ(loose.GetVoiceCount(), 1);
  EXPECT_FALSE(loose.SetMono(true));
  EXPECT_FALSE(loose.IsMono());
  EXPECT_EQ(loose.GetInputPortCount(), 0);

  ASSERT_TRUE(node->SetMono(true));
  EXPECT_TRUE(node->IsMono());
  EXPECT_EQ(node->GetDSPNode()->GetVoiceCount(), 1);
}

TEST_F(GraphNodeTest, ResizingSumsToTheSameTotalKeepsTheEntries) {
  VDSPGraphNode* node = AddGain(false);
  auto& sums = node->GetControlSums();
  sums.SetSize(8, 4);
  // 8 x 4 and 4 x 8 both hold 32 entries, so the storage stays and only its shape changes. This
  // pointer is stale once ResizeControlSums asks for 16 entries, while the reference `sums` stays
  // good.
  VDSPGraphNode::VControlPortAdd2* entries = sums.GetData();
  sums.SetSize(4, 8);
  EXPECT_EQ(sums.GetData(), entries);
  node->ResizeControlSums();  // back to voices x inputs: a new block of default entries
  EXPECT_EQ(sums.GetRows() * sums.GetColumns(), 16);
  // Row 7, column 1 is the last of the 16 entries, so a reset that stopped short would show here.
  EXPECT_EQ(sums(7, 1).a, ZeroControlValue());
  EXPECT_EQ(sums(7, 1).sum, 0.0f);
}

TEST_F(GraphNodeTest, AudioInputsReadTheirSourceVoiceOrSilence) {
  struct Case {
    const char* what;
    bool sourceMono, destinationMono;
  };
  const Case cases[] = {{"poly to poly", false, false},
                        {"mono to poly", true, false},
                        {"poly to mono", false, true},
                        {"mono to mono", true, true}};
  for (const Case& c : cases) {
    VDSPGraphNode* source = AddGain(c.sourceMono);
    VDSPGraphNode* destination = AddGain(c.destinationMono);
    VDSPGraphEdge* edge = AddEdge(source, kAudioOut, destination, kAudioIn);
    destination->BindAudioInput(0, edge);
    VDSPNode* from = source->GetDSPNode();
    VDSPNode* to = destination->GetDSPNode();
    for (int32_t v = 0; v < to->GetVoiceCount(); ++v) {
      // A mono source has voice 0 alone, so all eight voices of a poly destination read that one
      // buffer. A mono destination makes the loop run once, comparing voice 0 with voice 0.
      const int32_t expected = c.sourceMono ? 0 : v;
      // Addresses are compared, not samples: a bound input points straight at the source's output
      // buffer, with no copy between.
      EXPECT_EQ(to->GetVoice(v)->GetAudioInput(0), from->GetVoice(expected)->GetAudioOutput(0))
          << c.what << " voice " << v;
    }
    EXPECT_TRUE(to->GetAudioIn(0)->IsConnected()) << c.what;
    EXPECT_TRUE(from->GetAudioOut(0)->IsConnected()) << c.what;
    // A null edge is the way to unbind: each voice goes back to the shared silence buffer.
    destination->BindAudioInput(0, nullptr);
    for (int32_t v = 0; v < to->GetVoiceCount(); ++v) {
      EXPECT_EQ(to->GetVoice(v)->GetAudioInput(0), SilenceBuffer()) << c.what;
    }
  }
}

TEST_F(GraphNodeTest, ConnectedControlInputsReadSourcePlusKnob) {
  VDSPGraphNode* envelope = AddGain(false);
  VDSPGraphNode* amplifier = AddGain(false);
  VDSPGraphEdge* edge = AddEdge(envelope, kLevelOut, amplifier, kGainIn);
  VDSPNode* env = envelope->GetDSPNode();
  VDSPNode* amp = amplifier->GetDSPNode();
  amp->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
  amplifier->BindControlInput(VTestGain::kGain, edge);
  amplifier->BindControlInput(VTestGain::kOffset, nullptr);
  EXPECT_TRUE(amplifier->IsSumming());

  auto& sums = amplifier->GetControlSums();
  for (int32_t v = 0; v < 8; ++v) {
    *env->GetVoice(v)->GetControlOutput(0) = 0.1f * static_cast<float>(v);
    // An entry holds two addresses, here `a` for the source and `b` for the knob, and the voice
    // reads `sum`. A changed source or knob therefore reaches the voice once the sum is formed
    // again.
    VDSPGraphNode::VControlPortAdd2& entry = sums(v, VTestGain::kGain);
    EXPECT_EQ(entry.a, env->GetVoice(v)->GetControlOutput(0));
    EXPECT_EQ(entry.b, amp->GetControlIn(VTestGain::kGain)->GetValuePtr());
    EXPECT_EQ(amp->GetVoice(v)->GetControlInput(VTestGain::kGain), &entry.sum);
    entry.sum = *entry.a + *entry.b;  // what each block's processing does
    // The unconnected input reads its knob directly; its entry stays on the zero value.
    EXPECT_EQ(amp->GetVoice(v)->GetControlInput(VTestGain::kOffset),
              amp->GetControlIn(VTestGain::kOffset)->GetValuePtr());
    EXPECT_EQ(sums(v, VTestGain::kOffset).a, ZeroControlValue());
    EXPECT_EQ(sums(v, VTestGain::kOffset).b, ZeroControlValue());
  }
  // Voice 3 has source 0.1 x 3 = 0.3 and knob 0.25, so it reads 0.55.
  EXPECT_FLOAT_EQ(*amp->GetVoice(3)->GetControlInput(VTestGain::kGain), 0.3f + 0.25f);
  EXPECT_TRUE(amp->GetControlIn(VTestGain::kGain)->IsConnected());
  EXPECT_TRUE(env->GetControlOut(0)->IsConnected());

  // A mono source feeds every voice from its voice 0; a mono destination binds voice 0 only,
  // with the knob first in its entry.
  VDSPGraphNode* lfo = AddGain(true);
  VDSPGraphNode* mixer = AddGain(true);
  amplifier->BindControlInput(VTestGain::kOffset, AddEdge(lfo, kLevelOut, amplifier, kOffsetIn));
  mixer->BindControlInput(VTestGain::kGain, AddEdge(envelope, kLevelOut, mixer, kGainIn));
  for (int32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(sums(v, VTestGain::kOffset).a, lfo->GetDSPNode()->GetVoice(0)->GetControlOutput(0));
  }
  // The order of the two terms differs from the poly case, where the source is `a`. The sum is the
  // same, but code that looks at `a` or `b` must know which case it has.
  VDSPGraphNode::VControlPortAdd2& monoEntry = mixer->GetControlSums()(0, VTestGain::kGain);
  EXPECT_EQ(monoEntry.a, mixer->GetDSPNode()->GetControlIn(VTestGain::kGain)->GetValuePtr());
  EXPECT_EQ(monoEntry.b, env->GetVoice(0)->GetControlOutput(0));
}

TEST_F(GraphNodeTest, EdgesFromMissingOrWrongPortsLeaveInputsOnTheirConstants) {
  VDSPGraphNode* source = AddGain(false);
  VDSPGraphNode* destination = AddGain(false);
  VDSPNode* to = destination->GetDSPNode();
  // Crafted edges: a control output index past the end, an audio edge from a control output.
  auto* badControl = new VDSPGraphEdge();
  // SetNodes and SetPortIDs are used in place of Connect, and the edges go straight to the bind
  // calls without joining the graph, so the test releases them itself.
  badControl->SetNodes(source, destination);
  badControl->SetPortIDs(VDSPPortID(kPortControlOut, 5), kGainIn);
  auto* controlAsAudio = new VDSPGraphEdge();
  controlAsAudio->SetNodes(source, destination);
  controlAsAudio->SetPortIDs(kLevelOut, kAudioIn);

  destination->BindControlInput(VTestGain::kGain, badControl);
  destination->BindAudioInput(0, controlAsAudio);
  destination->BindControlInput(7, nullptr);  // no such input: nothing happens
  destination->BindAudioInput(3, badControl);
  for (int32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(to->GetVoice(v)->GetControlInput(VTestGain::kGain),
              to->GetControlIn(VTestGain::kGain)->GetValuePtr());
    EXPECT_EQ(to->GetVoice(v)->GetAudioInput(0), SilenceBuffer());
  }
  EXPECT_FALSE(destination->IsSumming());
  badControl->Release();
  controlAsAudio->Release();
}

TEST_F(GraphNodeTest, EdgesResolvePortsByNameFirstAndIdentifierSecond) {
  VDSPGraphNode* a = AddGain(false);
  VDSPGraphNode* b = AddGain(false);
  struct Case {
    const char* what;
    const char* fromName;
    VDSPPortID fromID;
    const char* toName;
    VDSPPortID toID;
    bool resolved;
    VDSPPortID fromAfter, toAfter;
    const char* fromNameAfter;
    const char* toNameAfter;
  };
  // In the first case Out and Offset win over the stored identifiers, which are rewritten to
  // match. In the last, Gone is unknown and index 7 does not exist: the identifier stays as it
  // was, the name is emptied, and the good end still resolves.
  const Case cases[] = {
      {"names re-point stale identifiers", "Out", VDSPPortID(3, 0), "Offset", VDSPPortID(0, 0),
       true, kAudioOut, kOffsetIn, "Out", "Offset"},
      {"identifiers fill in missing names", "", kLevelOut, "", kAudioIn, true, kLevelOut, kAudioIn,
       "Level", "In"},
      {"unknown name and a stored index past the end", "Gone", VDSPPortID(3, 7), "Gain", kGainIn,
       false, VDSPPortID(3, 7), kGainIn, "", "Gain"},
  };
  for (const Case& c : cases) {
    VDSPGraphEdge edge;
    edge.SetPortNames(c.fromName, c.toName);
    edge.SetPortIDs(c.fromID, c.toID);
    EXPECT_EQ(edge.AttachNodes(a, b), c.resolved) << c.what;
    EXPECT_EQ(edge.GetFromPortID(), c.fromAfter) << c.what;
    EXPECT_EQ(edge.GetToPortID(), c.toAfter) << c.what;
    EXPECT_STREQ(edge.GetFromPortName(), c.fromNameAfter) << c.what;
    EXPECT_STREQ(edge.GetToPortName(), c.toNameAfter) << c.what;
    // The nodes are stored even for the case that fails to resolve, unlike the node without a
    // module below, where the edge stays untouched.
    EXPECT_EQ(edge.GetSourceNode(), a);
    EXPECT_EQ(edge.GetSourceNodeID(), a->GetNodeID());
  }
  // Without a module at one end nothing changes.
  VDSPGraphNode empty;
  VDSPGraphEdge edge;
  EXPECT_FALSE(edge.AttachNodes(a, &empty));
  EXPECT_EQ(edge.GetSourceNode(), nullptr);
}

TEST_F(GraphNodeTest, SameEdgeIgnoresNamesAndCopiesReattach) {
  VDSPGraphNode* a = AddGain(false);
  VDSPGraphNode* b = AddGain(false);
  VDSPGraphEdge* edge = AddEdge(a, kAudioOut, b, kAudioIn);
  VDSPGraphEdge other;
  other.SetPortNames("x", "y");
  other.SetPortIDs(kAudioOut, kAudioIn);
  other.SetNodes(a, b);
  // The names x and y against Out and In make no difference, while another link type does.
  EXPECT_TRUE(edge->IsSameEdge(&other));
  other.SetLinkType(2);
  EXPECT_FALSE(edge->IsSameEdge(&other));
  EXPECT_TRUE(other.IsLinkType2());

  auto* copy = static_cast<VDSPGraphEdge*>(edge->Copy());
  EXPECT_TRUE(copy->IsSameEdge(edge));
  EXPECT_STREQ(copy->GetFromPortName(), "Out");
  copy->Release();

  auto* nodeCopy = static_cast<VDSPGraphNode*>(a->Copy());
  ASSERT_NE(nodeCopy->GetDSPNode(), nullptr);
  // The copied node gets a module of its own, already prepared for eight voices, but keeps the
  // node ID. An ID therefore does not tell a node from its copy.
  EXPECT_NE(nodeCopy->GetDSPNode(), a->GetDSPNode());
  EXPECT_EQ(nodeCopy->GetNodeID(), a->GetNodeID());
  EXPECT_EQ(nodeCopy->GetContext(), m_context.get());
  EXPECT_EQ(nodeCopy->GetDSPNode()->GetVoiceCount(), 8);
  nodeCopy->Release();
}

}  // namespace
}  // namespace VDSP
