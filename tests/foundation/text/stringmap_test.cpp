/*
 * Checks a map of text keys to values, first in memory and then through its XML form. The first
 * fixture fills a map with three pairs for lookups by key and by index, and the free tests follow
 * reference counts and null texts. The XML fixture writes maps to a file named after the test and
 * returns the text, which the tests search directly or read back into a second map. That map is
 * then flattened to one line, so its pairs, order and nesting are compared together.
 */
#include "foundation/text/string_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/core/xml_file.h"

using VFoundation::VObject;
using VFoundation::VString;
using VFoundation::VStringKeyValue;
using VFoundation::VStringMap;
using VFoundation::VValue;
using VFoundation::VXMLFile;

namespace {

class StringMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_map.SetName("modsources");
    ASSERT_TRUE(m_map.AddKeyValue("Rate", "1"));
    ASSERT_TRUE(m_map.AddStringKeyValue(VString("depth"), VString("0.5")));
    ASSERT_TRUE(m_map.AddKeyValue("rate", "second"));  // found after the first "Rate"
  }
  VStringMap m_map;
};

TEST_F(StringMapTest, KeysAreFoundWithoutRegardToCase) {
  struct Case {
    const char* key;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"rate", true, "1"}, {"RATE", true, "1"}, {"Depth", true, "0.5"},
      {"rat", false, ""},  {"", false, ""},
  };
  // One output value is made per case, so a failed lookup can be seen to leave it at its initial
  // unknown type.
  for (const Case& c : cases) {
    VValue out;
    EXPECT_EQ(m_map.FindValueForKey(VString(c.key), &out), c.found) << c.key;
    if (c.found) {
      EXPECT_EQ(out.GetType(), VValue::kString);
      EXPECT_STREQ(out.StringValue().CString(), c.value) << c.key;
    } else {
      EXPECT_EQ(out.GetType(), VValue::kUnknown);  // untouched
    }
  }
  EXPECT_TRUE(m_map.FindValueForKey(VString("depth"), nullptr));
}

TEST_F(StringMapTest, FoundValueIsACopy) {
  VValue out;
  // The first pair added wins, so this finds "1" and not the "second" stored under the same key in
  // other case.
  ASSERT_TRUE(m_map.FindValueForKey(VString("rate"), &out));
  out.SetFromString(VString("changed"));
  VValue again;
  m_map.FindValueForKey(VString("rate"), &again);
  EXPECT_STREQ(again.StringValue().CString(), "1");
}

TEST_F(StringMapTest, PairsByIndexAndRemoveAll) {
  EXPECT_STREQ(m_map.GetName().CString(), "modsources");
  ASSERT_EQ(m_map.Count(), 3);
  VStringKeyValue* pair = m_map.KeyValueAtIndex(1);
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(pair->GetKey().CString(), "depth");
  EXPECT_DOUBLE_EQ(pair->GetValue().DoubleValue(), 0.5);
  EXPECT_EQ(m_map.KeyValueAtIndex(3), nullptr);
  EXPECT_EQ(m_map.KeyValueAtIndex(-1), nullptr);
  EXPECT_EQ(m_map.ObjectValueAtIndex(0), nullptr);  // a string value is not an object value
  m_map.RemoveAll();
  EXPECT_EQ(m_map.Count(), 0);
  EXPECT_FALSE(m_map.FindValueForKey(VString("rate"), nullptr));
}

TEST(StringMap, ObjectValuesAreRetainedAndReleased) {
  VStringMap* inner = new VStringMap();
  inner->SetName("inner");
  {
    VStringMap outer;
    ASSERT_TRUE(outer.AddObjectKeyValue(VString("map"), inner));
    // Adding the object takes one reference beside the test's own.
    EXPECT_EQ(inner->GetRetainCount(), 2);
    EXPECT_EQ(outer.ObjectValueAtIndex(0), inner);
    EXPECT_EQ(outer.ObjectValueAtIndex(1), nullptr);
    VValue out;
    ASSERT_TRUE(outer.FindValueForKey(VString("MAP"), &out));
    EXPECT_EQ(out.ObjectValue(), inner);
    // The third reference is held by the output value and goes when it is destroyed.
    EXPECT_EQ(inner->GetRetainCount(), 3);
    // A null object still makes a pair, at index 1, but one without an object to return.
    outer.AddObjectKeyValue(VString("none"), nullptr);
    EXPECT_EQ(outer.ObjectValueAtIndex(1), nullptr);
  }
  EXPECT_EQ(inner->GetRetainCount(), 1);
  inner->Release();
}

TEST(StringMap, NullTextsAreEmpty) {
  VStringMap map;
  // Null key and null value are both accepted and stored as empty texts.
  ASSERT_TRUE(map.AddKeyValue(nullptr, nullptr));
  VValue out;
  ASSERT_TRUE(map.FindValueForKey(VString(""), &out));
  EXPECT_EQ(out.GetType(), VValue::kString);
  EXPECT_STREQ(out.StringValue().CString(), "");
}

TEST(StringMap, PairsCountUnderTheObjectClass) {
  VStringKeyValue pair("k", "v");
  VStringMap map;
  EXPECT_TRUE(pair.IsMemberOfClass(VObject::GetClass()));
  EXPECT_TRUE(map.IsMemberOfClass(VObject::GetClass()));
}

// ---------------------------------------------------------------------------------------
// XML form

class StringMapXml : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = testing::TempDir() + "stringmap_xml_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  // Writes each map with SerializeAsChildXML under its name; answers the document's text.
  std::string Write(std::initializer_list<std::pair<VStringMap*, const char*>> maps) {
    // These helpers return a value, so they use the EXPECT checks; the ASSERT ones only work in
    // functions returning void.
    VXMLFile file;
    EXPECT_TRUE(file.OpenForWriting(m_path.c_str(), "root"));
    for (const auto& [map, name] : maps) {
      EXPECT_TRUE(map->SerializeAsChildXML(&file, name));
      // Each map must close its own element and leave the writer at the root, or the next map
      // would land inside it.
      EXPECT_EQ(file.GetDepth(), 1);
    }
    // The document is finished and closed before its text is read back from the path.
    EXPECT_TRUE(file.Close());
    std::ifstream in(m_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static bool Read(const std::string& xml, VStringMap* map, const char* name) {
    VXMLFile file;
    EXPECT_TRUE(file.OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()),
                                              "root"));
    // The map is looked up by name among the root's children. Found or not, the reader must end up
    // back on the root element, so that more children can be read.
    const bool found = map->SerializeAsChildXML(&file, name);
    EXPECT_EQ(file.GetDepth(), 1);
    EXPECT_STREQ(file.GetElementName(), "root");
    return found;
  }

  // "key=value" for string values, "key{...}" for nested maps, "key?" for anything else.
  static std::string Pairs(VStringMap* map) {
    // Pairs are joined by single spaces in index order, and a nested map puts its own name and a
    // colon before its pairs. It calls itself for nested maps, so it must not be given a map that
    // holds itself.
    std::string text;
    for (int32_t i = 0; i < map->Count(); ++i) {
      VStringKeyValue* pair = map->KeyValueAtIndex(i);
      if (i) text += " ";
      text += pair->GetKey().CString();
      // The cast gives null both for a pair without an object and for an object that is not a map,
      // and these go on to the checks below.
      if (auto* nested = dynamic_cast<VStringMap*>(map->ObjectValueAtIndex(i))) {
        text += std::string("{") + nested->GetName().CString() + ":" + Pairs(nested) + "}";
      } else if (pair->GetValue().GetType() == VValue::kString) {
        text += std::string("=") + pair->GetValue().StringValue().CString();
      } else {
        text += "?";
      }
    }
    return text;
  }

  std::string m_path;
};

TEST_F(StringMapXml, MapIsAChildMapOfTuplesFoundByItsName) {
  VStringMap other;
  other.AddKeyValue("z", "26");
  VStringMap map;
  map.AddKeyValue("a", "1");
  map.AddKeyValue("b", "2");
  // The other map is written first, so reading has to go by the name and cannot just take the
  // first child.
  const std::string xml = Write({{&other, "other"}, {&map, "modsources"}});
  EXPECT_NE(xml.find("<map name=\"modsources\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<tuple key=\"a\" value=\"1\" />"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<tuple key=\"b\" value=\"2\" />"), std::string::npos) << xml;
  // The map had no name set, and writing it under one has given it that name.
  EXPECT_STREQ(map.GetName().CString(), "modsources");

  VStringMap back;
  // A successful read replaces what the map held, so this pair must be gone afterwards.
  back.AddKeyValue("old", "pair");
  EXPECT_TRUE(Read(xml, &back, "modsources"));
  EXPECT_STREQ(back.GetName().CString(), "modsources");
  EXPECT_EQ(Pairs(&back), "a=1 b=2");

  EXPECT_FALSE(Read(xml, &back, "missing"));
  EXPECT_EQ(Pairs(&back), "a=1 b=2");  // untouched
}

// Nested maps are written as child maps (under their key) and read back as such; values
// that are neither strings nor maps are not written, and nothing lands in the map's own
// element.
TEST_F(StringMapXml, NestedMapsReadBackAndOtherValuesAreLeftOut) {
  VStringMap outer;
  outer.AddKeyValue("first", "1");
  outer.AddKeyValue("number", "x");
  // The pair is added as text and then turned into an integer in place through its index, which
  // must therefore stay 1.
  outer.KeyValueAtIndex(1)->GetValue().SetInt(5);
  VString* text = VString::StringWithCString("not a map");
  outer.AddObjectKeyValue(VString("object"), text);
  // The map holds its own reference, so the test gives up the one it got on creation; the two
  // nested maps below are handled the same way.
  text->Release();
  auto* inner = new VStringMap();
  inner->SetName("inner");
  inner->AddKeyValue("x", "y");
  auto* innermost = new VStringMap();
  innermost->SetName("deepest");
  innermost->AddKeyValue("k", "v");
  inner->AddObjectKeyValue(VString("map"), innermost);
  innermost->Release();
  outer.AddObjectKeyValue(VString("sub"), inner);
  inner->Release();
  outer.AddKeyValue("last", "");

  const std::string xml = Write({{&outer, "outer"}});
  // Neither the string object nor the integer may leave a trace in the text.
  EXPECT_EQ(xml.find("string="), std::string::npos) << xml;
  EXPECT_EQ(xml.find("\"5\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<map name=\"outer\">"), std::string::npos) << xml;

  VStringMap back;
  // The pairs "number" and "object" are missing from the result, while "last" comes back with its
  // empty text. Both nested maps keep their key and their name apart: "sub" is the key and "inner"
  // the name.
  ASSERT_TRUE(Read(xml, &back, "outer"));
  // Maps come before tuples.
  EXPECT_EQ(Pairs(&back), "sub{inner:map{deepest:k=v} x=y} first=1 last=");
}

TEST_F(StringMapXml, AMapHoldingItselfIsWrittenOnce) {
  auto* map = new VStringMap();
  map->AddKeyValue("a", "1");
  // The map now holds a reference to itself, so a single Release could not destroy it.
  map->AddObjectKeyValue(VString("self"), map);
  const std::string xml = Write({{map, "loop"}});
  map->RemoveAll();  // breaks the cycle
  map->Release();
  VStringMap back;
  ASSERT_TRUE(Read(xml, &back, "loop"));
  // The entry pointing back at the map was left out, so writing came to an end and only the plain
  // pair returns.
  EXPECT_EQ(Pairs(&back), "a=1");
}

}  // namespace
