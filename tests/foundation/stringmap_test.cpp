/*
 * Checks a map from text keys to values that keeps its pairs in the order they were added,
 * duplicates included. The fixture fills a map with three pairs before each of its tests, and
 * these look pairs up by key and by index and then empty the map. The free tests build their own
 * maps to follow the reference counts of object values, null texts and class membership.
 */
#include "foundation/VStringMap.h"

#include <gtest/gtest.h>

#include <string>

using VFoundation::VObject;
using VFoundation::VString;
using VFoundation::VStringKeyValue;
using VFoundation::VStringMap;
using VFoundation::VValue;

namespace {

class StringMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_.SetName("modsources");
    ASSERT_TRUE(map_.AddKeyValue("Rate", "1"));
    ASSERT_TRUE(map_.AddStringKeyValue(VString("depth"), VString("0.5")));
    ASSERT_TRUE(map_.AddKeyValue("rate", "second"));  // found after the first "Rate"
  }
  VStringMap map_;
};

TEST_F(StringMapTest, KeysAreFoundWithoutRegardToCase) {
  struct Case {
    const char* key;
    bool found;
    const char* value;
  };
  // The key "rat" is a prefix of "rate" and must not match, and an empty key finds nothing because
  // no pair here has one.
  const Case cases[] = {
      {"rate", true, "1"}, {"RATE", true, "1"}, {"Depth", true, "0.5"}, {"rat", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    VValue out;
    EXPECT_EQ(map_.FindValueForKey(VString(c.key), &out), c.found) << c.key;
    if (c.found) {
      EXPECT_EQ(out.GetType(), VValue::kString);
      EXPECT_STREQ(out.StringValue().CString(), c.value) << c.key;
    } else {
      EXPECT_EQ(out.GetType(), VValue::kUnknown);  // untouched
    }
  }
  // With a null output the call only tells whether the key is there.
  EXPECT_TRUE(map_.FindValueForKey(VString("depth"), nullptr));
}

TEST_F(StringMapTest, FoundValueIsACopy) {
  VValue out;
  ASSERT_TRUE(map_.FindValueForKey(VString("rate"), &out));
  // Changing the returned value must leave the pair in the map as it was, which the second lookup
  // shows.
  out.SetFromString(VString("changed"));
  VValue again;
  map_.FindValueForKey(VString("rate"), &again);
  EXPECT_STREQ(again.StringValue().CString(), "1");
}

TEST_F(StringMapTest, PairsByIndexAndRemoveAll) {
  EXPECT_STREQ(map_.GetName().CString(), "modsources");
  // "Rate" and "rate" both stay in the map, so a repeated key adds a pair and does not replace
  // one.
  ASSERT_EQ(map_.Count(), 3);
  VStringKeyValue* pair = map_.KeyValueAtIndex(1);
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(pair->GetKey().CString(), "depth");
  EXPECT_DOUBLE_EQ(pair->GetValue().DoubleValue(), 0.5);
  EXPECT_EQ(map_.KeyValueAtIndex(3), nullptr);
  EXPECT_EQ(map_.KeyValueAtIndex(-1), nullptr);
  EXPECT_EQ(map_.ObjectValueAtIndex(0), nullptr);  // a string value is not an object value
  map_.RemoveAll();
  EXPECT_EQ(map_.Count(), 0);
  EXPECT_FALSE(map_.FindValueForKey(VString("rate"), nullptr));
}

TEST(StringMap, ObjectValuesAreRetainedAndReleased) {
  VStringMap* inner = new VStringMap();
  inner->SetName("inner");
  {
    VStringMap outer;
    ASSERT_TRUE(outer.AddObjectKeyValue(VString("map"), inner));
    // One reference belongs to the test and one to the map.
    EXPECT_EQ(inner->GetRetainCount(), 2);
    EXPECT_EQ(outer.ObjectValueAtIndex(0), inner);
    EXPECT_EQ(outer.ObjectValueAtIndex(1), nullptr);
    VValue out;
    ASSERT_TRUE(outer.FindValueForKey(VString("MAP"), &out));
    EXPECT_EQ(out.ObjectValue(), inner);
    // The value copied into the output holds a third reference, which ends with the inner scope.
    EXPECT_EQ(inner->GetRetainCount(), 3);
    outer.AddObjectKeyValue(VString("none"), nullptr);
    // This pair exists but holds no object, so a null answer does not by itself mean that the
    // index is out of range.
    EXPECT_EQ(outer.ObjectValueAtIndex(1), nullptr);
  }
  EXPECT_EQ(inner->GetRetainCount(), 1);
  inner->Release();
}

TEST(StringMap, NullTextsAreEmpty) {
  VStringMap map;
  ASSERT_TRUE(map.AddKeyValue(nullptr, nullptr));
  VValue out;
  // The null key was stored as an empty text, so an empty key finds the pair.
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

}  // namespace
