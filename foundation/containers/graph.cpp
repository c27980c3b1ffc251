/*
 * Implements a directed graph of nodes and edges, and a separate expandable tree whose visible
 * descendants are found by index. An edge holds references to its two end nodes and also caches
 * their identifiers. Those identifiers carry the links through a copy or an XML round trip: copied
 * edges are matched to copied nodes by identifier, and edges read from XML are joined to nodes by
 * list position. Renumbering nodes leaves the cached identifiers behind, so UpdateEdgeNodeIDs has
 * to follow it. The class initialisers must run before the shared key strings can be used.
 */
#include "foundation/containers/graph.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/core/log.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

// The identifier the next new node takes.
std::atomic<int32_t> g_nextNodeID{1};

// The classes' shared key strings, made by their class initialisers.
enum SharedKey { kSliderX, kSliderY, kNodeID, kScreenXY, kScreenMinimised, kSharedKeyCount };
// Indexed by SharedKey, so the texts must stay in the order of the enumerators.
constexpr const char* kSharedKeyTexts[kSharedKeyCount] = {"sliderX", "sliderY", "nodeID",
                                                          "screen_XY", "screen_minimised"};
VString* g_sharedKeys[kSharedKeyCount] = {};

// Both ends of the range are included, so each class's keys must stay next to each other in
// SharedKey: kNodeID to kScreenMinimised covers slots 2, 3 and 4.
void MakeKeys(SharedKey first, SharedKey last) {
  for (int32_t k = first; k <= last; ++k) {
    // A slot that is already filled is kept, so a repeated initialisation does not leak the
    // earlier string.
    if (g_sharedKeys[k] == nullptr) g_sharedKeys[k] = new VString(kSharedKeyTexts[k]);
  }
}

void ReleaseKeys(SharedKey first, SharedKey last) {
  for (int32_t k = first; k <= last; ++k) {
    VString* key = g_sharedKeys[k];
    // The slot is emptied before the release, so the key getters answer null rather than a
    // dangling pointer, and MakeKeys can fill it again.
    g_sharedKeys[k] = nullptr;
    if (key != nullptr) key->Release();
  }
}

// True when object is a VGraphNode or of a class derived from it.
bool IsNode(VObject* object) {
  return object != nullptr && object->IsKindOfClass(VGraphNode::GetClass());
}
// Null counts as not an edge, so loops over the edge list skip empty slots with this one test.
bool IsEdge(VObject* object) {
  return object != nullptr && object->IsKindOfClass(VGraphEdge::GetClass());
}

// A new instance of the object's own class, when it is of class `base` or derived from it.
VObject* NewInstanceOfKind(VObject* object, VClass* base) {
  // Going through the object's runtime class lets a derived node, edge or graph copy itself as its
  // own type without overriding Copy.
  VClass* cls = object->GetObjectClass();
  VObject* made = cls != nullptr ? cls->CreateInstance() : nullptr;
  // The callers static_cast the result to the base, which is valid only because another kind is
  // released and turned into null here. The caller owns what is returned.
  if (made != nullptr && !made->IsKindOfClass(base)) {
    made->Release();
    made = nullptr;
  }
  return made;
}

}  // namespace

// =============================================================================================
// VGraphNode

VIMPLEMENT_CLASS_INIT(VGraphNode, VObject, &VGraphNode::InitClass, &VGraphNode::ReleaseClass)

void VGraphNode::InitClass() {
  g_nextNodeID.store(1);
  MakeKeys(kNodeID, kScreenMinimised);
}
void VGraphNode::ReleaseClass() { ReleaseKeys(kNodeID, kScreenMinimised); }
VString* VGraphNode::NodeIDKey() { return g_sharedKeys[kNodeID]; }
VString* VGraphNode::ScreenXYKey() { return g_sharedKeys[kScreenXY]; }
VString* VGraphNode::ScreenMinimisedKey() { return g_sharedKeys[kScreenMinimised]; }

// A derived class passes its own class object. fetch_add answers the value before the addition, so
// the first node gets 1 and the counter moves to 2, and nodes made on several threads still get
// different numbers.
VGraphNode::VGraphNode(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_nodeID(g_nextNodeID.fetch_add(1)),
      m_userData(0),
      m_graph(nullptr) {}

VGraphNode::~VGraphNode() = default;

VObject* VGraphNode::Copy() {
  VObject* made = NewInstanceOfKind(this, VGraphNode::GetClass());
  // CopyFrom is virtual, so a derived class's override runs here. It also replaces the fresh
  // identifier that the constructor took.
  if (made != nullptr) static_cast<VGraphNode*>(made)->CopyFrom(this);
  return made;
}

bool VGraphNode::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  // The result is that of the properties alone; the result of the object part is not looked at.
  return file->SerializeObject("properties", &m_properties);
}

VGraphNode* VGraphNode::CopyFrom(VGraphNode* other) {
  if (other == nullptr || other == this) return this;
  VObject::operator=(*other);
  // The copy shares its original's identifier on purpose: VGraph::CopyFrom and CopySubgraph use it
  // to find the copied node that stands for an edge's old end.
  m_nodeID = other->m_nodeID;
  m_userData = other->m_userData;
  m_properties.SetFromDictionary(&other->m_properties);
  return this;
}

bool VGraphNode::IsSameNode(VGraphNode* other) { return other == this; }
void VGraphNode::SetUserData(intptr_t data) { m_userData = data; }
intptr_t VGraphNode::GetUserData() { return m_userData; }
// The pointer is not retained, so a graph has to clear it before it goes away, which DetachAll
// does for the nodes that still name it.
void VGraphNode::SetGraph(VGraph* graph) { m_graph = graph; }
VGraph* VGraphNode::GetGraph() { return m_graph; }
// The lock belongs to the graph, and no reference is added for the caller.
VCriticalSection* VGraphNode::GetGraphLock() {
  return m_graph != nullptr ? m_graph->GetLock() : nullptr;
}
int32_t VGraphNode::GetNodeID() { return m_nodeID; }
void VGraphNode::SetNodeID(int32_t id) { m_nodeID = id; }

// =============================================================================================
// VGraphEdge

VIMPLEMENT_CLASS(VGraphEdge, VObject)

VGraphEdge::VGraphEdge(VClass* cls)
    : VObject(cls ? cls : GetClass()), m_edgeIndex(-1), m_sourceID(-1), m_destinationID(-1) {}

VGraphEdge::~VGraphEdge() = default;

VObject* VGraphEdge::Copy() {
  VObject* made = NewInstanceOfKind(this, VGraphEdge::GetClass());
  if (made != nullptr) static_cast<VGraphEdge*>(made)->CopyFrom(this);
  return made;
}

bool VGraphEdge::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    // The end nodes may have been renumbered since the identifiers were cached, so they are
    // refreshed just before being written.
    UpdateNodeIDs();
    file->SetIntAttribute("srcNode_ID", m_sourceID);
    return file->SetIntAttribute("dstNode_ID", m_destinationID);
  }
  if (!file->IsReading()) return false;
  // Reset first, so that a missing attribute reads as -1 and not as a value left from earlier use.
  // The end nodes themselves are not touched here; VGraph::LinkAfterReading sets them once the
  // node list is complete.
  m_sourceID = -1;
  m_destinationID = -1;
  file->GetIntAttribute("srcNode_ID", &m_sourceID);
  file->GetIntAttribute("dstNode_ID", &m_destinationID);
  return true;
}

VGraphEdge* VGraphEdge::CopyFrom(VGraphEdge* other) {
  if (other == nullptr || other == this) return this;
  VObject::operator=(*other);
  m_edgeIndex = other->m_edgeIndex;
  // The copy points at the same node objects as the original, with their current identifiers
  // cached. A graph that copies its edges must then re-link them to its own nodes.
  SetNodes(other->GetSource(), other->GetDestination());
  return this;
}

bool VGraphEdge::SetNodes(VGraphNode* source, VGraphNode* destination) {
  m_source = source;
  m_destination = destination;
  UpdateNodeIDs();
  return true;
}

VGraphNode* VGraphEdge::GetSource() { return m_source.Get(); }
VGraphNode* VGraphEdge::GetDestination() { return m_destination.Get(); }
void VGraphEdge::SetEdgeIndex(int32_t index) { m_edgeIndex = index; }
int32_t VGraphEdge::GetEdgeIndex() { return m_edgeIndex; }

// The cache is a snapshot: a later SetNodeID on an end node does not reach it until this is called
// again.
void VGraphEdge::UpdateNodeIDs() {
  m_sourceID = m_source.Get() != nullptr ? m_source->GetNodeID() : -1;
  m_destinationID = m_destination.Get() != nullptr ? m_destination->GetNodeID() : -1;
}

// =============================================================================================
// VGraph

VIMPLEMENT_CLASS_INIT(VGraph, VObject, &VGraph::InitClass, &VGraph::ReleaseClass)

void VGraph::InitClass() { MakeKeys(kSliderX, kSliderY); }
void VGraph::ReleaseClass() { ReleaseKeys(kSliderX, kSliderY); }
VString* VGraph::SliderXKey() { return g_sharedKeys[kSliderX]; }
VString* VGraph::SliderYKey() { return g_sharedKeys[kSliderY]; }

VGraph::VGraph(VClass* cls) : VObject(cls ? cls : GetClass()), m_dirty(false) {
  // The methods here guard the node and edge lists with the lists' own locks; this lock is the one
  // handed out by GetLock and VGraphNode::GetGraphLock.
  m_lock.Attach(new VCriticalSection());
}

VGraph::~VGraph() { DetachAll(); }

// Nodes can outlive the graph when others hold references, so their back pointers are cleared
// first, while the list still keeps them alive.
void VGraph::DetachAll() {
  {
    VScopedLock hold(m_nodes.GetLock());
    const int32_t count = m_nodes.Count();
    for (int32_t i = 0; i < count; ++i) {
      VGraphNode* node = m_nodes.At(i);
      // A node that has since joined another graph keeps that graph.
      if (IsNode(node) && node->GetGraph() == this) node->SetGraph(nullptr);
    }
  }
  m_nodes.RemoveAllObjects();
  m_edges.RemoveAllObjects();
}

VObject* VGraph::Copy() {
  VObject* made = NewInstanceOfKind(this, VGraph::GetClass());
  if (made != nullptr) static_cast<VGraph*>(made)->CopyFrom(this);
  return made;
}

VGraph* VGraph::Duplicate() { return static_cast<VGraph*>(Copy()); }

// Works in three steps: let go of the old nodes, copy both lists, then move the copied edges from
// the other graph's nodes to the copies made here.
VGraph* VGraph::CopyFrom(VGraph* other) {
  if (other == nullptr || other == this) return this;
  // The nodes being replaced no longer belong to this graph.
  {
    VScopedLock hold(m_nodes.GetLock());
    for (int32_t i = 0; i < m_nodes.Count(); ++i) {
      VGraphNode* node = m_nodes.At(i);
      if (IsNode(node) && node->GetGraph() == this) node->SetGraph(nullptr);
    }
  }
  m_nodes.SetCopiesFromArray(&other->m_nodes);
  m_edges.SetCopiesFromArray(&other->m_edges);
  {
    // The copied nodes by identifier, the first of each as FindNodeByID finds it: a large
    // graph is re-linked without a search of the node list per edge end. One block sorted by
    // identifier and then by position (the first node of an identifier comes first) rather
    // than a hash node per node.
    struct Entry {
      int32_t id;
      int32_t position;
      VGraphNode* node;
    };
    std::vector<Entry> byID;
    {
      VScopedLock hold(m_nodes.GetLock());
      byID.reserve(static_cast<size_t>(m_nodes.Count()));
      for (int32_t i = 0; i < m_nodes.Count(); ++i) {
        VGraphNode* node = m_nodes.At(i);
        if (IsNode(node)) byID.push_back({node->GetNodeID(), i, node});
      }
    }
    // std::sort does not keep equal elements in order, so the position decides ties. Identifiers
    // 5, 3, 5 at positions 0, 1, 2 sort to (3, 1), (5, 0), (5, 2), and a search for 5 finds
    // position 0.
    std::sort(byID.begin(), byID.end(), [](const Entry& a, const Entry& b) {
      return a.id != b.id ? a.id < b.id : a.position < b.position;
    });
    const auto find = [&byID](int32_t id) -> VGraphNode* {
      const auto found = std::lower_bound(byID.begin(), byID.end(), id,
                                          [](const Entry& a, int32_t b) { return a.id < b; });
      // lower_bound stops at the first identifier not below id, which may be a larger one: looking
      // for 4 among 3 and 5 lands on 5, so equality is checked and null is answered.
      return found != byID.end() && found->id == id ? found->node : nullptr;
    };
    VScopedLock hold(m_edges.GetLock());
    for (int32_t i = 0; i < m_edges.Count(); ++i) {
      VGraphEdge* edge = m_edges.At(i);
      if (!IsEdge(edge)) continue;
      // An end whose identifier has no node here becomes null, and SetNodes then caches -1 for it.
      edge->SetNodes(find(edge->GetSourceNodeID()), find(edge->GetDestinationNodeID()));
    }
  }
  SetDirty(true);
  return this;
}

// The node keeps its identifier, which may equal one already in the list until RenumberNodes is
// called.
bool VGraph::AddNode(VGraphNode* node) {
  m_nodes.AddObject(node);
  if (node != nullptr) node->SetGraph(this);
  SetDirty(true);
  return true;
}

bool VGraph::RemoveNode(VGraphNode* node) {
  VObjectRef<VGraphNode> keep(node);  // the lists may hold the last references
  {
    VScopedLock hold(m_edges.GetLock());
    for (int32_t i = 0; i < m_edges.Count();) {
      VGraphEdge* edge = m_edges.At(i);
      // An edge from the node to itself is removed as well, although EdgeCountForNode does not
      // count it.
      if (IsEdge(edge) && node != nullptr &&
          (edge->GetSource() == node || edge->GetDestination() == node)) {
        m_edges.RemoveObjectAtIndex(i);  // the next edge moved into position i
      } else {
        ++i;
      }
    }
  }
  if (node != nullptr && node->GetGraph() == this) node->SetGraph(nullptr);
  m_nodes.RemoveObject(node);
  SetDirty(true);
  return true;
}

bool VGraph::ReplaceNode(VGraphNode* oldNode, VGraphNode* newNode) {
  if (oldNode == nullptr || newNode == nullptr) return false;
  if (oldNode == newNode) return true;
  VObjectRef<VGraphNode> keepOld(oldNode);
  // Looked up before anything is changed, so that a failure leaves the edges as they were.
  const int32_t position = m_nodes.IndexOfObject(oldNode);
  if (position < 0) return false;
  {
    VScopedLock hold(m_edges.GetLock());
    for (int32_t i = 0; i < m_edges.Count(); ++i) {
      VGraphEdge* edge = m_edges.At(i);
      if (!IsEdge(edge)) continue;
      VGraphNode* source = edge->GetSource();
      VGraphNode* destination = edge->GetDestination();
      if (source != oldNode && destination != oldNode) continue;
      // Each end is decided separately: replacing A by N turns A to B into N to B, and A to A into
      // N to N.
      edge->SetNodes(source == oldNode ? newNode : source,
                     destination == oldNode ? newNode : destination);
    }
  }
  m_nodes.ReplaceObjectAtIndex(newNode, position);
  // Still valid after the list and the edges have dropped the old node, because keepOld holds a
  // reference.
  if (oldNode->GetGraph() == this) oldNode->SetGraph(nullptr);
  newNode->SetGraph(this);
  SetDirty(true);
  return true;
}

// The end nodes are not added to the node list; that is left to AddNode.
bool VGraph::AddEdge(VGraphEdge* edge) {
  m_edges.AddObject(edge);
  SetDirty(true);
  return true;
}

bool VGraph::RemoveEdge(VGraphEdge* edge) {
  m_edges.RemoveObject(edge);
  SetDirty(true);
  return true;
}

void VGraph::SetDirty(bool dirty) { m_dirty = dirty; }
bool VGraph::IsDirty() { return m_dirty; }
void VGraph::MarkPortsDirty() {}
int32_t VGraph::NodeCount() { return m_nodes.Count(); }
int32_t VGraph::EdgeCount() { return m_edges.Count(); }
bool VGraph::ContainsNode(VGraphNode* node) { return m_nodes.ContainsObject(node); }
bool VGraph::ContainsEdge(VGraphEdge* edge) { return m_edges.ContainsObject(edge); }

int32_t VGraph::EdgeCountForNode(VGraphNode* node) {
  if (node == nullptr) return 0;
  VScopedLock hold(m_edges.GetLock());
  int32_t count = 0;
  for (int32_t i = 0; i < m_edges.Count(); ++i) {
    VGraphEdge* edge = m_edges.At(i);
    if (!IsEdge(edge)) continue;
    VGraphNode* source = edge->GetSource();
    VGraphNode* destination = edge->GetDestination();
    if (source == destination) continue;
    if (source == node || destination == node) ++count;
  }
  return count;
}

void VGraph::UpdateEdgeNodeIDs() {
  VScopedLock hold(m_edges.GetLock());
  for (int32_t i = 0; i < m_edges.Count(); ++i) {
    VGraphEdge* edge = m_edges.At(i);
    if (IsEdge(edge)) edge->UpdateNodeIDs();
  }
}

// Searches the list from the start, so when identifiers repeat the earliest node wins. The node is
// returned without a reference for the caller.
VGraphNode* VGraph::FindNodeByID(int32_t id) {
  VScopedLock hold(m_nodes.GetLock());
  for (int32_t i = 0; i < m_nodes.Count(); ++i) {
    VGraphNode* node = m_nodes.At(i);
    if (IsNode(node) && node->GetNodeID() == id) return node;
  }
  return nullptr;
}

// Identifiers cached in the edges are out of date afterwards, so callers that use them follow with
// UpdateEdgeNodeIDs. The counter for new nodes is not moved, so a node made later may carry a
// number already given here.
void VGraph::RenumberNodes(int32_t first) {
  VScopedLock hold(m_nodes.GetLock());
  int32_t next = first;
  for (int32_t i = 0; i < m_nodes.Count(); ++i) {
    VObject* entry = m_nodes.ObjectAtIndex(i);
    if (IsNode(entry)) {
      // A skipped entry uses up no number: node, null, node numbered from 0 gives 0 and 1.
      // Identifiers therefore equal positions only while every slot holds a node.
      static_cast<VGraphNode*>(entry)->SetNodeID(next++);
    } else {
      VLog::Printf("VGraph::SerializeAsXML - node expected to be VGraphNode: %s\n",
                   entry != nullptr ? entry->GetClassName() : "NULL");
    }
  }
}

void VGraph::NumberEdges(int32_t first) {
  VScopedLock hold(m_edges.GetLock());
  int32_t next = first;
  for (int32_t i = 0; i < m_edges.Count(); ++i) {
    VGraphEdge* edge = m_edges.At(i);
    if (IsEdge(edge)) edge->SetEdgeIndex(next++);
  }
}

// Copied nodes keep their originals' identifiers until both lists are filled, because the edges
// are re-linked through them; numbering comes last. For nodes 4, 7 and 9 with an edge 4 to 9,
// taking 4 and 9 links the copied edge to the copies numbered 4 and 9, and renumbering makes it 0
// to 1.
VGraph* VGraph::CopySubgraph(IObjectContainer* nodes) {
  if (nodes == nullptr) return nullptr;
  VObject* made = NewInstanceOfKind(this, VGraph::GetClass());
  if (made == nullptr) return nullptr;
  VGraph* graph = static_cast<VGraph*>(made);

  // Compares object pointers, not identifiers, and scans the container for each edge end, so the
  // cost grows with edges times nodes.
  auto contains = [nodes](VGraphNode* node) {
    for (int32_t i = 0; i < nodes->Count(); ++i) {
      if (nodes->ObjectAtIndex(i) == node) return true;
    }
    return false;
  };

  for (int32_t i = 0; i < nodes->Count(); ++i) {
    VObject* entry = nodes->ObjectAtIndex(i);
    VObject* copy = IsNode(entry) ? entry->Copy() : nullptr;
    if (copy == nullptr) continue;
    graph->m_nodes.AddObject(copy);
    // The list holds its own reference, so the one that came with the copy is given up.
    copy->Release();
  }
  {
    VScopedLock hold(m_edges.GetLock());
    for (int32_t i = 0; i < m_edges.Count(); ++i) {
      VGraphEdge* edge = m_edges.At(i);
      if (!IsEdge(edge) || edge->GetSource() == nullptr || edge->GetDestination() == nullptr)
        continue;
      // An edge with only one end among the given nodes is left out, so the new graph has no
      // half-linked edges from here.
      if (!contains(edge->GetSource()) || !contains(edge->GetDestination())) continue;
      VObject* copy = edge->Copy();
      if (copy == nullptr) continue;
      VGraphEdge* copied = static_cast<VGraphEdge*>(copy);
      // The copied edge still points at this graph's nodes. Its cached identifiers, refreshed by
      // its CopyFrom, lead to their copies.
      copied->SetNodes(graph->FindNodeByID(copied->GetSourceNodeID()),
                       graph->FindNodeByID(copied->GetDestinationNodeID()));
      graph->AddEdge(copied);
      copied->Release();
    }
  }
  graph->RenumberNodes(0);
  graph->NumberEdges(0);
  graph->UpdateEdgeNodeIDs();
  return graph;
}

// Working from a duplicate leaves the other graph's nodes and edges untouched and also allows
// adding a graph to itself. The added edges already reference the duplicated nodes directly, so
// identifiers that clash with this graph's do no harm before renumbering. With three nodes here
// and two added, the other's edge 0 to 1 becomes 3 to 4.
bool VGraph::AddGraph(VGraph* other) {
  if (other == nullptr) return false;
  VGraph* copy = other->Duplicate();
  if (copy == nullptr) return false;
  m_edges.AddObjectsFromArray(&copy->m_edges);
  m_nodes.AddObjectsFromArray(&copy->m_nodes);
  // The nodes and edges live on through the references now held by this graph's lists.
  copy->Release();
  RenumberNodes(0);
  NumberEdges(0);
  UpdateEdgeNodeIDs();
  return true;
}

bool VGraph::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VObject::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SerializeObject("properties", &m_properties);
    // Writing renumbers the live nodes and edges too, so identifiers remembered from before a save
    // no longer hold.
    RenumberNodes(0);
    NumberEdges(0);
    UpdateEdgeNodeIDs();
    file->SerializeObject("nodes", &m_nodes);
    return file->SerializeObject("edges", &m_edges);
  }
  if (!file->IsReading()) return false;
  file->SerializeObject("properties", &m_properties);
  // The old contents are dropped before the lists are read, so that former nodes do not go on
  // naming this graph.
  DetachAll();
  file->SerializeObject("nodes", &m_nodes);
  const bool result = file->SerializeObject("edges", &m_edges);
  // Must follow both lists: the edges hold only numbers until the nodes they name are present.
  LinkAfterReading();
  return result;
}

void VGraph::LinkAfterReading() {
  {
    VScopedLock hold(m_nodes.GetLock());
    for (int32_t i = 0; i < m_nodes.Count(); ++i) {
      VObject* entry = m_nodes.ObjectAtIndex(i);
      if (entry == nullptr) continue;
      // Checked through ObjectAtIndex as a plain object, before anything treats the entry as a
      // node.
      if (!IsNode(entry)) {
        // Keep the slot, so that the positions the edges name stay right.
        VLog::Printf("VGraph::SerializeAsXML - node expected to be VGraphNode: %s\n",
                     entry->GetClassName());
        m_nodes.ReplaceObjectAtIndex(nullptr, i);
        continue;
      }
      static_cast<VGraphNode*>(entry)->SetGraph(this);
    }
  }
  {
    VScopedLock hold(m_edges.GetLock());
    for (int32_t i = 0; i < m_edges.Count();) {
      VObject* entry = m_edges.ObjectAtIndex(i);
      if (!IsEdge(entry)) {
        if (entry != nullptr) {
          VLog::Printf("VGraph::SerializeAsXML - edge expected to be VGraphEdge: %s\n",
                       entry->GetClassName());
        }
        // Unlike a node slot, an edge slot can be closed up, since edge ends refer to node
        // positions only. The next entry moves into i, so i is not advanced.
        m_edges.RemoveObjectAtIndex(i);
      } else {
        ++i;
      }
    }
  }
  RenumberNodes(0);
  NumberEdges(0);
  VScopedLock hold(m_edges.GetLock());
  const int32_t nodeCount = m_nodes.Count();
  for (int32_t i = 0; i < m_edges.Count(); ++i) {
    VGraphEdge* edge = m_edges.At(i);
    if (edge == nullptr) continue;
    // These are still the numbers read from the file, since RenumberNodes changes the nodes and
    // not the edges' cached values.
    const int32_t source = edge->GetSourceNodeID();
    const int32_t destination = edge->GetDestinationNodeID();
    // Linked by position and not through FindNodeByID, because an empty slot makes the two differ.
    // With slots node, null, node, a stored 2 means the third slot, whose node is now numbered 1;
    // SetNodes then caches that 1. A stored -1 gives a missing end.
    edge->SetNodes(source >= 0 && source < nodeCount ? m_nodes.At(source) : nullptr,
                   destination >= 0 && destination < nodeCount ? m_nodes.At(destination) : nullptr);
  }
}

// =============================================================================================
// VTree

VIMPLEMENT_CLASS(VTree, VObject)

VTree::VTree(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_parent(nullptr),
      m_collapsed(false),
      m_children(nullptr),
      m_represented(nullptr) {}

// Children may be held elsewhere and outlive this node, so their parent pointers are cleared
// before the list is released. A child since added to another tree node names that one as its
// parent and is left alone.
VTree::~VTree() {
  if (m_children != nullptr) {
    {
      VScopedLock hold(m_children->GetLock());
      for (int32_t i = 0; i < m_children->Count(); ++i) {
        VObject* child = m_children->ObjectAtIndex(i);
        if (child != nullptr && child->IsKindOfClass(VTree::GetClass()) &&
            static_cast<VTree*>(child)->m_parent == this) {
          static_cast<VTree*>(child)->m_parent = nullptr;
        }
      }
    }
    m_children->Release();
  }
  if (m_represented != nullptr) m_represented->Release();
}

bool VTree::AddChild(VTree* child) {
  if (child == nullptr) return false;
  // The walk starts at this node itself and goes up to the root. With root over a over b, adding
  // root to b passes b and a, meets root and is refused.
  for (const VTree* node = this; node != nullptr; node = node->m_parent) {
    if (node == child) return false;  // would make a cycle
  }
  // The list is made on the first child, so a leaf has a null m_children, which the other methods
  // read as no children.
  if (m_children == nullptr) {
    m_children = VObjectArray::NewArray();
    if (m_children == nullptr) return false;
  }
  if (!m_children->AddObject(child)) return false;
  child->m_parent = this;
  return true;
}

bool VTree::AddChildWithObject(VObject* object) {
  VTree* child = new VTree();
  child->SetRepresentedObject(object);
  const bool added = AddChild(child);
  // On success the child list keeps the new node alive; on failure this release drops the only
  // reference.
  child->Release();
  return added;
}

void VTree::SetRepresentedObject(VObject* object) {
  if (object == m_represented) return;
  // The new object is retained before the old one is released, in case the old one holds the last
  // reference to it.
  if (object != nullptr) object->Retain();
  VObject* previous = m_represented;
  m_represented = object;
  if (previous != nullptr) previous->Release();
}

bool VTree::HasChildren() const { return m_children != nullptr && m_children->Count() > 0; }

// Recursive, and each node counts itself. A root over a and b, where a has two leaves, gives 1 + 3
// + 1 = 5; with a collapsed it gives 3.
int32_t VTree::CountVisibleNodes() const {
  if (m_children == nullptr || m_collapsed) return 1;
  VScopedLock hold(m_children->GetLock());
  int32_t count = 1;
  for (int32_t i = 0; i < m_children->Count(); ++i) {
    VObject* child = m_children->ObjectAtIndex(i);
    if (child != nullptr && child->IsMemberOfClass(VTree::GetClass())) {
      count += static_cast<VTree*>(child)->CountVisibleNodes();
    }
  }
  return count;
}

// Goes down one level per pass, skipping whole subtrees by their visible counts. With root over a
// and b, where a has leaves a1 and a2, index 2 is not a itself but lies within a's 3 visible
// nodes, so it becomes 2 - 0 - 1 = 1 inside a, which is a2. Index 3 passes over a and finds b.
VTree* VTree::VisibleNodeAtIndex(int32_t index, int32_t* depth) const {
  if (index < 0) return nullptr;
  const VTree* node = this;
  for (;;) {
    if (node->m_children == nullptr) return nullptr;
    // Held for this level only; it is released before the next pass locks the chosen child's list.
    VScopedLock hold(node->m_children->GetLock());
    const VTree* next = nullptr;
    int32_t running = 0;
    for (int32_t i = 0; i < node->m_children->Count() && next == nullptr; ++i) {
      VObject* entry = node->m_children->ObjectAtIndex(i);
      // The same exact class test as in CountVisibleNodes, so that both agree on which entries
      // take up an index.
      if (entry == nullptr || !entry->IsMemberOfClass(VTree::GetClass())) continue;
      VTree* child = static_cast<VTree*>(entry);
      if (index == running) return child;
      if (child->HasChildren()) {
        // A collapsed child counts as 1, and its own index was tested just above, so the search
        // steps over it and never enters it.
        const int32_t visible = child->CountVisibleNodes();
        if (index < running + visible) {
          // Only incremented, so the caller sets the starting value; from 0, a direct child leaves
          // it at 0 and a grandchild makes it 1.
          if (depth != nullptr) ++*depth;
          // Takes off the entries before the child and the child itself, so that index 0 means its
          // first child on the next pass.
          index = index - running - 1;
          next = child;
        } else {
          running += visible;
        }
      } else {
        running += 1;
      }
    }
    if (next == nullptr) return nullptr;
    node = next;
  }
}

}  // namespace VFoundation
