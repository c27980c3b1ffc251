// The generic graph: a directed graph of VGraphNodes joined by VGraphEdges, with a
// properties dictionary, a dirty flag and an XML form in which edges name their end nodes by
// position in the node list. The DSP graph, its nodes and its edges derive from these.
//
// Also here: VTree, a node of an expandable tree that stands for an object and exposes its
// visible descendants as a flat list.
#pragma once

#include <cstdint>

#include "foundation/containers/dictionary.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"

namespace VFoundation {

class VGraph;

class VGraphNode : public VObject {
  VDECLARE_CLASS(VGraphNode)

  // A null class means VGraphNode's own. The node takes the next process-wide identifier
  // (they start at 1 and are never reused).
  explicit VGraphNode(VClass* cls = nullptr);
  ~VGraphNode() override;
  VGraphNode(const VGraphNode&) = delete;
  VGraphNode& operator=(const VGraphNode&) = delete;

  // A new instance of the node's class made to copy this one (CopyFrom); null when the class
  // cannot be made by name.
  VObject* Copy() override;
  // The object part, then the properties dictionary as the child object "properties". The
  // identifier is not written.
  bool SerializeAsXML(VXMLFile* file) override;

  // Unless other is this node: the identifier, the user data and the properties (not the
  // graph). Answers this node.
  virtual VGraphNode* CopyFrom(VGraphNode* other);
  // True only for this very object.
  virtual bool IsSameNode(VGraphNode* other);
  virtual void SetUserData(intptr_t data);
  virtual intptr_t GetUserData();
  virtual void SetGraph(VGraph* graph);
  virtual VGraph* GetGraph();
  // The owning graph's lock, or null when the node belongs to no graph.
  virtual VCriticalSection* GetGraphLock();
  virtual int32_t GetNodeID();
  virtual void SetNodeID(int32_t id);

  VDictionary& GetProperties() { return m_properties; }

  // Class initialiser: identifiers of new nodes start at 1, and the node's shared key
  // strings are made; the finaliser releases them.
  static void InitClass();
  static void ReleaseClass();
  // The shared key strings "nodeID", "screen_XY" and "screen_minimised" (null while the
  // class is not initialised).
  static VString* NodeIDKey();
  static VString* ScreenXYKey();
  static VString* ScreenMinimisedKey();

 private:
  VDictionary m_properties;
  int32_t m_nodeID;
  intptr_t m_userData;
  VGraph* m_graph;  // not retained
};

class VGraphEdge : public VObject {
  VDECLARE_CLASS(VGraphEdge)

  explicit VGraphEdge(VClass* cls = nullptr);
  ~VGraphEdge() override;
  VGraphEdge(const VGraphEdge&) = delete;
  VGraphEdge& operator=(const VGraphEdge&) = delete;

  // A new instance of the edge's class made to copy this one; null when the class cannot be
  // made by name.
  VObject* Copy() override;
  // The object part and the attributes "srcNode_ID" and "dstNode_ID": written from the end
  // nodes' identifiers (-1 for a missing end); read into the cached identifiers (-1 when
  // missing). The edge index is not written.
  bool SerializeAsXML(VXMLFile* file) override;

  // Unless other is this edge: the edge index, then SetNodes with the other's two nodes.
  virtual VGraphEdge* CopyFrom(VGraphEdge* other);
  // Retains the new end nodes, releases the old ones, then UpdateNodeIDs. True.
  virtual bool SetNodes(VGraphNode* source, VGraphNode* destination);
  // The end nodes, not retained; null when unset.
  virtual VGraphNode* GetSource();
  virtual VGraphNode* GetDestination();
  virtual void SetEdgeIndex(int32_t index);
  virtual int32_t GetEdgeIndex();
  // Each cached identifier becomes its end node's identifier, or -1 for a missing end.
  virtual void UpdateNodeIDs();

  int32_t GetSourceNodeID() const { return m_sourceID; }
  int32_t GetDestinationNodeID() const { return m_destinationID; }

 private:
  VObjectRef<VGraphNode> m_source;
  VObjectRef<VGraphNode> m_destination;
  int32_t m_edgeIndex;
  int32_t m_sourceID;
  int32_t m_destinationID;
};

class VGraph : public VObject {
  VDECLARE_CLASS(VGraph)

  // Class initialiser and finaliser: make and release the graph's shared key strings
  // "sliderX" and "sliderY" (null while the class is not initialised).
  static void InitClass();
  static void ReleaseClass();
  static VString* SliderXKey();
  static VString* SliderYKey();

  explicit VGraph(VClass* cls = nullptr);
  // Every node's graph becomes null, both lists are emptied.
  ~VGraph() override;
  VGraph(const VGraph&) = delete;
  VGraph& operator=(const VGraph&) = delete;

  // Duplicate: a new instance of the graph's class made to copy this one.
  VObject* Copy() override;
  // Writing: "properties", then (after numbering nodes and edges from 0) "nodes" and
  // "edges", so that node identifiers are positions. Reading: the same children; every node
  // joins this graph, nodes and edges are numbered from 0, and each edge is re-linked to
  // the nodes at its stored positions (a position out of range leaves that end missing).
  // Entries of the wrong class are dropped with a log line. The dirty flag is not changed.
  bool SerializeAsXML(VXMLFile* file) override;

  // The other's nodes and edges are copied (nodes keep their identifiers) and each copied
  // edge is re-linked to this graph's nodes by identifier; dirty. The properties are not
  // copied and the copied nodes' graph is left null.
  virtual VGraph* CopyFrom(VGraph* other);
  // Appends the node (null is stored too) and makes it belong to this graph; dirty. True.
  virtual bool AddNode(VGraphNode* node);
  // Removes every edge touching the node and the node itself; dirty. True.
  virtual bool RemoveNode(VGraphNode* node);
  // Puts newNode in place of oldNode: in the node list, and at every edge end (both ends of
  // an edge from oldNode to itself); dirty. False, with nothing changed, for a null node or
  // an oldNode that is not in the graph.
  virtual bool ReplaceNode(VGraphNode* oldNode, VGraphNode* newNode);
  // Appends or removes the edge; dirty. True.
  virtual bool AddEdge(VGraphEdge* edge);
  virtual bool RemoveEdge(VGraphEdge* edge);
  virtual void SetDirty(bool dirty);
  virtual bool IsDirty();
  // Nothing here; the DSP graph overrides it.
  virtual void MarkPortsDirty();
  virtual int32_t NodeCount();
  virtual int32_t EdgeCount();
  // Membership of that very object.
  virtual bool ContainsNode(VGraphNode* node);
  virtual bool ContainsEdge(VGraphEdge* edge);
  // Edges whose source or destination is the node, not counting edges from it to itself.
  virtual int32_t EdgeCountForNode(VGraphNode* node);
  // UpdateNodeIDs on every edge.
  virtual void UpdateEdgeNodeIDs();
  // A new graph of this graph's class holding copies of the given nodes and of the edges
  // between them; numbered from 0. Null for no container. The caller owns it.
  virtual VGraph* CopySubgraph(IObjectContainer* nodes);
  // Appends a copy of the other graph's nodes and edges, then numbers everything from 0.
  // The added nodes' graph is not set and the dirty flag is not changed. False for null.
  virtual bool AddGraph(VGraph* other);
  // A copy of the graph (Copy); the caller owns it.
  virtual VGraph* Duplicate();

  // The first node whose identifier is id, or null.
  VGraphNode* FindNodeByID(int32_t id);
  // Gives the nodes identifiers first, first + 1, ... in list order; an entry that is not a
  // node is logged and skipped.
  void RenumberNodes(int32_t first);
  // Gives the edges indices first, first + 1, ... in list order.
  void NumberEdges(int32_t first);

  VCriticalSection* GetLock() const { return m_lock.Get(); }
  VDictionary& GetProperties() { return m_properties; }
  VObjectArrayTmpl<VGraphNode>& GetNodes() { return m_nodes; }
  VObjectArrayTmpl<VGraphEdge>& GetEdges() { return m_edges; }
  VGraphNode* NodeAtIndex(int32_t index) const { return m_nodes.At(index); }
  VGraphEdge* EdgeAtIndex(int32_t index) const { return m_edges.At(index); }

 private:
  // Sets the graph of every node in the list to null and empties both lists.
  void DetachAll();
  // After reading: drops entries of the wrong class (a node slot becomes null so that
  // positions stay), joins the nodes, numbers everything and re-links the edges.
  void LinkAfterReading();

  VObjectRef<VCriticalSection> m_lock;
  VObjectArrayTmpl<VGraphNode> m_nodes;
  VObjectArrayTmpl<VGraphEdge> m_edges;
  bool m_dirty;
  VDictionary m_properties;
};

// A node of an expandable tree standing for an object. Its container side answers the number
// of visible nodes (itself included) and the visible descendants in depth-first order.
class VTree : public VObject, public IObjectContainer {
  VDECLARE_CLASS(VTree)

  explicit VTree(VClass* cls = nullptr);
  // Releases the represented object and the child list; children lose their parent.
  ~VTree() override;
  VTree(const VTree&) = delete;
  VTree& operator=(const VTree&) = delete;

  // --- IObjectContainer ---
  int32_t Count() const override { return CountVisibleNodes(); }
  VObject* ObjectAtIndex(int32_t index) const override {
    return VisibleNodeAtIndex(index, nullptr);
  }

  // Appends the child (retained) and makes this node its parent. False for null, and for
  // this node or one of its ancestors (which would make a cycle).
  bool AddChild(VTree* child);
  // A new tree node standing for the object, added as AddChild does.
  bool AddChildWithObject(VObject* object);
  // Retains the new object and releases the old one.
  void SetRepresentedObject(VObject* object);
  VObject* GetRepresentedObject() const { return m_represented; }
  VTree* GetParent() const { return m_parent; }
  VObjectArray* GetChildren() const { return m_children; }
  bool HasChildren() const;
  void Collapse() { m_collapsed = true; }
  void Expand() { m_collapsed = false; }
  bool IsCollapsed() const { return m_collapsed; }

  // 1 without children or when collapsed; else 1 plus the visible count of every child of
  // class exactly VTree.
  int32_t CountVisibleNodes() const;
  // The visible descendant at index in depth-first order (this node excluded: index 0 is
  // the first child); null past the end. The depth counter, when given, is incremented for
  // every level descended.
  VTree* VisibleNodeAtIndex(int32_t index, int32_t* depth) const;

 private:
  VTree* m_parent;  // not retained
  bool m_collapsed;
  VObjectArray* m_children;
  VObject* m_represented;
};

}  // namespace VFoundation
