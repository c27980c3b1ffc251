/*
 * Tests the graph with its nodes and edges, its XML form, and the tree. The fixture builds a graph
 * of three nodes, and each test connects them and then changes, copies or saves the graph. Nodes
 * and edges are reference counted and held by the graph, so the tests keep an extra reference when
 * they want to look at a node after its removal. Copies and subgraphs must link their edges to
 * their own nodes, and many checks compare positions in the node list for that reason. The tree
 * tests cover numbering of visible nodes, collapsing and parent links.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/containers/graph.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/support/xml_test_support.h"

namespace VFoundation {
namespace {

// A graph of three nodes A, B, C (in that order); edges are added by the tests.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_graph = new VGraph();
    for (VGraphNode*& node : m_nodes) {
      node = new VGraphNode();
      m_graph->AddNode(node);
      node->Release();  // the graph holds them
    }
    // Adding the nodes marks the graph as changed. Clearing that here lets a test see whether its
    // own step sets the mark.
    m_graph->SetDirty(false);
  }
  void TearDown() override { m_graph->Release(); }

  // Gives the edge to the graph and drops the creating reference. The returned pointer is
  // therefore borrowed and valid only while the graph keeps the edge.
  VGraphEdge* Connect(VGraphNode* from, VGraphNode* to) {
    VGraphEdge* edge = new VGraphEdge();
    edge->SetNodes(from, to);
    m_graph->AddEdge(edge);
    edge->Release();
    return edge;
  }

  VGraph* m_graph = nullptr;
  VGraphNode* m_nodes[3] = {};
  // The tests call the three nodes A, B and C, as graphs are drawn.
  // NOLINTBEGIN(readability-identifier-naming)
  VGraphNode*& A = m_nodes[0];
  VGraphNode*& B = m_nodes[1];
  VGraphNode*& C = m_nodes[2];
  // NOLINTEND(readability-identifier-naming)
};

TEST_F(GraphTest, NodesJoinTheGraphAndMarkItDirty) {
  EXPECT_EQ(m_graph->NodeCount(), 3);
  EXPECT_EQ(A->GetGraph(), m_graph);
  EXPECT_EQ(A->GetGraphLock(), m_graph->GetLock());
  EXPECT_NE(m_graph->GetLock(), nullptr);
  EXPECT_FALSE(m_graph->IsDirty());
  Connect(A, B);
  EXPECT_TRUE(m_graph->IsDirty());
  EXPECT_TRUE(m_graph->ContainsNode(B));
  VGraphNode outsider;
  EXPECT_FALSE(m_graph->ContainsNode(&outsider));
  EXPECT_EQ(outsider.GetGraphLock(), nullptr);
  // Identifiers are handed out in order of creation, starting at 1 or above, and do not depend on
  // the position in the list.
  EXPECT_LT(A->GetNodeID(), B->GetNodeID());  // identifiers grow
  EXPECT_GE(A->GetNodeID(), 1);
}

TEST_F(GraphTest, RemoveNodeTakesItsEdges) {
  Connect(A, B);
  Connect(B, C);
  VGraphEdge* ac = Connect(A, C);
  // Keeps B alive after the graph lets go of it. Without this reference the checks on it below
  // would read a freed object.
  VObjectRef<VGraphNode> keepB(B);
  m_graph->SetDirty(false);
  EXPECT_TRUE(m_graph->RemoveNode(B));
  // Both edges that touch B are gone. The edge from A to C was third and now sits at index 0.
  EXPECT_EQ(m_graph->EdgeCount(), 1);
  EXPECT_EQ(m_graph->EdgeAtIndex(0), ac);
  EXPECT_EQ(keepB->GetGraph(), nullptr);
  EXPECT_FALSE(m_graph->ContainsNode(keepB));
  EXPECT_TRUE(m_graph->IsDirty());
  EXPECT_EQ(keepB->GetRetainCount(), 1);  // no edge holds it any more
}

TEST_F(GraphTest, ReplaceNodeReplacesBothEndsOfASelfEdge) {
  VGraphEdge* loop = Connect(A, A);
  VGraphEdge* ab = Connect(A, B);
  VGraphEdge* ca = Connect(C, A);
  // Holds A so that its count can be read after the replacement.
  VObjectRef<VGraphNode> keepA(A);
  VGraphNode* d = new VGraphNode();
  EXPECT_TRUE(m_graph->ReplaceNode(A, d));
  EXPECT_EQ(loop->GetSource(), d);
  EXPECT_EQ(loop->GetDestination(), d);
  EXPECT_EQ(ab->GetSource(), d);
  EXPECT_EQ(ca->GetDestination(), d);
  // The edge stores the identifier of its end beside the pointer, and both have to follow the new
  // node.
  EXPECT_EQ(loop->GetSourceNodeID(), d->GetNodeID());
  // The new node takes over the old one's place in the list, so positions of the other nodes do
  // not shift.
  EXPECT_EQ(m_graph->NodeAtIndex(0), d);
  EXPECT_EQ(d->GetGraph(), m_graph);
  EXPECT_EQ(keepA->GetGraph(), nullptr);
  EXPECT_EQ(keepA->GetRetainCount(), 1);  // nothing in the graph points at it
  d->Release();

  VGraphNode stranger;
  // A node outside the graph cannot be replaced, and null is refused as the new node.
  EXPECT_FALSE(m_graph->ReplaceNode(&stranger, B));
  EXPECT_FALSE(m_graph->ReplaceNode(B, nullptr));
}

TEST_F(GraphTest, EdgeCountForNodeIgnoresSelfEdges) {
  Connect(A, B);
  Connect(C, A);
  Connect(A, A);
  // A has three edges, and the one from A to itself is left out, which gives 2.
  EXPECT_EQ(m_graph->EdgeCountForNode(A), 2);
  EXPECT_EQ(m_graph->EdgeCountForNode(B), 1);
  EXPECT_EQ(m_graph->EdgeCountForNode(nullptr), 0);
}

TEST_F(GraphTest, NullEntriesAreStoredAndSkipped) {
  m_graph->AddNode(nullptr);
  m_graph->AddEdge(nullptr);
  Connect(A, B);
  EXPECT_EQ(m_graph->NodeCount(), 4);
  m_graph->RenumberNodes(10);  // logs the null entry
  // Numbers follow list order from the given start: A gets 10, B 11 and C 12. The null entry comes
  // after them.
  EXPECT_EQ(A->GetNodeID(), 10);
  EXPECT_EQ(C->GetNodeID(), 12);
  m_graph->NumberEdges(0);
  // The null edge sits first in the list but uses up no number, so the real edge at position 1
  // gets index 0.
  EXPECT_EQ(m_graph->EdgeAtIndex(1)->GetEdgeIndex(), 0);
  EXPECT_EQ(m_graph->FindNodeByID(11), B);
  EXPECT_EQ(m_graph->FindNodeByID(99), nullptr);
  EXPECT_EQ(m_graph->EdgeCountForNode(A), 1);
}

TEST_F(GraphTest, CopyFromRelinksToTheCopiesNodes) {
  A->SetUserData(7);
  Connect(A, B);
  Connect(B, C);
  VGraph* copy = m_graph->Duplicate();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->NodeCount(), 3);
  ASSERT_EQ(copy->EdgeCount(), 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(copy->NodeAtIndex(i), m_nodes[i]);
    // The copied nodes are new objects with the same identifiers, which is what allows the edges
    // to be linked again.
    EXPECT_EQ(copy->NodeAtIndex(i)->GetNodeID(), m_nodes[i]->GetNodeID());
  }
  EXPECT_EQ(copy->NodeAtIndex(0)->GetUserData(), 7);
  // The end is the copied node. Pointing at the original would tie the copy to another graph's
  // nodes.
  EXPECT_EQ(copy->EdgeAtIndex(0)->GetSource(), copy->NodeAtIndex(0));
  EXPECT_EQ(copy->EdgeAtIndex(1)->GetDestination(), copy->NodeAtIndex(2));
  EXPECT_TRUE(copy->IsDirty());
  copy->Release();
}

// The copy re-links each edge end by identifier: to the first copied node of that identifier
// in list order (as FindNodeByID finds it), or to none when no node of the graph has it.
TEST_F(GraphTest, CopyFromRelinksByIdentifierToTheFirstNodeOfIt) {
  A->SetNodeID(30);
  B->SetNodeID(10);
  C->SetNodeID(10);  // B comes first in the list
  VObjectRef<VGraphNode> outsider;
  outsider.Attach(new VGraphNode());
  outsider->SetNodeID(99);
  Connect(A, C);
  // This end was never added to the graph, so no copied node has identifier 99.
  Connect(B, outsider.Get());
  VObjectRef<VGraph> copy;
  copy.Attach(m_graph->Duplicate());
  ASSERT_EQ(copy->EdgeCount(), 2);
  EXPECT_EQ(copy->EdgeAtIndex(0)->GetSource(), copy->NodeAtIndex(0));
  // The original edge ends at C, but B and C share identifier 10 and B comes first, so the copied
  // edge ends at position 1 instead of 2.
  EXPECT_EQ(copy->EdgeAtIndex(0)->GetDestination(), copy->NodeAtIndex(1));
  EXPECT_EQ(copy->EdgeAtIndex(1)->GetSource(), copy->NodeAtIndex(1));
  EXPECT_EQ(copy->EdgeAtIndex(1)->GetDestination(), nullptr);
  // An end without a match loses its stored identifier too: it becomes -1 and does not stay at 99.
  EXPECT_EQ(copy->EdgeAtIndex(1)->GetDestinationNodeID(), -1);
}

TEST_F(GraphTest, CopySubgraphKeepsInnerEdges) {
  Connect(A, B);
  Connect(B, C);
  Connect(C, A);
  VObjectArray* chosen = VObjectArray::NewArray();
  chosen->AddObject(A);
  chosen->AddObject(B);
  VGraph* sub = m_graph->CopySubgraph(chosen);
  chosen->Release();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->NodeCount(), 2);
  // Only the edge from A to B has both ends among the chosen nodes. The other two each touch C and
  // are left out.
  ASSERT_EQ(sub->EdgeCount(), 1);
  EXPECT_EQ(sub->EdgeAtIndex(0)->GetSource(), sub->NodeAtIndex(0));
  EXPECT_EQ(sub->EdgeAtIndex(0)->GetDestination(), sub->NodeAtIndex(1));
  // Nodes of the subgraph are numbered by position from 0, and the edge ends carry the new
  // numbers.
  EXPECT_EQ(sub->NodeAtIndex(1)->GetNodeID(), 1);
  EXPECT_EQ(sub->EdgeAtIndex(0)->GetDestinationNodeID(), 1);
  sub->Release();
  EXPECT_EQ(m_graph->CopySubgraph(nullptr), nullptr);
}

TEST_F(GraphTest, AddGraphAppendsACopy) {
  Connect(A, B);
  VGraph* other = new VGraph();
  VGraphNode* x = new VGraphNode();
  VGraphNode* y = new VGraphNode();
  other->AddNode(x);
  other->AddNode(y);
  VGraphEdge* xy = new VGraphEdge();
  xy->SetNodes(x, y);
  other->AddEdge(xy);
  xy->Release();
  x->Release();
  y->Release();
  EXPECT_TRUE(m_graph->AddGraph(other));
  EXPECT_FALSE(m_graph->AddGraph(nullptr));
  // The source graph is gone before the checks, so what was added must stand on its own.
  other->Release();
  EXPECT_EQ(m_graph->NodeCount(), 5);
  ASSERT_EQ(m_graph->EdgeCount(), 2);
  VGraphEdge* added = m_graph->EdgeAtIndex(1);
  // The added nodes follow the three existing ones, at positions 3 and 4. Their identifiers and
  // the edge index continue from there as well.
  EXPECT_EQ(added->GetSource(), m_graph->NodeAtIndex(3));
  EXPECT_EQ(added->GetSourceNodeID(), 3);
  EXPECT_EQ(added->GetEdgeIndex(), 1);
}

TEST_F(GraphTest, DestructionDetachesNodes) {
  VObjectRef<VGraphNode> keep(A);
  Connect(A, B);
  m_graph->Release();
  // The tear-down releases whatever graph is stored here, so a new one takes the place of the
  // destroyed graph.
  m_graph = new VGraph();
  EXPECT_EQ(keep->GetGraph(), nullptr);
  EXPECT_EQ(keep->GetRetainCount(), 1);
}

TEST(GraphNode, CopyAndEdgeCopy) {
  VGraphNode* node = new VGraphNode();
  node->SetUserData(3);
  VString key("k"), value("v");
  node->GetProperties().SetObjectForKey(&value, &key);
  VGraphNode* copy = static_cast<VGraphNode*>(node->Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetNodeID(), node->GetNodeID());
  EXPECT_EQ(copy->GetUserData(), 3);
  EXPECT_EQ(copy->GetProperties().Count(), 1);
  EXPECT_TRUE(copy->IsSameNode(copy));
  // The two share an identifier, yet they are not the same node: the comparison goes by object,
  // not by number.
  EXPECT_FALSE(copy->IsSameNode(node));

  VGraphEdge* edge = new VGraphEdge();
  EXPECT_EQ(edge->GetEdgeIndex(), -1);
  EXPECT_EQ(edge->GetSourceNodeID(), -1);
  edge->SetNodes(node, copy);
  edge->SetEdgeIndex(4);
  VGraphEdge* edgeCopy = static_cast<VGraphEdge*>(edge->Copy());
  ASSERT_NE(edgeCopy, nullptr);
  // A copied edge still points at the original nodes. Linking to copied nodes is the graph's work,
  // not the edge's.
  EXPECT_EQ(edgeCopy->GetSource(), node);
  EXPECT_EQ(edgeCopy->GetEdgeIndex(), 4);
  // Clearing the ends also resets the identifiers to -1 and gives up the references to both nodes.
  edge->SetNodes(nullptr, nullptr);
  EXPECT_EQ(edge->GetDestinationNodeID(), -1);
  edgeCopy->Release();
  edge->Release();
  copy->Release();
  node->Release();
}

// --- XML ---

using xmltest::ReadXML;
using xmltest::WriteXML;

TEST_F(GraphTest, XMLNamesEndsByPosition) {
  // The identifiers differ from the list positions on purpose: the 0, 1 and 2 in the text can then
  // only be positions.
  A->SetNodeID(40);
  B->SetNodeID(17);
  C->SetNodeID(3);
  Connect(A, B);
  Connect(B, C);
  const std::string text = WriteXML(m_graph);
  EXPECT_NE(text.find("srcNode_ID=\"0\" dstNode_ID=\"1\""), std::string::npos) << text;
  EXPECT_NE(text.find("srcNode_ID=\"1\" dstNode_ID=\"2\""), std::string::npos) << text;

  VObjectRef<VGraph> back;
  back.Attach(new VGraph());
  ASSERT_TRUE(ReadXML(text, back));
  ASSERT_EQ(back->NodeCount(), 3);
  ASSERT_EQ(back->EdgeCount(), 2);
  EXPECT_EQ(back->EdgeAtIndex(0)->GetSource(), back->NodeAtIndex(0));
  EXPECT_EQ(back->EdgeAtIndex(1)->GetDestination(), back->NodeAtIndex(2));
  EXPECT_EQ(back->NodeAtIndex(2)->GetGraph(), back);
  // Loading adds nodes and edges but must not leave the graph marked as changed.
  EXPECT_FALSE(back->IsDirty());
}

TEST(GraphXML, OutOfRangeAndForeignEntries) {
  const char* xml =
      "<root><VGraph>"
      "<VObjectArray name=\"nodes\" count=\"3\"><VGraphNode/><VString "
      "string=\"x\"/><VGraphNode/></VObjectArray>"
      "<VObjectArray name=\"edges\" count=\"3\">"
      "<VGraphEdge srcNode_ID=\"0\" dstNode_ID=\"7\"/>"
      "<VString string=\"not an edge\"/>"
      "<VGraphEdge srcNode_ID=\"1\" dstNode_ID=\"-4\"/>"
      "</VObjectArray></VGraph></root>";
  // Objects are created by class name, so their classes must be registered.
  VGraphNode::GetClass();
  VGraphEdge::GetClass();
  // The string class is needed too, because the input puts a string among the nodes and another
  // among the edges.
  VString::GetClass();
  VObjectRef<VGraph> graph;
  graph.Attach(new VGraph());
  ReadXML(xml, graph);
  // The foreign entry leaves a null in its place. Closing the gap would shift the last node to
  // position 1, and edges name their ends by position.
  ASSERT_EQ(graph->NodeCount(), 3);
  EXPECT_EQ(graph->NodeAtIndex(1), nullptr);  // the string keeps no place as a node
  // Foreign entries among the edges are dropped, since no other part refers to an edge by its
  // position.
  ASSERT_EQ(graph->EdgeCount(), 2);
  VGraphEdge* first = graph->EdgeAtIndex(0);
  EXPECT_EQ(first->GetSource(), graph->NodeAtIndex(0));
  // Position 7 is past the three nodes, so this end stays empty while the valid source is kept.
  EXPECT_EQ(first->GetDestination(), nullptr);
  // Position 1 is in range but holds the null left by the string.
  EXPECT_EQ(graph->EdgeAtIndex(1)->GetSource(), nullptr);
  EXPECT_EQ(graph->EdgeAtIndex(1)->GetDestination(), nullptr);
}

// --- tree ---

TEST(Tree, VisibleNodes) {
  VTree* root = new VTree();
  VTree* first = new VTree();
  root->AddChild(first);
  root->AddChildWithObject(nullptr);
  root->AddChildWithObject(nullptr);
  VTree* grandA = new VTree();
  first->AddChild(grandA);
  first->AddChildWithObject(nullptr);
  EXPECT_EQ(first->GetParent(), root);

  // The root counts itself: root, three children and the first child's two children make 6.
  EXPECT_EQ(root->CountVisibleNodes(), 6);
  EXPECT_EQ(root->Count(), 6);
  EXPECT_EQ(root->VisibleNodeAtIndex(0, nullptr), first);
  int32_t depth = 0;
  EXPECT_EQ(root->VisibleNodeAtIndex(1, &depth), grandA);
  // Depth is counted from the root's children, which are at 0, so a grandchild is at 1.
  EXPECT_EQ(depth, 1);
  // Indices go depth first and leave out the root: the first child is 0, its children are 1 and 2,
  // and the root's other children are 3 and 4. Index 5 is therefore already past the end, although
  // the count is 6.
  EXPECT_EQ(root->ObjectAtIndex(3), root->GetChildren()->ObjectAtIndex(1));
  EXPECT_EQ(root->VisibleNodeAtIndex(4, nullptr), root->GetChildren()->ObjectAtIndex(2));
  EXPECT_EQ(root->VisibleNodeAtIndex(5, nullptr), nullptr);
  EXPECT_EQ(root->VisibleNodeAtIndex(-1, nullptr), nullptr);

  first->Collapse();
  // The collapsed child still counts itself, but its two children are hidden: 6 - 2 = 4.
  EXPECT_EQ(root->CountVisibleNodes(), 4);
  EXPECT_EQ(root->VisibleNodeAtIndex(1, nullptr), root->GetChildren()->ObjectAtIndex(1));
  root->Collapse();
  EXPECT_EQ(root->CountVisibleNodes(), 1);

  // The root is an ancestor of this node. Accepting it would make walks endless and keep the
  // reference counts from ever reaching zero.
  EXPECT_FALSE(grandA->AddChild(root));  // a cycle
  EXPECT_FALSE(root->AddChild(root));
  EXPECT_FALSE(root->AddChild(nullptr));

  VObjectRef<VTree> keep(first);
  // Drops the creating references, so releasing the root frees the whole tree except the child
  // kept above.
  first->Release();
  grandA->Release();
  root->Release();
  EXPECT_EQ(keep->GetParent(), nullptr);  // its parent is gone
}

TEST(Tree, RepresentedObjectAndForeignChildren) {
  VTree* root = new VTree();
  VObject* object = new VObject();
  root->SetRepresentedObject(object);
  EXPECT_EQ(object->GetRetainCount(), 2);
  EXPECT_FALSE(root->HasChildren());
  EXPECT_EQ(root->CountVisibleNodes(), 1);
  // The root is counted but cannot be reached by index, so a tree without children has no node at
  // 0.
  EXPECT_EQ(root->VisibleNodeAtIndex(0, nullptr), nullptr);
  root->AddChildWithObject(object);
  EXPECT_TRUE(root->HasChildren());
  // A child of another class counts nothing.
  root->GetChildren()->AddObject(object);
  // Only the root and its one real child count. The plain object in the child list is passed over.
  EXPECT_EQ(root->CountVisibleNodes(), 2);
  root->Release();
  // The root, its child and the child list each held a reference to the object, and all three are
  // returned.
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();
}

}  // namespace
}  // namespace VFoundation
