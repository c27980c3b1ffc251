// The DSP graph: compiling edges into a processing order and bindings, processing blocks
// through the control sums, ordering boundary modules, and the editing operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_test_modules.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"
#include "foundation/core/log.h"

namespace VDSP {

// A control input module that renders nothing: the graph must never run it. Its render would
// write 1 to "Out", so a run shows.
class XInertIn : public VDSPModule<XInertIn>, public IDSPControlInBoundary {
  VDECLARE_CLASS(XInertIn)

 public:
  static constexpr const char* kClassID = "Tevrand/Test/InertIn";
  // kCapAlwaysKeep puts the module in the processing order without any edge; the test of modules
  // that render nothing expects it there, after the wired nodes.
  static constexpr uint32_t kCapabilities = kCapPoly | kCapAlwaysKeep;
  static constexpr PortSpec kPorts[] = {ControlOut("Out")};
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept { block.SetControlOut(0, 1.0f); }

  XInertIn() : VDSPModule(GetClass()) { Init(); }
  void BindInnerTarget(VDSPNode*, int32_t) override {}
  bool RendersNothing() const override { return true; }
};
VIMPLEMENT_CLASS(XInertIn, VDSPNode)

// Control modules without audio: a sum that keeps nothing (Out = A + B) and a counter that
// keeps its total (Out = the sum of every block's Step).
class XControlSum : public VDSPModule<XControlSum> {
  VDSP_MODULE(XControlSum, "Tevrand/Test/C-Sum")
  static constexpr PortSpec kPorts[] = {ControlIn("A", 0.0f, -100.0f, 100.0f),
                                        ControlIn("B", 0.0f, -100.0f, 100.0f), ControlOut("Out")};
  // Nothing carries over between blocks, so a block that skips this module loses nothing unless
  // something reads its output. The test of resting blocks depends on that.
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    block.SetControlOut(0, block.Control(0) + block.Control(1));
  }
};

class XControlCounter : public VDSPModule<XControlCounter> {
  VDSP_MODULE(XControlCounter, "Tevrand/Test/C-Counter")
  static constexpr PortSpec kPorts[] = {ControlIn("Step", 0.0f, -100.0f, 100.0f),
                                        ControlOut("Out")};
  struct State {
    // Kept per voice. A skipped block would lose its step for good, which is why this module has
    // to run in resting blocks too.
    float total = 0.0f;
  };
  static void Render(State& state, const VDSPBlock& block) noexcept {
    state.total += block.Control(0);
    block.SetControlOut(0, state.total);
  }
};

namespace {

using VFoundation::VObjectRef;

const VDSPPortID kGainIn(kPortControlIn, VTestGain::kGain);
const VDSPPortID kOffsetIn(kPortControlIn, VTestGain::kOffset);
const VDSPPortID kAudioIn(kPortAudioIn, 0);
// Indices count within a port kind, so Level, fifth in the module's table, is control output 0.
const VDSPPortID kLevelOut(kPortControlOut, 0);
const VDSPPortID kAudioOut(kPortAudioOut, 0);

// A machine root with a context of `voices` voices and blocks of `frames` frames.
class TestRoot : public IDSPGraphRoot {
 public:
  TestRoot(int32_t voices, int32_t frames) : m_context(nodetest::MakeContext(voices, frames)) {
    SongInfoSetter(m_context.get()).SetBlockHostFrames(frames);
  }
  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return m_midiRoot; }

  std::unique_ptr<SongInfo> m_context;
  VDSPNode* m_midiRoot = nullptr;
};

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupSharedBuffers(4096);
    // Attach on the reference takes over the one that `new` gives, without adding another. The
    // fixture's own Attach below is another thing: it gives the graph a root.
    m_graph.Attach(new VDSPGraph());
    Attach(8, 16);
  }
  void TearDown() override {
    // m_root is declared after m_graph and would be destroyed before it. Dropping the graph here
    // lets it go while its root, the context and the shared buffers still exist.
    m_graph = nullptr;
    ReleaseSharedBuffers();
  }
  // A new root for the graph (prepares and compiles it).
  void Attach(int32_t voices, int32_t frames) {
    m_root = std::make_unique<TestRoot>(voices, frames);
    m_graph->SetRoot(m_root.get());
  }
  // Adds the module (the graph keeps it) under a display name.
  template <class Module = VTestGain>
  VDSPGraphNode* Add(const char* name = "", bool mono = false) {
    auto* module = new Module();
    module->SetPoly(!mono);
    module->SetDisplayName(name);
    VDSPGraphNode* node = m_graph->AddDSPNode(module);
    module->Release();
    return node;
  }
  static VDSPNode* M(VDSPGraphNode* node) { return node->GetDSPNode(); }
  VDSPGraphEdge* Link(VDSPGraphNode* from, const VDSPPortID& fromID, VDSPGraphNode* to,
                      const VDSPPortID& toID, int32_t type = kLinkSignal) {
    auto* edge = new VDSPGraphEdge();
    edge->SetLinkType(type);
    // Nodes, identifiers and type are stored unchecked and AddEdge takes the edge as it is, so
    // tests can plant broken edges. The calls also fix the edge order, which compilation starts
    // from.
    edge->SetNodes(from, to);
    edge->SetPortIDs(fromID, toID);
    m_graph->AddEdge(edge);
    edge->Release();
    return edge;
  }
  // Renders blocks with every voice active.
  void Render(int32_t blocks = 1) {
    // Mono nodes get the full list as well and run voice 0. Process's result is dropped here: a
    // test that needs to know whether a block ran calls Process itself.
    std::vector<int32_t> all;
    for (int32_t v = 0; v < m_root->m_context->voiceCount; ++v) all.push_back(v);
    for (int32_t b = 0; b < blocks; ++b) {
      m_graph->Process(m_root->m_context.get(), {all.data(), static_cast<int32_t>(all.size())});
    }
  }
  // "AB CD": the display names of each edge's ends, in edge order.
  std::string Edges() {
    std::string text;
    for (int32_t i = 0; i < m_graph->EdgeCount(); ++i) {
      auto* edge = static_cast<VDSPGraphEdge*>(m_graph->EdgeAtIndex(i));
      if (!text.empty()) text += ' ';
      text += M(edge->GetSourceNode())->GetDisplayName();
      text += M(edge->GetDestinationNode())->GetDisplayName();
    }
    return text;
  }
  std::string Order() {
    std::string text;
    auto& order = m_graph->GetProcessingOrder();
    for (int32_t i = 0; i < order.Count(); ++i) text += M(order.At(i))->GetDisplayName();
    return text;
  }
  // Control output 0 of the chosen voice. For the gain module that is Gain + Offset as the last
  // block read them, and 0 before any block.
  static float Level(VDSPGraphNode* node, int32_t voice = 0) {
    return *M(node)->GetVoice(voice)->GetControlOutput(0);
  }

  VObjectRef<VDSPGraph> m_graph;
  std::unique_ptr<TestRoot> m_root;
};

TEST_F(GraphTest, CompilationReordersEdgesInOneForwardPass) {
  struct Case {
    const char* edges;
    const char* firstEdges;
    const char* firstOrder;
    const char* secondEdges;
    const char* secondOrder;
  };
  // In the first case CD and BC change places, which leaves B ahead of its source A. The
  // processing order lists the sources in edge order, B, A, C, and then D, which feeds nothing.
  // The second compile puts AB in front, and the order becomes ABCD.
  const Case cases[] = {
      {"CD AB BC", "BC AB CD", "BACD", "AB BC CD", "ABCD"},
      {"AB CD BC", "AB BC CD", "ABCD", "AB BC CD", "ABCD"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    m_graph.Attach(new VDSPGraph());
    m_graph->SetRoot(m_root.get());
    VDSPGraphNode* nodes[4] = {Add("A"), Add("B"), Add("C"), Add("D")};
    const std::string edges = c.edges;
    // Each edge is two letters and a space, hence steps of three. Adding to i, rather than
    // subtracting from the unsigned size, keeps the empty string from wrapping round.
    for (size_t i = 0; i + 1 < edges.size(); i += 3) {
      Link(nodes[edges[i] - 'A'], kLevelOut, nodes[edges[i + 1] - 'A'], kGainIn);
    }
    m_graph->Compile();
    EXPECT_EQ(Edges(), c.firstEdges) << c.edges;
    EXPECT_EQ(Order(), c.firstOrder) << c.edges;
    EXPECT_FALSE(m_graph->IsDirty());
    // Called on a clean graph: Compile does its work whether or not the graph is dirty, starting
    // from the edge order the last one left.
    m_graph->Compile();
    EXPECT_EQ(Edges(), c.secondEdges) << c.edges;
    EXPECT_EQ(Order(), c.secondOrder) << c.edges;
  }
}

TEST_F(GraphTest, AnEmptyGraphOrAMissingContextProcessesNothing) {
  m_graph->Compile();
  EXPECT_EQ(m_graph->GetProcessingOrder().Count(), 0);
  Render(3);
  VDSPGraphNode* node = Add("A");
  // Wired to itself, the node would be placed by a compile, and one run would leave Level at 1
  // from its default gain. Staying dirty and at 0 shows that the missing context stopped both.
  Link(node, kLevelOut, node, kOffsetIn);
  const int32_t voices[] = {0};
  m_graph->Process(nullptr, {voices, 1});
  EXPECT_TRUE(m_graph->IsDirty());
  EXPECT_EQ(Level(node), 0.0f);
}

TEST_F(GraphTest, ASourceLaterInTheOrderIsHeardOneBlockLate) {
  VDSPGraphNode* a = Add("A");
  VDSPGraphNode* b = Add("B");
  VDSPGraphNode* c = Add("C");
  VDSPGraphNode* d = Add("D");
  Link(c, kLevelOut, d, kGainIn);
  Link(a, kLevelOut, b, kGainIn);
  Link(b, kLevelOut, c, kGainIn);
  m_graph->Compile();
  // The delay exists only in this order. Nothing below may mark the graph dirty: these are the
  // edges of the first compilation case, where a second compile gives ABCD and B would then follow
  // A at once.
  ASSERT_EQ(Order(), "BACD");
  // An input reads source plus knob, so with these knobs at 0 a level passes down the chain
  // unchanged.
  for (VDSPGraphNode* node : {b, c, d}) M(node)->GetControlIn(VTestGain::kGain)->SetValue(0.0f);

  // A's level steps up each block; B (before A) follows a block late, C (after B) at once.
  const float steps[] = {0.5f, 1.0f, 1.5f};
  float previous = 1.0f;  // A's level before the first block: its knob's default
  Render();
  for (float step : steps) {
    M(a)->GetControlIn(VTestGain::kGain)->SetValue(step);
    Render();
    EXPECT_FLOAT_EQ(Level(a, 3), step);
    // With step 0.5, B runs before A and reads 1.0, A then writes 0.5, and C and D pass on B's 1.0
    // within the same block. B sees 0.5 in the next one.
    EXPECT_FLOAT_EQ(Level(b, 3), previous);
    EXPECT_FLOAT_EQ(Level(c, 3), previous);
    EXPECT_FLOAT_EQ(Level(d, 3), previous);
    previous = step;
  }
}

TEST_F(GraphTest, TheFirstSignalEdgeIntoAnInputFeedsItPlusTheKnob) {
  VDSPGraphNode* first = Add("S");
  VDSPGraphNode* second = Add("T");
  VDSPGraphNode* target = Add("D");
  M(first)->GetControlIn(VTestGain::kGain)->SetValue(0.3f);
  M(second)->GetControlIn(VTestGain::kGain)->SetValue(0.7f);
  M(target)->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
  // Level shows the knob plus one source, 0.3 + 0.25 = 0.55; adding both sources would give 1.25.
  VDSPGraphEdge* winner = Link(first, kLevelOut, target, kGainIn);
  Link(second, kLevelOut, target, kGainIn);
  Render();
  for (int32_t v : {0, 5}) EXPECT_FLOAT_EQ(Level(target, v), 0.3f + 0.25f);
  EXPECT_TRUE(M(target)->GetControlIn(VTestGain::kGain)->IsConnected());

  // Link has released its own reference, so `winner` must not be used after this call. With it
  // gone the second edge comes first, and the result is 0.7 + 0.25 = 0.95.
  m_graph->RemoveEdge(winner);  // the next block recompiles first
  Render();
  for (int32_t v : {0, 5}) EXPECT_FLOAT_EQ(Level(target, v), 0.7f + 0.25f);
}

TEST_F(GraphTest, LinksBetweenControlInputsWorkWithoutPlacingNodes) {
  VDSPGraphNode* keeper = Add<XControlIn>("K");
  VDSPGraphNode* a = Add("A");
  VDSPGraphNode* b = Add("B");
  VObjectRef<VConvertEnum> modes;
  modes.Attach(new VConvertEnum());
  M(b)->GetControlIn(VTestGain::kOffset)->SetConverter(modes.Get());
  Link(a, VDSPPortID(kPortAudioIn, VTestGain::kGain), b, VDSPPortID(kPortEventOut, 1),
       kLinkConverter);  // only the indices count
  Link(a, kOffsetIn, b, kGainIn, kLinkValueSource);
  m_graph->Compile();
  // K is in the order without edges, as a module that is always kept; A and B are not, because
  // converter and value links place no nodes.
  EXPECT_EQ(Order(), "K");
  // Both links carry from the edge's destination to its source: A's Gain takes the converter of
  // B's Offset, and A's Offset takes the value of B's Gain.
  EXPECT_EQ(M(a)->GetControlIn(VTestGain::kGain)->GetConverter(), modes.Get());
  EXPECT_EQ(M(a)->GetControlIn(VTestGain::kOffset)->GetValueSource(),
            M(b)->GetControlIn(VTestGain::kGain)->GetValuePtr());
  (void)keeper;
  m_graph = nullptr;  // before the converter goes
}

TEST_F(GraphTest, NodesLeftOutOfTheOrderReadTheirConstants) {
  VDSPGraphNode* source = Add("S");
  VDSPGraphNode* loose = Add("L");
  VDSPGraphNode* passive = Add("P");
  VDSPGraphNode* driver = Add("X");
  Link(source, kAudioOut, passive, kAudioIn, kLinkPassive);
  Link(driver, kLevelOut, passive, kOffsetIn);  // places P, not S
  m_graph->Compile();
  // S is missing because a passive edge does not place its source, so P reads whatever S's buffer
  // holds. L has no edges and is left out as well.
  EXPECT_EQ(Order(), "XP");
  for (int32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(M(loose)->GetVoice(v)->GetAudioInput(0), SilenceBuffer());
    EXPECT_EQ(M(loose)->GetVoice(v)->GetControlInput(VTestGain::kGain),
              M(loose)->GetControlIn(VTestGain::kGain)->GetValuePtr());
    // A passive edge binds the audio input of a node that runs.
    EXPECT_EQ(M(passive)->GetVoice(v)->GetAudioInput(0), M(source)->GetVoice(v)->GetAudioOutput(0));
  }
}

// A damaged machine file can name any port on any edge: only an existing control output
// feeding an existing control input, an existing audio output feeding an existing audio
// input, and links between two existing control inputs are bound.
TEST_F(GraphTest, EdgesNamingPortsOfTheWrongKindOrPastTheEndBindNothing) {
  struct Case {
    const char* what;
    int32_t type;
    VDSPPortID from, to;
  };
  // Index 0 exists for audio and control ports alike, so in the mixed cases the check of the kind
  // has to refuse. For converter and value links the kind is ignored, and 9, 2, -1 and 40 fail as
  // indices.
  const Case cases[] = {
      {"control output past the end", kLinkSignal, {kPortControlOut, 5}, kGainIn},
      {"negative control output", kLinkSignal, {kPortControlOut, -1}, kGainIn},
      {"audio output into a control input", kLinkSignal, kAudioOut, kGainIn},
      {"control output into an audio input", kLinkSignal, kLevelOut, kAudioIn},
      {"control input as a source", kLinkSignal, kOffsetIn, kGainIn},
      {"passive edge from a control output", kLinkPassive, kLevelOut, kAudioIn},
      {"audio output past the end", kLinkSignal, {kPortAudioOut, 3}, kAudioIn},
      {"input past the end", kLinkSignal, kLevelOut, {kPortControlIn, 9}},
      {"converter link past the end", kLinkConverter, {kPortControlIn, 9}, kGainIn},
      {"converter link to a missing input", kLinkConverter, kGainIn, {kPortControlIn, 2}},
      {"value link with negative index", kLinkValueSource, {kPortControlIn, -1}, kGainIn},
      {"value link to a missing input", kLinkValueSource, kGainIn, {kPortAudioOut, 40}},
  };
  for (const Case& c : cases) {
    m_graph.Attach(new VDSPGraph());
    m_graph->SetRoot(m_root.get());
    VDSPGraphNode* from = Add("F");
    VDSPGraphNode* to = Add("T");
    VDSPPortControlIn* linked = M(from)->GetControlIn(VTestGain::kGain);
    // Both pointers are read before the link is made, since a link checked at one end only could
    // change the Gain of its source node.
    const float* valueSource = linked->GetValueSource();
    VDSPPortConvert* converter = linked->GetConverter();
    Link(from, c.from, to, c.to, c.type);
    Render(2);
    VDSPNode* module = M(to);
    for (int32_t v = 0; v < 8; ++v) {
      for (int32_t k : {VTestGain::kGain, VTestGain::kOffset}) {
        EXPECT_EQ(module->GetVoice(v)->GetControlInput(k), module->GetControlIn(k)->GetValuePtr())
            << c.what;
      }
      EXPECT_EQ(module->GetVoice(v)->GetAudioInput(0), SilenceBuffer()) << c.what;
    }
    EXPECT_FALSE(module->GetControlIn(VTestGain::kGain)->IsConnected()) << c.what;
    EXPECT_FALSE(module->GetAudioIn(0)->IsConnected()) << c.what;
    EXPECT_EQ(linked->GetValueSource(), valueSource) << c.what;
    EXPECT_EQ(linked->GetConverter(), converter) << c.what;
  }
}

TEST_F(GraphTest, EdgesToNodesOutsideTheGraphAreIgnored) {
  VObjectRef<VDSPGraph> other;
  other.Attach(new VDSPGraph());
  auto* stranger = new VTestGain();
  VDSPGraphNode* foreign = other->AddDSPNode(stranger);
  stranger->Release();
  VDSPGraphNode* mine = Add("M");
  Link(foreign, kLevelOut, mine, kGainIn);
  Render();
  // One end outside the graph is enough to leave out the whole edge, so M is not placed either.
  EXPECT_EQ(Order(), "");
  EXPECT_EQ(M(mine)->GetVoice(0)->GetControlInput(VTestGain::kGain),
            M(mine)->GetControlIn(VTestGain::kGain)->GetValuePtr());
  // The graph's edge still names a node of `other`, and `other` is destroyed when this function
  // ends, before TearDown. Letting the graph go first keeps that node alive for as long as the
  // edge.
  m_graph = nullptr;
}

TEST_F(GraphTest, AGraphBuiltInCodeRendersEveryVoiceAtAnyBlockSize) {
  for (int32_t frames : {1, 64, 333, 4096}) {
    m_graph.Attach(new VDSPGraph());
    Attach(8, frames);
    VDSPGraphNode* source = Add<XVoiceSource>("S");
    VDSPGraphNode* gain = Add("G");
    M(gain)->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
    M(gain)->GetControlIn(VTestGain::kOffset)->SetValue(0.125f);
    Link(source, kAudioOut, gain, kAudioIn);
    Link(source, kLevelOut, gain, kGainIn);
    // 700 blocks of one frame, 10 of 64, and 3 of the two larger sizes, where the division gives 2
    // and 0.
    const int32_t blocks = std::max(3, 700 / frames);
    int64_t mismatches = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      Render();
      for (int32_t v = 0; v < 8; ++v) {
        const float* out = M(gain)->GetVoice(v)->GetAudioOutput(0);
        const float level = 0.5f * static_cast<float>(v) + 0.25f;
        for (int32_t i = 0; i < frames; ++i) {
          // The position runs on over block borders, so a source that started again with each
          // block would be caught from the second block on.
          const float in = XVoiceSource::Sample(v, static_cast<int64_t>(b) * frames + i);
          // Compared exactly, which holds as long as this expression keeps the operations and the
          // order of the module's Render.
          if (out[i] != in * level + 0.125f) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "block size " << frames;
  }
}

TEST_F(GraphTest, ProcessingRefreshesTheSumsOfListedVoicesOnly) {
  struct Case {
    bool mono;
    std::vector<int32_t> list;
    std::vector<int32_t> refreshed;
  };
  // A mono target answers with voice 0 whichever voices are listed, so the list {6} refreshes row
  // 0 too.
  const Case cases[] = {{false, {0, 3, 5}, {0, 3, 5}}, {true, {0, 3, 5}, {0}}, {true, {6}, {0}}};
  for (const Case& c : cases) {
    m_graph.Attach(new VDSPGraph());
    m_graph->SetRoot(m_root.get());
    VDSPGraphNode* source = Add<XVoiceSource>("S");
    VDSPGraphNode* target = Add("T", c.mono);
    M(target)->GetControlIn(VTestGain::kGain)->SetValue(0.25f);
    Link(source, kLevelOut, target, kGainIn);
    // Compiled ahead of Process so that the marks of -1 below are laid over finished bindings,
    // with no compile left to disturb them.
    m_graph->Compile();
    auto& sums = target->GetControlSums();
    for (int32_t v = 0; v < sums.GetRows(); ++v) sums(v, VTestGain::kGain).sum = -1.0f;
    m_graph->Process(m_root->m_context.get(), {c.list.data(), static_cast<int32_t>(c.list.size())});
    for (int32_t v = 0; v < sums.GetRows(); ++v) {
      const bool refreshed = std::count(c.refreshed.begin(), c.refreshed.end(), v) > 0;
      // A mono target reads the source's voice 0 (level 0).
      const float expected = c.mono ? 0.25f : 0.5f * static_cast<float>(v) + 0.25f;
      EXPECT_FLOAT_EQ(sums(v, VTestGain::kGain).sum, refreshed ? expected : -1.0f)
          << (c.mono ? "mono" : "poly") << " row " << v;
    }
  }
}

TEST_F(GraphTest, DecayingFeedbackIsFlushedToZeroWithoutSlowingDown) {
  Attach(1, 4096);
  VDSPGraphNode* loop = Add("L", true);
  VDSPNode* module = M(loop);
  // The node reads what it wrote in the last block. The first block gives 0 x 0.5 + 1 = 1, and
  // with the offset back at 0 each block halves it.
  Link(loop, kAudioOut, loop, kAudioIn);
  module->GetControlIn(VTestGain::kGain)->SetValue(0.5f);
  module->GetControlIn(VTestGain::kOffset)->SetValue(1.0f);
  Render();
  module->GetControlIn(VTestGain::kOffset)->SetValue(0.0f);

  // Halving 1.0 reaches the denormal range after about 126 blocks and zero after about 150.
  std::vector<double> times;
  int64_t subnormals = 0;
  for (int32_t b = 0; b < 200; ++b) {
    const auto start = std::chrono::steady_clock::now();
    Render();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const float* out = module->GetVoice(0)->GetAudioOutput(0);
    for (int32_t i = 0; i < 4096; ++i) subnormals += std::fpclassify(out[i]) == FP_SUBNORMAL;
  }
  // 2^-126 is the smallest normal float, so the halving after it has to give 0 at once. Without
  // flushing, the output would pass through subnormal values, which many processors handle slowly.
  EXPECT_EQ(subnormals, 0);
  EXPECT_EQ(module->GetVoice(0)->GetAudioOutput(0)[4095], 0.0f);
  auto median = [&](int32_t from, int32_t to) {
    // Works on a copy, since nth_element reorders its range and `times` must stay in block order.
    std::vector<double> part(times.begin() + from, times.begin() + to);
    std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
    return part[part.size() / 2];
  };
  // Blocks 120 to 159 span the crossing, and blocks 0 to 39 are the yardstick. Medians ignore
  // single interrupted blocks, and the 0.1 ms on top covers very short times.
  EXPECT_LT(median(120, 160), 4.0 * median(0, 40) + 1e-4);
}

TEST_F(GraphTest, BoundaryModulesSortStablyByTheNumberInTheirIdentifier) {
  struct Case {
    std::vector<const char*> ids;
    std::vector<int32_t> expected;  // positions in the node list
  };
  // In the fourth case 7, x7, 07 and P7 all count as 7 and stay in node order behind 1. The long
  // case alternates thirteen 5s with thirteen 3s, enough entries for an unstable sort to give
  // itself away.
  const Case cases[] = {
      {{"10", "2", "1"}, {2, 1, 0}},
      {{"P3", "2", "4"}, {1, 0, 2}},
      {{"", "", ""}, {0, 1, 2}},  // by node ID
      {{"7", "x7", "1", "07", "P7"}, {2, 0, 1, 3, 4}},
      {{"5",  "3",  "a5", "b3", "c5", "d3", "e5", "f3", "g5", "h3", "i5", "j3", "k5",
        "l3", "m5", "n3", "o5", "p3", "q5", "r3", "s5", "t3", "u5", "v3", "w5", "x3"},
       {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25,
        0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}},
  };
  for (const Case& c : cases) {
    m_graph.Attach(new VDSPGraph());
    std::vector<VDSPGraphNode*> nodes;
    for (const char* id : c.ids) {
      auto* module = new XControlIn();
      module->SetDisplayIdentifier(id);
      nodes.push_back(m_graph->AddDSPNode(module));
      module->Release();
    }
    auto* other = new VTestGain();  // not of the class asked for
    m_graph->AddDSPNode(other);
    other->Release();
    VDSPGraph::NodeList found;
    m_graph->NodesOfClass(XControlIn::GetClass(), found, false);
    ASSERT_EQ(found.Count(), static_cast<int32_t>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(found.At(static_cast<int32_t>(i)), nodes[c.expected[i]])
          << c.ids[0] << " place " << i;
    }
    // A null class finds nothing and leaves the list as it was, without emptying it.
    m_graph->NodesOfClass(nullptr, found, false);
    EXPECT_EQ(found.Count(), static_cast<int32_t>(c.expected.size()));
  }
}

// A search finds the nodes of its class, in hosted graphs too when it recurses (a host of the
// class is taken and not searched); one walk for several searches leaves every list as one
// search after another would: lists shared between searches or holding nodes already, more
// searches than walk together.
TEST_F(GraphTest, SearchesForSeveralClassesFindWhatOneSearchAfterAnotherFinds) {
  // top: In "4", gain, host(middle), In "2"; middle: In "3", gain, host(bottom), In "4";
  // bottom: In "1", gain.
  VObjectRef<VDSPGraph> middle, bottom;
  middle.Attach(new VDSPGraph());
  bottom.Attach(new VDSPGraph());
  auto add = [](VDSPGraph* graph, VDSPNode* module) {
    VDSPGraphNode* node = graph->AddDSPNode(module);
    module->Release();
    return node;
  };
  auto input = [&](VDSPGraph* graph, const char* id) {
    auto* module = new XControlIn();
    module->SetDisplayIdentifier(id);
    return add(graph, module);
  };
  auto host = [&](VDSPGraph* graph, VDSPGraph* hosted) {
    auto* module = new XGraphHost();
    module->SetHostedGraph(hosted);
    return add(graph, module);
  };
  input(bottom.Get(), "1");
  VDSPGraphNode* held = add(bottom.Get(), new VTestGain());
  input(middle.Get(), "3");
  add(middle.Get(), new VTestGain());
  host(middle.Get(), bottom.Get());
  input(middle.Get(), "4");
  input(m_graph.Get(), "4");
  add(m_graph.Get(), new VTestGain());
  host(m_graph.Get(), middle.Get());
  input(m_graph.Get(), "2");

  VFoundation::VClass* in = XControlIn::GetClass();
  VFoundation::VClass* gain = VTestGain::GetClass();
  VFoundation::VClass* hosts = XGraphHost::GetClass();
  VFoundation::VClass* any = VDSPNode::GetClass();
  // A search on its own, read as the display identifiers of the list it fills.
  struct Alone {
    VFoundation::VClass* cls;
    bool recurse;
    const char* ids;
  };
  // A recursive search sorts across all graphs, so 1 from the bottom stands before 2 from the top.
  // The host search returns one node: the top host is taken, and the host inside its graph is
  // therefore not reached.
  for (const Alone& alone : {Alone{in, false, "[2][4]"}, Alone{in, true, "[1][2][3][4][4]"},
                             Alone{gain, true, "[][][]"}, Alone{hosts, true, "[]"}}) {
    VDSPGraph::NodeList list;
    const VDSPGraph::ClassSearch search{alone.cls, &list, alone.recurse};
    m_graph->NodesOfClasses(&search, 1);
    std::string ids;
    for (int32_t i = 0; i < list.Count(); ++i) {
      ids += std::string("[") + list.At(i)->GetDSPNode()->GetDisplayIdentifier() + "]";
    }
    EXPECT_EQ(ids, alone.ids) << alone.recurse;
  }

  struct Search {
    VFoundation::VClass* cls;
    int32_t list;
    bool recurse;
  };
  // The second and fourth cases share a list between two searches, and the third has a null class
  // among the others. `any` also matches the hosts, which a recursive search then takes without
  // entering them.
  std::vector<std::vector<Search>> cases = {
      {{in, 0, false}, {gain, 1, false}},
      {{in, 0, true}, {gain, 0, true}},
      {{hosts, 0, true}, {in, 1, true}, {nullptr, 1, true}, {any, 2, false}},
      {{any, 0, true}, {in, 0, true}},
  };
  std::vector<Search> many;
  for (int32_t s = 0; s < 40; ++s) many.push_back({s % 3 == 0 ? in : gain, s % 2, s % 5 != 0});
  cases.push_back(many);
  for (size_t c = 0; c < cases.size(); ++c) {
    // Each list starts with a node of the bottom graph.
    VDSPGraph::NodeList expected[3], found[3];
    for (int32_t l = 0; l < 3; ++l) {
      expected[l].AddObject(held);
      found[l].AddObject(held);
    }
    std::vector<VDSPGraph::ClassSearch> searches;
    for (const Search& search : cases[c]) {
      // The searches run one by one are the reference, so the test states no order of its own.
      // Their sequence matters: a later search adds to what an earlier one left in a shared list.
      m_graph->NodesOfClass(search.cls, expected[search.list], search.recurse);
      searches.push_back({search.cls, &found[search.list], search.recurse});
    }
    m_graph->NodesOfClasses(searches.data(), static_cast<int32_t>(searches.size()));
    for (int32_t l = 0; l < 3; ++l) {
      ASSERT_EQ(found[l].Count(), expected[l].Count()) << "case " << c << " list " << l;
      for (int32_t i = 0; i < expected[l].Count(); ++i) {
        EXPECT_EQ(found[l].At(i), expected[l].At(i)) << "case " << c << " list " << l << " " << i;
      }
    }
  }
}

TEST_F(GraphTest, ANewControlInputTakesTheNumberAfterTheHighest) {
  struct Case {
    std::vector<const char*> ids;
    const char* expected;
  };
  // The highest value counts, not the first gap: 1 and 3 give 4. " +7" is read as 7 and gives 8.
  // The largest int32_t stays as it is instead of overflowing.
  const Case cases[] = {
      {{"1", "3", "x"}, "4"},         {{}, "1"},
      {{" +7", "-2"}, "8"},           {{"P9"}, "1"},  // no leading digits: 0
      {{"2147483647"}, "2147483647"},
  };
  for (const Case& c : cases) {
    m_graph.Attach(new VDSPGraph());
    for (const char* id : c.ids) {
      auto* module = new XControlIn();
      module->SetDisplayIdentifier(id);
      m_graph->AddDSPNode(module);
      module->Release();
    }
    auto* gain = new VTestGain();  // other modules' identifiers do not count
    gain->SetDisplayIdentifier("50");
    m_graph->AddDSPNode(gain);
    gain->Release();
    auto* added = new XControlIn();
    // The empty identifier is filled in here, while those set beforehand are kept.
    m_graph->AddDSPNode(added);
    EXPECT_STREQ(added->GetDisplayIdentifier(), c.expected);
    added->Release();
  }
}

TEST_F(GraphTest, ChangesInHostedGraphsTravelUpwards) {
  // top <- host1 <- middle <- host2 <- bottom
  VObjectRef<VDSPGraph> middle, bottom;
  middle.Attach(new VDSPGraph());
  bottom.Attach(new VDSPGraph());
  auto* host2 = new XGraphHost();
  host2->SetHostedGraph(bottom.Get());
  middle->AddDSPNode(host2);
  host2->Release();
  auto* host1 = new XGraphHost();
  host1->SetHostedGraph(middle.Get());
  m_graph->AddDSPNode(host1);
  host1->Release();
  // Set on the top graph alone, the root reaches the hosted graphs through their hosts.
  m_graph->SetRoot(m_root.get());
  EXPECT_EQ(bottom->GetRoot(), m_root.get());
  EXPECT_EQ(bottom->GetParentGraph(), middle.Get());

  VDSPGraph* graphs[] = {m_graph.Get(), middle.Get(), bottom.Get()};
  auto flags = [&](bool rebuild) {
    std::string text;
    for (VDSPGraph* g : graphs)
      text += (rebuild ? g->IsPortRebuildRequested() : g->IsDirty()) ? '1' : '0';
    return text;
  };
  auto clear = [&] {
    for (VDSPGraph* g : graphs) g->SetDirty(false);
  };
  clear();
  // The plain call marks the graph and its direct parent, giving 011; with the second argument
  // true the mark climbs to the top.
  bottom->SetDirty(true);
  EXPECT_EQ(flags(false), "011");
  clear();
  bottom->SetDirty(true, true);
  EXPECT_EQ(flags(false), "111");

  auto* boundary = new XControlIn();
  bottom->AddDSPNode(boundary);  // a new boundary module changes the hosts' ports
  boundary->Release();
  EXPECT_EQ(flags(true), "111");
  // One block of the top graph settles the hosted graphs too and clears both kinds of flag.
  Render();
  EXPECT_EQ(flags(true), "000");
  EXPECT_EQ(flags(false), "000");
}

TEST_F(GraphTest, AModuleThatRendersNothingStaysInTheOrderButNeverRuns) {
  VDSPGraphNode* inert = Add<XInertIn>("I");
  VDSPGraphNode* a = Add("A");
  VDSPGraphNode* b = Add("B");
  Link(a, kLevelOut, b, kGainIn);
  M(a)->GetControlIn(VTestGain::kOffset)->SetValue(0.5f);
  Render(2);
  EXPECT_EQ(Order(), "ABI");
  for (int32_t v = 0; v < 8; ++v) EXPECT_EQ(Level(inert, v), 0.0f) << v;
  // A gives 1 + 0.5 = 1.5; B adds its default knob of 1 and gives 2.5.
  EXPECT_FLOAT_EQ(Level(b, 3), Level(a, 3) + 1.0f);
  // A removed node is not run by the next block (it is gone), nor is the inert one.
  m_graph->RemoveNode(a);
  Render();
  EXPECT_EQ(Level(inert, 0), 0.0f);
}

// A resting block runs the control modules that keep state and the stateless ones whose
// outputs they read, directly or through other stateless ones: those go on exactly as in
// rendered blocks. A stateless module read only by a module with audio (which stands at rest)
// or by nothing does not run.
TEST_F(GraphTest, ARestRunsWhatKeepsStateAndWhatItReads) {
  VDSPGraphNode* first = Add<XControlCounter>("C");
  VDSPGraphNode* near = Add<XControlSum>("P");
  VDSPGraphNode* far = Add<XControlSum>("Q");
  VDSPGraphNode* second = Add<XControlCounter>("D");
  VDSPGraphNode* toAudio = Add<XControlSum>("R");
  VDSPGraphNode* gain = Add("G");
  VDSPGraphNode* unread = Add<XControlSum>("U");
  const VDSPPortID out(kPortControlOut, 0);
  const VDSPPortID a(kPortControlIn, 0);
  // C feeds D through P and Q, feeds G through R, and feeds U, whose output nothing reads. The
  // links are made in signal order, so no value arrives a block late and the totals below are
  // exact.
  Link(first, out, near, a);
  Link(near, out, far, a);
  Link(far, out, second, a);
  Link(first, out, toAudio, a);
  Link(toAudio, out, gain, kGainIn);
  Link(first, out, unread, a);
  M(first)->GetControlIn(0)->SetValue(1.0f);
  M(toAudio)->GetControlIn(1)->SetValue(0.5f);
  m_graph->Compile();
  for (VDSPGraphNode* node : {first, near, far, second}) {
    EXPECT_TRUE(m_graph->RunsAtRest(M(node))) << M(node)->GetDisplayName();
  }
  for (VDSPGraphNode* node : {toAudio, gain, unread}) {
    EXPECT_FALSE(m_graph->RunsAtRest(M(node))) << M(node)->GetDisplayName();
  }
  Render(2);  // the first counter at 2, the second at 1 + 2
  std::vector<int32_t> all(8);
  for (int32_t v = 0; v < 8; ++v) all[static_cast<size_t>(v)] = v;
  for (int32_t b = 0; b < 3; ++b) {
    // The first counter goes 3, 4, 5, and the second adds these to its 3: 6, 10, 15. Had P or Q
    // stood still, it would have added a stale 2 each time and ended at 9.
    ASSERT_TRUE(m_graph->Rest(m_root->m_context.get(), {all.data(), 8}));
  }
  for (int32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(Level(first, v), 5.0f);
    EXPECT_EQ(Level(second, v), 15.0f);
    EXPECT_EQ(Level(toAudio, v), 2.5f);  // as the last rendered block left it
  }
}

TEST_F(GraphTest, EditingOperationsKeepTheGraphConsistent) {
  VDSPGraphNode* a = Add("A");
  VDSPGraphNode* b = Add("B");
  Add("A");

  auto* edge = new VDSPGraphEdge();
  edge->Connect(a, kLevelOut, b, kGainIn);
  EXPECT_TRUE(m_graph->AddEdgeIfValid(edge));
  EXPECT_FALSE(m_graph->AddEdgeIfValid(edge));
  EXPECT_FALSE(m_graph->AddEdgeIfValid(nullptr));
  auto* broken = new VDSPGraphEdge();
  broken->SetNodes(a, b);
  broken->SetPortIDs(VDSPPortID(kPortControlOut, 4), kGainIn);
  EXPECT_FALSE(m_graph->AddEdgeIfValid(broken));
  EXPECT_EQ(m_graph->EdgeCount(), 1);
  // AddEdge does not check, so the broken edge goes in; ReconnectEdges then drops it.
  m_graph->AddEdge(broken);
  m_graph->ReconnectEdges();  // the broken edge does not resolve
  EXPECT_EQ(m_graph->EdgeCount(), 1);
  edge->Release();
  broken->Release();

  EXPECT_EQ(m_graph->FindNodeByDisplayName("A"), a);
  EXPECT_EQ(m_graph->FindNodeByDisplayName("a"), nullptr);
  EXPECT_EQ(m_graph->FindGraphNode(M(b)), b);

  VDSPGraph::EdgeList edges;
  m_graph->GetEdgesFromPort(a, "Level", edges);
  EXPECT_EQ(edges.Count(), 1);
  // The list is emptied before it is filled: the edge found for Level is gone from it.
  m_graph->GetEdgesFromPort(a, "Out", edges);
  EXPECT_EQ(edges.Count(), 0);

  VObjectRef<VDSPGraph> copy;
  // Copy hands over a reference, so Attach takes it without adding one. The modules are copied
  // too, and the copied edge points at the copied nodes, not at the originals.
  copy.Attach(static_cast<VDSPGraph*>(m_graph->Copy()));
  ASSERT_EQ(copy->NodeCount(), 3);
  ASSERT_EQ(copy->EdgeCount(), 1);
  auto* copied = static_cast<VDSPGraphEdge*>(copy->EdgeAtIndex(0));
  EXPECT_EQ(copied->GetSourceNode()->GetGraph(), copy.Get());
  EXPECT_NE(M(copied->GetSourceNode()), M(a));

  m_graph->MergeGraph(copy.Get());
  EXPECT_EQ(m_graph->NodeCount(), 6);
  ASSERT_EQ(m_graph->EdgeCount(), 2);
  auto* merged = static_cast<VDSPGraphEdge*>(m_graph->EdgeAtIndex(1));
  EXPECT_EQ(merged->GetSourceNode()->GetGraph(), m_graph.Get());
  EXPECT_EQ(merged->GetDestinationNode()->GetGraph(), m_graph.Get());
  EXPECT_TRUE(m_graph->IsPortRebuildRequested());
  Render();  // the merged edge carries a signal
  EXPECT_FLOAT_EQ(Level(merged->GetDestinationNode(), 2), Level(merged->GetSourceNode(), 2) + 1.0f);

  // Removing B takes its edge along. The AB left in the order is the merged pair, while the
  // original A has no edge and is out.
  m_graph->RemoveNode(b);
  EXPECT_EQ(m_graph->EdgeCount(), 1);
  Render();
  EXPECT_EQ(Order(), "AB");
}

TEST_F(GraphTest, EntriesThatAreNotModuleNodesAreSkipped) {
  VDSPGraphNode* a = Add("A");
  auto* plain = new VFoundation::VGraphNode();
  m_graph->AddNode(plain);  // the base graph's operation takes any node
  plain->Release();
  auto* empty = new VDSPGraphNode();
  m_graph->AddNode(empty);
  empty->Release();
  Link(a, kLevelOut, empty, kGainIn);
  VFoundation::VLogCapture capture;
  // No node is called Z, so the search goes past A and meets the plain node, which it reports in
  // the log and skips.
  EXPECT_EQ(m_graph->FindNodeByDisplayName("Z"), nullptr);
  VFoundation::VLog::Printf("\n");  // the message ends no line of its own
  EXPECT_NE(capture.Text().find("Node of wrong type found: VGraphNode"), std::string::npos);
  Render(2);
  // A is not placed either: its one edge ends at a node without a module.
  EXPECT_EQ(Order(), "");
}

TEST_F(GraphTest, ReplacingAModuleKeepsConnectionsAndValuesByName) {
  VDSPGraphNode* source = Add("S");
  VDSPGraphNode* old = Add("O");
  VDSPPortControlIn* gain = M(old)->GetControlIn(VTestGain::kGain);
  gain->SetMinimum(0.1f);
  gain->SetMaximum(1.5f);
  gain->SetValue(0.6f);
  auto* edge = new VDSPGraphEdge();
  edge->Connect(source, kLevelOut, old, kGainIn);
  m_graph->AddEdgeIfValid(edge);
  edge->Release();

  auto* swapped = new XGainSwapped();
  // After this call `old`, and `gain`, which points into the old module, must not be used.
  VDSPGraphNode* replaced = m_graph->ReplaceDSPNode(M(old), swapped);
  swapped->Release();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(m_graph->NodeCount(), 2);
  EXPECT_EQ(m_graph->FindGraphNode(swapped), replaced);
  ASSERT_EQ(m_graph->EdgeCount(), 1);
  auto* moved = static_cast<VDSPGraphEdge*>(m_graph->EdgeAtIndex(0));
  EXPECT_EQ(moved->GetDestinationNode(), replaced);
  // Gain sits at index 1 in the new module, and the edge has followed the name there. The display
  // name O is not carried over, as the last check shows.
  EXPECT_EQ(moved->GetToPortID(), VDSPPortID(kPortControlIn, 1));
  VDSPPortControlIn* now = swapped->GetControlIn(1);
  EXPECT_FLOAT_EQ(now->GetMinimum(), 0.1f);
  EXPECT_FLOAT_EQ(now->GetMaximum(), 1.5f);
  EXPECT_FLOAT_EQ(now->GetValue(), 0.6f);
  EXPECT_STREQ(swapped->GetDisplayName(), "A-GainSwapped");
}

TEST_F(GraphTest, AReplacedModeKeepsItsNameNotItsIndex) {
  struct Case {
    float oldValue;
    float newValue;
  };
  // Old items: Saw, Square, Sine; new items: Sine, Saw, Square.
  const Case cases[] = {{0.0f, 1.0f}, {1.0f, 2.0f}, {1.4f, 2.0f}, {1.5f, 0.0f}, {7.0f, 0.0f}};
  for (const Case& c : cases) {
    auto* old = new XModeOld();
    // The range is extended so that 7 can be stored. 1.4 counts as 1, Square, and 1.5 as 2, Sine,
    // which the new list has at 0. 7 lies past the last item and also ends at 0.
    old->GetControlIn(0)->SetValueExtendingRange(c.oldValue);
    m_graph->AddDSPNode(old);
    auto* replacement = new XModeNew();
    // The test's own references keep both modules alive across the swap, so they are released
    // afterwards.
    ASSERT_NE(m_graph->ReplaceDSPNode(old, replacement), nullptr);
    EXPECT_FLOAT_EQ(replacement->GetControlIn(1)->GetValue(), c.newValue) << c.oldValue;
    old->Release();
    replacement->Release();
  }
  m_graph = nullptr;  // before the mode lists go
  FreeSharedConverters();
}

TEST(GraphIdentifiers, NumbersAreReadTheWayEachUseNeeds) {
  struct Case {
    const char* id;
    int32_t order, value;
  };
  // The order number takes the first digits it finds and ignores a sign, so P3 sorts as 3 and -4
  // as 4. The value needs the number at the start, apart from blanks and a sign: P3 is 0, and -4
  // stays negative. Both stop at the x in 7x9 and at the largest int32_t.
  const Case cases[] = {
      {"", 0, 0},
      {"12", 12, 12},
      {"P3", 3, 0},
      {" -4", 4, -4},
      {"7x9", 7, 7},
      {"x", 0, 0},
      {"99999999999", 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayIdentifierOrderNumber(c.id), c.order) << c.id;
    EXPECT_EQ(DisplayIdentifierValue(c.id), c.value) << c.id;
  }
}

}  // namespace
}  // namespace VDSP

namespace VDSP {

// A machine of thousands of wired nodes compiles quickly: the bindings are found from an
// index of the edges, not by a search of every edge for every input (which took 17 s here).
// The bound leaves room for a loaded machine and the sanitizers.
TEST_F(GraphTest, ThousandsOfWiredNodesCompileQuickly) {
  constexpr int32_t kNodes = 3000;
  std::vector<VDSPGraphNode*> nodes;
  for (int32_t i = 0; i < kNodes; ++i) nodes.push_back(Add());
  for (int32_t i = 1; i < kNodes; ++i) {
    // The links are made in chain order, two to each node after the first, 5,998 in all, so one
    // compile is enough to reach the final order.
    Link(nodes[i - 1], {kPortControlOut, 0}, nodes[i], {kPortControlIn, VTestGain::kGain});
    Link(nodes[i - 1], {kPortAudioOut, 0}, nodes[i], {kPortAudioIn, 0});
  }
  const auto start = std::chrono::steady_clock::now();
  m_graph->Compile();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 3.0);
  // Every node after the first is bound to the one before it, in chain order.
  ASSERT_EQ(m_graph->GetProcessingOrder().Count(), kNodes);
  EXPECT_EQ(m_graph->GetProcessingOrder().At(0), nodes[0]);
  EXPECT_EQ(m_graph->GetProcessingOrder().At(kNodes - 1), nodes[kNodes - 1]);
  for (int32_t i = 1; i < kNodes; ++i) {
    ASSERT_TRUE(M(nodes[i])->GetControlIn(VTestGain::kGain)->IsConnected()) << i;
    ASSERT_TRUE(M(nodes[i])->GetAudioIn(0)->IsConnected()) << i;
  }
}

}  // namespace VDSP
