// The graph's XML form: a graph written and read back is the same graph and writes the same
// bytes; reading applies the fix-ups a stored machine needs (ports found by name, older files
// with only port identifiers) and drops what does not resolve instead of failing.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"

namespace VDSP {
namespace {

using nodetest::ReadXML;
using nodetest::WriteXML;
using VFoundation::VObjectRef;

// A port identifier is a kind plus an index within that kind. In the XML below the kinds appear as
// numbers: type 0 resolves to a control input and type 3 to a control output.
const VDSPPortID kGainIn(kPortControlIn, VTestGain::kGain);
const VDSPPortID kOffsetIn(kPortControlIn, VTestGain::kOffset);
const VDSPPortID kAudioIn(kPortAudioIn, 0);
const VDSPPortID kLevelOut(kPortControlOut, 0);
const VDSPPortID kAudioOut(kPortAudioOut, 0);

// Stands in for the machine that owns a graph: it supplies the context and the MIDI root whose
// controller table receives automation. Graphs are given its plain address, so each test declares
// its root before the graph, which makes the graph go first on destruction.
class Root : public IDSPGraphRoot {
 public:
  Root() : m_context(nodetest::MakeContext(4, 16)) { m_midi.Attach(new XMidiRoot()); }
  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return m_midi.Get(); }
  XMidiRoot* Midi() { return m_midi.Get(); }

 private:
  std::unique_ptr<SongInfo> m_context;
  VObjectRef<XMidiRoot> m_midi;
};

class GraphXMLTest : public ::testing::Test {
 protected:
  // Stored documents name modules by class, as in <XVoiceSource>, so the class objects of the
  // module types used in these tests are obtained before anything is read.
  void SetUp() override {
    VTestGain::GetClass();
    XVoiceSource::GetClass();
    XGainSwapped::GetClass();
  }

  // A new graph attached to a root of its own.
  VObjectRef<VDSPGraph> NewGraph(Root& root) {
    VObjectRef<VDSPGraph> graph;
    graph.Attach(new VDSPGraph());
    graph->SetRoot(&root);
    return graph;
  }
  // Wraps a new module in a graph node. The local reference is released once the node has been
  // added, so from then on the module lives through the graph and callers reach it with
  // GetDSPNode().
  template <class Module = VTestGain>
  static VDSPGraphNode* Add(VDSPGraph* graph, const char* name, const char* id = "") {
    auto* module = new Module();
    module->SetDisplayName(name);
    module->SetDisplayIdentifier(id);
    VDSPGraphNode* node = graph->AddDSPNode(module);
    module->Release();
    return node;
  }
  // Connects both ends before handing the edge to the graph. The local reference ends on return,
  // so the returned pointer is good only while the graph holds the edge.
  static VDSPGraphEdge* Link(VDSPGraph* graph, VDSPGraphNode* from, const VDSPPortID& fromID,
                             VDSPGraphNode* to, const VDSPPortID& toID,
                             int32_t type = kLinkSignal) {
    VObjectRef<VDSPGraphEdge> edge;
    edge.Attach(new VDSPGraphEdge());
    edge->SetLinkType(type);
    edge->Connect(from, fromID, to, toID);
    graph->AddEdge(edge.Get());
    return edge.Get();
  }
  // Reads the document into a new graph on the root.
  VObjectRef<VDSPGraph> Read(Root& root, const std::string& xml, bool automation = true) {
    // The root is set and the automation switch chosen before parsing, because mappings go into
    // the root's controller table while the document is being read.
    VObjectRef<VDSPGraph> graph = NewGraph(root);
    graph->SetReadAutomation(automation);
    // EXPECT rather than ASSERT, since gtest's fatal checks can't be used in a function that
    // returns a value; on a failed read the graph is still returned and the caller's checks run.
    EXPECT_TRUE(ReadXML(xml, graph.Get())) << xml;
    // Stored knob values are texts until the machine resolves them, as it does after loading.
    graph->ResolveAllControlInTexts();
    return graph;
  }

  // A fixture member, so it is built before SetUp and outlives the graphs and roots local to a
  // test body.
  nodetest::SharedBuffersScope m_buffers;
};

// Graph nodes only wrap modules, hence the two steps. The cast is unchecked and the index is not
// tested, so callers must pass a position below NodeCount().
VDSPNode* ModuleAt(VDSPGraph* graph, int32_t i) {
  return static_cast<VDSPGraphNode*>(graph->NodeAtIndex(i))->GetDSPNode();
}
VDSPGraphEdge* EdgeAt(VDSPGraph* graph, int32_t i) {
  return static_cast<VDSPGraphEdge*>(graph->EdgeAtIndex(i));
}

// Port identifier and link type of an edge as a comparable tuple, with the end positions.
struct EdgeView {
  int32_t from, to, type;
  VDSPPortID fromID, toID;
  // Compares all five members, so a changed port, end or link type makes two edge lists differ.
  bool operator==(const EdgeView&) const = default;
};
// Lets gtest print readable edges when a comparison of edge lists fails.
std::ostream& operator<<(std::ostream& out, const EdgeView& e) {
  return out << e.from << ":" << e.fromID << " -> " << e.to << ":" << e.toID << " type " << e.type;
}
// Ends are given as positions in the node array rather than node IDs, so a graph with gaps in its
// IDs can be compared with its reloaded copy. The list follows edge order, which makes the
// comparison sensitive to order too.
std::vector<EdgeView> Edges(VDSPGraph* graph) {
  std::vector<EdgeView> all;
  for (int32_t i = 0; i < graph->EdgeCount(); ++i) {
    VDSPGraphEdge* edge = EdgeAt(graph, i);
    all.push_back({graph->GetNodes().IndexOfObject(edge->GetSource()),
                   graph->GetNodes().IndexOfObject(edge->GetDestination()), edge->GetLinkType(),
                   edge->GetFromPortID(), edge->GetToPortID()});
  }
  return all;
}
// The root's assignments as (controller, node position, control input index).
std::vector<std::array<int32_t, 3>> Automation(Root& root, VDSPGraph* graph) {
  // Rows come out by controller number, not in the order they were added. The owner of each input
  // is searched for among the graph's modules; an input owned by none of them keeps position -1.
  std::vector<std::array<int32_t, 3>> all;
  for (auto [controller, port] : root.Midi()->Assignments()) {
    int32_t position = -1;
    for (int32_t i = 0; i < graph->NodeCount(); ++i) {
      if (ModuleAt(graph, i) == port->GetOwner()) position = i;
    }
    all.push_back({controller, position, port->GetPortID().m_index});
  }
  return all;
}

// Builds a graph with varied links, values and mappings, writes it, reads it under a second root,
// compares the parts, then writes the copy and compares the text.
TEST_F(GraphXMLTest, GraphReadsBackEqualAndWritesTheSameBytes) {
  Root root;
  VObjectRef<VDSPGraph> graph = NewGraph(root);
  // A node removed before writing: the others' IDs no longer match their positions.
  graph->RemoveNode(Add(graph.Get(), "Gone"));
  // With the first node gone, these four take positions 0 to 3, which the expected edges and
  // mappings below refer to.
  VDSPGraphNode* source = Add<XVoiceSource>(graph.Get(), "Src", "3");
  VDSPGraphNode* a = Add(graph.Get(), "A");
  VDSPGraphNode* b = Add(graph.Get(), "B");
  VDSPGraphNode* c = Add<XGainSwapped>(graph.Get(), "C");
  a->GetDSPNode()->GetControlIn(VTestGain::kGain)->SetValue(1.5f);
  a->GetDSPNode()->GetControlIn(VTestGain::kOffset)->SetValue(-0.25f);
  c->GetDSPNode()->SetPoly(false);
  // The five links cover four link types. The converter and value source links start at a control
  // input instead of an output, so the stored source identifier must keep its kind as well as its
  // index.
  Link(graph.Get(), source, kAudioOut, a, kAudioIn);
  Link(graph.Get(), a, kLevelOut, b, kGainIn);
  Link(graph.Get(), source, kAudioOut, c, kAudioIn, kLinkPassive);
  Link(graph.Get(), a, kGainIn, b, kOffsetIn, kLinkConverter);
  // Control input 1 of XGainSwapped is "Gain", because that module lists "Offset" first.
  Link(graph.Get(), b, kOffsetIn, c, VDSPPortID(kPortControlIn, 1), kLinkValueSource);
  // One input sits under two controllers, and controller 1 is added last; both assignments must
  // survive, and the table order puts controller 1 first.
  root.Midi()->AddPortToController(a->GetDSPNode()->GetControlIn(VTestGain::kGain), 7);
  root.Midi()->AddPortToController(a->GetDSPNode()->GetControlIn(VTestGain::kGain), 11);
  root.Midi()->AddPortToController(c->GetDSPNode()->GetControlIn(0), 1);
  // An input of a module outside this graph is not written.
  VObjectRef<VTestGain> stranger;
  stranger.Attach(new VTestGain());
  root.Midi()->AddPortToController(stranger->GetControlIn(0), 2);

  const std::string written = WriteXML(graph.Get());
  // In the order of the Link calls: the third entry, for instance, is source (0) to C (3) as a
  // passive link.
  const std::vector<EdgeView> expectedEdges = {
      {0, 1, kLinkSignal, kAudioOut, kAudioIn},
      {1, 2, kLinkSignal, kLevelOut, kGainIn},
      {0, 3, kLinkPassive, kAudioOut, kAudioIn},
      {1, 2, kLinkConverter, kGainIn, kOffsetIn},
      {2, 3, kLinkValueSource, kOffsetIn, VDSPPortID(kPortControlIn, 1)},
  };
  // Checks the built graph first, so a mismatch after reading points to writing or reading and not
  // to the setup.
  ASSERT_EQ(Edges(graph.Get()), expectedEdges);

  // A separate root starts with an empty controller table, so assignments found in it can only
  // have come from the document.
  Root other;
  VObjectRef<VDSPGraph> read = Read(other, written);
  ASSERT_EQ(read->NodeCount(), 4);
  const char* names[] = {"Src", "A", "B", "C"};
  const char* classes[] = {"XVoiceSource", "VTestGain", "VTestGain", "XGainSwapped"};
  for (int32_t i = 0; i < 4; ++i) {
    // Reading numbers the nodes afresh: IDs equal positions again and the gap left by the removed
    // node is not carried over.
    EXPECT_EQ(read->NodeAtIndex(i)->GetNodeID(), i);
    EXPECT_STREQ(ModuleAt(read.Get(), i)->GetDisplayName(), names[i]);
    EXPECT_STREQ(ModuleAt(read.Get(), i)->GetClassName(), classes[i]);
  }
  EXPECT_STREQ(ModuleAt(read.Get(), 0)->GetDisplayIdentifier(), "3");
  // Relies on Read() having resolved the stored value texts.
  EXPECT_FLOAT_EQ(ModuleAt(read.Get(), 1)->GetControlIn(VTestGain::kGain)->GetValue(), 1.5f);
  EXPECT_FLOAT_EQ(ModuleAt(read.Get(), 1)->GetControlIn(VTestGain::kOffset)->GetValue(), -0.25f);
  EXPECT_FALSE(ModuleAt(read.Get(), 3)->IsPoly());
  EXPECT_EQ(Edges(read.Get()), expectedEdges);
  // Controller 1 drives input 0 of C at position 3; controllers 7 and 11 both drive input 0 of A
  // at position 1. Controller 2 is absent because its input belonged to the module outside the
  // graph.
  const std::vector<std::array<int32_t, 3>> automation = {{1, 3, 0}, {7, 1, 0}, {11, 1, 0}};
  EXPECT_EQ(Automation(other, read.Get()), automation);
  EXPECT_TRUE(read->IsDirty());

  // Also catches differences in written data that the checks above don't look at.
  EXPECT_EQ(WriteXML(read.Get()), written);
}

// A stored graph of a voice source (node 0) and a gain (node 1) joined by the given edge.
std::string TwoNodeDocument(const std::string& edge) {
  // The edge text is inserted as it stands, so a case can leave out attributes or give bad ones
  // while the two nodes stay valid.
  return R"(<root><VDSPGraph>
  <VObjectArray name="nodes" count="2">
    <VDSPGraphNode><XVoiceSource name="dsp_node" display_name="Src" /></VDSPGraphNode>
    <VDSPGraphNode><VTestGain name="dsp_node" display_name="Amp" /></VDSPGraphNode>
  </VObjectArray>
  <VObjectArray name="edges" count="1">)" +
         edge + R"(</VObjectArray></VDSPGraph></root>)";
}

// Each case puts one edge into the same two-node document and states whether it survives and, if
// so, which destination port and link type it ends up with.
TEST_F(GraphXMLTest, EdgesResolveByNameThenByIdentifierOrAreDropped) {
  struct Case {
    const char* what;
    std::string edge;
    bool kept;
    // This and the two fields after it are compared only for kept edges; dropped cases just fill
    // them.
    VDSPPortID to;
    const char* toName;
    int32_t type;
  };
  // Points at the source's "Level" output and the gain's input 0, "Gain". A case that ends at
  // "Offset" with these identifiers must therefore have used the name.
  const std::string ids = R"(<VDSPPortID name="srcPort_ID" type="3" index="0" />)"
                          R"(<VDSPPortID name="dstPort_ID" type="0" index="0" />)";
  // In the first case the identifier says input 0 but the name says "Offset", so input 1 wins. In
  // the last, the unknown source name falls back to an identifier that is a control input, which
  // can't start a signal link; its destination "In" is valid, so the source alone causes the drop.
  const Case cases[] = {
      {"the name wins over the identifier",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" type="1" srcPort_Name="Level" )"
       R"(dstPort_Name="Offset">)" +
           ids + "</VDSPGraphEdge>",
       true, kOffsetIn, "Offset", 1},
      {"an unknown name keeps a valid identifier",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" type="3" srcPort_Name="Level" )"
       R"(dstPort_Name="Nope">)" +
           ids + "</VDSPGraphEdge>",
       true, kGainIn, "Gain", 3},
      {"an older file with identifiers only",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" type="0">)" + ids + "</VDSPGraphEdge>", true,
       kGainIn, "Gain", 0},
      {"no type reads as a signal link",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1">)" + ids + "</VDSPGraphEdge>", true, kGainIn,
       "Gain", 1},
      {"an identifier index that is version-old",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1"><VDSPPortID name="srcPort_ID" type="3" )"
       R"(id="0" /><VDSPPortID name="dstPort_ID" type="0" id="1" /></VDSPGraphEdge>)",
       true, kOffsetIn, "Offset", 1},
      {"no source node",
       R"(<VDSPGraphEdge srcNode_ID="-1" dstNode_ID="1">)" + ids + "</VDSPGraphEdge>",
       false,
       {},
       "",
       0},
      {"a source position past the nodes",
       R"(<VDSPGraphEdge srcNode_ID="2" dstNode_ID="1">)" + ids + "</VDSPGraphEdge>",
       false,
       {},
       "",
       0},
      {"no destination attribute",
       R"(<VDSPGraphEdge srcNode_ID="0">)" + ids + "</VDSPGraphEdge>",
       false,
       {},
       "",
       0},
      {"an unknown name and an index out of range",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" dstPort_Name="Nope">)"
       R"(<VDSPPortID name="srcPort_ID" type="3" index="0" />)"
       R"(<VDSPPortID name="dstPort_ID" type="0" index="2147483647" /></VDSPGraphEdge>)",
       false,
       {},
       "",
       0},
      {"no port identifiers or names",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" />)",
       false,
       {},
       "",
       0},
      {"a port of the wrong direction",
       R"(<VDSPGraphEdge srcNode_ID="0" dstNode_ID="1" srcPort_Name="Nope" dstPort_Name="In">)"
       R"(<VDSPPortID name="srcPort_ID" type="0" index="0" /></VDSPGraphEdge>)",
       false,
       {},
       "",
       0},
  };
  // A new root and graph per case keep one case's result out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root root;
    VObjectRef<VDSPGraph> graph = Read(root, TwoNodeDocument(c.edge));
    EXPECT_EQ(graph->NodeCount(), 2);
    // A fatal check, because EdgeAt below needs the edge to exist; a failure here ends the test,
    // leaving later cases unrun.
    ASSERT_EQ(graph->EdgeCount(), c.kept ? 1 : 0);
    if (!c.kept) continue;
    VDSPGraphEdge* edge = EdgeAt(graph.Get(), 0);
    EXPECT_EQ(edge->GetToPortID(), c.to);
    // The name comes from the resolved port, not from the file: the case that stores "Nope"
    // reports "Gain", as does the one that stores no name.
    EXPECT_STREQ(edge->GetToPortName(), c.toName);
    // Every kept case names or identifies the source's "Level" output, so one expected value
    // serves them all.
    EXPECT_EQ(edge->GetFromPortID(), kLevelOut);
    EXPECT_EQ(edge->GetLinkType(), c.type);
    EXPECT_EQ(edge->GetSource(), graph->NodeAtIndex(0));
    EXPECT_EQ(edge->GetDestination(), graph->NodeAtIndex(1));
  }
}

// Node 0 names no known module, node 1 has none, node 2 is a gain; the node count is wrong.
const char kDamagedNodes[] = R"(<root><VDSPGraph>
  <VObjectArray name="nodes" count="7">
    <VDSPGraphNode><XNoSuchModule name="dsp_node" display_name="Lost" /></VDSPGraphNode>
    <VDSPGraphNode />
    <VDSPGraphNode><VTestGain name="dsp_node" display_name="Amp" /></VDSPGraphNode>
    <VDSPGraphEdge srcNode_ID="2" dstNode_ID="2" />
  </VObjectArray>
  <VObjectArray name="edges" count="0">
    <VDSPGraphEdge srcNode_ID="0" dstNode_ID="2" srcPort_Name="Out" dstPort_Name="In" />
    <VDSPGraphEdge srcNode_ID="2" dstNode_ID="2" srcPort_Name="Level" dstPort_Name="Gain" />
    <VDSPGraphNode />
  </VObjectArray>
  <VObjectArray name="automation" count="1">
    <VMidiMapping midi_id="3" node_id="2"><VDSPPortID name="port_id" type="0" index="1" /></VMidiMapping>
    <VMidiMapping midi_id="4" node_id="0"><VDSPPortID name="port_id" type="0" index="0" /></VMidiMapping>
    <VMidiMapping midi_id="5" node_id="9"><VDSPPortID name="port_id" type="0" index="0" /></VMidiMapping>
    <VMidiMapping midi_id="6" node_id="2"><VDSPPortID name="port_id" type="0" index="2" /></VMidiMapping>
    <VMidiMapping midi_id="500" node_id="2"><VDSPPortID name="port_id" type="0" index="0" /></VMidiMapping>
    <VMidiMapping midi_id="-1" node_id="2"><VDSPPortID name="port_id" type="0" index="0" /></VMidiMapping>
    <VMidiMapping node_id="2"><VDSPPortID name="port_id" type="0" index="0" /></VMidiMapping>
    <VMidiMapping midi_id="8" node_id="2" />
  </VObjectArray>
</VDSPGraph></root>)";

// Of the four entries under nodes only the gain at file position 2 survives. The mappings cover a
// dropped node, a position past the nodes, an input index out of range, controllers outside the
// 136 rows, and a missing controller or port; only controller 3 is left.
TEST_F(GraphXMLTest, DamagedNodesAreDroppedAndAutomationKeepsItsNodes) {
  Root root;
  VObjectRef<VDSPGraph> graph = Read(root, kDamagedNodes);
  ASSERT_EQ(graph->NodeCount(), 1);
  // The gain moves from file position 2 to index 0, and its ID follows the new position.
  EXPECT_EQ(graph->NodeAtIndex(0)->GetNodeID(), 0);
  EXPECT_STREQ(ModuleAt(graph.Get(), 0)->GetDisplayName(), "Amp");
  // The edge from the lost node goes with it, while the gain's link to itself is kept with both
  // ends moved from 2 to 0. It is read although the array states a count of 0, and with no type
  // given it becomes type 1, a signal link.
  EXPECT_EQ(Edges(graph.Get()), (std::vector<EdgeView>{{0, 0, 1, kLevelOut, kGainIn}}));
  // The mapping names the gain by its position in the file, not by where it ended up.
  EXPECT_EQ(Automation(root, graph.Get()), (std::vector<std::array<int32_t, 3>>{{3, 0, 1}}));
  // The graph that was read still runs.
  const int32_t voices[] = {0, 1, 2, 3};
  // The remaining link feeds the gain's output back into its own input, so this runs a graph with
  // a loop; there is no check on the result.
  graph->Process(root.GetContext(), VDSPVoiceList{voices, 4});
}

TEST_F(GraphXMLTest, AutomationIsReadOnlyWhenAskedButAlwaysWritten) {
  Root root;
  // The same document as above, whose mapping for controller 3 is accepted by default; with the
  // switch off the table must stay empty.
  VObjectRef<VDSPGraph> graph = Read(root, kDamagedNodes, false);
  EXPECT_TRUE(root.Midi()->Assignments().empty());
  // Assigned by hand after reading, so the written mapping can't come from the file. The switch is
  // still off on this graph, which shows that it doesn't affect writing.
  root.Midi()->AddPortToController(ModuleAt(graph.Get(), 0)->GetControlIn(0), 64);
  const std::string written = WriteXML(graph.Get());
  EXPECT_NE(written.find(R"(<VMidiMapping midi_id="64" node_id="0">)"), std::string::npos)
      << written;
}

}  // namespace
}  // namespace VDSP
