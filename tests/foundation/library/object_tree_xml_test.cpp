// A whole object tree written to an XML document reads back equal: nested arrays, strings,
// values, a dictionary, a string map kept by its owner, a rectangle, a colour and a graph
// A -> B -> C whose edges name their nodes by position.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/containers/dictionary.h"
#include "foundation/containers/graph.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/text/string_map.h"
#include "foundation/text/value.h"

using namespace VFoundation;

namespace {

// The owner of the tree: its items as the child array "items" and its settings as the
// string map "settings", the way the instrument keeps its maps.
class XTree : public VObject {
  VDECLARE_CLASS(XTree)
  XTree() : VObject(GetClass()), items(VObjectArray::NewArray()) {}
  ~XTree() override { items->Release(); }
  XTree(const XTree&) = delete;
  XTree& operator=(const XTree&) = delete;

  bool SerializeAsXML(VXMLFile* file) override {
    file->SerializeObject("items", items);
    settings.SerializeAsChildXML(file, "settings");
    return file->IsReading();
  }

  VObjectArray* items;
  VStringMap settings;
};
VIMPLEMENT_CLASS(XTree, VObject)

// Appends the object to the array, which keeps the only reference.
template <class T>
T* Put(VObjectArray* array, T* object) {
  array->AddObject(object);
  object->Release();
  return object;
}

VString* Text(const char* text) { return VString::StringWithCString(text); }

// Sets value for a key made from the text; the dictionary keeps the only reference.
void PutInto(VDictionary* dictionary, const char* key, VObject* value) {
  VString* k = Text(key);
  dictionary->SetObjectForKey(value, k);
  k->Release();
  value->Release();
}

VGraphNode* NewNode(const char* label) {
  auto* node = new VGraphNode();
  PutInto(&node->GetProperties(), "label", Text(label));
  return node;
}

int32_t IndexOfNode(VGraph* graph, VGraphNode* node) {
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    if (graph->NodeAtIndex(i) == node) return i;
  }
  return -1;
}

// Compares two trees element by element: same classes, same values, same shape.
void ExpectSame(VObject* expected, VObject* actual, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_NE(actual, nullptr);
  ASSERT_NE(expected, nullptr);
  ASSERT_STREQ(actual->GetClassName(), expected->GetClassName());
  if (auto* e = dynamic_cast<VObjectArray*>(expected)) {
    auto* a = static_cast<VObjectArray*>(actual);
    ASSERT_EQ(a->Count(), e->Count());
    for (int32_t i = 0; i < e->Count(); ++i) {
      ExpectSame(e->ObjectAtIndex(i), a->ObjectAtIndex(i), where + "/" + std::to_string(i));
    }
  } else if (auto* dictionary = dynamic_cast<VDictionary*>(expected)) {
    auto* a = static_cast<VDictionary*>(actual);
    ASSERT_EQ(a->Count(), dictionary->Count());
    for (int32_t i = 0; i < dictionary->Count(); ++i) {
      ExpectSame(dictionary->KeyAtIndex(i), a->KeyAtIndex(i), where + "/key" + std::to_string(i));
      ExpectSame(dictionary->ValueAtIndex(i), a->ValueAtIndex(i),
                 where + "/value" + std::to_string(i));
    }
  } else if (auto* graph = dynamic_cast<VGraph*>(expected)) {
    auto* a = static_cast<VGraph*>(actual);
    ASSERT_EQ(a->NodeCount(), graph->NodeCount());
    ASSERT_EQ(a->EdgeCount(), graph->EdgeCount());
    for (int32_t i = 0; i < graph->NodeCount(); ++i) {
      EXPECT_EQ(a->NodeAtIndex(i)->GetGraph(), a);
      ExpectSame(&graph->NodeAtIndex(i)->GetProperties(), &a->NodeAtIndex(i)->GetProperties(),
                 where + "/node" + std::to_string(i));
    }
    for (int32_t i = 0; i < graph->EdgeCount(); ++i) {
      SCOPED_TRACE("edge " + std::to_string(i));
      EXPECT_EQ(IndexOfNode(a, a->EdgeAtIndex(i)->GetSource()),
                IndexOfNode(graph, graph->EdgeAtIndex(i)->GetSource()));
      EXPECT_EQ(IndexOfNode(a, a->EdgeAtIndex(i)->GetDestination()),
                IndexOfNode(graph, graph->EdgeAtIndex(i)->GetDestination()));
    }
  } else if (auto* rect = dynamic_cast<VRect*>(expected)) {
    EXPECT_EQ(static_cast<SRect&>(*static_cast<VRect*>(actual)), static_cast<SRect&>(*rect));
  } else {
    // Strings, values and colours judge themselves.
    EXPECT_TRUE(expected->IsEqual(actual)) << expected->GetClassName();
  }
}

class ObjectTreeXml : public ::testing::Test {
 protected:
  void SetUp() override {
    for (VClass* cls :
         {XTree::GetClass(), VObjectArray::GetClass(), VString::GetClass(), VValue::GetClass(),
          VRect::GetClass(), VColour::GetClass(), VDictionary::GetClass(), VGraph::GetClass(),
          VGraphNode::GetClass(), VGraphEdge::GetClass()}) {
      ASSERT_NE(cls, nullptr);
    }
    m_path = testing::TempDir() + "object_tree_xml_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  // The tree: a string, a rectangle, a colour, nested arrays (one empty) with a value, a
  // dictionary of a colour, a rectangle and an array, and a graph A -> B -> C; its
  // settings hold a string pair and a nested map.
  static XTree* NewTree() {
    auto* tree = new XTree();
    VObjectArray* items = tree->items;
    Put(items, Text("first item"));
    Put(items, new VRect(1, -2, 30, 40));
    Put(items, new VColour(10, 20, 30, 40));

    VObjectArray* nested = Put(items, VObjectArray::NewArray());
    Put(nested, Text("a nested text of some length"));
    Put(nested, new VValue(42));
    VObjectArray* deeper = Put(nested, VObjectArray::NewArray());
    Put(deeper, Text("deepest"));
    Put(nested, VObjectArray::NewArray());

    VDictionary* dictionary = Put(items, new VDictionary());
    PutInto(dictionary, "colour", new VColour(1, 2, 3));
    PutInto(dictionary, "rect", new VRect(5, 6, 7, 8));
    VObjectArray* list = VObjectArray::NewArray();
    Put(list, Text("x"));
    PutInto(dictionary, "list", list);

    VGraph* graph = Put(items, new VGraph());
    VGraphNode* nodes[3] = {NewNode("A"), NewNode("B"), NewNode("C")};
    for (VGraphNode* node : nodes) {
      graph->AddNode(node);
      node->Release();
    }
    for (int i = 0; i < 2; ++i) {
      auto* edge = new VGraphEdge();
      edge->SetNodes(nodes[i], nodes[i + 1]);
      graph->AddEdge(edge);
      edge->Release();
    }
    PutInto(&graph->GetProperties(), "title", Text("chain"));

    tree->settings.AddKeyValue("tempo", "120");
    auto* sub = new VStringMap();
    sub->AddKeyValue("a", "b");
    tree->settings.AddObjectKeyValue(VString("sub"), sub);
    sub->Release();
    return tree;
  }

  std::string Write(VObject* object) {
    VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(m_path.c_str(), "root"));
    EXPECT_TRUE(file.WriteObject("tree", object));
    EXPECT_TRUE(file.Close());
    std::ifstream in(m_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  XTree* ReadTree() {
    VXMLFile file;
    EXPECT_TRUE(file.OpenForReading(m_path.c_str(), "root"));
    return static_cast<XTree*>(file.ReadNewObject("tree", XTree::GetClass()));
  }

  std::string m_path;
};

TEST_F(ObjectTreeXml, TreeReadsBackEqual) {
  VLogCapture capture;
  VObjectRef<XTree> tree;
  tree.Attach(NewTree());
  const std::string written = Write(tree);

  VObjectRef<XTree> back;
  back.Attach(ReadTree());
  ASSERT_NE(back.Get(), nullptr) << written;
  ExpectSame(tree->items, back->items, "items");

  EXPECT_STREQ(back->settings.GetName().CString(), "settings");
  ASSERT_EQ(back->settings.Count(), 2);
  auto* sub = dynamic_cast<VStringMap*>(back->settings.ObjectValueAtIndex(0));
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(back->settings.KeyValueAtIndex(0)->GetKey().CString(), "sub");
  VValue value;
  EXPECT_TRUE(sub->FindValueForKey(VString("a"), &value));
  EXPECT_STREQ(value.StringValue().CString(), "b");
  EXPECT_TRUE(back->settings.FindValueForKey(VString("tempo"), &value));
  EXPECT_STREQ(value.StringValue().CString(), "120");

  // Nothing was lost on the way: the tree read back writes the same document.
  EXPECT_EQ(Write(back), written);
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace
