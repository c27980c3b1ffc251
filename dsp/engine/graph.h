// The DSP graph: one machine's signal network.
//
// A graph holds graph nodes (each wrapping one module) and edges between their ports. It
// compiles them into a processing order, with every input of every running node bound to
// the buffer or value that feeds it, and processes that order once per internal block. Its
// lock serialises structural edits against processing; edits take effect at the next block
// through the recompile flag (the base graph's dirty flag) and the port-rebuild flag.
//
// A graph is either the top-level graph of a machine root or hosted inside a module of
// another graph; a hosted graph reports its changes to the graph around its host.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dsp/engine/graph_node.h"
#include "dsp/engine/midi_mapping.h"
#include "dsp/engine/node.h"
#include "foundation/containers/graph.h"
#include "foundation/core/object_array.h"

namespace VDSP {

class VDSPGraph;

// The machine root a graph belongs to: the context every block is processed with and the
// MIDI root node every module is given.
class IDSPGraphRoot {
 public:
  virtual ~IDSPGraphRoot() = default;
  virtual SongInfo* GetContext() = 0;
  virtual VDSPNode* GetMidiRootNode() = 0;
};

// A module that hosts a whole graph. Its ports follow the boundary modules of the hosted
// graph (RebuildPortNodes renews them).
class IDSPGraphHost {
 public:
  virtual ~IDSPGraphHost() = default;
  // The hosted graph, null when the host has none yet.
  virtual VDSPGraph* GetHostedGraph() = 0;
  // The graph the host itself is a node of.
  virtual VDSPGraph* GetParentGraph() = 0;
  virtual void SetParentGraph(VDSPGraph* graph) = 0;
};

// Link types of an edge.
constexpr int32_t kLinkPassive = 0;      // reordered and may feed an audio input; nothing else
constexpr int32_t kLinkSignal = 1;       // output to input; places both nodes in the order
constexpr int32_t kLinkConverter = 2;    // control input takes another control input's converter
constexpr int32_t kLinkValueSource = 3;  // control input's value source is another's value

// The number in a display identifier as the boundary order reads it: non-digits are skipped,
// then the leading decimal digits are read ("P3" is 3; none gives 0). Saturates.
int32_t DisplayIdentifierOrderNumber(const char* id);
// The number in a display identifier as a new control input is numbered from: optional
// leading white space and sign, then the leading decimal digits ("x" is 0). Saturates.
int32_t DisplayIdentifierValue(const char* id);
// Display-identifier order of two graph nodes: negative, zero or positive. Two empty
// identifiers compare by node ID.
int32_t CompareDisplayIdentifiers(VDSPGraphNode* a, VDSPGraphNode* b);

class VDSPGraph : public VFoundation::VGraph, public IDSPGraphContext {
  VDECLARE_CLASS(VDSPGraph)

  using NodeList = VFoundation::VObjectArrayTmpl<VDSPGraphNode>;
  using EdgeList = VFoundation::VObjectArrayTmpl<VDSPGraphEdge>;

  // An empty graph with its own lock, not attached to a root.
  explicit VDSPGraph(VFoundation::VClass* cls = nullptr);
  ~VDSPGraph() override;
  VDSPGraph(const VDSPGraph&) = delete;
  VDSPGraph& operator=(const VDSPGraph&) = delete;

  // A new graph of this class on which Assign(this) is called.
  VFoundation::VObject* Copy() override;
  // Takes the other's root, then copies its nodes (each with its own copy of the module)
  // and edges (re-linked to the copies). Host node, context and flags are not copied.
  virtual VDSPGraph* Assign(VDSPGraph* other);

  // Reading or writing by the file's mode, under the graph lock. Writing: "properties",
  // "nodes" and "edges" (node IDs renumbered to positions first), then "automation", the MIDI
  // controller assignments of this graph's control inputs. Reading: the same lists; edges
  // that do not resolve against their nodes and nodes without a module are dropped (logged),
  // automation is read only while the read-automation flag is set, and the graph is marked
  // for recompilation.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // --- IDSPGraphContext ---
  // The root's context; null without a root.
  SongInfo* GetRootContext() override;

  // Removes the node and its edges; a boundary module also asks for a port rebuild.
  bool RemoveNode(VFoundation::VGraphNode* node) override;
  // Stores the recompile flag; setting it also marks the graph around the host node (one
  // level up).
  void SetDirty(bool dirty) override;
  // As SetDirty(dirty); with propagate, every enclosing graph up to the top is marked.
  virtual void SetDirty(bool dirty, bool propagate);
  // The base graph's hook: the same as RequestPortRebuild.
  void MarkPortsDirty() override { RequestPortRebuild(); }
  // Sets the port-rebuild flag here and in every enclosing graph.
  virtual void RequestPortRebuild();
  bool IsPortRebuildRequested() const { return m_portRebuild; }

  // Wraps the module in a new graph node and adds it (AddGraphNode); the graph holds it.
  virtual VDSPGraphNode* AddDSPNode(VDSPNode* node);
  // Attaches the node's module, adds the node, binds it to this graph and prepares it with
  // the stored context. A boundary module asks for a port rebuild. Answers the node.
  virtual VDSPGraphNode* AddGraphNode(VDSPGraphNode* node);
  // Puts a new module in the place of an old one, keeping the connections and control
  // values its ports allow; answers the new graph node (null when the old one is not here).
  virtual VDSPGraphNode* ReplaceDSPNode(VDSPNode* oldNode, VDSPNode* newNode);
  // Adds the edge when both its ports exist and no equal edge is present.
  virtual bool AddEdgeIfValid(VDSPGraphEdge* edge);
  // Adds copies of the other graph's nodes and edges.
  virtual void MergeGraph(VDSPGraph* other);
  // Every edge from the node (and, with a name, from that port), in edge order.
  virtual void GetEdgesFromPort(VDSPGraphNode* node, const VFoundation::VString& name,
                                EdgeList& edges);
  // Appends the nodes whose module is of the class (searching hosted graphs when asked) and
  // sorts the whole list stably in display-identifier order. A null class adds nothing.
  virtual void NodesOfClass(VFoundation::VClass* cls, NodeList& nodes, bool recurse);
  // One search of NodesOfClasses: what NodesOfClass(cls, *nodes, recurse) would add.
  struct ClassSearch {
    VFoundation::VClass* cls;
    NodeList* nodes;
    bool recurse;
  };
  // NodesOfClass for each search, one after another in their order (two searches may share a
  // list), in one walk of the graph: each node is looked at once, whatever the number of
  // classes asked for.
  void NodesOfClasses(const ClassSearch* searches, int32_t count);

  // Builds the processing order and binds every input of every running node.
  void Compile();
  // Renders one internal block: rebuilds ports and recompiles when flagged, refreshes the
  // control sums of the listed voices and runs each node of the processing order. The audio
  // thread never waits: the graph lock is only tried, and while an editing path holds it the
  // block renders nothing (its nodes keep their last state) and the answer is false.
  bool Process(SongInfo* context, const VDSPVoiceList& voices);
  // A resting block of an idle machine: runs only the nodes without audio ports (LFOs, control
  // arithmetic, control envelopes, the MIDI inputs), as Process runs them, so that their
  // phases and song positions go on exactly as in a rendered block; the nodes that render
  // audio stand, their buffers and state as the last rendered block left them. Answers false,
  // doing nothing, while the graph is being edited.
  bool Rest(SongInfo* context, const VDSPVoiceList& voices);
  // Whether a node of the graph, or of a graph a node hosts, can start sound from the
  // transport alone (a sequencer, an arpeggiator, a song clock, a clock-driven gate): a
  // machine with one keeps running while the transport plays. Read from the last build of the
  // processing order.
  bool HasTransportSound() const { return m_transportSound; }
  // Whether a resting block runs the module; read from the last build of the steps, which
  // GetStepsGeneration counts.
  bool RunsAtRest(const VDSPNode* module) const;
  uint32_t GetStepsGeneration() const { return m_stepsGeneration; }
  // Renews the ports of the hosts whose hosted graphs changed their boundary modules.
  void RebuildPortNodes();
  // Stores the context, prepares every node with it and compiles.
  void Prepare(SongInfo* context);
  // Attaches the graph (and every hosted graph) to a machine root, then prepares it with
  // the root's context.
  void SetRoot(IDSPGraphRoot* root);
  IDSPGraphRoot* GetRoot() const { return m_root; }
  // Readies a module for life in this graph: the MIDI root, a host's parent graph, the next
  // free number for a new control input module.
  void AttachDSPNode(VDSPNode* node);
  // Re-resolves every edge against its nodes and removes those that no longer resolve.
  void ReconnectEdges();
  // Whether both of the edge's port identifiers name ports of its nodes' modules.
  bool HasValidEdgePorts(VDSPGraphEdge* edge);
  VDSPGraphNode* FindGraphNode(VDSPNode* node);
  // The first node whose module's display name is exactly the text.
  VDSPGraphNode* FindNodeByDisplayName(const char* name);
  void ResetAllVoices();
  // Restarts every node's voices (VDSPNode::RestartVoices) on the audio thread: answers false,
  // doing nothing, while the graph is being edited (its lock is held elsewhere).
  bool RestartAllVoices();
  void ResolveAllControlInTexts();
  // Gives every node the MIDI root; the graph keeps it for its controller assignments.
  void SetMidiRootOnNodes(VDSPNode* midiRoot);
  void SetReadAutomation(bool read) { m_readAutomation = read; }
  bool GetReadAutomation() const { return m_readAutomation; }
  // Called by the hosting module; null for a top-level graph.
  void SetHostNode(VDSPNode* host) { m_hostNode = host; }
  VDSPNode* GetHostNode() const { return m_hostNode; }
  // The graph that holds the host node, or null.
  VDSPGraph* GetParentGraph() const;

  SongInfo* GetContext() const { return m_context; }
  NodeList& GetProcessingOrder() { return m_order; }

 private:
  VDSPGraphNode* NodeAt(int32_t index);
  VDSPGraphEdge* EdgeAt(int32_t index);
  // The controller table of the machine's MIDI root, or null.
  IDSPControllerTable* GetControllerTable();
  void WriteAutomation(VFoundation::VXMLFile* file);
  void ReadAutomation(VFoundation::VXMLFile* file,
                      const std::vector<VFoundation::VObjectRef<VFoundation::VGraphNode>>& nodes);

  // Compile's working lists, kept between compilations so that a recompilation of a graph
  // that did not grow (an edit applied at the next block) allocates nothing.
  // After SortEdges, entry i is the edge at position i of the container, with what the
  // compilation asks of it read once.
  struct SortEntry {
    VFoundation::VGraphEdge* edge;
    VDSPGraphEdge* dspEdge;  // null when the edge is of another kind
    VDSPGraphNode* source;
    VDSPGraphNode* destination;
    int32_t position;  // where the edge stands in the container
    bool joins;        // JoinsNodesOf: whether the edge takes part in order and bindings
  };
  struct BindingKey {
    VDSPGraphNode* node;
    int32_t type;
    int32_t index;
    int32_t edge;  // position in edge order
  };
  static bool BindingOrder(const BindingKey& a, const BindingKey& b);
  // The entry of the edge at the container position, read from the edge.
  SortEntry ReadEdge(int32_t index);
  void SortEdges();
  void IndexBindingEdges();
  // The entry of the edge that binds the input, or null.
  const SortEntry* FindBindingEdge(VDSPGraphNode* node, int32_t type, int32_t index) const;
  std::vector<SortEntry> m_sortEntries;
  std::vector<int32_t> m_edgeSlots;
  std::vector<BindingKey> m_bindings;

  // One block's work: the processing order less the modules that render nothing, each node
  // with its module and whether it sums control inputs. Built after each compilation and
  // whenever the order shrank (a node removed); kept between them, so that building it again
  // allocates nothing unless the graph grew.
  struct Step {
    VDSPGraphNode* node;
    VDSPNode* module;
    bool summing;
  };
  // With edgesSorted (a compilation, which has just sorted the edges and changed none since),
  // the edges are read from the sort's entries; otherwise from the container.
  void BuildSteps(bool edgesSorted = false);
  // Leaves out of the rest steps those that keep no state and whose outputs no rest step reads.
  void KeepReadRestSteps(bool edgesSorted);
  // Process's work once it holds the lock.
  void RenderSteps(SongInfo* context, const VDSPVoiceList& voices);
  // Runs the steps: each summing node's control sums first, then its module.
  void RunSteps(const std::vector<Step>& steps, SongInfo* context, const VDSPVoiceList& voices);
  std::vector<Step> m_steps;
  std::vector<Step> m_restSteps;  // the steps a resting block runs
  std::vector<uint8_t> m_restNeeded;
  // KeepReadRestSteps' index of the rest steps by node and its links between rest steps (kept
  // for their room).
  std::vector<std::pair<const VDSPGraphNode*, size_t>> m_restIndex;
  std::vector<std::pair<size_t, size_t>> m_restLinks;
  uint32_t m_stepsGeneration = 0;  // counts the builds of the steps
  bool m_transportSound = false;
  int32_t m_stepsOrderCount = 0;  // the order's length when the steps were built

  NodeList m_order;
  IDSPGraphRoot* m_root = nullptr;  // not retained
  VDSPNode* m_hostNode = nullptr;   // not retained
  VDSPNode* m_midiRoot = nullptr;   // not retained
  SongInfo* m_context = nullptr;    // not owned
  bool m_portRebuild = false;
  bool m_readAutomation = true;
};

}  // namespace VDSP
