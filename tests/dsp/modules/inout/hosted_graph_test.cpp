// Hosted graphs: a host's ports follow the boundary modules of its graph, its voices pass the
// outer bindings into that graph, it is rebuilt when the boundary modules change, and it is
// copied and stored together with its graph.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_graph_host.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/seq/sequencers.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;

const VDSPPortID kGainIn(kPortControlIn, VTestGain::kGain);
const VDSPPortID kControlIn0(kPortControlIn, 0);
const VDSPPortID kAudioIn0(kPortAudioIn, 0);
const VDSPPortID kControlOut0(kPortControlOut, 0);
const VDSPPortID kAudioOut0(kPortAudioOut, 0);
constexpr int32_t kVoices = 4;
constexpr int32_t kFrames = 16;

// Plays the part of the machine for a graph: it owns the song context and answers with no MIDI
// root. The block length is set once here, so each Process call renders kFrames frames. A graph
// keeps using its root, so the root has to outlive it.
class Root : public IDSPGraphRoot {
 public:
  Root() : m_context(nodetest::MakeContext(kVoices, kFrames)) {
    SongInfoSetter(m_context.get()).SetBlockHostFrames(kFrames);
  }
  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return nullptr; }

 private:
  std::unique_ptr<SongInfo> m_context;
};

// Creates a module, gives it to the graph and drops the creating reference, so the returned
// pointer is borrowed and valid only while the graph holds the module. Name and identifier are set
// before the module joins, because a control input that joins without an identifier is given the
// next free number.
template <class Module>
Module* Add(VDSPGraph* graph, const char* name, const char* id = "") {
  auto* module = new Module();
  module->SetDisplayName(name);
  module->SetDisplayIdentifier(id);
  graph->AddDSPNode(module);
  module->Release();
  return module;
}

// Edges join graph nodes, not modules, so both modules must already be in this graph when their
// nodes are looked up. The local reference ends with the function, and the graph keeps the edge.
void Link(VDSPGraph* graph, VDSPNode* from, const VDSPPortID& fromID, VDSPNode* to,
          const VDSPPortID& toID) {
  VObjectRef<VDSPGraphEdge> edge;
  edge.Attach(new VDSPGraphEdge());
  edge->Connect(graph->FindGraphNode(from), fromID, graph->FindGraphNode(to), toID);
  graph->AddEdge(edge.Get());
}

// Collects port names by index until a lookup answers null, so comparing the result checks the
// number of ports and their order along with the names.
std::vector<std::string> Names(VDSPNode* node, int32_t type) {
  std::vector<std::string> names;
  for (int32_t i = 0;; ++i) {
    VDSPPort* port = node->GetPort(VDSPPortID(type, i));
    if (port == nullptr) return names;
    names.emplace_back(port->GetName());
  }
}

// An outer graph with a host whose graph has two control inputs ("Rate" feeding the gain of
// "Inner", "Depth" feeding nothing), an audio input through "Amp" (gain 2) to an audio
// output, and a control output of Inner's level.
class HostedGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_outer.Attach(new VDSPGraph());
    m_outer->SetRoot(&m_root);
    VObjectRef<VDSPGraph> inner;
    inner.Attach(new VDSPGraph());
    // "Depth" is added first but has the higher identifier. Ports in the order "Rate", "Depth" can
    // therefore only come from sorting by identifier, not from the order of adding.
    m_depth = Add<VControlInPort>(inner.Get(), "Depth", "2");
    m_rate = Add<VControlInPort>(inner.Get(), "Rate", "1");
    m_inner = Add<VTestGain>(inner.Get(), "Inner");
    m_inner->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
    auto* audioIn = Add<VAudioInPort>(inner.Get(), "Sig");
    m_amp = Add<VTestGain>(inner.Get(), "Amp");
    m_amp->GetControlIn(VTestGain::kGain)->SetValue(2.0f);
    auto* audioOut = Add<VAudioOutPort>(inner.Get(), "Main");
    auto* controlOut = Add<VControlOutPort>(inner.Get(), "Level");
    Link(inner.Get(), m_rate, kControlOut0, m_inner, kGainIn);
    Link(inner.Get(), audioIn, kAudioOut0, m_amp, kAudioIn0);
    Link(inner.Get(), m_amp, kAudioOut0, audioOut, kAudioIn0);
    Link(inner.Get(), m_inner, kControlOut0, controlOut, kControlIn0);
    m_host = new VDSPNodeGraphHost();
    // The host gets the graph once its modules and edges are complete, and derives its ports from
    // them. From here on the host keeps the graph alive, as the local reference ends with SetUp.
    EXPECT_TRUE(m_host->SetHostedGraph(inner.Get()));
    m_outer->AddDSPNode(m_host);
    m_host->Release();
  }
  // Renders whole blocks of kFrames frames for all four voices. Changes made between two calls
  // take effect in the later one.
  void Run(int32_t blocks = 1) {
    const int32_t voices[] = {0, 1, 2, 3};
    for (int32_t i = 0; i < blocks; ++i) m_outer->Process(m_root.GetContext(), {voices, kVoices});
  }

  nodetest::SharedBuffersScope m_buffers;
  // Members are destroyed in reverse order, so the buffers and the root stand before the graph
  // that uses them and go after it.
  Root m_root;
  VObjectRef<VDSPGraph> m_outer;
  // This pointer and those below are borrowed from the graphs. A test that removes a module must
  // stop using its pointer.
  VDSPNodeGraphHost* m_host = nullptr;
  VControlInPort* m_depth = nullptr;
  VControlInPort* m_rate = nullptr;
  VTestGain* m_inner = nullptr;
  VTestGain* m_amp = nullptr;
};

TEST_F(HostedGraphTest, PortsFollowTheBoundaryModulesInIdentifierOrder) {
  EXPECT_EQ(Names(m_host, kPortControlIn), (std::vector<std::string>{"Rate", "Depth"}));
  EXPECT_EQ(Names(m_host, kPortAudioIn), (std::vector<std::string>{"Sig"}));
  EXPECT_EQ(Names(m_host, kPortControlOut), (std::vector<std::string>{"Level"}));
  EXPECT_EQ(Names(m_host, kPortAudioOut), (std::vector<std::string>{"Main"}));
  EXPECT_EQ(m_host->GetCapabilities(), kCapPoly | kCapAlwaysKeep);
  EXPECT_STREQ(m_host->GetClassID(), "");
  EXPECT_EQ(m_host->GetParentGraph(), m_outer.Get());
  EXPECT_EQ(m_host->GetHostedGraph()->GetHostNode(), m_host);

  // A host input is the inner input's knob; one whose module feeds nothing has none.
  m_host->GetControlIn(0)->SetValue(0.7f);
  EXPECT_FLOAT_EQ(m_inner->GetControlIn(VTestGain::kGain)->GetValue(), 0.7f);
  // Both ports give the address of the same value, so there is no second copy that could drift
  // from the inner knob.
  EXPECT_EQ(m_host->GetControlIn(0)->GetValuePtr(),
            m_inner->GetControlIn(VTestGain::kGain)->GetValuePtr());
  // "Depth" has no inner target, yet its proxy does not point at null: it falls back to the shared
  // default input.
  EXPECT_EQ(static_cast<VDSPPortControlInProxy*>(m_host->GetControlIn(1))->GetTarget(),
            VDSPPortControlIn::SharedDefaultControlIn());
}

// A sequencer added inside the hosted graph keeps the outer graph (the machine) running while
// the transport plays, from the next block on; without one the machine may rest.
TEST_F(HostedGraphTest, ATransportDrivenModuleInTheHostedGraphCountsForTheOuterGraph) {
  // The flag is read after a block without the sequencer and again after a block with it, so the
  // test sees it change and not just its starting value.
  Run();
  EXPECT_FALSE(m_outer->HasTransportSound());
  auto* seq = Add<VSequencer>(m_host->GetHostedGraph(), "Seq");
  Link(m_host->GetHostedGraph(), seq, kControlOut0, m_amp, kGainIn);
  Run();
  EXPECT_TRUE(m_host->GetHostedGraph()->HasTransportSound());
  EXPECT_TRUE(m_outer->HasTransportSound());
}

TEST_F(HostedGraphTest, OuterSignalsReachTheHostedModulesPerVoice) {
  auto* source = Add<XVoiceSource>(m_outer.Get(), "Src");
  auto* after = Add<VTestGain>(m_outer.Get(), "After");
  Link(m_outer.Get(), source, kControlOut0, m_host, kControlIn0);  // "Rate"
  Link(m_outer.Get(), source, kAudioOut0, m_host, kAudioIn0);
  Link(m_outer.Get(), m_host, kAudioOut0, after, kAudioIn0);
  auto* level = Add<VTestGain>(m_outer.Get(), "LevelReader");
  Link(m_outer.Get(), m_host, kControlOut0, level, kGainIn);
  // After two blocks the output buffers hold the second one, which starts at source frame kFrames.
  // That is why the audio below is compared from frame 16 on.
  Run(2);
  for (int32_t v = 0; v < kVoices; ++v) {
    SCOPED_TRACE(v);
    // The source's level (0.5 x voice) plus the inner input's own value.
    const float gain = 0.5f * static_cast<float>(v) + 0.25f;
    EXPECT_FLOAT_EQ(*m_inner->GetVoice(v)->GetControlInput(VTestGain::kGain), gain);
    // Inner's "Level" (gain + offset) leaves through the control output.
    EXPECT_FLOAT_EQ(*m_host->GetVoice(v)->GetControlOutput(0), gain);
    // The reader's own gain of 1 is added to the incoming level. For voice 3 the source gives 1.5,
    // the inner gain becomes 1.75, "Level" carries 1.75 out, and the reader sees 2.75.
    EXPECT_FLOAT_EQ(*level->GetVoice(v)->GetControlInput(VTestGain::kGain), gain + 1.0f);
    // Audio: through the host, doubled by "Amp", into "After" (gain 1).
    const float* out = after->GetVoice(v)->GetAudioOutput(0);
    for (int32_t i = 0; i < kFrames; ++i) {
      ASSERT_FLOAT_EQ(out[i], 2.0f * XVoiceSource::Sample(v, kFrames + i)) << i;
    }
  }
}

TEST_F(HostedGraphTest, AddingABoundaryModuleInsideRebuildsTheHostAtTheNextBlock) {
  // The host has already rendered with its old ports before anything changes. The source joins
  // only after this block, so its own frame count starts with the next one.
  Run();
  auto* source = Add<XVoiceSource>(m_outer.Get(), "Src");
  auto* after = Add<VTestGain>(m_outer.Get(), "After");
  Link(m_outer.Get(), source, kAudioOut0, m_host, kAudioIn0);
  Link(m_outer.Get(), m_host, kAudioOut0, after, kAudioIn0);
  Add<VAudioOutPort>(m_host->GetHostedGraph(), "Aux");
  // Adding the module only files a request; the host still shows its single audio output until the
  // next block carries out the rebuild and clears the request.
  EXPECT_TRUE(m_outer->IsPortRebuildRequested());
  EXPECT_EQ(m_host->GetAudioOutCount(), 1);
  Run();
  EXPECT_FALSE(m_outer->IsPortRebuildRequested());
  EXPECT_EQ(Names(m_host, kPortAudioOut), (std::vector<std::string>{"Main", "Aux"}));
  // The outer edge to "Main" survives the rebuild and still carries the hosted signal.
  ASSERT_EQ(m_outer->EdgeCount(), 2);
  Run();
  // This is the source's second block, hence the frame kFrames, doubled by "Amp" and passed on by
  // "After" at gain 1.
  EXPECT_FLOAT_EQ(after->GetVoice(1)->GetAudioOutput(0)[0],
                  2.0f * XVoiceSource::Sample(1, kFrames));
}

TEST_F(HostedGraphTest, RemovingTheInnerTargetLeavesTheHostInputWithoutOne) {
  auto* source = Add<XVoiceSource>(m_outer.Get(), "Src");
  Link(m_outer.Get(), source, kControlOut0, m_host, kControlIn0);
  // One block runs with the target in place, so the removal hits connections that have already
  // been used for rendering.
  Run();
  VDSPGraph* inner = m_host->GetHostedGraph();
  inner->RemoveNode(inner->FindGraphNode(m_inner));  // the module is freed with its node
  m_inner = nullptr;
  // These blocks run with the outer edge still feeding "Rate" although the module behind it is
  // gone; the host input has to let go of it before its value is passed on.
  Run(2);
  EXPECT_EQ(static_cast<VDSPPortControlInProxy*>(m_host->GetControlIn(0))->GetTarget(),
            VDSPPortControlIn::SharedDefaultControlIn());
  VDSPNode* target = nullptr;
  int32_t input = 0;
  // The boundary module inside has to forget its target too, or it would hand out a pointer to the
  // freed module.
  m_rate->GetInnerTarget(&target, &input);
  EXPECT_EQ(target, nullptr);
}

TEST_F(HostedGraphTest, AHostWithoutBoundaryModulesStillRunsItsGraph) {
  VObjectRef<VDSPGraph> inner;
  inner.Attach(new VDSPGraph());
  auto* source = Add<XVoiceSource>(inner.Get(), "Src");
  // The nested Add is an argument, so it finishes before Link looks up the nodes, and the new
  // module is found.
  Link(inner.Get(), source, kAudioOut0, Add<VTestGain>(inner.Get(), "Amp"), kAudioIn0);
  auto* host = new VDSPNodeGraphHost();
  host->SetHostedGraph(inner.Get());
  m_outer->AddDSPNode(host);
  host->Release();
  EXPECT_EQ(host->GetControlInCount() + host->GetAudioInCount() + host->GetControlOutCount() +
                host->GetAudioOutCount(),
            0);
  // A host without ports cannot be reached by any outer edge, so nothing asks it for output and it
  // has to run by itself. The source's frame counter proves that it did: three blocks of 16 frames
  // make 48.
  Run(3);
  EXPECT_EQ(source->GetKernelVoice(2)->GetState().frame, 3 * kFrames);
}

TEST_F(HostedGraphTest, ACopySharesNothingWithTheOriginal) {
  m_host->GetControlIn(0)->SetValue(0.5f);
  VObjectRef<VDSPNodeGraphHost> copy;
  copy.Attach(static_cast<VDSPNodeGraphHost*>(m_host->Copy()));
  VDSPGraph* graph = copy->GetHostedGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_NE(graph, m_host->GetHostedGraph());
  // The copied graph has to name the copy as its host. A pointer back to the original would tie
  // the two together.
  EXPECT_EQ(graph->GetHostNode(), copy.Get());
  ASSERT_EQ(graph->NodeCount(), m_host->GetHostedGraph()->NodeCount());
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    EXPECT_NE(graph->NodeAtIndex(i), m_host->GetHostedGraph()->NodeAtIndex(i));
  }
  EXPECT_EQ(Names(copy.Get(), kPortControlIn), Names(m_host, kPortControlIn));
  EXPECT_NE(copy->GetControlIn(0), m_host->GetControlIn(0));
  // The value 0.5 was set through the original's host input, so it lives in an inner knob and
  // arrives only because the inner graph was copied with it. Changing the copy to 0.9 then leaves
  // the original at 0.5.
  EXPECT_FLOAT_EQ(copy->GetControlIn(0)->GetValue(), 0.5f);
  copy->GetControlIn(0)->SetValue(0.9f);
  EXPECT_FLOAT_EQ(m_host->GetControlIn(0)->GetValue(), 0.5f);

  // A host that has no graph yet is copied without one.
  VObjectRef<VDSPNodeGraphHost> empty;
  empty.Attach(new VDSPNodeGraphHost());
  VObjectRef<VDSPNodeGraphHost> emptyCopy;
  emptyCopy.Attach(static_cast<VDSPNodeGraphHost*>(empty->Copy()));
  EXPECT_EQ(emptyCopy->GetHostedGraph(), nullptr);
  EXPECT_EQ(emptyCopy->GetControlInCount(), 0);
}

TEST_F(HostedGraphTest, AHostIsStoredWithItsGraph) {
  VDSPNodeGraphHost::GetClass();
  VTestGain::GetClass();
  m_host->SetDisplayName("Sub");
  m_host->GetControlIn(0)->SetValue(0.6f);
  const std::string written = nodetest::WriteXML(m_outer.Get());
  // The graph that is read gets a root of its own, declared first so that it is destroyed after
  // the graph.
  Root root;
  VObjectRef<VDSPGraph> read;
  read.Attach(new VDSPGraph());
  read->SetRoot(&root);
  ASSERT_TRUE(nodetest::ReadXML(written, read.Get()));
  read->ResolveAllControlInTexts();
  ASSERT_EQ(read->NodeCount(), 1);
  auto* host = dynamic_cast<VDSPNodeGraphHost*>(
      static_cast<VDSPGraphNode*>(read->NodeAtIndex(0))->GetDSPNode());
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host->GetDisplayName(), "Sub");
  EXPECT_EQ(Names(host, kPortControlIn), (std::vector<std::string>{"Rate", "Depth"}));
  EXPECT_EQ(Names(host, kPortAudioOut), (std::vector<std::string>{"Main"}));
  // A host input passes its value to the inner knob, so 0.6 comes back only if the inner graph was
  // read and the host's ports were bound to it again.
  EXPECT_FLOAT_EQ(host->GetControlIn(0)->GetValue(), 0.6f);
  // Writing the graph again has to give the same text, which also covers whatever the single
  // checks above leave out.
  EXPECT_EQ(nodetest::WriteXML(read.Get()), written);
}

// Hosts nested past what a machine needs are read down to a fixed depth, never further.
TEST(HostedGraphXML, DeeplyNestedHostsAreCutOff) {
  nodetest::SharedBuffersScope buffers;
  VDSPNodeGraphHost::GetClass();
  std::string xml = "<root><VDSPGraph>";
  const int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    // Each round opens four elements, and the loop below closes the same four in reverse order, so
    // the text stays well formed at any number of levels.
    xml += R"(<VObjectArray name="nodes"><VDSPGraphNode><VDSPNodeGraphHost name="dsp_node">)"
           R"(<VDSPGraph name="hosted_graph">)";
  }
  for (int i = 0; i < kLevels; ++i)
    xml += "</VDSPGraph></VDSPNodeGraphHost></VDSPGraphNode></VObjectArray>";
  xml += "</VDSPGraph></root>";
  VObjectRef<VDSPGraph> graph;
  graph.Attach(new VDSPGraph());
  // Nesting beyond the limit is not an error: reading succeeds and the deeper levels are left out.
  ASSERT_TRUE(nodetest::ReadXML(xml, graph.Get()));
  int depth = 0;
  // Counts the graphs that contain a node, going down through the first node of each. The walk
  // ends at an empty graph, at a node that is not a host, or at a host without a graph, so it does
  // not matter in which form the cut shows.
  for (VDSPGraph* g = graph.Get(); g != nullptr && g->NodeCount() > 0; ++depth) {
    auto* host = dynamic_cast<VDSPNodeGraphHost*>(
        static_cast<VDSPGraphNode*>(g->NodeAtIndex(0))->GetDSPNode());
    g = host ? host->GetHostedGraph() : nullptr;
  }
  // The lower bound shows that nested hosts were read at all; the upper one, that far fewer than
  // the 40 written levels were built.
  EXPECT_GT(depth, 1);
  EXPECT_LE(depth, 17);
}

}  // namespace
}  // namespace VDSP
