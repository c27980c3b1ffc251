#include "dsp/engine/graph.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "dsp/core/math.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "platform/fp_guard.h"

using VFoundation::VClass;
using VFoundation::VObject;
using VFoundation::VObjectRef;
using VFoundation::VScopedLock;

namespace VDSP {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the leading decimal digits at text, saturating at INT_MAX.
int64_t ReadDigits(const char* text) {
  int64_t value = 0;
  for (; IsDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  return value;
}

bool IsBoundary(VDSPNode* node) { return dynamic_cast<IDSPBoundaryPort*>(node) != nullptr; }

IDSPGraphHost* AsHost(VDSPNode* node) { return dynamic_cast<IDSPGraphHost*>(node); }

// The module of a graph node, or null.
VDSPNode* ModuleOf(VFoundation::VGraphNode* node) {
  auto* graphNode = dynamic_cast<VDSPGraphNode*>(node);
  return graphNode ? graphNode->GetDSPNode() : nullptr;
}

}  // namespace

int32_t DisplayIdentifierOrderNumber(const char* id) {
  if (id == nullptr) return 0;
  while (*id != '\0' && !IsDigit(*id)) ++id;
  return static_cast<int32_t>(ReadDigits(id));
}

int32_t DisplayIdentifierValue(const char* id) {
  if (id == nullptr) return 0;
  while (IsSpace(*id)) ++id;
  bool negative = false;
  if (*id == '+' || *id == '-') negative = *id++ == '-';
  const int64_t value = ReadDigits(id);
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t CompareDisplayIdentifiers(VDSPGraphNode* a, VDSPGraphNode* b) {
  VDSPNode* first = a ? a->GetDSPNode() : nullptr;
  VDSPNode* second = b ? b->GetDSPNode() : nullptr;
  const char* idA = first ? first->GetDisplayIdentifier() : "";
  const char* idB = second ? second->GetDisplayIdentifier() : "";
  int64_t left;
  int64_t right;
  if (idA[0] == '\0' && idB[0] == '\0') {
    left = a ? a->GetNodeID() : 0;
    right = b ? b->GetNodeID() : 0;
  } else {
    left = DisplayIdentifierOrderNumber(idA);
    right = DisplayIdentifierOrderNumber(idB);
  }
  return left < right ? -1 : (left > right ? 1 : 0);
}

VIMPLEMENT_CLASS(VDSPGraph, VFoundation::VGraph)

VDSPGraph::VDSPGraph(VClass* cls) : VGraph(cls ? cls : GetClass()) {
  // The graph lock guards the three lists; they carry no lock of their own.
  GetNodes().SetLock(nullptr);
  GetEdges().SetLock(nullptr);
  m_order.SetLock(nullptr);
}

VDSPGraph::~VDSPGraph() { m_order.RemoveAllObjects(); }

VObject* VDSPGraph::Copy() {
  VObject* made = GetObjectClass()->CreateInstance();
  auto* copy = dynamic_cast<VDSPGraph*>(made);
  if (copy == nullptr) {
    if (made) made->Release();
    copy = new VDSPGraph();
  }
  copy->Assign(this);
  return copy;
}

VDSPGraph* VDSPGraph::Assign(VDSPGraph* other) {
  if (other == nullptr || other == this) return this;
  m_root = other->m_root;
  m_order.RemoveAllObjects();
  CopyFrom(other);
  // The copies belong to this graph, so that they see its root and lock.
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VFoundation::VGraphNode* node = NodeAtIndex(i)) node->SetGraph(this);
  }
  return this;
}

SongInfo* VDSPGraph::GetRootContext() { return m_root ? m_root->GetContext() : nullptr; }

VDSPGraphNode* VDSPGraph::NodeAt(int32_t index) {
  return dynamic_cast<VDSPGraphNode*>(NodeAtIndex(index));
}

VDSPGraphEdge* VDSPGraph::EdgeAt(int32_t index) {
  return dynamic_cast<VDSPGraphEdge*>(EdgeAtIndex(index));
}

VDSPGraph* VDSPGraph::GetParentGraph() const {
  IDSPGraphHost* host = AsHost(m_hostNode);
  VDSPGraph* parent = host ? host->GetParentGraph() : nullptr;
  return parent == this ? nullptr : parent;
}

// ---- flags ----

void VDSPGraph::SetDirty(bool dirty) {
  VGraph::SetDirty(dirty);
  if (!dirty) return;
  if (VDSPGraph* parent = GetParentGraph()) parent->SetDirty(true, false);
}

void VDSPGraph::SetDirty(bool dirty, bool propagate) {
  VGraph::SetDirty(dirty);
  if (!dirty || !propagate) return;
  if (VDSPGraph* parent = GetParentGraph()) parent->SetDirty(true, true);
}

void VDSPGraph::RequestPortRebuild() {
  m_portRebuild = true;
  if (VDSPGraph* parent = GetParentGraph()) parent->RequestPortRebuild();
}

// ---- nodes and edges ----

VDSPGraphNode* VDSPGraph::AddDSPNode(VDSPNode* node) {
  if (node == nullptr) return nullptr;
  VObjectRef<VDSPGraphNode> graphNode;
  graphNode.Attach(new VDSPGraphNode());
  graphNode->SetDSPNode(node, nullptr);
  return AddGraphNode(graphNode.Get());
}

VDSPGraphNode* VDSPGraph::AddGraphNode(VDSPGraphNode* node) {
  if (node == nullptr || node->GetDSPNode() == nullptr) return nullptr;
  VScopedLock hold(GetLock());
  VDSPNode* module = node->GetDSPNode();
  AttachDSPNode(module);
  AddNode(node);
  node->SetDSPNode(module, this);
  node->Prepare(m_context);
  if (IsBoundary(module)) RequestPortRebuild();
  return node;
}

bool VDSPGraph::RemoveNode(VFoundation::VGraphNode* node) {
  VObjectRef<VFoundation::VGraphNode> keep(node);
  const bool removed = VGraph::RemoveNode(node);
  // Only nodes of the node list run.
  if (auto* graphNode = dynamic_cast<VDSPGraphNode*>(node)) m_order.RemoveObject(graphNode);
  // In a hosted graph any module may be what a control input module feeds, and so what a
  // control input of the host stands for: the host's ports are renewed before the next block
  // binds them.
  if (IsBoundary(ModuleOf(node)) || m_hostNode != nullptr) RequestPortRebuild();
  return removed;
}

void VDSPGraph::AttachDSPNode(VDSPNode* node) {
  if (node == nullptr) return;
  // Every module reads the machine's MIDI root; a module added after the root was set gets
  // it here.
  if (m_root != nullptr) node->SetMidiRoot(m_root->GetMidiRootNode());
  if (IDSPGraphHost* host = AsHost(node)) {
    host->SetParentGraph(this);
    VDSPGraph* hosted = host->GetHostedGraph();
    if (hosted != nullptr && hosted != this) hosted->SetRoot(m_root);
    return;
  }
  if (dynamic_cast<IDSPControlInBoundary*>(node) != nullptr &&
      node->GetDisplayIdentifier()[0] == '\0') {
    // A new control input module takes the number after the highest one in the graph.
    int64_t highest = 0;
    for (int32_t i = 0; i < NodeCount(); ++i) {
      VDSPNode* other = ModuleOf(NodeAtIndex(i));
      if (other == nullptr || other == node) continue;
      if (dynamic_cast<IDSPControlInBoundary*>(other) == nullptr) continue;
      highest = std::max<int64_t>(highest, DisplayIdentifierValue(other->GetDisplayIdentifier()));
    }
    const int64_t next = std::min<int64_t>(highest + 1, INT_MAX);
    char text[16];
    VFoundation::VSPrintf(text, sizeof(text), "%d", static_cast<int>(next));
    node->SetDisplayIdentifier(text);
  }
}

void VDSPGraph::SetRoot(IDSPGraphRoot* root) {
  m_root = root;
  NodeList nodes;
  nodes.SetLock(nullptr);
  NodesOfClass(VDSPNode::GetClass(), nodes, false);
  for (int32_t i = 0; i < nodes.Count(); ++i) AttachDSPNode(nodes.At(i)->GetDSPNode());
  if (root == nullptr) return;
  SetMidiRootOnNodes(root->GetMidiRootNode());
  Prepare(root->GetContext());
}

void VDSPGraph::Prepare(SongInfo* context) {
  VScopedLock hold(GetLock());
  m_context = context;
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VDSPGraphNode* node = NodeAt(i)) node->Prepare(context);
  }
  Compile();
}

bool VDSPGraph::HasValidEdgePorts(VDSPGraphEdge* edge) {
  if (edge == nullptr) return false;
  VScopedLock hold(GetLock());
  VDSPNode* from = ModuleOf(edge->GetSourceNode());
  VDSPNode* to = ModuleOf(edge->GetDestinationNode());
  return from != nullptr && to != nullptr && from->IsValidPortID(edge->GetFromPortID()) &&
         to->IsValidPortID(edge->GetToPortID());
}

bool VDSPGraph::AddEdgeIfValid(VDSPGraphEdge* edge) {
  if (edge == nullptr) return false;
  VScopedLock hold(GetLock());
  if (!HasValidEdgePorts(edge)) return false;
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    VDSPGraphEdge* present = EdgeAt(i);
    if (present != nullptr && present->IsSameEdge(edge)) return false;
  }
  AddEdge(edge);
  return true;
}

void VDSPGraph::ReconnectEdges() {
  VScopedLock hold(GetLock());
  for (int32_t i = 0; i < EdgeCount();) {
    VDSPGraphEdge* edge = EdgeAt(i);
    if (edge == nullptr || !edge->AttachNodes(edge->GetSourceNode(), edge->GetDestinationNode())) {
      GetEdges().RemoveObjectAtIndex(i);  // the next edge moved into position i
    } else {
      ++i;
    }
  }
  SetDirty(true);
}

void VDSPGraph::GetEdgesFromPort(VDSPGraphNode* node, const VFoundation::VString& name,
                                 EdgeList& edges) {
  VScopedLock hold(GetLock());
  edges.RemoveAllObjects();
  VDSPNode* module = node ? node->GetDSPNode() : nullptr;
  const bool byName = name.Length() > 0;
  const VDSPPortID port = (byName && module) ? module->FindPort(name.CString()) : VDSPPortID();
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    VDSPGraphEdge* edge = EdgeAt(i);
    if (edge == nullptr || node == nullptr || edge->GetSourceNode() != node) continue;
    if (byName && !(edge->GetFromPortID() == port)) continue;
    edges.AddObject(edge);
  }
}

namespace {

// The order NodesOfClass leaves a list in, by display identifier. A stable sort: nodes whose
// identifiers compare equal keep their order, so host parameters and hosted ports do not
// trade places from one load to the next. Each node's terms of CompareDisplayIdentifiers are
// read once, not at every comparison.
void SortInDisplayOrder(VDSPGraph::NodeList& nodes) {
  struct Keyed {
    VObjectRef<VDSPGraphNode> node;
    bool unnamed;         // no display identifier
    int64_t nodeID;       // compared between two unnamed nodes
    int64_t orderNumber;  // compared otherwise
  };
  std::vector<Keyed> sorted;
  sorted.reserve(static_cast<size_t>(nodes.Count()));
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    VDSPGraphNode* node = nodes.At(i);
    VDSPNode* module = node ? node->GetDSPNode() : nullptr;
    const char* id = module ? module->GetDisplayIdentifier() : "";
    sorted.push_back(Keyed{VObjectRef<VDSPGraphNode>(node), id[0] == '\0',
                           node ? node->GetNodeID() : 0, DisplayIdentifierOrderNumber(id)});
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    return a.unnamed && b.unnamed ? a.nodeID < b.nodeID : a.orderNumber < b.orderNumber;
  });
  bool moved = false;
  for (int32_t i = 0; i < nodes.Count() && !moved; ++i) {
    moved = nodes.At(i) != sorted[static_cast<size_t>(i)].node.Get();
  }
  if (!moved) return;
  nodes.RemoveAllObjects();
  for (const Keyed& entry : sorted) nodes.AddObject(entry.node.Get());
}

// At most this many searches walk a graph together: one bit of a mask each.
constexpr int32_t kSearchesPerWalk = 32;

// Walks the graph for the searches whose bits `active` has: found[s] receives, in the graph's
// order, the nodes whose module is of search s's class and, when the search recurses, those
// the hosted graph of every other node holds (a host of the class is taken and not searched).
void CollectNodesOfClasses(VDSPGraph* graph, const VDSPGraph::ClassSearch* searches, int32_t count,
                           uint32_t active, std::vector<VObjectRef<VDSPGraphNode>>* found,
                           int32_t depth) {
  VScopedLock hold(graph->GetLock());
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    auto* node = dynamic_cast<VDSPGraphNode*>(graph->NodeAtIndex(i));
    VDSPNode* module = node ? node->GetDSPNode() : nullptr;
    if (module == nullptr) continue;
    uint32_t deeper = 0;
    for (int32_t s = 0; s < count; ++s) {
      if ((active >> s & 1U) == 0) continue;
      if (module->IsKindOfClass(searches[s].cls)) {
        found[s].emplace_back(node);
      } else if (searches[s].recurse) {
        deeper |= 1U << s;
      }
    }
    if (deeper == 0) continue;
    IDSPGraphHost* host = AsHost(module);
    VDSPGraph* hosted = host ? host->GetHostedGraph() : nullptr;
    // A graph that (through a damaged file) hosts itself is not searched again.
    if (hosted != nullptr && hosted != graph && depth < 64) {
      CollectNodesOfClasses(hosted, searches, count, deeper, found, depth + 1);
    }
  }
}

}  // namespace

void VDSPGraph::NodesOfClass(VClass* cls, NodeList& nodes, bool recurse) {
  const ClassSearch search{cls, &nodes, recurse};
  NodesOfClasses(&search, 1);
}

void VDSPGraph::NodesOfClasses(const ClassSearch* searches, int32_t count) {
  if (searches == nullptr) return;
  VScopedLock hold(GetLock());
  std::vector<VObjectRef<VDSPGraphNode>> found[kSearchesPerWalk];
  for (int32_t start = 0; start < count; start += kSearchesPerWalk) {
    const ClassSearch* batch = searches + start;
    const int32_t n = std::min(kSearchesPerWalk, count - start);
    uint32_t active = 0;
    for (int32_t s = 0; s < n; ++s) {
      found[s].clear();
      if (batch[s].cls != nullptr && batch[s].nodes != nullptr) active |= 1U << s;
    }
    if (active == 0) continue;
    CollectNodesOfClasses(this, batch, n, active, found, 0);
    // Each search's nodes join its list, which is then sorted, in the searches' order: what
    // one NodesOfClass call after another does.
    for (int32_t s = 0; s < n; ++s) {
      if ((active >> s & 1U) == 0) continue;
      NodeList& nodes = *batch[s].nodes;
      for (const VObjectRef<VDSPGraphNode>& node : found[s]) nodes.AddObject(node.Get());
      SortInDisplayOrder(nodes);
    }
  }
}

VDSPGraphNode* VDSPGraph::FindGraphNode(VDSPNode* node) {
  if (node == nullptr) return nullptr;
  VScopedLock hold(GetLock());
  for (int32_t i = 0; i < NodeCount(); ++i) {
    VDSPGraphNode* graphNode = NodeAt(i);
    if (graphNode != nullptr && graphNode->GetDSPNode() == node) return graphNode;
  }
  return nullptr;
}

VDSPGraphNode* VDSPGraph::FindNodeByDisplayName(const char* name) {
  if (name == nullptr) return nullptr;
  VScopedLock hold(GetLock());
  for (int32_t i = 0; i < NodeCount(); ++i) {
    VFoundation::VGraphNode* entry = NodeAtIndex(i);
    auto* graphNode = dynamic_cast<VDSPGraphNode*>(entry);
    if (graphNode == nullptr) {
      VFoundation::VLog::Printf("Node of wrong type found: %s",
                                entry ? entry->GetClassName() : "(null)");
      continue;
    }
    VDSPNode* module = graphNode->GetDSPNode();
    if (module != nullptr && std::strcmp(module->GetDisplayName(), name) == 0) return graphNode;
  }
  return nullptr;
}

void VDSPGraph::ResetAllVoices() {
  VScopedLock hold(GetLock());
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VDSPNode* module = ModuleOf(NodeAtIndex(i))) module->ResetVoices();
  }
}

bool VDSPGraph::RestartAllVoices() {
  // As Process does: one try, never a wait.
  VFoundation::VCriticalSection* lock = GetLock();
  if (lock != nullptr && !lock->TryEnter(0)) return false;
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VDSPNode* module = ModuleOf(NodeAtIndex(i))) module->RestartVoices();
  }
  if (lock != nullptr) lock->Leave();
  return true;
}

void VDSPGraph::ResolveAllControlInTexts() {
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VDSPNode* module = ModuleOf(NodeAtIndex(i))) module->ResolveControlInTexts();
  }
}

void VDSPGraph::SetMidiRootOnNodes(VDSPNode* midiRoot) {
  m_midiRoot = midiRoot;
  for (int32_t i = 0; i < NodeCount(); ++i) {
    if (VDSPNode* module = ModuleOf(NodeAtIndex(i))) module->SetMidiRoot(midiRoot);
  }
}

// ---- compilation ----

namespace {

// Whether an edge from `from` to `to` joins two nodes of this graph that hold modules. Edges
// whose ends were lost on loading, or that name nodes of another graph, take no part in the
// order or the bindings.
bool JoinsNodesOf(VDSPGraph* graph, VDSPGraphNode* from, VDSPGraphNode* to) {
  return from != nullptr && to != nullptr && from->GetGraph() == graph && to->GetGraph() == graph &&
         from->GetDSPNode() != nullptr && to->GetDSPNode() != nullptr;
}

bool HasControlIn(VDSPNode* node, int32_t index) {
  return index >= 0 && index < node->GetControlInCount() && node->GetControlIn(index);
}

// Whether the edge's source is an existing output of the kind an input of `inputType` reads.
bool FeedsInputKind(VDSPGraphEdge* edge, VDSPNode* source, int32_t inputType) {
  const VDSPPortID from = edge->GetFromPortID();
  if (inputType == kPortControlIn) {
    return from.m_type == kPortControlOut && from.m_index >= 0 &&
           from.m_index < source->GetControlOutCount();
  }
  return from.m_type == kPortAudioOut && from.m_index >= 0 &&
         from.m_index < source->GetAudioOutCount();
}

}  // namespace

bool VDSPGraph::BindingOrder(const BindingKey& a, const BindingKey& b) {
  if (a.node != b.node) return std::less<VDSPGraphNode*>()(a.node, b.node);
  if (a.type != b.type) return a.type < b.type;
  if (a.index != b.index) return a.index < b.index;
  return a.edge < b.edge;
}

// The edges that may bind an input, keyed by the input they end at and kept in edge order:
// the first of a key is the binding. An edge binds an input when it ends there and starts at
// an existing output of the matching kind; control inputs are bound by signal edges only,
// audio inputs by an edge of any link type. Built once per compilation, so binding every
// input costs a lookup instead of a search of every edge.
// Reads the edges as SortEdges left them.
void VDSPGraph::IndexBindingEdges() {
  m_bindings.clear();
  for (int32_t i = 0; i < static_cast<int32_t>(m_sortEntries.size()); ++i) {
    const SortEntry& entry = m_sortEntries[static_cast<size_t>(i)];
    if (!entry.joins) continue;
    VDSPGraphEdge* edge = entry.dspEdge;
    const VDSPPortID to = edge->GetToPortID();
    if (to.m_type != kPortControlIn && to.m_type != kPortAudioIn) continue;
    if (to.m_type == kPortControlIn && !edge->IsLinkType1()) continue;
    if (!FeedsInputKind(edge, entry.source->GetDSPNode(), to.m_type)) continue;
    m_bindings.push_back({entry.destination, to.m_type, to.m_index, i});
  }
  std::sort(m_bindings.begin(), m_bindings.end(), BindingOrder);
}

const VDSPGraph::SortEntry* VDSPGraph::FindBindingEdge(VDSPGraphNode* node, int32_t type,
                                                       int32_t index) const {
  const BindingKey wanted{node, type, index, INT32_MIN};
  const auto found = std::lower_bound(m_bindings.begin(), m_bindings.end(), wanted, BindingOrder);
  if (found == m_bindings.end() || found->node != node || found->type != type ||
      found->index != index) {
    return nullptr;
  }
  return &m_sortEntries[static_cast<size_t>(found->edge)];
}

// One forward pass that brings an edge feeding the current edge's source in front of it. The
// pass runs over a snapshot of the edges and their ends (the container locks every access);
// the order it settles on is then given to the container with at most one exchange per edge.
VDSPGraph::SortEntry VDSPGraph::ReadEdge(int32_t index) {
  VFoundation::VGraphEdge* base = EdgeAtIndex(index);
  auto* edge = dynamic_cast<VDSPGraphEdge*>(base);
  VDSPGraphNode* source = edge ? edge->GetSourceNode() : nullptr;
  VDSPGraphNode* destination = edge ? edge->GetDestinationNode() : nullptr;
  return {base, edge, source, destination, index, JoinsNodesOf(this, source, destination)};
}

void VDSPGraph::SortEdges() {
  auto& edges = GetEdges();
  const int32_t n = EdgeCount();
  m_sortEntries.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) m_sortEntries[i] = ReadEdge(i);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      VDSPGraphNode* source = m_sortEntries[i].source;
      if (source != nullptr && m_sortEntries[j].destination == source) {
        std::swap(m_sortEntries[i], m_sortEntries[j]);
      }
    }
  }
  // m_edgeSlots[p] is the entry whose edge now stands at container position p.
  m_edgeSlots.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) m_edgeSlots[m_sortEntries[i].position] = i;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = m_sortEntries[i].position;
    if (at == i) continue;
    edges.ExchangeObjectsAtIndices(i, at);
    // The edge that stood at i moved to `at`.
    const int32_t moved = m_edgeSlots[i];
    m_sortEntries[moved].position = at;
    m_edgeSlots[at] = moved;
    m_sortEntries[i].position = i;
    m_edgeSlots[i] = i;
  }
}

void VDSPGraph::Compile() {
  VScopedLock hold(GetLock());
  SetDirty(false);

  for (int32_t i = 0; i < NodeCount(); ++i) {
    VDSPGraphNode* node = NodeAt(i);
    VDSPNode* module = node ? node->GetDSPNode() : nullptr;
    if (module == nullptr) continue;
    node->SetVisited(false);
    if (IDSPGraphHost* host = AsHost(module)) {
      VDSPGraph* hosted = host->GetHostedGraph();
      if (hosted != nullptr && hosted != this) hosted->Compile();
    } else {
      module->SetAllConnected(false);
    }
  }

  // From here on the edges are read from the sort's entries, in the container's order.
  SortEdges();

  m_order.RemoveAllObjects();
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (const SortEntry& entry : m_sortEntries) {
      if (!entry.joins || !entry.dspEdge->IsLinkType1()) continue;
      VDSPGraphNode* node = pass == 0 ? entry.source : entry.destination;
      if (node->IsVisited()) continue;
      node->SetVisited(true);
      m_order.AddObject(node);
    }
  }

  for (int32_t i = 0; i < NodeCount(); ++i) {
    VDSPGraphNode* node = NodeAt(i);
    VDSPNode* module = node ? node->GetDSPNode() : nullptr;
    if (module == nullptr || node->IsVisited()) continue;
    if (module->GetCapabilities() & kCapAlwaysKeep) {
      node->SetVisited(true);
      m_order.AddObject(node);
      continue;
    }
    node->SetSumming(false);
    for (int32_t k = 0; k < module->GetControlInCount(); ++k) node->BindControlInput(k, nullptr);
    for (int32_t k = 0; k < module->GetAudioInCount(); ++k) node->BindAudioInput(k, nullptr);
  }

  // Links between control inputs: both ends must be control inputs that exist.
  for (const SortEntry& entry : m_sortEntries) {
    VDSPGraphEdge* edge = entry.dspEdge;
    if (!entry.joins || !(edge->IsLinkType2() || edge->IsLinkType3())) continue;
    VDSPNode* from = entry.source->GetDSPNode();
    VDSPNode* to = entry.destination->GetDSPNode();
    const int32_t fromIndex = edge->GetFromPortID().m_index;
    const int32_t toIndex = edge->GetToPortID().m_index;
    if (!HasControlIn(from, fromIndex) || !HasControlIn(to, toIndex)) continue;
    VDSPPortControlIn* source = from->GetControlIn(fromIndex);
    VDSPPortControlIn* target = to->GetControlIn(toIndex);
    if (edge->IsLinkType2()) {
      source->SetConverter(target->GetConverter());
    } else {
      source->SetValueSource(target->GetValuePtr());
    }
  }

  IndexBindingEdges();
  for (int32_t i = 0; i < m_order.Count(); ++i) {
    VDSPGraphNode* node = m_order.At(i);
    VDSPNode* module = node->GetDSPNode();
    node->SetSumming(false);
    for (int32_t k = 0; k < module->GetControlInCount(); ++k) {
      const SortEntry* binding = FindBindingEdge(node, kPortControlIn, k);
      node->BindControlInput(k, binding ? binding->dspEdge : nullptr,
                             binding ? binding->source : nullptr);
    }
    for (int32_t k = 0; k < module->GetAudioInCount(); ++k) {
      const SortEntry* binding = FindBindingEdge(node, kPortAudioIn, k);
      node->BindAudioInput(k, binding ? binding->dspEdge : nullptr,
                           binding ? binding->source : nullptr);
    }
  }
  BuildSteps(true);
}

// ---- processing ----

namespace {

// Adds the control sums of the node's summed inputs for the listed voices (voice 0 of a
// monophonic node).
void RefreshControlSums(VDSPGraphNode* node, const VDSPVoiceList& voices) {
  auto& sums = node->GetControlSums();
  const int32_t rows = sums.GetRows();
  const int32_t columns = sums.GetColumns();
  // Only the columns with a source: the others feed no voice (their inputs read the knob).
  const std::vector<int32_t>& summed = node->GetSumColumns();
  auto refreshRow = [&](int32_t v) {
    for (const int32_t c : summed) {
      if (c >= columns) continue;
      VDSPGraphNode::VControlPortAdd2& entry = sums(v, c);
      entry.sum = *entry.a + *entry.b;
    }
  };
  if (node->IsMono()) {
    if (rows > 0) refreshRow(0);
    return;
  }
  for (int32_t l = 0; l < voices.count; ++l) {
    const int32_t v = voices.indices[l];
    if (v >= 0 && v < rows) refreshRow(v);
  }
}

// The graph lock as the audio thread takes it: only tried, never waited for. A lock without an
// operating-system lock behind it is entered by nobody, as VScopedLock treats it.
class TriedLock {
 public:
  explicit TriedLock(VFoundation::VCriticalSection* lock)
      : m_lock(lock), m_held(lock == nullptr || lock->TryEnter(0)) {}
  ~TriedLock() {
    if (m_held && m_lock != nullptr) m_lock->Leave();
  }
  TriedLock(const TriedLock&) = delete;
  TriedLock& operator=(const TriedLock&) = delete;
  bool Held() const { return m_held; }

 private:
  VFoundation::VCriticalSection* m_lock;
  bool m_held;
};

// Whether the module is of a class that starts sound from the transport alone.
bool StartsSoundFromTransport(const VDSPNode* module) {
  const char* id = module != nullptr ? module->GetClassID() : nullptr;
  if (id == nullptr) return false;
  // The sequencers, the arpeggiator, the chord strummer and the song clock; the gates and
  // swing LFOs that open on the beat (both swing LFOs answer "C-LFOSwing").
  static constexpr const char* kPrefixes[] = {"Tevrand/Seq/"};
  static constexpr const char* kClasses[] = {
      "Tevrand/Env/C-EnvSeq",      "Tevrand/FX/A-TranceGate",     "Tevrand/LFO/C-LFOSwing",
      "Tevrand/Logic/C-GateQuant", "Tevrand/Logic/C-GateCounter",
  };
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(id, prefix, std::strlen(prefix)) == 0) return true;
  }
  for (const char* cls : kClasses) {
    if (std::strcmp(id, cls) == 0) return true;
  }
  return false;
}

}  // namespace

bool VDSPGraph::Process(SongInfo* context, const VDSPVoiceList& voices) {
  // Modules read the block length from the context; without one there is nothing to render.
  if (context == nullptr) return false;
  const TriedLock lock(GetLock());
  if (!lock.Held()) return false;
  const platform::ScopedDenormalGuard denormals;
  RenderSteps(context, voices);
  return true;
}

void VDSPGraph::RenderSteps(SongInfo* context, const VDSPVoiceList& voices) {
  if (m_portRebuild) {
    // A hosted graph runs inside the block of the graph around it, whose nodes are bound to
    // the host's voices and ports: rebuilding them now would pull them from under that
    // graph. The rebuild starts at the top-level graph at the next block instead.
    if (VDSPGraph* parent = GetParentGraph()) {
      parent->RequestPortRebuild();
    } else {
      RebuildPortNodes();
    }
  }
  if (IsDirty()) Compile();

  // The order only grows when it is compiled (which renews the steps); a node removed since
  // shrank it.
  if (m_stepsOrderCount != m_order.Count()) BuildSteps();
  RunSteps(m_steps, context, voices);
}

void VDSPGraph::RunSteps(const std::vector<Step>& steps, SongInfo* context,
                         const VDSPVoiceList& voices) {
  for (const Step& step : steps) {
    if (step.summing) RefreshControlSums(step.node, voices);
    step.module->Process(context, voices);
  }
}

bool VDSPGraph::Rest(SongInfo* context, const VDSPVoiceList& voices) {
  if (context == nullptr) return false;
  const TriedLock lock(GetLock());
  if (!lock.Held()) return false;
  // A machine rests only when nothing changed since its last rendered block: the order and
  // its steps are those that block ran.
  if (IsDirty() || m_portRebuild || m_stepsOrderCount != m_order.Count()) return false;
  const platform::ScopedDenormalGuard denormals;
  RunSteps(m_restSteps, context, voices);
  return true;
}

void VDSPGraph::BuildSteps(bool edgesSorted) {
  m_steps.clear();
  m_restSteps.clear();
  m_transportSound = false;
  m_stepsOrderCount = m_order.Count();
  for (int32_t i = 0; i < m_stepsOrderCount; ++i) {
    VDSPGraphNode* node = m_order.At(i);
    VDSPNode* module = node->GetDSPNode();
    if (StartsSoundFromTransport(module)) m_transportSound = true;
    IDSPGraphHost* host = AsHost(module);
    if (host != nullptr) {
      VDSPGraph* hosted = host->GetHostedGraph();
      if (hosted != nullptr && hosted != this && hosted->HasTransportSound()) {
        m_transportSound = true;
      }
    }
    const auto* boundary = dynamic_cast<const IDSPControlInBoundary*>(module);
    if (boundary != nullptr && boundary->RendersNothing()) continue;
    m_steps.push_back({node, module, node->IsSumming()});
    if (module->GetAudioInCount() == 0 && module->GetAudioOutCount() == 0 && host == nullptr) {
      m_restSteps.push_back(m_steps.back());
    }
  }
  KeepReadRestSteps(edgesSorted);
  ++m_stepsGeneration;
}

void VDSPGraph::KeepReadRestSteps(bool edgesSorted) {
  // A step that keeps state runs at rest, and so does one without control outputs (a control
  // output boundary hands its value out of the graph); a step that keeps no state runs only
  // while a step that runs at rest reads one of its outputs, directly or through other such
  // steps. The others' outputs are read by nodes that stand at rest alone, and the first
  // rendered block computes them again before anything reads them.
  const size_t count = m_restSteps.size();
  m_restNeeded.assign(count, 1);
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    const VDSPNode* module = m_restSteps[i].module;
    if (module->KeepsNoState() && module->GetControlOutCount() > 0) {
      m_restNeeded[i] = 0;
      any = true;
    }
  }
  if (!any) return;
  // The rest steps by node, and the control links from one rest step to another, found once:
  // the passes below walk only those links.
  const std::less<const VDSPGraphNode*> before;
  m_restIndex.clear();
  for (size_t i = 0; i < count; ++i) m_restIndex.emplace_back(m_restSteps[i].node, i);
  std::sort(m_restIndex.begin(), m_restIndex.end(),
            [&before](const auto& a, const auto& b) { return before(a.first, b.first); });
  const auto restIndex = [this, count, &before](const VDSPGraphNode* node) {
    const auto found = std::lower_bound(m_restIndex.begin(), m_restIndex.end(), node,
                                        [&before](const auto& entry, const VDSPGraphNode* key) {
                                          return before(entry.first, key);
                                        });
    return found != m_restIndex.end() && found->first == node ? found->second : count;
  };
  m_restLinks.clear();
  const int32_t edges = EdgeCount();
  const bool sorted = edgesSorted && m_sortEntries.size() == static_cast<size_t>(edges);
  for (int32_t e = 0; e < edges; ++e) {
    const SortEntry entry = sorted ? m_sortEntries[static_cast<size_t>(e)] : ReadEdge(e);
    if (!entry.joins || !entry.dspEdge->IsLinkType1()) continue;
    const size_t from = restIndex(entry.source);
    const size_t to = from == count ? count : restIndex(entry.destination);
    if (to != count) m_restLinks.emplace_back(from, to);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [from, to] : m_restLinks) {
      if (m_restNeeded[from] != 0 || m_restNeeded[to] == 0) continue;
      m_restNeeded[from] = 1;
      changed = true;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (m_restNeeded[i] != 0) m_restSteps[kept++] = m_restSteps[i];
  }
  m_restSteps.resize(kept);
}

bool VDSPGraph::RunsAtRest(const VDSPNode* module) const {
  return std::any_of(m_restSteps.begin(), m_restSteps.end(),
                     [module](const Step& step) { return step.module == module; });
}

void VDSPGraph::RebuildPortNodes() {
  m_portRebuild = false;
  if (VDSPGraph* parent = GetParentGraph()) {
    if (VDSPGraphNode* outer = parent->FindGraphNode(m_hostNode)) {
      m_hostNode->Init();
      m_hostNode->Prepare(m_context);
      outer->ResizeControlSums();
    }
    parent->ReconnectEdges();
  }
  NodeList nodes;
  nodes.SetLock(nullptr);
  NodesOfClass(VDSPNode::GetClass(), nodes, false);
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    VDSPGraphNode* node = nodes.At(i);
    VDSPNode* module = node->GetDSPNode();
    IDSPGraphHost* host = AsHost(module);
    if (host == nullptr) continue;
    module->Init();
    module->Prepare(m_context);
    node->ResizeControlSums();
    VDSPGraph* hosted = host->GetHostedGraph();
    if (hosted != nullptr && hosted != this) hosted->RebuildPortNodes();
  }
  ReconnectEdges();
  SetDirty(true);
}

// ---- XML ----

bool VDSPGraph::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  // The element classes must be known by name before a file names them.
  VDSPGraphNode::GetClass();
  VDSPGraphEdge::GetClass();
  VMidiMapping::GetClass();
  VScopedLock hold(GetLock());
  if (file->IsWriting()) {
    const bool result = VGraph::SerializeAsXML(file);
    WriteAutomation(file);
    return result;
  }
  if (!file->IsReading()) return false;

  m_order.RemoveAllObjects();
  const bool result = VGraph::SerializeAsXML(file);
  // The nodes at the positions the file gave them: controller assignments name these
  // positions, and dropping a node below must not move them onto another node.
  std::vector<VObjectRef<VFoundation::VGraphNode>> positions;
  positions.reserve(static_cast<size_t>(NodeCount()));
  for (int32_t i = 0; i < NodeCount(); ++i) positions.emplace_back(NodeAtIndex(i));

  for (int32_t i = 0, position = 0; i < EdgeCount(); ++position) {
    VDSPGraphEdge* edge = EdgeAt(i);
    if (edge != nullptr && edge->AttachNodes(edge->GetSourceNode(), edge->GetDestinationNode())) {
      ++i;
      continue;
    }
    VFoundation::VLog::Printf(
        "VDSPGraph::SerializeAsXML - edge %d dropped: its nodes or ports "
        "do not resolve\n",
        static_cast<int>(position));
    GetEdges().RemoveObjectAtIndex(i);  // the next edge moved into position i
  }
  for (int32_t i = 0, position = 0; i < NodeCount(); ++position) {
    if (ModuleOf(NodeAtIndex(i)) != nullptr) {
      ++i;
      continue;
    }
    VFoundation::VLog::Printf("VDSPGraph::SerializeAsXML - node %d dropped: no module\n",
                              static_cast<int>(position));
    VObjectRef<VFoundation::VGraphNode> keep(NodeAtIndex(i));
    if (keep.Get() != nullptr && keep->GetGraph() == this) keep->SetGraph(nullptr);
    GetNodes().RemoveObjectAtIndex(i);
  }
  RenumberNodes(0);
  UpdateEdgeNodeIDs();

  if (m_readAutomation) ReadAutomation(file, positions);
  SetDirty(true);
  return result;
}

IDSPControllerTable* VDSPGraph::GetControllerTable() {
  VDSPNode* midiRoot = m_root != nullptr ? m_root->GetMidiRootNode() : m_midiRoot;
  return dynamic_cast<IDSPControllerTable*>(midiRoot);
}

void VDSPGraph::WriteAutomation(VFoundation::VXMLFile* file) {
  VFoundation::VObjectArrayTmpl<VMidiMapping> mappings;
  if (IDSPControllerTable* table = GetControllerTable()) {
    for (int32_t c = 0; c < table->GetControllerCount(); ++c) {
      for (int32_t k = 0; k < table->GetControllerPortCount(c); ++k) {
        VDSPPortControlIn* port = table->GetControllerPort(c, k);
        VDSPPortArray* owner = port != nullptr ? port->GetOwner() : nullptr;
        if (owner == nullptr) continue;
        for (int32_t i = 0; i < NodeCount(); ++i) {
          VFoundation::VGraphNode* node = NodeAtIndex(i);
          if (node == nullptr || ModuleOf(node) != owner) continue;
          VObjectRef<VMidiMapping> mapping;
          mapping.Attach(new VMidiMapping(c, node->GetNodeID(), port->GetPortID()));
          mappings.AddObject(mapping.Get());
        }
      }
    }
  }
  file->SerializeObject("automation", &mappings);
}

void VDSPGraph::ReadAutomation(
    VFoundation::VXMLFile* file,
    const std::vector<VFoundation::VObjectRef<VFoundation::VGraphNode>>& nodes) {
  VFoundation::VObjectArrayTmpl<VMidiMapping> mappings;
  if (!file->SerializeObject("automation", &mappings)) return;
  IDSPControllerTable* table = GetControllerTable();
  if (table == nullptr) return;
  for (int32_t i = 0; i < mappings.Count(); ++i) {
    VMidiMapping* mapping = mappings.At(i);
    if (mapping == nullptr) continue;
    const int32_t position = mapping->GetNodeID();
    if (position < 0 || static_cast<size_t>(position) >= nodes.size()) continue;
    VFoundation::VGraphNode* node = nodes[static_cast<size_t>(position)].Get();
    // A node dropped while reading is no longer here.
    VDSPNode* module = node != nullptr && node->GetGraph() == this ? ModuleOf(node) : nullptr;
    const int32_t index = mapping->GetPortID().m_index;
    if (module == nullptr || index < 0 || index >= module->GetControlInCount()) continue;
    const int32_t controller = mapping->GetController();
    if (controller < 0 || controller >= table->GetControllerCount()) continue;
    table->AddPortToController(module->GetControlIn(index), controller);
  }
}

// ---- editing ----

void VDSPGraph::MergeGraph(VDSPGraph* other) {
  if (other == nullptr || other == this) return;
  VScopedLock hold(GetLock());
  VObjectRef<VDSPGraph> copy;
  copy.Attach(new VDSPGraph());
  copy->Assign(other);
  copy->m_root = nullptr;
  for (int32_t i = 0; i < copy->NodeCount(); ++i) {
    if (VDSPGraphNode* node = copy->NodeAt(i)) AddGraphNode(node);
  }
  const int32_t edges = std::min(other->EdgeCount(), copy->EdgeCount());
  for (int32_t i = 0; i < edges; ++i) {
    VDSPGraphEdge* original = other->EdgeAt(i);
    VDSPGraphEdge* edge = copy->EdgeAt(i);
    if (original == nullptr || edge == nullptr) continue;
    const int32_t from = other->GetNodes().IndexOfObject(original->GetSourceNode());
    const int32_t to = other->GetNodes().IndexOfObject(original->GetDestinationNode());
    if (from < 0 || to < 0) continue;
    edge->AttachNodes(copy->NodeAt(from), copy->NodeAt(to));
    AddEdge(edge);
  }
  RequestPortRebuild();
}

VDSPGraphNode* VDSPGraph::ReplaceDSPNode(VDSPNode* oldNode, VDSPNode* newNode) {
  if (oldNode == nullptr || newNode == nullptr || oldNode == newNode) return nullptr;
  VScopedLock hold(GetLock());
  VDSPGraphNode* old = FindGraphNode(oldNode);
  if (old == nullptr) return nullptr;
  VObjectRef<VDSPGraphNode> keepOld(old);

  AttachDSPNode(newNode);
  newNode->Prepare(m_context);
  newNode->SetDefaultDisplayName();
  VObjectRef<VDSPGraphNode> made;
  made.Attach(new VDSPGraphNode());
  VDSPGraphNode* node = made.Get();
  AddNode(node);
  node->SetDSPNode(newNode, this);
  node->Prepare(m_context);

  std::vector<VObjectRef<VDSPGraphEdge>> outgoing;
  std::vector<VObjectRef<VDSPGraphEdge>> incoming;
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    VDSPGraphEdge* edge = EdgeAt(i);
    if (edge == nullptr) continue;
    if (ModuleOf(edge->GetSourceNode()) == oldNode) {
      outgoing.emplace_back(edge);
    } else if (ModuleOf(edge->GetDestinationNode()) == oldNode) {
      incoming.emplace_back(edge);
    }
  }

  // The port of the new module that takes the place of `id`: the one of the same name and
  // kind, else the same identifier.
  auto counterpart = [&](const VDSPPortID& id, bool output) {
    VFoundation::VString* name = oldNode->GetPortName(id);
    const VDSPPortID found =
        output ? newNode->FindOutputPort(name->CString()) : newNode->FindInputPort(name->CString());
    name->Release();
    return found.m_type == id.m_type ? found : id;
  };
  auto move = [&](VDSPGraphEdge* edge, bool output) {
    const VDSPPortID id = counterpart(output ? edge->GetFromPortID() : edge->GetToPortID(), output);
    if (!newNode->IsValidPortID(id)) return;
    VObjectRef<VDSPGraphEdge> moved;
    moved.Attach(new VDSPGraphEdge());
    moved->SetLinkType(edge->GetLinkType());
    if (output) {
      moved->Connect(node, id, edge->GetDestinationNode(), edge->GetToPortID());
    } else {
      moved->Connect(edge->GetSourceNode(), edge->GetFromPortID(), node, id);
    }
    RemoveEdge(edge);
    AddEdgeIfValid(moved.Get());
  };
  for (auto& edge : outgoing) move(edge.Get(), true);
  for (auto& edge : incoming) move(edge.Get(), false);

  for (int32_t k = 0; k < oldNode->GetControlInCount(); ++k) {
    VDSPPortControlIn* from = oldNode->GetControlIn(k);
    if (from == nullptr) continue;
    const VDSPPortID found = newNode->FindInputPort(from->GetName());
    const bool byName = found.m_type == kPortControlIn;
    const int32_t index = byName ? found.m_index : k;
    if (!HasControlIn(newNode, index) || !byName) continue;
    VDSPPortControlIn* to = newNode->GetControlIn(index);
    auto* items = dynamic_cast<VConvertEnum*>(to->GetConverter());
    auto* oldItems = dynamic_cast<VConvertEnum*>(from->GetConverter());
    if (items != nullptr && oldItems != nullptr) {
      // A mode keeps its name, not its position in the list.
      const int32_t last = oldItems->GetItemCount() - 1;
      const int32_t item = std::min(FloorToInt(from->GetValue() + 0.5f), last);
      const char* text = item >= 0 ? oldItems->GetItemText(item) : "";
      if (text[0] != '\0') to->SetValue(items->TextToValue(text, 0.0f));
    } else if (items == nullptr) {
      to->SetMinimum(from->GetMinimum());
      to->SetMaximum(from->GetMaximum());
      to->SetValue(from->GetValue());
    }
  }

  RemoveNode(old);
  return node;
}

}  // namespace VDSP
